/*
 * Two samplers work out the likelihood of each masked site over a grid of rates and class-1
 * frequencies, write the surfaces to files and draw random points from them. Both first set up the
 * tree, then fix site classes by random draws, then fill a shared table and its per-site totals,
 * from which the reports, files and draws are made. The first uses one rate axis for all sites and
 * draws from their average surface; the second gives each site its own axis and draws one point
 * per site. Both change the caller's class frequencies and residue split. They take random numbers
 * in a fixed order, so moving a draw changes the results that follow it.
 */
#include "surfaces/sampling.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "alignment/writers.h"
#include "base/alloc.h"
#include "base/draws.h"
#include "base/files.h"
#include "base/globals.h"
#include "likelihood/fitting.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"

namespace talwick {

namespace {

constexpr int kStates = 2;
constexpr double kFileScale = 10000.0;  // grid values are written times this

// The grid table T[rate][frequency][site]; the site slot NumSites holds the
// average surface.
class Table {
 public:
  Table(int rates, int sites) : sites_(sites), t_(static_cast<std::size_t>(rates) * kSampleFreqNum * sites, 0.0) {}
  // The site index varies fastest, so a site's surface is spread through the storage and has to be
  // gathered point by point. The indices are not checked. Widening the first factor makes the
  // whole product run in size_t rather than int.
  double& at(int i, int j, int v) {
    return t_[(static_cast<std::size_t>(i) * kSampleFreqNum + j) * sites_ + v];
  }

