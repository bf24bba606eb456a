// Maximum-likelihood fitting of one two-state site: its rate and its class-1
// frequency, with the log-likelihood reached.
//
// Every candidate point is evaluated the same way: SiteModelA on the tree with
// the candidate frequencies and rate, then CalcLike with those frequencies as
// priors.  A point whose likelihood is 0 (log minus infinity) never becomes
// the best of a search.
//
// MaxLikeA alternates searches over the rate and over the frequency, with
// Increment managing each step, until the two phases end at the same
// log-likelihood or 8000 evaluations have passed.  SimpleModel2 fits every
// masked site (only the test site when loudness is above 0) and fills the
// per-site arrays that printsitecorr writes to "SiteL.crypt"; SimpleModel3
// refits the sites whose earlier rate is above the average.  SimpleModel
// explores one site with a rate scan ("test.out"), a frequency scan
// ("test_pi.out") and a random search ("test_ran.out").
#pragma once

#include <cstdio>

#include "../tree/node.h"

namespace talwick {

// Fits the site from the rate in *rate and the frequencies in siteFreqs (the
// site's classFreqs row).  Leaves the best point in *rate, siteFreqs and
// siteRates[site]; returns the best log-likelihood, however low (-10000.0
// when no point had one, every point being impossible).
double MaxLikeA(TreeNode_* tree, const int* splitRow, int site, double* siteFreqs, int nstates,
                double* rate, double* siteRates);
// MaxLikeA with the conditional likelihood when `fewest` is above 0: the
// site's likelihood divided by the probability that a column with the same
// tips observed shows each class on at least `fewest` tips (FewestPerClass),
// so that a fit of only the columns the fit keeps is not biased towards fast
// rates.  With `fewest` 0 it is MaxLikeA itself.
double MaxLikeConditional(TreeNode_* tree, const int* splitRow, int site, double* siteFreqs,
                          int nstates, double* rate, double* siteRates, int fewest);
// Sends the line a search of this thread writes when it reaches its
// evaluation limit to `stream` instead of standard error (null: standard
// error again).  The parallel fit keeps each site's lines apart with it.
void SetFitMessageStream(FILE* stream);
// Adjusts a search step after an evaluation: quarters it after a failure that
// follows an improvement or a reversal, reverses it after a first failure, and
// keeps value + step strictly between the bounds where shrinking allows.
void Increment(double value, double* step, double lower, double upper, int fails, int* reversed,
               int* improved);

// The 95 % profile-likelihood interval of a fitted site: for each parameter,
// the values where the log-likelihood, maximised over the other parameter,
// lies kProfileDrop below the fit's maximum.  An end that the drop does not
// reach within the search range (rates 1e-6 to 10, class-1 frequencies 1e-5
// to 0.9999999) is that end of the range, and is marked cut.
inline constexpr double kProfileDrop = 1.92;  // half the 95 % point of chi-square, 1 df
struct SiteInterval_ {
  double rateLo = 0.0;
  double rateHi = 0.0;
  double freqLo = 0.0;
  double freqHi = 0.0;
  bool rateLoCut = false;
  bool rateHiCut = false;
  bool freqLoCut = false;
  bool freqHiCut = false;
};
// The ends of the fit's search range.
inline constexpr double kFitRateLower = 1e-6;
inline constexpr double kFitRateUpper = 10.0;
inline constexpr double kFitFreqLower = 1e-5;
inline constexpr double kFitFreqUpper = 0.9999999;

// The site's log-likelihood at the rate with the class-1 frequency that
// maximises it, which it leaves in *freq.
double ProfileRate(TreeNode_* tree, const int* splitRow, int site, double rate, double* freq);
// The site's log-likelihood at the class-1 frequency with the rate that
// maximises it, which it leaves in *rate.
double ProfileFreq(TreeNode_* tree, const int* splitRow, int site, double freq, double* rate);
// The interval of a site fitted at (rate, freq) with log-likelihood best.
// The tree needs branch matrices for the site (AddModelA), as for MaxLikeA.
// With `fewest` above 0 the profiles are those of the conditional likelihood
// (MaxLikeConditional).
SiteInterval_ ProfileInterval(TreeNode_* tree, const int* splitRow, int site, double rate,
                              double freq, double best, int fewest = 0);
// The fit with the class-1 frequency integrated out: the column's likelihood
// averaged over a uniform class-1 frequency on the fit's range, by a
// Gauss-Legendre rule of kFreqNodes nodes (exact for a likelihood that is a
// polynomial in the frequency of degree up to 2 kFreqNodes - 1, as that of a
// tree of up to about 60 tips is).  Fitting the rate by this likelihood
// removes most of the upward bias of slow rates that fitting the frequency
// from the same single column brings.
inline constexpr int kFreqNodes = 64;
// The log of that average at `rate`; the frequency's posterior mean there
// goes to *meanFreq when it is not null.  The tree needs branch matrices for
// the site, as for MaxLikeA.  With `fewest` above 0 the average is divided by
// the chance, averaged alike, that a column with the same tips observed shows
// each class on at least `fewest` tips: the likelihood of the column among
// the columns the fit keeps, whose frequencies are spread uniformly.
double MarginalLikelihood(TreeNode_* tree, const int* splitRow, int site, double rate,
                          double* meanFreq, int fewest = 0);
// The rule's i-th node (0 <= i < kFreqNodes).
double FreqQuadratureNode(int i);
// Fits the rate by the averaged likelihood (searched on a log scale over the
// fit's rate range; *rate, where the search starts as well, is a start that
// is kept when better) into *rate, and the frequency's posterior mean at it
// into *freq; returns the log of the average there.  With interval not null
// its rate ends are those where the log of the average lies kProfileDrop
// below the fit (cut at the ends of the range); its frequency ends stay.
// With `fewest` above 0 the average is that of MarginalLikelihood with
// `fewest`: the rate fitted among the kept columns only.
double FitIntegrated(TreeNode_* tree, const int* splitRow, int site, double* rate, double* freq,
                     SiteInterval_* interval, int fewest = 0);
// The intervals of a site of the integrated fit at (rate, freq): the rate
// ends of FitIntegrated from there, the frequency ends of the profile of the
// fit with the frequency fitted, refitted from there (conditional with
// `fewest` above 0).  siteRates[site] serves the refit as scratch.
SiteInterval_ IntegratedInterval(TreeNode_* tree, const int* splitRow, int site, double rate,
                                 double freq, int fewest, double* siteRates);
// The intervals of every fitted site (mask entry above 0, log-likelihood not
// 0) into intervals[site], one after the other; gives the tree fresh branch
// matrices first.  With the alignment in conditionalOn, the intervals of the
// conditional fit; with integrated set, those of the integrated fit
// (FitIntegrated's rate ends, the plain fit's frequency ends).
void ProfileSites(TreeNode_* tree, const int* useMask, int** split, double** classFreqs,
                  const double* siteRates, const double* siteLnL, SiteInterval_* intervals,
                  char** conditionalOn = nullptr, bool integrated = false);

// Fits the masked sites; writes one "site ..." line per site on standard
// output.  The result is 0.0.
double SimpleModel2(TreeNode_* tree, const int* useMask, double** freqs, char** seqs, int** split,
                    int testSite, double** classFreqs, double* startRate, double* siteLnL,
                    double* siteRates);
// SimpleModel2 with every site fitted by MaxLikeConditional: the conditional
// fit.
double FitSitesConditional(TreeNode_* tree, const int* useMask, double** freqs, char** seqs,
                           int** split, int testSite, double** classFreqs, double* startRate,
                           double* siteLnL, double* siteRates);
// SimpleModel2 with every fitted site's rate, frequency and log-likelihood
// then those of FitIntegrated: the integrated fit (of the conditional
// likelihood when `conditional` is set).
double FitSitesIntegrated(TreeNode_* tree, const int* useMask, double** freqs, char** seqs,
                          int** split, int testSite, double** classFreqs, double* startRate,
                          double* siteLnL, double* siteRates, bool conditional = false);
// Refits only the sites whose earlier fitted rate lies above the average of
// the fitted sites.  The result is 0.0.
double SimpleModel3(TreeNode_* tree, const int* useMask, double** freqs, char** seqs, int** split,
                    int testSite, double** classFreqs, double* startRate, double* siteLnL,
                    double* siteRates);
// Explores one site on a random split: the three searches below in turn.
// Returns the best log-likelihood of the random search.
double SimpleModel(TreeNode_* tree, double** freqs, char** seqs, int** split, int site,
                   double** classFreqs, double* rate, double factor);

// Tries the rates r/10 * factor^k, k = 0 to 199, writing "rate L" lines to
// "test.out"; leaves the best rate in *rate and returns its log-likelihood.
double ScanRates(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate,
                 double factor);
// Tries the class-1 frequencies 0.0, 0.01, ... below 1.0, writing "f L" lines
// to "test_pi.out"; leaves the best in siteFreqs and returns its likelihood.
double ScanFreqs(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate);
// 100 random moves around the best point, the spread narrowing by 1% each
// time, writing "f rate L" lines to "test_ran.out"; leaves the best point in
// *rate and siteFreqs and returns its log-likelihood.
double RanRateFreqs(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate,
                    double factor);

// value * 10 / count, kept between 0.1 and 10.
double getstepsize(double value, int count);

}  // namespace talwick
