// The log-likelihood surface of one site as the data give it: the site's
// log-likelihood at every point of a grid of rates (log-spaced over the fit's
// search range) and class-1 frequencies, each point evaluated exactly as a fit
// evaluates it.  Unlike the sampled surfaces, the class-1 frequency keeps its
// value between 0 and 1 at every point, so both classes of the site count.
//
// Lists of sites are written as numbers and ranges joined by commas:
// "13,15,40-60".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../tree/node.h"

namespace talwick {

struct ProfileGrid_ {
  int site = 0;
  std::vector<double> rates;  // increasing
  std::vector<double> freqs;  // increasing
  std::vector<double> lnl;    // lnl[i * freqs.size() + j] at rates[i], freqs[j]
};

// Rates from the fit's lowest to its highest, evenly spaced on a log scale
// (count at least 2); class-1 frequencies 0.01 to 0.99, evenly spaced.
std::vector<double> ProfileRates(int count);
std::vector<double> ProfileFreqs(int count);

// The site's log-likelihood at every grid point.  The tree needs branch
// matrices for the site (AddModelA).
ProfileGrid_ ProfileSurface(TreeNode_* tree, const int* splitRow, int site,
                            const std::vector<double>& rates, const std::vector<double>& freqs);

// Reads a list of sites; false (with *error saying what is wrong) for a word
// that is not a number, a range whose end is below its start, or a site
// outside 0 to lastSite.  The sites come back in increasing order, each once.
bool ParseSiteList(const std::string& text, int lastSite, std::vector<int>* sites,
                   std::string* error);

// "rate\tclass1_freq\tlnl" and one row per grid point, rates outer; numbers
// with every digit needed to read back the same double.
void WriteProfileTable(FILE* file, const ProfileGrid_& grid);

// The heat map of the log-likelihood relative to its maximum: rate up (log
// scale), class-1 frequency across, a perceptually uniform colour scale, the
// maximum marked, the border of the 95 % region (the points within
// kJointDrop of the maximum) drawn.  title heads the picture.
inline constexpr double kJointDrop = 2.9957;  // half the 95 % point of chi-square, 2 df
void DrawProfile(FILE* file, const ProfileGrid_& grid, const std::string& title);

}  // namespace talwick