 private:
  int sites_;
  std::vector<double> t_;
};

void WriteHeader(int rateNum, int maxSite) {
  fprintf(stderr, "minrate %lf rategrowth %lf  minfreq %lf maxfreq %lf\n", kSampleMinRate,
          kSampleRateGrowth, kSampleMinFreq, kSampleMaxFreq);
  fprintf(stderr, "ratestep %lf ratenum %d freqstep %lf freqnum %d minsite %d maxsite %d.\n",
          kSampleRateStep, rateNum, kSampleFreqStep, kSampleFreqNum, 0, maxSite);
}

// Sets each masked site's class-1 frequency to 0 or 1 by a draw; a site set
// to 0 has its class-2 residues moved to class 1.
void DrawClasses(const int* useMask, double** classFreqs, int** split, int bound) {
  for (int l = 0; l < bound; l++) {
    // The test is for exactly 1, while the other loops accept any mask above 0. A site with a
    // larger mask value keeps its class frequencies and split, and uses up no random number.
    if (useMask[l] != 1) continue;
    const double u = UniformDraw();
    // The cast cuts off the fraction: a draw of 0.49 gives 0 and one of 0.5 gives 1, so each class
    // has an even chance as long as draws stay below 1.
    classFreqs[l][0] = static_cast<int>(2.0 * u);
    classFreqs[l][1] = 1.0 - classFreqs[l][0];
    // Exact comparison works here because the value was just set from a whole number.
    if (classFreqs[l][0] == 0.0) {
      for (int r = 0; r < kNumResidues; r++) {
        if (split[l][r] == 2) split[l][r] = 1;
      }
    }
  }
}

// "site lhoods": counts the masked sites below bound whose total is above 0
// and names each other one with "0 SS ".
int CountSites(const int* useMask, const std::vector<double>& totals, int bound) {
  fputs("\n\nsite lhoods:\n", stderr);
  int count = 0;
  for (int v = 0; v < bound; v++) {
    if (useMask[v] <= 0) continue;
    // SimpleModelSample divides its average by this count, so the test must stay the same as the
    // one in its averaging loop, or the average would no longer sum to 1.
    if (totals[v] > 0.0) {
      count++;
    } else {
      fputs("0 SS ", stderr);
    }
  }
  return count;
}

void WriteSiteSums(const int* useMask, const std::vector<double>& totals, int bound) {
  fputs("\nSitesums:", stderr);
  for (int v = 0; v < bound; v++) {
    if (useMask[v] > 0) fprintf(stderr, "%d %lf ", v, totals[v]);
  }
  fputs("\n\n", stderr);
}

// The scaling saves digits that the six decimals of %lf would lose: 0.00000012 would print as
// 0.000000 but comes out as 0.001200. Anyone reading the values back has to divide by the same
// factor.
void WriteSurface(FILE* file, int site, const std::vector<double>& rates,
                  const std::vector<double>& fs, Table& t, int ratenum) {
  fprintf(file, "#Site %3d\n", site);
  for (int i = 0; i < ratenum; i++) {
    for (int j = 0; j < kSampleFreqNum; j++) {
      fprintf(file, "%lf %lf %lf\n", rates[i], fs[j], t.at(i, j, site) * kFileScale);
    }
  }
  fputs("\n\n", file);
}

// The site's likelihood at a grid point.  Above loudness 1 it comes from
// CalcLike2, whose second pass over the tree reports itself; otherwise the
// same sum comes from GetLike alone (the value is identical), since nothing
// here reads the vectors that the second pass completes.
double GridLikelihood(TreeNode_* tree, const double* pair, const int* splitRow, int site) {
  if (loudness > 1) return CalcLike2(tree, pair, splitRow, site, kStates);
  double* p = GetLike(tree, splitRow, site, kStates, nullptr);
  // A null vector counts as likelihood 0 and leaves nothing to free. Otherwise the vector belongs
  // to this function, which must release it after summing.
  if (p == nullptr) return 0.0;
  double likelihood = 0.0;
  for (int i = 0; i < kStates; i++) likelihood += p[i] * pair[i];
  freedvec(p);
  return likelihood;
}

// Gathers one site slot of the table into a flat list, rates outer and frequencies inner. The
// total is taken from the caller and not recomputed; passing NumSites as the site reads the
// average surface.
SurfaceGrid_ KeepSite(int site, const std::vector<double>& rates, const std::vector<double>& fs,
                      Table& t, double total) {
  SurfaceGrid_ grid;
  grid.site = site;
  grid.rates = rates;
  grid.freqs = fs;
  grid.total = total;
  grid.values.reserve(rates.size() * fs.size());
  for (std::size_t i = 0; i < rates.size(); i++) {
    for (std::size_t j = 0; j < fs.size(); j++) {
      grid.values.push_back(t.at(static_cast<int>(i), static_cast<int>(j), site));
    }
  }
  return grid;
}

// What both samplers do first: the heading, the mask in use, one branch
// model at the starting rate and the likelihood tables.
void StartSampling(TreeNode_* tree, const int* useMask, double** classFreqs, double startRate) {
  fprintf(stderr, "\nSimple Model Calculations (Max: %d).\n", NumSites);
  if (loudness >= 0) PrintiMask(stdout, useMask, "Mask In Use");
  // The tree needs its branch matrices before the samplers can set them again for single sites at
  // each grid point.
  AddModelA(tree, classFreqs, startRate, nullptr);
  EnsureLikeTables(tree, kStates);
}

}  // namespace

// The values come from repeated addition, so rounding can carry the last one past the upper limit;
// the cap puts it back exactly on the limit.
std::vector<double> SampleFrequencies() {
  std::vector<double> fs(kSampleFreqNum);
  double f = kSampleMinFreq;
  for (int j = 0; j < kSampleFreqNum; j++) {
    fs[j] = f > kSampleMaxFreq ? kSampleMaxFreq : f;
    f += kSampleFreqStep;
  }
  return fs;
}

// Picks an index with chance in proportion to its weight, for u between 0 and the sum of the
// weights. With weights 0.2, 0.5, 0.3 and u = 0.6, the first step leaves 0.4, which is not above
// 0.5, so the answer is 1. If rounding carries u past the end, the last index is returned; n must
// be at least 1.
int WalkWhileAbove(const double* weights, int n, double u) {
  int i = 0;
  while (i < n && u > weights[i]) {
    u -= weights[i];
    i++;
  }
  return i < n ? i : n - 1;
}

// Differs from WalkWhileAbove when u equals a weight: with 0.2, 0.5, 0.3 and u = 0.2 this returns
// 1, the other 0. An entry of weight 0 is therefore passed over even at u = 0, unless the walk
// runs out and falls back on the last index.
int WalkToAbove(const double* weights, int n, double u) {
  for (int i = 0; i < n; i++) {
    if (weights[i] > u) return i;
    u -= weights[i];
  }
  return n - 1;
}

// Fills the table at the same rates for every site, averages the normalised surfaces and draws
// kSampleDraws points from that average. The results leave through the files, stderr and keep; the
// return value is 0 in every case.
double SimpleModelSample(TreeNode_* tree, const int* useMask, double** /*freqs*/, char** /*seqs*/,
                         int** split, int /*testSite*/, double** classFreqs, double* startRate,
                         double* /*siteLnL*/, double* /*siteRates*/, SurfaceSet_* keep) {
  const int ratenum = kSampleRateNum;
  const int maxsite = NumSites;
  StartSampling(tree, useMask, classFreqs, *startRate);
  Table t(ratenum, NumSites + 1);
  std::vector<double> totals(NumSites + 1, 0.0);
  std::vector<double> rateSums(ratenum, 0.0);
  std::vector<double> freqSums(kSampleFreqNum, 0.0);
  std::vector<double> rates(ratenum, 0.0);
  const std::vector<double> fs = SampleFrequencies();
  WriteHeader(ratenum, maxsite);

  // Has to come before the grid is filled, because the loop below compares the drawn class
  // frequencies with the grid's edges and passes the changed split to the likelihood.
  DrawClasses(useMask, classFreqs, split, maxsite);

  double step = kSampleRateStep;
  for (int i = 0; i < ratenum; i++) {
    // The step grows before each use, so rate i is i times the base step times the growth to the
    // power i + 1. A step of 0.1 and growth of 1.1 would give 0, 0.121, 0.2662, so the points
    // spread out as the rate rises.
    step *= kSampleRateGrowth;
    const double rate = i * step;
    rates[i] = rate;
    fprintf(stderr, "%lf ", rate);
    for (int j = 0; j < kSampleFreqNum; j++) {
      const double pair[2] = {fs[j], 1.0 - fs[j]};
      int first = -1;
      for (int v = 0; v < NumSites; v++) {
        if (useMask[v] <= 0) continue;
        // All sites share the frequency and rate of this grid point, so the branch model is built
        // for the first masked site and copied to the rest.
        if (first < 0) {
          SiteModelA(tree, v, pair, rate, nullptr);
          first = v;
        } else {
          CopyModelA(tree, v, first, nullptr);
        }
        double a = 0.0;
        // At frequency 0 or 1 no likelihood is computed. The weight is 1 only at rate 0 and only
        // where the site's class frequency equals that edge; a site drawn to 1 thus scores at rate
        // 0, frequency 1 and at no other edge point. Between the edges, rate 0 keeps weight 0.
        if (fs[j] == 0.0 || fs[j] == 1.0) {
          a = (classFreqs[v][0] == fs[j] && rate == 0.0) ? 1.0 : 0.0;
        } else if (rate > 0.0) {
          a = GridLikelihood(tree, pair, split[v], v);
        }
        t.at(i, j, v) = a;
        totals[v] += a;
      }
    }
  }

  const int count = CountSites(useMask, totals, NumSites);
  for (int i = 0; i < ratenum; i++) {
    for (int j = 0; j < kSampleFreqNum; j++) {
      double sum = 0.0;
      for (int v = 0; v < NumSites; v++) {
        // Dividing by the site's own total gives each counted site the same say, however small its
        // likelihoods, and dividing by the count makes the average sum to 1. A value of 0.02 with
        // total 0.1 and 4 counted sites adds 0.05. The count cannot be 0 where the division is
        // reached.
        if (useMask[v] > 0 && totals[v] > 0.0) sum += t.at(i, j, v) / totals[v] / count;
      }
      t.at(i, j, NumSites) = sum;
    }
  }
  // The sums over frequencies serve the report and also the choice of rate in the draws below; the
  // sums over rates are only reported.
  for (int i = 0; i < ratenum; i++) {
    for (int j = 0; j < kSampleFreqNum; j++) rateSums[i] += t.at(i, j, NumSites);
  }
  for (int j = 0; j < kSampleFreqNum; j++) {
    for (int i = 0; i < ratenum; i++) freqSums[j] += t.at(i, j, NumSites);
  }

  WriteSiteSums(useMask, totals, NumSites);
  fputs("\nRatesums: \n", stderr);
  for (int i = 0; i < ratenum; i++) fprintf(stderr, "%lf %lf\n", rates[i], rateSums[i]);
  fputs("\n\nFreqsums: ", stderr);
  for (int j = 0; j < kSampleFreqNum; j++) fprintf(stderr, "%lf %lf\n", fs[j], freqSums[j]);
  fputs("\n", stderr);
  fputs("\n\nRateFreqsums: ", stderr);
  for (int j = 0; j < kSampleFreqNum; j++) fprintf(stderr, "%lf ", fs[j]);
  fputs("\n", stderr);
  for (int i = 0; i < ratenum; i++) {
    fprintf(stderr, "%lf:     ", rates[i]);
    for (int j = 0; j < kSampleFreqNum; j++) fprintf(stderr, "%lf ", t.at(i, j, NumSites));
    fputs("\n", stderr);
  }
  fputs("\n", stderr);

  PendingOutput_ surfacesOut;
  FILE* surfaces = begin_output(&surfacesOut, "site_distribs.out");
  for (int k = 0; k < NumSites; k++) {
    if (useMask[k] > 0) WriteSurface(surfaces, k, rates, fs, t, ratenum);
  }
  finish_output(&surfacesOut);

  PendingOutput_ drawnOut;
  FILE* drawn = begin_output(&drawnOut, "randsite.crypt");
  for (int n = 0; n < kSampleDraws; n++) {
    // Both numbers are taken before either is used, so each output line uses up exactly two draws.
    const double u1 = UniformDraw();
    double u2 = UniformDraw();
    const int i = WalkWhileAbove(rateSums.data(), ratenum, u1);
    double row[kSampleFreqNum];
    double rowTotal = 0.0;
    for (int j = 0; j < kSampleFreqNum; j++) {
      row[j] = t.at(i, j, NumSites);
      rowTotal += row[j];
    }
    // A single row does not sum to 1, so the draw is scaled to the row's total: 0.5 with a total
    // of 0.04 becomes 0.02. Choosing the rate first and then the frequency within its row follows
    // the joint distribution of the average surface.
    u2 = u2 * rowTotal;
    const int j = WalkWhileAbove(row, kSampleFreqNum, u2);
    fprintf(drawn, "%3d %lf %lf\n", n, rates[i], fs[j]);
  }
  finish_output(&drawnOut);

  if (keep != nullptr) {
    keep->sites.clear();
    for (int k = 0; k < NumSites; k++) {
      if (useMask[k] > 0) keep->sites.push_back(KeepSite(k, rates, fs, t, totals[k]));
    }
    keep->average = KeepSite(NumSites, rates, fs, t, 0.0);
    // The average sits in the slot after the last site; -1 marks it as belonging to no single
    // site. Its total was passed as 0 and is summed from the values next.
    keep->average.site = -1;
    for (double value : keep->average.values) keep->average.total += value;
    keep->counted = count;
  }
  return 0.0;
}

// Each site gets rates scaled to its entry in siteRates, so models cannot be shared between sites
// and one is set for every site and point. Each treated site has its own surface file and one
// drawn point; no average is formed.
double SimpleModelSample2(TreeNode_* tree, const int* useMask, double** /*freqs*/, char** /*seqs*/,
                          int** split, int /*testSite*/, double** classFreqs, double* startRate,
                          double* /*siteLnL*/, double* siteRates, SurfaceSet_* keep,
                          const std::vector<int>* chosen) {
  const int ratenum = kSampleRateNum2;
  StartSampling(tree, useMask, classFreqs, *startRate);
  // Sites 0 to 29, or every site of a shorter alignment; or the chosen
  // sites, whose mask entries are kept while every other one is cleared.
  int bound = std::min(kSampleMaxSite2, NumSites);
  // Works on a copy so that clearing entries does not reach the caller's mask, which must hold
  // NumSites + 1 values.
  std::vector<int> treated(useMask, useMask + NumSites + 1);
  if (chosen != nullptr) {
    std::vector<int> keepSite(NumSites + 1, 0);
    for (const int site : *chosen) {
      // Site numbers outside the alignment are ignored, and repeats make no difference.
      if (site >= 0 && site < NumSites) keepSite[site] = 1;
    }
    bound = 0;
    for (int v = 0; v < NumSites; v++) {
      // Choosing a site can only keep its mask entry, not switch on one that is 0.
      if (keepSite[v] == 0 && treated[v] > 0) treated[v] = 0;
      // The bound ends one past the highest chosen site: 3 and 40 give 41, whatever
      // kSampleMaxSite2 says. An empty choice leaves it at 0, and no site is sampled.
      if (keepSite[v] != 0) bound = v + 1;
    }
  }
  useMask = treated.data();
  Table t(ratenum, NumSites + 1);
  std::vector<double> totals(NumSites + 1, 0.0);
  const std::vector<double> fs = SampleFrequencies();
  WriteHeader(ratenum, chosen != nullptr ? bound : kSampleMaxSite2);

  DrawClasses(useMask, classFreqs, split, bound);

  std::vector<double> steps(bound, 0.0);
  for (int v = 0; v < bound; v++) {
    if (useMask[v] > 0) steps[v] = getstepsize(siteRates[v], ratenum);
  }
  for (int j = 0; j < kSampleFreqNum; j++) {
    fprintf(stderr, "%lf ", fs[j]);
    const double pair[2] = {fs[j], 1.0 - fs[j]};
    for (int v = 0; v < bound; v++) {
      if (useMask[v] <= 0) continue;
      for (int i = 0; i < ratenum; i++) {
        const double rate = i * steps[v];
        SiteModelA(tree, v, pair, rate, nullptr);
        double a = 0.0;
        const double f1 = classFreqs[v][0];
        if (fs[j] == 0.0 || fs[j] == 1.0) {
          // Unlike in SimpleModelSample, the rate plays no part here: a site drawn to 1 gets
          // weight 1 at frequency 1 for every rate, which adds ratenum to its total.
          a = f1 == fs[j] ? 1.0 : 0.0;
        } else if (rate > 0.0) {
          a = GridLikelihood(tree, pair, split[v], v);
        } else {
          // At rate 0 between the edges, the weight is 1 if the site's class frequency is exactly
          // 0 or 1, and 0 otherwise.
          a = (f1 == 0.0 || f1 == 1.0) ? 1.0 : 0.0;
        }
        t.at(i, j, v) = a;
        totals[v] += a;
      }
    }
  }

  CountSites(useMask, totals, bound);
  WriteSiteSums(useMask, totals, bound);

  // Each site's rate axis is kept because the draws and the surfaces handed back need it again.
  // Sites that are not treated keep an empty one.
  std::vector<std::vector<double>> siteRatesGrid(bound);
  for (int k = 0; k < bound; k++) {
    if (useMask[k] <= 0) continue;
    std::vector<double>& rates = siteRatesGrid[k];
    rates.resize(ratenum);
    for (int i = 0; i < ratenum; i++) rates[i] = i * steps[k];
    const std::string name = std::to_string(k) + "_distrib.out";
    PendingOutput_ output;
    FILE* file = begin_output(&output, name.c_str());
    WriteSurface(file, k, rates, fs, t, ratenum);
    finish_output(&output);
  }

  PendingOutput_ drawnOut;
  FILE* drawn = begin_output(&drawnOut, "randsite.crypt");
  std::vector<double> walk(static_cast<std::size_t>(ratenum) * kSampleFreqNum);
  for (int l = 0; l < bound; l++) {
    if (useMask[l] <= 0) continue;
    // Scaling by the site's total lets the walk use the raw table values without normalising them.
    // For a total of 0 the draw is 0 and no weight exceeds it, so the walk ends on the last grid
    // point.
    const double u = UniformDraw() * totals[l];
    for (int i = 0; i < ratenum; i++) {
      for (int j = 0; j < kSampleFreqNum; j++) walk[i * kSampleFreqNum + j] = t.at(i, j, l);
    }
    const int point = WalkToAbove(walk.data(), ratenum * kSampleFreqNum, u);
    // Undoes the flat index, rates outer: with 21 frequencies, point 50 would be rate 2 and
    // frequency 8.
    const int i = point / kSampleFreqNum;
    const int j = point % kSampleFreqNum;
    fprintf(drawn, "%3d %lf %lf\n", l, siteRatesGrid[l][i], fs[j]);
  }
  finish_output(&drawnOut);

  if (keep != nullptr) {
    keep->sites.clear();
    for (int k = 0; k < bound; k++) {
      if (useMask[k] > 0) keep->sites.push_back(KeepSite(k, siteRatesGrid[k], fs, t, totals[k]));
    }
    // Replaces whatever an earlier run left in the set, since this sampler has no average surface
    // to offer.
    keep->average = SurfaceGrid_();
    keep->counted = 0;
  }
  return 0.0;
}

}  // namespace talwick
