// dependent_pair TREE STATES [--at R1 ... R8] [--repeat N] [--start R1 F1 R2 F2]
//                [--stationary]
//
// The dependent-rates fit of one pair, outside a scan: TREE is a rooted
// Newick tree (as dependent_tree.nwk), STATES lines "tip x y" with x and y
// 1 or 2 (the class of each site; anything else is missing data).  Prints
//   independent LNL gain1 loss1 gain2 loss2
//   dependent LNL r1 ... r8
//   seconds S evaluations E at_bound B
// (rates in full, in the order of the fit's rates, which is also fitMk's
// index order for fitPagel's dependent model), and with --at the
// log-likelihood at those eight rates ("at LNL").  --repeat N fits N times
// and reports the mean CPU time of one fit.  --start gives the single-site rates
// and class-1 frequencies the fit starts from (as a scan takes them from
// SiteL.crypt; default 1 0.5 1 0.5), --stationary the stationary root prior.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pairs/dependent.h"
#include "support/reset.h"
#include "tree/newick.h"

using namespace talwick;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dependent_pair TREE STATES [--at R1..R8] [--repeat N]\n");
    return 2;
  }
  bool at = false;
  double atRates[8] = {};
  int repeat = 1;
  DependentRoot root = DependentRoot::kEqual;
  double start[4] = {1.0, 0.5, 1.0, 0.5};  // rate1, freq1, rate2, freq2
  for (int k = 3; k < argc; k++) {
    if (std::strcmp(argv[k], "--at") == 0 && k + 8 < argc) {
      at = true;
      for (int r = 0; r < 8; r++) atRates[r] = std::atof(argv[k + 1 + r]);
      k += 8;
    } else if (std::strcmp(argv[k], "--repeat") == 0 && k + 1 < argc) {
      repeat = std::atoi(argv[++k]);
    } else if (std::strcmp(argv[k], "--start") == 0 && k + 4 < argc) {
      for (int r = 0; r < 4; r++) start[r] = std::atof(argv[k + 1 + r]);
      k += 4;
    } else if (std::strcmp(argv[k], "--stationary") == 0) {
      root = DependentRoot::kStationary;
    } else {
      std::fprintf(stderr, "dependent_pair: unknown word %s\n", argv[k]);
      return 2;
    }
  }
  ResetGlobals();
  FILE* file = std::fopen(argv[1], "r");
  if (file == nullptr) {
    std::fprintf(stderr, "dependent_pair: cannot read %s\n", argv[1]);
    return 1;
  }
  TreeNode_* tree = GetTree(file);
  std::fclose(file);
  std::map<std::string, int> states;
  std::ifstream in(argv[2]);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, x, y;
    if (!(words >> name >> x >> y)) continue;
    const bool known = (x == "1" || x == "2") && (y == "1" || y == "2");
    states[name] = known ? 2 * (x == "2") + (y == "2") : -1;
  }
  const int none[kNumResidues + 1] = {};
  DependentTree_ laid = PlanDependentTree(tree, none, none, 0, 0);
  for (size_t k = 0; k < laid.state.size(); k++) {
    if (!laid.tip[k]) continue;
    const auto found = states.find(laid.nodes[k]->name);
    laid.state[k] = found == states.end() ? -1 : found->second;
  }
  DependentFit_ fit;
  const std::clock_t begin = std::clock();
  for (int r = 0; r < repeat; r++) fit = FitDependent(laid, root, start);
  const double seconds = static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC / repeat;
  std::printf("independent %.10f", fit.independentLnL);
  for (double v : fit.independent) std::printf(" %.10g", v);
  std::printf("\ndependent %.10f", fit.dependentLnL);
  for (double v : fit.rates) std::printf(" %.10g", v);
  std::printf("\nseconds %.6f evaluations %lld at_bound %d\n", seconds, fit.evaluations,
              fit.atBound ? 1 : 0);
  if (at) std::printf("at %.10f\n", DependentLnL(laid, atRates, root));
  return 0;
}
