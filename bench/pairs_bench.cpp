// Pair likelihood speed on a 300-tip tree (the data set of limits_data.h).
//
// BM_PairEvaluation times one evaluation of the pair likelihood as the pair
// fit makes it: Q built from the parameters and decomposed, P(t) formed for
// every branch, the pruning recursion to the start node over the walk laid
// out once for the pair (one rate moves a little at every evaluation, so
// few exponentials are shared between evaluations).  BM_LeanFourState times
// a lean kernel of the same job beside it: the tree flattened once into a
// post-order table of child indices and branch lengths, one decomposition,
// then a scalar loop over that table with P(t) per branch in a local array.
// The two agree to rounding.
// BM_ExampleScan runs talwick-pairs over every pair of the bundled kinase
// example (PAIRMODE 2, all pairs fitted) and reports the time per pair.
//
// The SecY benchmarks use bench/secy (the SecY seed alignment of Debian's
// hmmer-examples, 158 sequences, with its FastTree tree; make_secy.sh there
// rebuilds it) and print each figure beside its goal:
//   BM_SecYScan            a whole PAIRMODE 2 scan with --threads 2: wall_s
//                          against goal_wall_s (90 s on two idle cores);
//   BM_SecYNullScan        the same with --null 20 (10,000 null pairs):
//                          wall_s against goal_wall_s (180 s);
//   BM_SecYPairVsFitPagel  one pair (the one with the largest DeltaLnL among
//                          those with a residue of either class in every
//                          sequence) fitted by a talwick-pairs run of that pair
//                          alone (median of 15 whole runs, reading the inputs
//                          included) against phytools' fitPagel on the same
//                          pair and tree (bench/fitpagel.R; the fitPagel call
//                          alone): ratio against goal_ratio (100).  Skipped with
//                          a message when Rscript or phytools (Debian's
//                          r-cran-phytools) is missing.
//   BM_SecYDependentVsFitPagel  talwick-pairs --model dependent over the
//                          first of 100 shards of the SecY scan (about 200
//                          pairs, one thread; CPU seconds per pair, the
//                          reading of the inputs shared) against phytools'
//                          fitPagel on 2 of those pairs
//                          (bench/fitpagel_pairs.R: the same rooted tree and
//                          classes, the fitPagel call alone, median seconds):
//                          ratio against goal_ratio (1000), and the largest
//                          relative difference of the two lr.  Skipped like
//                          the one above.
// load_before and load_after are the one-minute load average: the machine
// is shared, and a figure taken on busy cores says so there.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/pir.h"
#include "base/aalist.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "read_limits.h"
#include "numeric/eigen.h"
#include "numeric/complex.h"
#include "pairs/pairlike.h"
#include "pairs/pairmodel.h"
#include "support/reset.h"
#include "tree/newick.h"
#include "tree/node.h"

using namespace talwick;

namespace {

// The data set with the splits of the two sites of a pair.
struct PairData : limits_data::ReadData {
  int split1[kNumResidues + 1] = {};
  int split2[kNumResidues + 1] = {};

