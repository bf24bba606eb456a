// talwick._core: the library's stages for the Python package.
//
// The library keeps a run's state in process-wide variables (the node
// registry, the site and sequence counts, the program name) and writes its
// progress and per-site lines to the C streams.  So every call here:
//   - releases the interpreter lock, then takes one process-wide lock for the
//     whole of its work, so calls from several Python threads run one after
//     the other and never share that state;
//   - starts from a clean state and rebuilds the run from the validated texts
//     of its inputs (the Python objects keep them), so any order of calls and
//     any number of objects give the tables the programs write;
//   - points the C streams stdout and stderr at buffers of its own meanwhile
//     (Python's own sys.stdout and sys.stderr do not use them) and hands the
//     warning lines back for Python's warnings;
//   - writes its tables into memory, never into a folder;
//   - leaves the state clean again, also when it fails.
// A library failure becomes talwick.Error (message, file, line); Ctrl-C and
// an exception of the progress callback stop a fit between two sites.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "alignment/masks.h"
#include "alignment/pir.h"
#include "base/aalist.h"
#include "base/alloc.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "base/testing.h"
#include "likelihood/parallel_fit.h"
#include "likelihood/selection.h"
#include "likelihood/tables.h"
#include "residues/freqs.h"
#include "residues/metric.h"
#include "residues/splits.h"
#include "model/branchmodel.h"
#include "structure/mmcif_reader.h"
#include "structure/pdb_reader.h"
#include "structure/residue_map.h"
#include "structure/structure_files.h"
#include "alignment/writers.h"
#include "base/draws.h"
#include "pairs/corrs.h"
#include "pairs/corrtables.h"
#include "pairs/pairfit.h"
#include "pairs/pairjobs.h"
#include "pairs/pairstats.h"
#include "programs/pairnull.h"
#include "programs/pipeline.h"
#include "programs/replicates.h"
#include "simulation/simulate.h"
#include "surfaces/profile.h"
#include "tree/newick.h"
#include "tree/node.h"
#include "tree/prune.h"

namespace py = pybind11;
using namespace talwick;

namespace {

// Every call that touches the library's state holds this lock, taken after
// the interpreter lock has been released.
std::mutex gLibrary;

// A failure for Python: talwick.Error(message, file, line).
struct Failure_ {
  std::string message;
  std::string file;  // empty: no file
  int line = 0;      // 0: no line
};

// An input of a call: its text and the name its messages use.
struct Input_ {
  std::string text;
  std::string name;
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == '\n') start++;
  text.erase(0, start);
  const std::string program = "talwick: ";
  if (text.compare(0, program.size(), program) == 0) text.erase(0, program.size());
  return text;
}

Failure_ FailureOf(const std::string& text, const std::string& file) {
  Failure_ failure;
  // Each line without the program's name.
  std::istringstream lines(Trimmed(text));
  std::string line;
  while (std::getline(lines, line)) {
    if (!failure.message.empty()) failure.message += '\n';
    failure.message += Trimmed(line);
  }
  failure.file = file;
  static const std::regex kLine("line ([0-9]+)");
  std::smatch match;
  if (std::regex_search(failure.message, match, kLine)) {
    failure.line = std::atoi(match[1].str().c_str());
  }
  return failure;
}

// The C streams pointed at buffers for the length of a call.
class Capture_ {
 public:
  Capture_() {
    fflush(stdout);
    fflush(stderr);
    out_ = open_memstream(&outText_, &outSize_);
    err_ = open_memstream(&errText_, &errSize_);
    if (out_ == nullptr || err_ == nullptr) {
      Close();
      throw std::bad_alloc();
    }
    savedOut_ = stdout;
    savedErr_ = stderr;
    stdout = out_;  // the C library lets a program set its standard streams
    stderr = err_;
  }
  ~Capture_() {
    Restore();
    Close();
  }
  Capture_(const Capture_&) = delete;
  Capture_& operator=(const Capture_&) = delete;

  // What went to stderr since the last call.
  std::string NewErr() {
    fflush(err_);
    std::string text(errText_ + errMark_, errSize_ - errMark_);
    errMark_ = errSize_;
    return text;
  }
  // The warning lines written to stderr so far, without "talwick: warning: ".
  std::vector<std::string> Warnings() {
    fflush(err_);
    std::vector<std::string> lines;
    std::istringstream all(std::string(errText_, errSize_));
    std::string line;
    const std::string mark = ": warning: ";
    while (std::getline(all, line)) {
      const size_t at = line.find(mark);
      if (at != std::string::npos) lines.push_back(line.substr(at + mark.size()));
    }
    return lines;
  }

