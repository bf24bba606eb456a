#include "likelihood/parallel_fit.h"

#include <sched.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/alloc.h"
#include "base/fatal.h"
#include "base/globals.h"
#include "likelihood/evaluation.h"
#include "likelihood/fitting.h"
#include "likelihood/likelihood.h"
#include "likelihood/selection.h"
#include "model/branchmodel.h"
#include "residues/freqs.h"
#include "tree/tables.h"

namespace talwick {

namespace {

constexpr int kStates = 2;

// A private copy of the tree for one thread: the same links, names, lengths
// and sequence rows, with branch matrices and likelihood tables of one site.
// Its nodes are on no registry and leave the run's node counters alone.
struct WorkTree_ {
  TreeCopy_ copy;
  std::vector<char*> rows;  // each tip's own sequence row
  TreeNode_* start = nullptr;

  // Copies the tree with branch matrices and likelihood tables of one site.
  TreeNode_* CopyOf(TreeNode_* tree) {
    copy = TreeCopy_(tree);
    rows.clear();
    for (size_t k = 0; k < copy.nodes().size(); k++) {
      TreeNode_* node = copy.nodes()[k];
      node->seq = copy.originals()[k]->seq;
      rows.push_back(node->seq);
      node->pmat = MakeMatrixTable(1, kStates, kStates);
      node->lleft = MakeRowTable(1, kStates);
      node->lright = MakeRowTable(1, kStates);
      node->lup = MakeRowTable(1, kStates);
    }
    return copy.root();
  }

  // Points every tip at its row from `site` on, so that the site is column 0
  // of the copy.
  void ShowSite(int site) {
    for (size_t k = 0; k < copy.nodes().size(); k++) {
      if (rows[k] != nullptr) copy.nodes()[k]->seq = rows[k] + site;
    }
  }
};

// Counts the nodes reachable from node, walking as every tree routine does,
// and gives up beyond `limit` (links that lead round a loop).
int CountNodes(const TreeNode_* node, const TreeNode_* from, int limit) {
  int count = 1;
  for (const TreeNode_* next : Neighbours(node)) {
    if (next == nullptr || next == from) continue;
    if (next->up != node && node->up != next) return limit + 1;  // links that disagree
    count += CountNodes(next, node, limit - count);
    if (count > limit) return count;
  }
  return count;
}

// Whether the searches on copies of this tree run as on the tree itself
// without writing anything of their own: every link agrees, the walk lays the
// tree out, and every negative length can be repaired.
bool CopiesFit(TreeNode_* tree, int** split, int firstSite) {
  if (loudness > 0 || tree == nullptr) return false;
  const int mostNodes = static_cast<int>(MostWalkNodes());
  if (CountNodes(tree, nullptr, mostNodes) > mostNodes) return false;
  WorkTree_ work;
  work.start = work.CopyOf(tree);
  for (TreeNode_* node : work.copy.nodes()) {
    if (node->distance < 0.0 && !(node->up != nullptr && node->up->up == node)) return false;
  }
  work.ShowSite(firstSite);
  SiteWalk_ walk;
  return PrepareSiteWalk(&walk, work.start, split[firstSite], 0);
}

// What a site's search leaves for the lines written in site order.
struct SiteOutcome_ {
  double startFreq = 0.0;
  double startLike = 0.0;
  std::string messages;
  bool done = false;
};

struct SharedFit_ {
  // read by every thread
  const std::vector<int>* sites;
  char** seqs;
  int** split;
  double** classFreqs;
  double startRate;
  double* siteLnL;
  double* siteRates;
  SiteInterval_* intervals;  // null: no intervals
  bool conditional;          // the conditional fit (MaxLikeConditional)
  bool integrated;           // the integrated fit (FitIntegrated)
  double oneShare;           // one sequence's share of the rows in the tree
  // handed out and reported under the lock
  std::mutex lock;
  std::condition_variable finished;
  size_t next = 0;
  std::vector<SiteOutcome_> outcomes;
  // the first failure of a thread; the others then take no further site
  FailureSlot_ failure;
};

// The body of SimpleModel2's loop for one site, on a copy of the tree.
void FitOneSite(WorkTree_* work, SiteWalk_* walk, SharedFit_* shared, int site,
                SiteOutcome_* outcome) {
  work->ShowSite(site);
  double rate = shared->startRate;
  double* row = shared->classFreqs[site];
  outcome->startFreq = row[0];
  const int fewest =
      shared->conditional ? FewestPerClass(shared->seqs, shared->split[site], site) : 0;
  if (loudness >= 0) {
    // The likelihood at the start point, from the model AddModelA gives it.
    if (PrepareSiteWalk(walk, work->start, shared->split[site], 0)) {
      outcome->startLike = EvaluateSiteWalk(walk, row, rate);
    } else {
      SiteModelA(work->start, 0, row, rate, nullptr);
      outcome->startLike = CalcLike(work->start, row, shared->split[site], 0, kStates);
    }
    if (fewest > 0) {
      outcome->startLike -=
          std::log(KeptProbability(work->start, shared->split[site], 0, row, fewest));
    }
  }
  bool fit = true;
  const double f = row[0];
  // One sequence's share of the rows in the tree (a row without a tip counts
  // nowhere).
  const double one = shared->oneShare;
  if (f >= 1.0 - one || f <= one) {
    fit = false;
    row[0] = f > 0.5 ? 1.0 : 0.0;
  }
  // The copy's column 0 is the site: its rate goes to siteRates[site].
  shared->siteLnL[site] =
      fit ? MaxLikeConditional(work->start, shared->split[site], 0, row, kStates, &rate,
                               shared->siteRates + site, fewest)
          : 0.0;
  shared->siteRates[site] = rate;
  if (fit && shared->integrated) {
    double freq = row[0];
    shared->siteLnL[site] =
        FitIntegrated(work->start, shared->split[site], 0, &rate, &freq, nullptr, fewest);
    row[0] = freq;
    row[1] = 1.0 - freq;
    shared->siteRates[site] = rate;
    // As the one-thread fit finds them, from the integrated fit's point.
    if (shared->intervals != nullptr) {
      double scratch = 0.0;
      shared->intervals[site] =
          IntegratedInterval(work->start, shared->split[site], 0, rate, freq, fewest, &scratch);
    }
    return;
  }
  if (fit && shared->intervals != nullptr) {
    shared->intervals[site] =
        ProfileInterval(work->start, shared->split[site], 0, rate, row[0], shared->siteLnL[site],
                        fewest);
  }
}

// One thread's copy of the tree, its walk, and the stream that keeps the
// search's own lines with their site.
struct Worker_ {
  WorkTree_ work;
  SiteWalk_ walk;
  char* text = nullptr;
  size_t size = 0;
  FILE* messages = nullptr;

