// The site-parameter file "SiteL.crypt" and its readable twin "SiteL.out".
//
// "SiteL.crypt" is plain text, one record per selected site in increasing site
// order: "%d %f %f %f " (site, rate, class-1 frequency, log-likelihood), the
// class-1 residue letters, a blank, the class-2 letters (AA_List order), "\n".
// Fields are read back as white-space separated items.  The reader checks each
// record's class strings against the run's split, so parameters fitted to one
// division of the residues are never used for another.  A file that is missing,
// ends early, holds a field that is not a number, a class string over 31
// characters, a rate that is negative or not finite, a frequency outside 0..1,
// a log-likelihood that is not finite, a record numbered for another site, or
// class strings that disagree with the split ends the run with status 1 (every
// disagreement of site numbers and classes is reported first).
#pragma once

#include <cmath>

namespace talwick {

// Writes "SiteL.crypt" and "SiteL.out" for the sites first..last (both
// included) whose mask entry is above 0.
void printsitecorr(int** split, const double* siteRates, double** classFreqs, const double* siteLnL,
                   int first, int last, const int* mask);

// The same records under other names (a debugging fit keeps its own files).
void WriteSiteFiles(const char* cryptName, const char* reportName, int** split,
                    const double* siteRates, double** classFreqs, const double* siteLnL, int first,
                    int last, const int* mask);

// Reads "SiteL.crypt" into the rates, class frequencies and log-likelihoods of
// the masked sites of 0..NumSites-1, checking the class strings against split.
// A rate that is not finite, below 0 or above rateLimit, a frequency outside
// 0..1 and a log-likelihood that is not finite are refused, naming the record,
// line and field.
void ReadSiteLikes(const int* mask, double** classFreqs, double* siteLnL, double* siteRates,
                   int** split, int count,
                   double rateLimit = HUGE_VAL);

// Reads only the rates of "SiteL.crypt", storing each at the site its record
// names (one of sites 0 to NumSites - 1; siteRates has an entry for each).
void ReadRates(const int* mask, double* siteRates);

}  // namespace talwick