 private:
  void Restore() {
    if (savedOut_ != nullptr) {
      fflush(stdout);
      fflush(stderr);
      stdout = savedOut_;
      stderr = savedErr_;
      savedOut_ = savedErr_ = nullptr;
    }
  }
  void Close() {
    if (out_ != nullptr) fclose(out_);
    if (err_ != nullptr) fclose(err_);
    out_ = err_ = nullptr;
    std::free(outText_);
    std::free(errText_);
    outText_ = errText_ = nullptr;
  }

  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
  FILE* savedOut_ = nullptr;
  FILE* savedErr_ = nullptr;
  char* outText_ = nullptr;
  char* errText_ = nullptr;
  size_t outSize_ = 0;
  size_t errSize_ = 0;
  size_t errMark_ = 0;
};

// The library's state, clean at the start and at the end of a call, under
// the process-wide lock.
class Library_ {
 public:
  // A progress callback that calls the package again would wait for the
  // lock its own call holds: refused instead.
  Library_() : hold_(gLibrary, std::defer_lock) {
    if (tInside) {
      throw Failure_{"a talwick function cannot be called from a progress callback", "", 0};
    }
    hold_.lock();
    tInside = true;
    Clean();
  }
  ~Library_() {
    Clean();
    tInside = false;
  }
  Library_(const Library_&) = delete;
  Library_& operator=(const Library_&) = delete;

 private:
  static void Clean() {
    // A scan stopped between its files' start and end leaves them open.
    discard_outputs();
    SetFitProgress(nullptr);
    SetPairProgress(nullptr);
    ReleaseNodeList();
    ResetCounters();
    SetProgramName("talwick");
  }
  std::unique_lock<std::mutex> hold_;
  static thread_local bool tInside;
};

thread_local bool Library_::tInside = false;

// A stream over a text (an empty text reads as at its end).
class TextFile_ {
 public:
  explicit TextFile_(const std::string& text) {
    file_ = text.empty() ? fopen("/dev/null", "r")
                         : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file_ == nullptr) throw std::bad_alloc();
  }
  ~TextFile_() { fclose(file_); }
  TextFile_(const TextFile_&) = delete;
  TextFile_& operator=(const TextFile_&) = delete;
  FILE* get() const { return file_; }

 private:
  FILE* file_ = nullptr;
};

// The per-site tables of a run, released with it.
struct SiteTables_ {
  int sites = 0;
  int* resMask = nullptr;
  int** split = nullptr;
  double** freqs = nullptr;
  double** classFreqs = nullptr;
  double* siteLnL = nullptr;
  double* siteRates = nullptr;
  double* metric = nullptr;
  int* useMask = nullptr;

  explicit SiteTables_(int count) : sites(count) {
    resMask = ivec(sites);
    if (resMask != nullptr) resMask[0] = -1;
    split = imat(sites, kNumResidues);
    freqs = dmat(sites, kNumResidues);
    classFreqs = dmat(sites, 2);
    siteLnL = dvec(sites);
    siteRates = dvec(sites);
  }
  ~SiteTables_() {
    if (useMask != nullptr) freeivec(useMask);
    if (metric != nullptr) freedvec(metric);
    freedvec(siteRates);
    freedvec(siteLnL);
    freedmat(classFreqs, sites, 2);
    freedmat(freqs, sites, kNumResidues);
    freeimat(split, sites, kNumResidues);
    freeivec(resMask);
  }
  SiteTables_(const SiteTables_&) = delete;
  SiteTables_& operator=(const SiteTables_&) = delete;
};

// Runs `body` with the library's state clean, the streams captured and
// every library failure turned into a Failure_ naming *stage (the input
// being read when it failed).  Returns the warnings written meanwhile.
template <typename Body>
std::vector<std::string> Guarded(Body body) {
  py::gil_scoped_release released;
  Library_ library;
  Capture_ capture;
  std::string stage;
  try {
    body(&capture, &stage);
  } catch (const Error& error) {
    std::string text = error.err.empty() ? error.out : error.err;
    if (Trimmed(text).empty()) text = capture.NewErr();
    throw FailureOf(text, stage);
  }
  return capture.Warnings();
}

double* ReadScale(const Input_& scale) {
  TextFile_ file(scale.text);
  std::unique_ptr<double, void (*)(double*)> metric(dvec(kNumResidues), freedvec);
  Read_AA_Vec(file.get(), metric.get(), scale.name.c_str());
  return metric.release();
}

