// Likelihood surfaces of single sites and parameters drawn from them.
//
// Instead of one fitted rate and class-1 frequency per site, these routines
// evaluate each masked site's likelihood over a grid of rates and
// frequencies, report the surfaces and draw (rate, frequency) pairs from them
// into "randsite.crypt".
//
// SimpleModelSample uses one grid for every site (rates 0.0 to 100.0 in steps
// of 0.5, frequencies 0.0 to 0.95 in steps of 0.05), writes every site's
// surface to "site_distribs.out", averages the surfaces (each normalised to
// sum to 1) and draws 10000 pairs from the average.  SimpleModelSample2 scales
// a grid of 51 rates to each site's fitted rate, treats sites 0 to 29, writes
// "<site>_distrib.out" per site and draws one pair per site from its own
// surface.  Both first set each site's class-1 frequency to 0 or 1 by a draw.
//
// A draw that runs past the last grid point takes the last point.  Every file
// is written whole or not at all (under a temporary name, renamed when
// complete).
#pragma once

#include <vector>

#include "../tree/node.h"

namespace talwick {

// One surface: values[i * freqs.size() + j] at rates[i] and freqs[j].
struct SurfaceGrid_ {
  int site = -1;  // -1 for the average of several sites
  std::vector<double> rates;
  std::vector<double> freqs;
  std::vector<double> values;
  double total = 0.0;  // sum of the values
};

// The surfaces a sampling run leaves for its caller: every treated masked site
// with its raw values, and (SimpleModelSample only) the average of the
// normalised surfaces of the sites whose total is above 0.
struct SurfaceSet_ {
  std::vector<SurfaceGrid_> sites;
  SurfaceGrid_ average;
  int counted = 0;  // sites in the average
};

// The grids of both routines.
constexpr double kSampleMinRate = 0.0;
constexpr double kSampleRateGrowth = 1.0;
constexpr double kSampleRateStep = 0.5;
constexpr int kSampleRateNum = 201;
constexpr int kSampleRateNum2 = 51;
constexpr double kSampleMinFreq = 0.0;
constexpr double kSampleMaxFreq = 1.0;
constexpr double kSampleFreqStep = 0.05;
constexpr int kSampleFreqNum = 20;
constexpr int kSampleMaxSite2 = 30;
constexpr int kSampleDraws = 10000;

// Both take the arguments of SimML and return 0.0; they change the class
// frequencies and split rows of the masked sites they treat.  With keep not
// null the surfaces are also handed back there.
double SimpleModelSample(TreeNode_* tree, const int* useMask, double** freqs, char** seqs,
                         int** split, int testSite, double** classFreqs, double* startRate,
                         double* siteLnL, double* siteRates, SurfaceSet_* keep = nullptr);
// SimpleModelSample2 treats the sites of `chosen` (those with a mask entry
// above 0) instead of sites 0 to 29 when it is not null.
double SimpleModelSample2(TreeNode_* tree, const int* useMask, double** freqs, char** seqs,
                          int** split, int testSite, double** classFreqs, double* startRate,
                          double* siteLnL, double* siteRates, SurfaceSet_* keep = nullptr,
                          const std::vector<int>* chosen = nullptr);

// The frequencies of the grid: 0.0, then 0.05 added repeatedly, 20 values.
std::vector<double> SampleFrequencies();

// The index that a draw u reaches in the weights of a SimpleModelSample walk:
// it moves on while u is greater than the weight, subtracting it.  n - 1 when
// the draw runs past the end.
int WalkWhileAbove(const double* weights, int n, double u);
// The same for a SimpleModelSample2 walk: it takes the first point whose
// weight is greater than what is left of u.
int WalkToAbove(const double* weights, int n, double u);

}  // namespace talwick