  explicit Worker_(TreeNode_* tree) {
    work.start = work.CopyOf(tree);
    messages = open_memstream(&text, &size);
    if (messages != nullptr) SetFitMessageStream(messages);
  }
  ~Worker_() {
    if (messages != nullptr) {
      SetFitMessageStream(nullptr);
      fclose(messages);
    }
    std::free(text);
  }
  Worker_(const Worker_&) = delete;
  Worker_& operator=(const Worker_&) = delete;

  // Fits the next site not yet taken; false when none is left.
  bool FitNext(SharedFit_* shared) {
    size_t k;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      if (shared->next >= shared->sites->size() || shared->failure.Failed()) return false;
      k = shared->next++;
    }
    SiteOutcome_ outcome;
    FitOneSite(&work, &walk, shared, (*shared->sites)[k], &outcome);
    if (messages != nullptr) {
      fflush(messages);
      if (size > 0) outcome.messages.assign(text, size);
      rewind(messages);
      size = 0;
    }
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      outcome.done = true;
      shared->outcomes[k] = std::move(outcome);
    }
    shared->finished.notify_all();
    return true;
  }
};

void Work(SharedFit_* shared, TreeNode_* tree) {
  try {
    Worker_ worker(tree);
    while (worker.FitNext(shared)) {
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->failure.Keep(std::current_exception());
    }
    shared->finished.notify_all();
  }
}

void WriteSite(SharedFit_* shared, size_t k) {
  const int site = (*shared->sites)[k];
  const SiteOutcome_& outcome = shared->outcomes[k];
  const double* row = shared->classFreqs[site];
  if (loudness >= 0) {
    fprintf(stderr, "Site %d rate %f freq %f likelihood: %11f\n", site, shared->startRate,
            outcome.startFreq, outcome.startLike);
  }
  if (!outcome.messages.empty()) fputs(outcome.messages.c_str(), stderr);
  fprintf(stdout, "site %d rate %f freq %f likelihood: %11f\n", site, shared->siteRates[site],
          row[0], shared->siteLnL[site]);
  fflush(stdout);
}