TreeNode_* ReadTree(const Input_& tree, bool fitsRates) {
  TextFile_ file(tree.text);
  TreeLengths_ lengths;
  TreeNode_* handle = GetTree(file.get(), tree.name.c_str(), &lengths);
  if (handle == nullptr) {
    FatalExit(kExitFailure, stderr, "%s: '%s' holds no '(' and so no tree\n", ProgramName(),
              tree.name.c_str());
  }
  RequireBranchLengths(handle);
  if (fitsRates && lengths.given > 0 && lengths.belowFloor == lengths.given) {
    FatalExit(kExitFailure, stderr,
              "%s: '%s': every one of the %d branch lengths is 0 or below 0.00001, so no rate "
              "can be fitted on the tree; give the tree its branch lengths\n",
              ProgramName(), tree.name.c_str(), lengths.given);
  }
  return handle;
}

void ReadAlignment(const Input_& alignment, SeqTables_* tables, Capture_* capture) {
  std::istringstream input(alignment.text);
  capture->NewErr();
  if (Read_PIR(input, tables, alignment.name.c_str()) != 0) {
    throw Error(kExitFailure, "", capture->NewErr());
  }
}

// The stages a fit runs before its fits: the tree and the alignment read
// and matched, the tree pruned to the sequences, the columns selected with
// the scale and split.
struct Prepared_ {
  SeqTables_ alignment;
  TreeNode_* tree = nullptr;
  std::unique_ptr<SiteTables_> sites;
};

void Prepare(Prepared_* run, const Input_& tree, const Input_& alignment, const Input_& scale,
             int resmax, Capture_* capture, std::string* stage, bool fitsRates = true) {
  *stage = tree.name;
  run->tree = ReadTree(tree, fitsRates);
  *stage = alignment.name;
  ReadAlignment(alignment, &run->alignment, capture);
  char** seqs = run->alignment.seqs.data();
  char** names = run->alignment.seqNames.data();
  run->sites = std::make_unique<SiteTables_>(AlignmentLength(seqs));
  SiteTables_* t = run->sites.get();
  *stage = tree.name;
  CompTreeSeqNames(stderr, seqs, names, NumSeqs);
  ReportUnmatchedNames(names, NumSeqs);
  TreeNode_* start = PruneStart(run->tree);
  TreeWSeqs(start, nullptr);
  run->tree = TreeTrim(start, nullptr, start);
  run->tree = RemRoot(run->tree);
  RequireThreeTips(run->tree);
  *stage = alignment.name;
  NumResMask(t->resMask, seqs, resmax, alignment.name.c_str());
  GetFreqs(t->freqs, seqs);
  *stage = scale.name;
  t->metric = ReadScale(scale);
  *stage = alignment.name;
  int* maskSlot = nullptr;
  t->useMask = GetMask2(&maskSlot, t->metric, seqs);
  ReportKeptColumns(t->useMask, seqs);
  GetSplit2(t->split, t->metric, seqs, t->useMask);
  GetSFreqs(seqs, t->freqs, t->classFreqs, t->split);
}

// Text written by `write` into memory.
template <typename Write>
std::string Written(Write write) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) throw std::bad_alloc();
  try {
    write(out);
  } catch (...) {
    fclose(out);
    std::free(text);
    throw;
  }
  fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

// The progress hooks of fits and pair scans: Ctrl-C and the callback, with
// the interpreter lock taken for the moment.  `callback` is borrowed from the
// caller.
void Report(PyObject* callback, std::size_t done, std::size_t total) {
  py::gil_scoped_acquire held;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  if (callback != Py_None) {
    py::handle hook(callback);
    hook(done, total);
  }
}

void HookProgress(PyObject* callback) {
  SetFitProgress([callback](int done, int total) {
    Report(callback, static_cast<std::size_t>(done), static_cast<std::size_t>(total));
  });
  SetPairProgress(
      [callback](std::size_t done, std::size_t total) { Report(callback, done, total); });
}

using Result_ = std::pair<std::string, std::vector<std::string>>;