  PairData() {
    split1[frombase('R')] = 1;
    split1[frombase('A')] = 2;
    split2[frombase('R')] = 2;
    split2[frombase('A')] = 1;
  }
};

// A correlated model, as a fit would visit.
Model_* TrialModel() {
  Model_* model = makepairmodel(nullptr, 0.35, 0.6, 0.8, 1.3);
  model->pi[0] += 0.05;
  model->pi[3] += 0.05;
  for (double& pi : model->pi) pi /= 1.1;
  return model;
}

// Times evaluate(site) over pairs of neighbouring sites, moving one rate a
// little each time as a fit would and going on to the next pair after 64
// evaluations; releases the model at the end.
template <typename Evaluate>
void TimeEvaluations(benchmark::State& state, Model_* model, Evaluate evaluate) {
  int site = 0;
  int evaluations = 0;
  double sum = 0.0;
  for (auto _ : state) {
    sum += evaluate(site);
    model->rates[0] *= 1.000001;
    if (++evaluations % 64 == 0) site = (site + 2) % (limits_data::kSites - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["evaluations_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  freepairmodel(model);
}

void BM_PairEvaluation(benchmark::State& state) {
  PairData data;
  Model_* model = TrialModel();
  // As in a fit, the walk is laid out once for each pair.
  PairWalk_ walk;
  int planned = -1;
  TimeEvaluations(state, model, [&](int site) {
    if (site != planned) {
      PlanPairWalk(data.tree, data.split1, data.split2, site, site + 1, &walk);
      planned = site;
    }
    return PairWalkLnL(&walk, model);
  });
}
BENCHMARK(BM_PairEvaluation);

// The lean kernel's tree: nodes in post-order, each with up to three children
// (-1 for none), its branch length to its parent and its tip row (or null).
struct FlatTree {
  std::vector<int> child;  // 3 per node
  std::vector<double> length;
  std::vector<const char*> row;
};

int Flatten(TreeNode_* node, TreeNode_* from, FlatTree* flat) {
  int kids[3] = {-1, -1, -1};
  int k = 0;
  if (node->seq == nullptr || from == nullptr) {
    for (TreeNode_* side : {node->left, node->right, node->up}) {
      if (side != nullptr && side != from) kids[k++] = Flatten(side, node, flat);
    }
  }
  const int index = static_cast<int>(flat->length.size());
  flat->child.insert(flat->child.end(), kids, kids + 3);
  flat->length.push_back(from != nullptr ? getdist(node, from) : 0.0);
  flat->row.push_back(node->seq);
  return index;
}

double LeanLogLikelihood(const FlatTree& flat, const double pi[4], const double rates[4],
                         const int* split1, const int* split2, int site1, int site2,
                         std::vector<double>* up) {
  // Q, its eigensystem and inverse, on the stack.
  double q[16];
  for (int i = 0; i < 4; i++) {
    double off = 0.0;
    for (int j = 0; j < 4; j++) {
      if (j == i) continue;
      q[i * 4 + j] = i + j == 3 ? 0.0 : pi[j] * rates[(i + j + 1) % 2] / (pi[i] + pi[j]);
      off += q[i * 4 + j];
    }
    q[i * 4 + i] = -off;
  }
  double eval[4], evalIm[4], evec[16], evecIm[16], work[8];
  eigen(1, q, 4, eval, evalIm, evec, evecIm, work);
  double vRows[4][4], iRows[4][4], mRows[4][4];
  double* v[4] = {vRows[0], vRows[1], vRows[2], vRows[3]};
  double* iv[4] = {iRows[0], iRows[1], iRows[2], iRows[3]};
  double* im[4] = {mRows[0], mRows[1], mRows[2], mRows[3]};
  amat2pmat(evec, v, 4);
  sqmatinv(v, iv, im, 4);
  const int n = static_cast<int>(flat.length.size());
  up->resize(4 * n);
  double* out = up->data();
  double root[4] = {1, 1, 1, 1};
  for (int node = 0; node < n; node++) {
    double l[4] = {1, 1, 1, 1};
    if (const char* row = flat.row[node]) {
      const int r1 = frombase(static_cast<unsigned char>(row[site1]));
      const int r2 = frombase(static_cast<unsigned char>(row[site2]));
      if (r1 < kNumResidues && r2 < kNumResidues) {
        l[0] = l[1] = l[2] = l[3] = 0.0;
        l[2 * (split1[r1] == 2) + (split2[r2] == 2)] = 1.0;
      }
    }
    for (int k = 0; k < 3; k++) {
      const int c = flat.child[3 * node + k];
      if (c < 0) continue;
      for (int s = 0; s < 4; s++) l[s] *= out[4 * c + s];
    }
    if (node == n - 1) {
      for (int s = 0; s < 4; s++) root[s] = l[s];
      break;
    }
    double ex[4];
    for (int k = 0; k < 4; k++) ex[k] = std::exp(eval[k] * flat.length[node]);
    for (int i = 0; i < 4; i++) {
      double r = 0.0;
      for (int j = 0; j < 4; j++) {
        double p = 0.0;
        for (int k = 0; k < 4; k++) p += vRows[i][k] * ex[k] * iRows[k][j];
        r += (p < 1e-20 ? 1e-20 : p) * l[j];
      }
      out[4 * node + i] = r;
    }
  }
  return std::log(root[0] * pi[0] + root[1] * pi[1] + root[2] * pi[2] + root[3] * pi[3]);
}

void BM_LeanFourState(benchmark::State& state) {
  PairData data;
  Model_* model = TrialModel();
  FlatTree flat;
  Flatten(data.tree, nullptr, &flat);
  std::vector<double> scratch;
  // The lean kernel computes the same likelihood.
  const double lean = LeanLogLikelihood(flat, model->pi, model->rates, data.split1, data.split2,
                                        0, 1, &scratch);
  const double ours = CalcPWLike(data.tree, data.split1, data.split2, 0, 1, model);
  if (std::fabs(lean - ours) > 1e-9 * std::fabs(ours)) {
    state.SkipWithError("the lean kernel disagrees with CalcPWLike");
  }
  TimeEvaluations(state, model, [&](int site) {
    return LeanLogLikelihood(flat, model->pi, model->rates, data.split1, data.split2, site,
                             site + 1, &scratch);
  });
}
BENCHMARK(BM_LeanFourState);

void BM_ExampleScan(benchmark::State& state) {
  char pattern[] = "/tmp/talwick_pairs_scan_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string copy = "cp -r " + std::string(TALWICK_SOURCE_DIR) + "/examples/kinases/. " + dir;
  if (std::system(copy.c_str()) != 0) state.SkipWithError("cannot copy the example");
  int pairs = 0;
  for (auto _ : state) {
    const std::string run = "cd " + dir + " && " + TALWICK_BIN_DIR +
                            "/talwick-pairs 5dt0.pdb A 2 > /dev/null 2> pairs.log";
    if (std::system(run.c_str()) != 0) state.SkipWithError("talwick-pairs failed");
    std::ifstream corrs(dir + "/corrs.out");
    pairs = 0;
    for (std::string line; std::getline(corrs, line);) pairs++;
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["pairs"] = pairs;
  state.counters["cpu_s"] = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  state.counters["time_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  limits_data::RemoveFolder(dir);
}
BENCHMARK(BM_ExampleScan)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The one-minute load average.
double LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  double one = -1.0;
  loadavg >> one;
  return one;
}

// A copy of bench/secy in a folder of its own, made once and removed at exit.
const std::string& SecYFolder() {
  struct Folder {
    std::string dir;
    Folder() {
      char pattern[] = "/tmp/talwick_secy_XXXXXX";
      dir = mkdtemp(pattern);
      const std::string copy =
          "cp -r " + std::string(TALWICK_SOURCE_DIR) + "/bench/secy/. " + dir;
      if (std::system(copy.c_str()) != 0) dir.clear();
    }
    ~Folder() {
      if (!dir.empty()) limits_data::RemoveFolder(dir);
    }
  };
  static const Folder folder;
  return folder.dir;
}

struct Timed {
  bool ok = false;
  int status = -1;
  double wall = 0.0;  // seconds
  double cpu = 0.0;   // user and system seconds of the command's processes
};

// Runs command through the shell, timing it.
Timed RunTimed(const std::string& command) {
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  Timed t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  auto seconds = [](const timeval& v) { return v.tv_sec + v.tv_usec / 1e6; };
  t.cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
          seconds(before.ru_stime);
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  t.ok = t.status == 0;
  return t;
}

int CountLines(const std::string& path) {
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) lines++;
  return lines;
}

std::string PairsCommand(const std::string& dir, const std::string& options) {
  return "cd " + dir + " && " + TALWICK_BIN_DIR + "/talwick-pairs " + options +
         " > /dev/null 2> pairs.log";
}

// Times a whole PAIRMODE 2 scan of SecY with the given options, reporting its
// wall time beside the goal.
void TimeSecYScan(benchmark::State& state, const std::string& options, double goal) {
  const std::string& dir = SecYFolder();
  if (dir.empty()) {
    state.SkipWithError("cannot copy bench/secy");
    return;
  }
  const double load = LoadAverage();
  Timed t;
  for (auto _ : state) {
    t = RunTimed(PairsCommand(dir, options + " - - 2"));
    if (!t.ok) state.SkipWithError("talwick-pairs failed; see pairs.log of the SecY run");
  }
  const int pairs = CountLines(dir + "/corrs.out");
  state.counters["pairs"] = pairs;
  state.counters["wall_s"] = t.wall;
  state.counters["goal_wall_s"] = goal;
  state.counters["cpu_s"] = t.cpu;
  state.counters["cpu_ms_per_pair"] = pairs > 0 ? 1000.0 * t.cpu / pairs : 0.0;
  state.counters["load_before"] = load;
  state.counters["load_after"] = LoadAverage();
}

void BM_SecYScan(benchmark::State& state) {
  TimeSecYScan(state, "--threads 2", 90.0);
}
BENCHMARK(BM_SecYScan)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_SecYNullScan(benchmark::State& state) {
  TimeSecYScan(state, "--threads 2 --null 20", 180.0);
  state.counters["null_pairs"] = CountLines(SecYFolder() + "/null_pairs.tsv") - 1;
}
BENCHMARK(BM_SecYNullScan)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The SecY rows by name, in file order.
std::vector<std::pair<std::string, std::string>> ReadPir(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(">P1;", 0) != 0) continue;
    std::string name = line.substr(4);
    std::getline(in, line);  // the description
    std::string row;
    while (row.empty() || row.back() != '*') {
      if (!std::getline(in, line)) break;
      row += line;
    }
    if (!row.empty() && row.back() == '*') row.pop_back();
    rows.emplace_back(name, row);
  }
  return rows;
}

// Each fitted site's residues of class 1 and of class 2, from SiteL.crypt.
std::map<int, std::pair<std::string, std::string>> ReadClasses(const std::string& path) {
  std::map<int, std::pair<std::string, std::string>> classes;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    int site = 0;
    double rate = 0.0, freq = 0.0, lnl = 0.0;
    std::string one, two;
    if (words >> site >> rate >> freq >> lnl >> one >> two) classes[site] = {one, two};
  }
  return classes;
}

// "1" or "2" for a residue of class 1 or 2 of the site, empty for none.
std::string ClassOf(char residue, const std::pair<std::string, std::string>& classes) {
  if (classes.first.find(residue) != std::string::npos) return "1";
  if (classes.second.find(residue) != std::string::npos) return "2";
  return "";
}

void BM_SecYPairVsFitPagel(benchmark::State& state) {
  const std::string& dir = SecYFolder();
  if (dir.empty()) {
    state.SkipWithError("cannot copy bench/secy");
    return;
  }
  if (std::system("command -v Rscript > /dev/null") != 0) {
    state.SkipWithError("Rscript is not installed (Debian's r-base-core and r-cran-phytools): "
                        "the fitPagel comparison is left out");
    return;
  }
  const double load = LoadAverage();
  if (CountLines(dir + "/corrs.out") == 0 && !RunTimed(PairsCommand(dir, "--threads 2 - - 2")).ok) {
    state.SkipWithError("talwick-pairs failed; see pairs.log of the SecY run");
    return;
  }
  const auto rows = ReadPir(dir + "/secy.pir");
  const auto classes = ReadClasses(dir + "/SiteL.crypt");
  // The pair to fit: the largest gain among the pairs that every sequence
  // shows in full.
  std::ifstream corrs(dir + "/corrs.out");
  int total = 0;
  int chosen = 0;
  int site1 = -1, site2 = -1;
  double bestGain = -1.0;
  for (std::string line; std::getline(corrs, line);) {
    total++;
    std::istringstream words(line);
    int i = 0, j = 0;
    words >> i >> j;
    const size_t at = line.find("DeltaLnL ");
    if (at == std::string::npos || !classes.count(i) || !classes.count(j)) continue;
    const double gain = std::atof(line.c_str() + at + 9);
    if (gain <= bestGain) continue;
    const bool complete = std::all_of(rows.begin(), rows.end(), [&](const auto& row) {
      return static_cast<int>(row.second.size()) > std::max(i, j) &&
             !ClassOf(row.second[i], classes.at(i)).empty() &&
             !ClassOf(row.second[j], classes.at(j)).empty();
    });
    if (!complete) continue;
    bestGain = gain;
    chosen = total;
    site1 = i;
    site2 = j;
  }
  if (chosen == 0) {
    state.SkipWithError("no pair of SecY has a residue of either class in every sequence");
    return;
  }
  {
    std::ofstream states(dir + "/states.tsv");
    for (const auto& row : rows) {
      states << row.first << ' ' << ClassOf(row.second[site1], classes.at(site1)) << ' '
             << ClassOf(row.second[site2], classes.at(site2)) << '\n';
    }
  }
  const std::string shard = "--shard " + std::to_string(chosen) + "/" + std::to_string(total);
  std::vector<double> walls;
  double fitpagel = 0.0, rscript = 0.0, independent = 0.0, dependent = 0.0;
  for (auto _ : state) {
    walls.clear();
    for (int run = 0; run < 15; run++) {
      const Timed t = RunTimed(PairsCommand(dir, shard + " - - 2"));
      if (!t.ok) state.SkipWithError("talwick-pairs failed on the chosen pair");
      walls.push_back(t.wall);
    }
    const Timed r = RunTimed("Rscript " + std::string(TALWICK_SOURCE_DIR) + "/bench/fitpagel.R " +
                             dir + "/secy.nwk " + dir + "/states.tsv > " + dir +
                             "/fitpagel.txt 2> " + dir + "/fitpagel.log");
    if (r.status == 3) {
      state.SkipWithError("phytools is not installed (Debian's r-cran-phytools): "
                          "the fitPagel comparison is left out");
      return;
    }
    if (!r.ok) {
      state.SkipWithError("fitpagel.R failed; see fitpagel.log of the SecY run");
      return;
    }
    rscript = r.wall;
    std::ifstream out(dir + "/fitpagel.txt");
    std::string word;
    out >> word >> fitpagel >> word >> independent >> word >> dependent;
  }
  std::sort(walls.begin(), walls.end());
  const double talwick = walls[walls.size() / 2];
  state.counters["site_i"] = site1;
  state.counters["site_j"] = site2;
  state.counters["delta_lnl"] = bestGain;
  state.counters["talwick_s"] = talwick;
  state.counters["fitpagel_s"] = fitpagel;
  state.counters["rscript_s"] = rscript;
  state.counters["fitpagel_lr"] = 2.0 * (dependent - independent);
  state.counters["ratio"] = talwick > 0.0 ? fitpagel / talwick : 0.0;
  state.counters["goal_ratio"] = 100.0;
  state.counters["load_before"] = load;
  state.counters["load_after"] = LoadAverage();
}
BENCHMARK(BM_SecYPairVsFitPagel)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_SecYDependentVsFitPagel(benchmark::State& state) {
  const std::string& secy = SecYFolder();
  if (secy.empty()) {
    state.SkipWithError("cannot copy bench/secy");
    return;
  }
  const std::string dir = secy + "/dependent";
  if (std::system(("mkdir -p " + dir + " && cp " + secy + "/*.nwk " + secy + "/*.pir " + secy +
                   "/splitdef " + secy + "/SiteL.crypt " + secy + "/control_file " + dir)
                      .c_str()) != 0) {
    state.SkipWithError("cannot copy bench/secy");
    return;
  }
  const double load = LoadAverage();
  double perPair = 0.0, fitpagel = 0.0, worst = 0.0;
  int pairs = 0;
  for (auto _ : state) {
    const Timed t = RunTimed(PairsCommand(dir, "--model dependent --shard 1/100 - - 2"));
    if (!t.ok) {
      state.SkipWithError("talwick-pairs --model dependent failed; see pairs.log");
      return;
    }
    pairs = CountLines(dir + "/corrs_1_of_100.out");
    perPair = pairs > 0 ? t.cpu / pairs : 0.0;
    if (std::system("command -v Rscript > /dev/null") != 0) {
      state.SkipWithError("Rscript is not installed (Debian's r-base-core and r-cran-phytools): "
                          "the fitPagel comparison is left out");
      return;
    }
    const Timed r = RunTimed("cd " + dir + " && cp corrs_1_of_100.tsv corrs.tsv && Rscript " +
                             std::string(TALWICK_SOURCE_DIR) +
                             "/bench/fitpagel_pairs.R . 2 > fitpagel.txt 2> fitpagel.log");
    if (r.status == 3) {
      state.SkipWithError("phytools is not installed (Debian's r-cran-phytools): "
                          "the fitPagel comparison is left out");
      return;
    }
    std::ifstream out(dir + "/fitpagel.txt");
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("max_rel_diff ", 0) == 0) {
        std::istringstream words(line);
        std::string word;
        words >> word >> worst >> word >> fitpagel;
      }
    }
  }
  state.counters["pairs"] = pairs;
  state.counters["talwick_s_per_pair"] = perPair;
  state.counters["fitpagel_s_per_pair"] = fitpagel;
  state.counters["ratio"] = perPair > 0.0 ? fitpagel / perPair : 0.0;
  state.counters["goal_ratio"] = 1000.0;
  state.counters["max_rel_diff"] = worst;
  state.counters["load_before"] = load;
  state.counters["load_after"] = LoadAverage();
}
BENCHMARK(BM_SecYDependentVsFitPagel)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