thread_local std::function<void(int, int)> tFitProgress;

void ReportFitProgress(size_t done, size_t total) {
  if (tFitProgress) tFitProgress(static_cast<int>(done), static_cast<int>(total));
}

}  // namespace

void SetFitProgress(std::function<void(int done, int total)> progress) {
  tFitProgress = std::move(progress);
}

int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

int ThreadsToRun(int asked) {
  const int usable = UsableCores();
  if (asked <= 0) return usable;
  if (asked > usable) {
    ProgramLine("%d threads asked for, but the process may use %d cores; running %d\n", asked,
                usable, usable);
    return usable;
  }
  return asked;
}

double FitSitesOnThreads(TreeNode_* tree, const int* useMask, double** freqs, char** seqs,
                         int** split, int testSite, double** classFreqs, double* startRate,
                         double* siteLnL, double* siteRates, int threads,
                         SiteInterval_* intervals, bool conditional, bool integrated) {
  std::vector<int> sites;
  for (int i = 0; i < NumSites; i++) {
    if (useMask[i] > 0) sites.push_back(i);
  }
  if (sites.empty() || !CopiesFit(tree, split, sites[0])) {
    if (integrated) {
      FitSitesIntegrated(tree, useMask, freqs, seqs, split, testSite, classFreqs, startRate,
                         siteLnL, siteRates, conditional);
    } else if (conditional) {
      FitSitesConditional(tree, useMask, freqs, seqs, split, testSite, classFreqs, startRate,
                          siteLnL, siteRates);
    } else {
      SimpleModel2(tree, useMask, freqs, seqs, split, testSite, classFreqs, startRate, siteLnL,
                   siteRates);
    }
    if (intervals != nullptr) {
      ProfileSites(tree, useMask, split, classFreqs, siteRates, siteLnL, intervals,
                   conditional ? seqs : nullptr, integrated);
    }
    return 0.0;
  }
  fprintf(stderr, "\nSimple Model Calculations (Max: %d).\n", NumSites);
  GetSFreqs(seqs, freqs, classFreqs, split);
  threads = ThreadsToRun(threads);
  if (threads > static_cast<int>(sites.size())) threads = static_cast<int>(sites.size());

  SharedFit_ shared;
  shared.sites = &sites;
  shared.seqs = seqs;
  shared.split = split;
  shared.classFreqs = classFreqs;
  shared.startRate = *startRate;
  shared.siteLnL = siteLnL;
  shared.siteRates = siteRates;
  shared.intervals = intervals;
  shared.conditional = conditional;
  shared.integrated = integrated;
  shared.oneShare = OneSequenceShare();
  shared.outcomes.resize(sites.size());

  // Two threads or more fit while this one writes each site's lines in
  // site order.
  std::vector<std::thread> helpers;
  for (int t = 0; t < threads && threads > 1; t++) {
    try {
      helpers.emplace_back(Work, &shared, tree);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: they share the sites
    }
  }
  if (helpers.empty()) {
    // One thread: fit and write each site in turn.
    Worker_ worker(tree);
    for (size_t k = 0; worker.FitNext(&shared); k++) {
      WriteSite(&shared, k);
      ReportFitProgress(k + 1, sites.size());
    }
    return 0.0;
  }
  // A failure in a thread ends the run here, once every thread has stopped.
  for (size_t k = 0; k < sites.size(); k++) {
    std::unique_lock<std::mutex> hold(shared.lock);
    shared.finished.wait(hold,
                         [&] { return shared.outcomes[k].done || shared.failure.Failed(); });
    if (!shared.outcomes[k].done) break;
    hold.unlock();
    WriteSite(&shared, k);
    try {
      ReportFitProgress(k + 1, sites.size());
    } catch (...) {
      // The helpers take no further site; the error goes on once they stop.
      shared.failure.Keep(std::current_exception());
      break;
    }
  }
  for (std::thread& helper : helpers) helper.join();
  shared.failure.RethrowIfFailed();
  return 0.0;
}

}  // namespace talwick