Result_ FitSites(const Input_& tree, const Input_& alignment, const Input_& scale, int threads,
                 bool intervals, bool conditional, bool integrated, double startRate, int resmax,
                 const py::object& progress) {
  std::string table;
  PyObject* callback = progress.ptr();
  auto warnings = Guarded([&](Capture_* capture, std::string* stage) {
    Prepared_ run;
    Prepare(&run, tree, alignment, scale, resmax, capture, stage);
    SiteTables_* t = run.sites.get();
    int selected = 0;
    for (int i = 0; i < NumSites; i++) selected += t->useMask[i] > 0 ? 1 : 0;
    if (selected == 0) {
      FatalExit(kExitFailure, stderr,
                "%s: no column of '%s' is kept, so there is no site to fit\n", ProgramName(),
                alignment.name.c_str());
    }
    for (int i = 0; i < NumSites; i++) {
      t->siteRates[i] = startRate;
      t->siteLnL[i] = 0.0;
    }
    std::vector<SiteInterval_> found;
    if (intervals) found.resize(static_cast<size_t>(NumSites));
    stage->clear();
    HookProgress(callback);
    double rate = startRate;
    FitSitesOnThreads(run.tree, t->useMask, t->freqs, run.alignment.seqs.data(), t->split, 0,
                      t->classFreqs, &rate, t->siteLnL, t->siteRates, threads,
                      intervals ? found.data() : nullptr, conditional, integrated);
    table = Written([&](FILE* out) {
      WriteSiteTable(out, t->useMask, t->classFreqs, t->siteLnL, t->siteRates,
                     run.alignment.seqs.data(), intervals ? found.data() : nullptr);
    });
  });
  return {table, warnings};
}

// Checks an input and gives what the Python object shows of it.
py::tuple CheckAlignment(const Input_& alignment) {
  std::vector<std::string> names, rows;
  auto warnings = Guarded([&](Capture_* capture, std::string* stage) {
    *stage = alignment.name;
    SeqTables_ tables;
    ReadAlignment(alignment, &tables, capture);
    names = tables.names;
    for (const std::string& row : tables.rows) rows.push_back(row.substr(0, row.find('*')));
  });
  return py::make_tuple(names, rows, warnings);
}

py::tuple CheckTree(const Input_& tree) {
  std::vector<std::string> tips;
  auto warnings = Guarded([&](Capture_*, std::string* stage) {
    *stage = tree.name;
    ReadTree(tree, false);
    for (TreeNode_* node = NodeList; node != nullptr; node = node->next) {
      if (node->name != nullptr && IsLabelled(node)) tips.emplace_back(node->name);
    }
  });
  return py::make_tuple(tips, warnings);
}

py::tuple CheckScale(const Input_& scale) {
  std::vector<std::pair<std::string, double>> values;
  auto warnings = Guarded([&](Capture_*, std::string* stage) {
    *stage = scale.name;
    std::unique_ptr<double, void (*)(double*)> metric(ReadScale(scale), freedvec);
    for (int k = 0; k < kNumResidues; k++) {
      values.emplace_back(std::string(1, AA_List[k]), metric.get()[k]);
    }
  });
  return py::make_tuple(values, warnings);
}

// talwick-surface --profile SITE --grid RATESxFREQS: the log-likelihood of
// one column over a grid of rates and class-1 frequencies, as profile_N.tsv.
py::tuple Profile(const Input_& tree, const Input_& alignment, const Input_& scale, int site,
                  int rateCount, int freqCount, double startRate, int resmax) {
  std::string table;
  auto warnings = Guarded([&](Capture_* capture, std::string* stage) {
    if (rateCount < 2 || freqCount < 2 || rateCount > 10000 || freqCount > 10000) {
      FatalExit(kExitFailure, stderr,
                "%s: the grid takes from 2 to 10000 rates and frequencies, not %d and %d\n",
                ProgramName(), rateCount, freqCount);
    }
    Prepared_ run;
    Prepare(&run, tree, alignment, scale, resmax, capture, stage);
    SiteTables_* t = run.sites.get();
    if (site < 0 || site >= NumSites || t->useMask[site] <= 0) {
      FatalExit(kExitFailure, stderr,
                "%s: column %d of '%s' is not one the fit keeps (columns 0 to %d; see "
                "fit_sites)\n",
                ProgramName(), site, alignment.name.c_str(), NumSites - 1);
    }
    stage->clear();
    AddModelA(run.tree, t->classFreqs, startRate, nullptr);
    const ProfileGrid_ grid = ProfileSurface(run.tree, t->split[site], site,
                                             ProfileRates(rateCount), ProfileFreqs(freqCount));
    table = Written([&](FILE* out) { WriteProfileTable(out, grid); });
  });
  return py::make_tuple(table, warnings);
}

// A number as "SiteL.crypt" holds it ("%f") and the simulation reads it back.
double AsWritten(double value) {
  char text[64];
  snprintf(text, sizeof text, "%f", value);
  return strtod(text, nullptr);
}

// A fit's table must hold one row per kept column.
void RequireKeptSites(const int* useMask, const std::vector<int>& sites,
                      const std::vector<double>& rates, const std::vector<double>& freqs,
                      const Input_& alignment, const Input_& scale) {
  std::vector<int> kept;
  for (int i = 0; i < NumSites; i++) {
    if (useMask[i] > 0) kept.push_back(i);
  }
  if (kept != sites || rates.size() != sites.size() || freqs.size() != sites.size()) {
    FatalExit(kExitFailure, stderr,
              "%s: the sites table has %zu rows, and '%s' with '%s' keeps %zu columns; a "
              "table of fit_sites on the same alignment and scale gives one row per kept "
              "column\n",
              ProgramName(), sites.size(), alignment.name.c_str(), scale.name.c_str(),
              kept.size());
  }
}

// The site parameters of a fit's table, as "SiteL.crypt" gives them to the
// programs, with its checks (a rate above `rateLimit` is refused).
void TakeSiteParameters(SiteTables_* t, const std::vector<int>& sites,
                        const std::vector<double>& rates, const std::vector<double>& freqs,
                        double rateLimit) {
  for (size_t k = 0; k < sites.size(); k++) {
    const int site = sites[k];
    const double rate = AsWritten(rates[k]);
    const double freq = AsWritten(freqs[k]);
    if (!(rate >= 0.0) || !std::isfinite(rate) || rate > rateLimit || !(freq >= 0.0) ||
        !(freq <= 1.0)) {
      FatalExit(kExitFailure, stderr,
                "%s: the sites table's row for site %d has rate %g and class-1 frequency %g; "
                "a rate is from 0 to %g and a frequency from 0 to 1\n",
                ProgramName(), site, rates[k], freqs[k], rateLimit);
    }
    t->siteRates[site] = rate;
    t->classFreqs[site][0] = freq;
    t->classFreqs[site][1] = 1.0 - freq;
  }
}

// `talwick` with the site parameters of a fit's table, once per seed: each
// gives seq.out's text (the simulated alignment) and <seed>_SimSeqs.tsv's.
// The parameters go through the text of "SiteL.crypt" as the program reads
// them.  sites, rates and freqs are the table's site, rate and class1_freq
// columns; they must be the kept columns of the alignment and the scale.
py::tuple Simulate(const Input_& tree, const Input_& alignment, const Input_& scale,
                   const std::vector<int>& sites, const std::vector<double>& rates,
                   const std::vector<double>& freqs, const std::vector<int>& seeds,
                   int threads, int resmax) {
  std::vector<std::pair<std::string, std::string>> results(seeds.size());
  auto warnings = Guarded([&](Capture_* capture, std::string* stage) {
    Prepared_ run;
    Prepare(&run, tree, alignment, scale, resmax, capture, stage, false);
    SiteTables_* t = run.sites.get();
    stage->clear();
    RequireKeptSites(t->useMask, sites, rates, freqs, alignment, scale);
    TakeSiteParameters(t, sites, rates, freqs, HUGE_VAL);
    char** seqs = run.alignment.seqs.data();
    std::vector<int> allSites(static_cast<size_t>(NumSites) + 1, 1);
    allSites[static_cast<size_t>(NumSites)] = -1;
    ReplicateSink_ sink;
    sink.openTable = [](int) { return fopen("/dev/null", "w"); };
    sink.finish = [&](int place, int, FILE* changes, char** simulated) {
      if (changes != nullptr) fclose(changes);
      const size_t k = static_cast<size_t>(place);
      results[k].second = Written([&](FILE* out) {
        WriteSimTable(out, t->useMask, t->classFreqs, t->siteRates);
      });
      results[k].first = Written([&](FILE* out) {
        PrintAlign(out, simulated, run.alignment.seqNames.data(), allSites.data());
      });
    };
    SimulateReplicates(run.tree, seqs, t->useMask, t->classFreqs, t->siteRates, seeds, threads,
                       sink);
  });
  return py::make_tuple(results, warnings);
}

// A private folder for the files a pair scan writes by name, removed with
// everything in it.
class PrivateFolder_ {
 public:
  PrivateFolder_() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                          "/talwick_pairs_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      FatalExit(kExitFailure, stderr, "%s: cannot make a private folder '%s' for the pair scan\n",
                ProgramName(), pattern.c_str());
    }
    path_ = name.data();
  }
  ~PrivateFolder_() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateFolder_(const PrivateFolder_&) = delete;
  PrivateFolder_& operator=(const PrivateFolder_&) = delete;
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A structure's chains, released with it.
struct Chains_ {
  std::vector<Chain_> chains;
  int count = 0;
  ~Chains_() { RemoveChains(&chains); }
};

// The residue map of talwick-structure: residue_map.tsv's text and the line
// that sums it up.  With a tree the rows are matched to its tips as the
// program matches them; without one every row counts as the tree's.
py::tuple MapResidues(const std::string& structure, const std::string& chainWord,
                      const Input_& alignment, std::optional<std::string> row,
                      const Input_* tree) {
  std::string table, summary;
  auto warnings = Guarded([&](Capture_* capture, std::string* stage) {
    *stage = alignment.name;
    SeqTables_ tables;
    ReadAlignment(alignment, &tables, capture);
    char** seqs = tables.seqs.data();
    char** names = tables.seqNames.data();
    std::vector<int> inTree(static_cast<size_t>(NumSeqs), 1);
    if (tree != nullptr) {
      *stage = tree->name;
      ReadTree(*tree, false);
      CompTreeSeqNames(stderr, seqs, names, NumSeqs);
      ReportUnmatchedNames(names, NumSeqs);
      for (int i = 0; i < NumSeqs; i++) inTree[static_cast<size_t>(i)] = InTreeRow(i) ? 1 : 0;
    }
    *stage = structure;
    const char* path = structure.c_str();
    if (chainWord.size() != 1) {
      FatalExit(kExitFailure, stderr, "%s: the chain is one letter (A for the first chain), not '%s'\n",
                ProgramName(), chainWord.c_str());
    }
    CheckStructurePath(path);
    Chains_ read;
    if (IsMmcifFile(path)) {
      read.count = ReadMmcifChains(path, &read.chains);
    } else {
      std::unique_ptr<FILE, int (*)(FILE*)> file(open_input(path), fclose);
      read.count = ReadChains(file.get(), &read.chains, path);
    }
    if (read.count == 0) {
      FatalExit(kExitFailure, stderr, "%s: '%s' holds no chain: it has no %s\n", ProgramName(),
                path, IsMmcifFile(path) ? "atoms of a protein chain" : "ATOM records");
    }
    int index = ChainByIdentifier(read.chains.data(), read.count, chainWord[0]);
    if (index < 0) index = chainWord[0] - 'A';
    if (index < 0 || index >= read.count) {
      FatalExit(kExitFailure, stderr, "%s: '%s' has no chain %s; it holds %d chains\n",
                ProgramName(), path, chainWord.c_str(), read.count);
    }
    const ResidueMap_ map =
        BuildResidueMap(&read.chains[static_cast<size_t>(index)], seqs, names, inTree.data(),
                        NumSeqs, row ? row->c_str() : nullptr, path);
    summary = Trimmed(Written([&](FILE* out) { ReportResidueMap(out, map, names); }));
    table = Written([&](FILE* out) { WriteResidueMap(out, map); });
  });
  return py::make_tuple(table, summary, warnings);
}

// A simulated alignment's columns selected and split as Prepare selects and
// splits the real one's (`data`: the scale).
void SelectNullColumns(Run_* run, void* data) {
  const Input_* scale = static_cast<const Input_*>(data);
  NumResMask(run->resMask, run->seqs, run->resmax, run->seqFileName.c_str());
  GetFreqs(run->freqs, run->seqs);
  run->metric = ReadScale(*scale);
  int* maskSlot = nullptr;
  run->useMask = GetMask2(&maskSlot, run->metric, run->seqs);
  ReportKeptColumns(run->useMask, run->seqs);
  GetSplit2(run->split, run->metric, run->seqs, run->useMask);
  GetSFreqs(run->seqs, run->freqs, run->classFreqs, run->split);
}

// The words of a null: R from 1 to 100000, M from 1 to 10000000, seeds
// within an int.
void CheckNull(int replicates, int nullPairs, int seed) {
  if (replicates < 1 || replicates > 100000) {
    FatalExit(kExitFailure, stderr, "%s: null takes a whole number from 0 to 100000, not %d\n",
              ProgramName(), replicates);
  }
  if (nullPairs < 1 || nullPairs > 10000000) {
    FatalExit(kExitFailure, stderr,
              "%s: null_pairs takes a whole number from 1 to 10000000, not %d\n", ProgramName(),
              nullPairs);
  }
  if (seed > INT_MAX - replicates) {
    FatalExit(kExitFailure, stderr,
              "%s: %d null alignments from the seed %d would need seeds beyond %d\n",
              ProgramName(), replicates, seed, INT_MAX);
  }
}

// The null of talwick-pairs --null R --null-pairs M after a scan of `prepared`
// (the scan's sequences become the last null alignment's).
std::vector<NullLine_> ScanNullPairs(Prepared_* prepared, const Input_& alignment,
                                     const Input_& scale, int* restrictions, int pairMode,
                                     int threads, int replicates, int nullPairs, int seed,
                                     double startRate, int resmax) {
  SiteTables_* t = prepared->sites.get();
  Run_ run;
  run.resmax = resmax;
  run.seqs = prepared->alignment.seqs.data();
  run.seqNames = prepared->alignment.seqNames.data();
  run.resMask = t->resMask;
  run.split = t->split;
  run.freqs = t->freqs;
  run.classFreqs = t->classFreqs;
  run.siteLnL = t->siteLnL;
  run.siteRates = t->siteRates;
  run.restrictions = restrictions;
  run.seqFileName = alignment.name;
  run.startRate = startRate;
  run.seed = seed;
  run.tree = prepared->tree;
  run.metric = t->metric;
  run.useMask = t->useMask;
  NullScan_ scan;
  scan.replicates = replicates;
  scan.pairs = nullPairs;
  scan.pairMode = pairMode;
  scan.threads = threads;
  scan.bounds = kOnePairBound;
  scan.select = SelectNullColumns;
  scan.selectData = const_cast<Input_*>(&scale);
  return ScanNull(&run, scan, 1, replicates);
}

// talwick-pairs [--threads N] [--null R --null-pairs M] PDBFILE|- CHAIN
// PAIRMODE with the site parameters of a fit's table: corrs.tsv's text and
// (with a null) null_pairs.tsv's.  Its files corrs.out and corrsCut.out go
// to a private folder that goes with them.
py::tuple ScanPairsCall(const Input_& tree, const Input_& alignment, const Input_& scale,
                        const std::vector<int>& sites, const std::vector<double>& rates,
                        const std::vector<double>& freqs, int pairMode, int threads,
                        std::optional<std::string> structure, const std::string& chainWord,
                        std::optional<std::string> row, const std::vector<int>& restrictionValues,
                        int seed, int resmax, int nullReplicates, int nullPairs,
                        double startRate, const py::object& progress) {
  std::string table;
  std::string nullTable;
  PyObject* callback = progress.ptr();
  auto warnings = Guarded([&](Capture_* capture, std::string* stage) {
    if (pairMode < 0 || pairMode > 4) {
      FatalExit(kExitFailure, stderr, "%s: the pair mode is 0, 1, 2, 3 or 4, not %d\n",
                ProgramName(), pairMode);
    }
    if (nullReplicates != 0) CheckNull(nullReplicates, nullPairs, seed);
    SeedDraws(static_cast<unsigned>(seed));
    std::vector<int> restrictions(static_cast<size_t>(kNumRestrictions) + 1, 0);
    for (size_t k = 0; k < restrictionValues.size() && k < static_cast<size_t>(kNumRestrictions);
         k++) {
      restrictions[k] = restrictionValues[k];
    }
    Prepared_ run;
    Prepare(&run, tree, alignment, scale, resmax, capture, stage);
    SiteTables_* t = run.sites.get();
    stage->clear();
    RequireKeptSites(t->useMask, sites, rates, freqs, alignment, scale);
    TakeSiteParameters(t, sites, rates, freqs, kRateUpperBound);
    char** seqs = run.alignment.seqs.data();
    Chains_ read;
    Chains_ none;
    none.chains.resize(1);  // a chain without atoms, where the scan has no structure
    const Chain_* chain = none.chains.data();
    int chainIndex = 0;
    ResidueMap_ residueMap;
    std::vector<std::string> labels;
    if (structure) {
      const char* path = structure->c_str();
      *stage = *structure;
      if (chainWord.size() != 1 || std::isalnum(static_cast<unsigned char>(chainWord[0])) == 0) {
        FatalExit(kExitFailure, stderr,
                  "%s: the chain is one identifier, a letter or a digit as in the structure "
                  "file, not '%s'\n",
                  ProgramName(), chainWord.c_str());
      }
      CheckStructurePath(path);
      if (IsMmcifFile(path)) {
        read.count = ReadMmcifChains(path, &read.chains);
      } else {
        std::unique_ptr<FILE, int (*)(FILE*)> file(open_input(path), fclose);
        read.count = ReadChains(file.get(), &read.chains, path);
      }
      chainIndex = ChainByIdentifier(read.chains.data(), read.count, chainWord[0]);
      if (chainIndex < 0) {
        FatalExit(kExitFailure, stderr, "%s: '%s' has no chain %c\n", ProgramName(), path,
                  chainWord[0]);
      }
      chain = read.chains.data();
      residueMap = BuildResidueMap(&read.chains[static_cast<size_t>(chainIndex)], seqs,
                                   run.alignment.seqNames.data(), SeqsInTree.data(), NumSeqs,
                                   row ? row->c_str() : nullptr, path);
      for (int j = 0; j < NumSites; j++) {
        const std::string label = ResidueLabel(residueMap, j);
        labels.push_back(label == "NA" ? std::string() : label);
      }
      stage->clear();
    }
    PrivateFolder_ folder;
    const std::string corrsName = folder.File("corrs.out");
    const std::string cutName = folder.File("corrsCut.out");
    std::vector<CorrLine_> lines;
    PairScan_ scan;
    scan.corrsName = corrsName.c_str();
    scan.cutName = cutName.c_str();
    scan.threads = ThreadsToRun(threads);
    scan.structure = structure.has_value();
    scan.bounds = kOnePairBound;
    if (structure) {
      scan.residueMap = &residueMap;
      scan.residueLabels = &labels;
    }
    scan.lines = &lines;
    PendingOutput_ corrsOutput;
    PendingOutput_ cutOutput;
    scan.corrsOutput = &corrsOutput;
    scan.cutOutput = &cutOutput;
    HookProgress(callback);
    ScanPairs(run.tree, t->useMask, seqs, t->split, t->classFreqs, t->siteRates,
              restrictions.data(), pairMode, t->metric, chain, chainIndex, scan);
    SetPairProgress(nullptr);
    finish_output(&cutOutput);
    finish_output(&corrsOutput);
    const int df = PairModelDf(restrictions.data());
    std::vector<NullLine_> null;
    if (nullReplicates != 0) {
      // Ctrl-C still stops it; the callback counted the scan's own pairs.
      HookProgress(Py_None);
      null = ScanNullPairs(&run, alignment, scale, restrictions.data(), pairMode, scan.threads,
                           nullReplicates, nullPairs, seed, startRate, resmax);
      SetFitProgress(nullptr);
      SetPairProgress(nullptr);
      nullTable = Written([&](FILE* out) { WriteNullTable(out, null); });
    }
    const PairTests_ tests = NullPairTests(lines, df, nullReplicates != 0, null);
    table = Written([&](FILE* out) { WriteCorrsTable(out, lines, &tests, df); });
  });
  return py::make_tuple(table, nullTable, warnings);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The Talwick library's stages (use the talwick package).";
  m.attr("__version__") = TALWICK_VERSION;
  py::class_<Input_>(m, "Input")
      .def(py::init([](py::bytes text, std::string name) {
             return Input_{std::string(text), std::move(name)};
           }),
           py::arg("text"), py::arg("name"))
      .def_readonly("name", &Input_::name)
      .def_property_readonly("text", [](const Input_& input) { return py::bytes(input.text); });
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const Failure_& failure) {
      py::object error = py::module_::import("talwick._errors").attr("Error");
      py::object file = failure.file.empty() ? py::none() : py::object(py::str(failure.file));
      py::object line = failure.line > 0 ? py::object(py::int_(failure.line)) : py::none();
      py::object value = error(failure.message, file, line);
      PyErr_SetObject(error.ptr(), value.ptr());
    }
  });
  m.def("check_alignment", &CheckAlignment, py::arg("alignment"));
  m.def("check_tree", &CheckTree, py::arg("tree"));
  m.def("check_scale", &CheckScale, py::arg("scale"));
  m.def("map_residues", &MapResidues, py::arg("structure"), py::arg("chain"),
        py::arg("alignment"), py::arg("row"), py::arg("tree").none(true));
  m.def("simulate", &Simulate, py::arg("tree"), py::arg("alignment"), py::arg("scale"),
        py::arg("sites"), py::arg("rates"), py::arg("freqs"), py::arg("seeds"),
        py::arg("threads"), py::arg("resmax"));
  m.def("scan_pairs", &ScanPairsCall, py::arg("tree"), py::arg("alignment"), py::arg("scale"),
        py::arg("sites"), py::arg("rates"), py::arg("freqs"), py::arg("mode"),
        py::arg("threads"), py::arg("structure"), py::arg("chain"), py::arg("row"),
        py::arg("restrictions"), py::arg("seed"), py::arg("resmax"), py::arg("null"),
        py::arg("null_pairs"), py::arg("start_rate"), py::arg("progress"));
  m.def("profile", &Profile, py::arg("tree"), py::arg("alignment"), py::arg("scale"),
        py::arg("site"), py::arg("rates"), py::arg("freqs"), py::arg("start_rate"),
        py::arg("resmax"));
  m.def("fit_sites", &FitSites, py::arg("tree"), py::arg("alignment"), py::arg("scale"),
        py::arg("threads"), py::arg("intervals"), py::arg("conditional"),
        py::arg("integrated"), py::arg("start_rate"), py::arg("resmax"), py::arg("progress"));
}
