// Recovery: alignments simulated by talwick from known per-site rates and
// frequencies, fitted again by talwick-fit, give back rates that rank like the
// true ones, and fits that are at least as likely as the true values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/globals.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "programs/pipeline.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "support/text.h"

using namespace talwick;

namespace {

constexpr int kTips = 100;
constexpr int kSites = 200;

std::string TipName(int i) {
  char name[16];
  snprintf(name, sizeof name, "t%d", i);
  return name;
}

// A random rooted tree of kTips tips t0..t99, joined two at a time, with
// branch lengths between 0.05 and 0.5.
std::string RandomTree(std::mt19937* draw) {
  std::uniform_real_distribution<double> length(0.05, 0.5);
  std::vector<std::string> groups;
  for (int i = 0; i < kTips; i++) groups.push_back(TipName(i));
  char text[32];
  while (groups.size() > 1) {
    std::uniform_int_distribution<size_t> pick(0, groups.size() - 1);
    const size_t a = pick(*draw);
    std::string first = groups[a];
    groups.erase(groups.begin() + static_cast<long>(a));
    const size_t b = std::uniform_int_distribution<size_t>(0, groups.size() - 1)(*draw);
    std::string second = groups[b];
    groups.erase(groups.begin() + static_cast<long>(b));
    std::string joined(1, '(');
    joined.append(first);
    snprintf(text, sizeof text, ":%.4f,", length(*draw));
    joined.append(text).append(second);
    snprintf(text, sizeof text, ":%.4f)", length(*draw));
    joined.append(text);
    groups.push_back(joined);
  }
  return groups[0] + ";\n";
}

// Every column holds both A and K, so every site is selected; with A below K in
// "splitdef", A is class 1, the state written as A by the simulation.
std::string StartAlignment(std::mt19937* draw) {
  std::string pir;
  for (int i = 0; i < kTips; i++) {
    const std::string name = TipName(i);
    pir.append(">P1;").append(name).append("\n").append(name).append("\n");
    for (int s = 0; s < kSites; s++) {
      pir += i == 0 ? 'A' : i == 1 ? 'K' : "AK"[(*draw)() % 2];
      if (s % 60 == 59) pir += '\n';
    }
    pir += "*\n";
  }
  return pir;
}

const char* kSplitdef =
    "A R N D C Q E G H I L K M F P S T W Y V\n"
    " 0 1 1 1 1 1 1 1 1 1\n"
    " 1 1 1 1 1 1 1 1 1 1\n";

double Spearman(const std::vector<double>& x, const std::vector<double>& y) {
  auto ranks = [](const std::vector<double>& v) {
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
    std::vector<double> rank(v.size());
    for (size_t i = 0; i < order.size();) {
      size_t j = i;
      while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) j++;
      for (size_t k = i; k <= j; k++) rank[order[k]] = (static_cast<double>(i + j) / 2.0) + 1.0;
      i = j + 1;
    }
    return rank;
  };
  const std::vector<double> rx = ranks(x);
  const std::vector<double> ry = ranks(y);
  const double n = static_cast<double>(x.size());
  const double mean = (n + 1.0) / 2.0;
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (size_t i = 0; i < rx.size(); i++) {
    sxy += (rx[i] - mean) * (ry[i] - mean);
    sxx += (rx[i] - mean) * (rx[i] - mean);
    syy += (ry[i] - mean) * (ry[i] - mean);
  }
  return sxy / std::sqrt(sxx * syy);
}

struct SiteValues {
  double rate;
  double freq;
  double lnL;
};

// The records of a "SiteL.crypt", by site.
std::map<int, SiteValues> ReadCrypt(const std::string& text) {
  std::map<int, SiteValues> sites;
  for (const std::string& line : Lines(text)) {
    const std::vector<std::string> w = Words(line);
    if (w.size() < 4) continue;
    sites[std::stoi(w[0])] = {std::stod(w[1]), std::stod(w[2]), std::stod(w[3])};
  }
  return sites;
}

TEST(Recovery, FitRecoversTheRatesTheSimulationPutIn) {
  std::mt19937 draw(20261215);
  const std::string tree = RandomTree(&draw);
  const std::string start = StartAlignment(&draw);

  // True values: rates spread evenly on a log scale over 0.1 to 3, class-1
  // frequencies between 0.3 and 0.7.
  std::uniform_real_distribution<double> logRate(std::log(0.1), std::log(3.0));
  std::uniform_real_distribution<double> freq(0.3, 0.7);
  std::string crypt;
  std::map<int, SiteValues> truth;
  char line[128];
  for (int s = 0; s < kSites; s++) {
    const SiteValues v{std::exp(logRate(draw)), freq(draw), 0.0};
    truth[s] = v;
    snprintf(line, sizeof line, "%d %f %f %f A K\n", s, v.rate, v.freq, -1.0);
    crypt += line;
  }
  const ProgramRun sim = RunTalwick({{"control_file", "tree.nwk\nstart.pir\n0 1.0 2.0 7\n0 0 0 0 0\n0\n"},
                                     {"tree.nwk", tree},
                                     {"start.pir", start},
                                     {"splitdef", kSplitdef},
                                     {"SiteL.crypt", crypt}});
  ASSERT_EQ(sim.status, 0) << sim.err;
  const std::string simulated = sim.File("seq.out");
  ASSERT_EQ(PirNames(simulated).size(), static_cast<size_t>(kTips));

  const std::map<std::string, std::string> fitInputs = {
      {"control_file", "tree.nwk\nsim.pir\n0 1.0 2.0 7\n0 0 0 0 0\n0\n"},
      {"tree.nwk", tree},
      {"sim.pir", simulated},
      {"splitdef", kSplitdef}};
  const ProgramRun fit = RunProgram(TALWICK_FIT_BIN, fitInputs);
  ASSERT_EQ(fit.status, 0) << fit.err;
  const std::map<int, SiteValues> fitted = ReadCrypt(fit.File("SiteL.crypt"));

  // The log-likelihood of each fitted site at its true rate and frequency, on
  // the same tree and simulated alignment, from the library in a child process
  // (the stages write to the standard streams and keep their storage).
  InTempFolder folder;
  for (const auto& [name, text] : fitInputs) folder.Write(name, text);
  const ProgramRun child = RunInChild([&] {
    ResetGlobals();
    static Run_ run;
    char program[] = "recovery";
    char* argv[] = {program, nullptr};
    StartRun(&run, 1, argv, false);
    ReadTreeAndAlignment(&run);
    SelectAndSplitSites(&run);
    AddModelA(run.tree, run.classFreqs, 1.0, nullptr);
    FILE* out = fopen("at_truth.txt", "w");
    for (const auto& [site, values] : fitted) {
      const SiteValues& t = truth.at(site);
      double point[3] = {t.freq, 1.0 - t.freq, 0.0};
      SiteModelA(run.tree, site, point, t.rate, nullptr);
      fprintf(out, "%d %.17g\n", site, CalcLike(run.tree, point, run.split[site], site, 2));
    }
    fclose(out);
  });
  ASSERT_EQ(child.status, 0) << child.err;
  std::map<int, double> atTruth;
  for (const std::string& line : Lines(folder.Read("at_truth.txt"))) {
    const std::vector<double> v = Numbers(line);
    atTruth[static_cast<int>(v[0])] = v[1];
  }

  std::vector<double> trueRates, fittedRates;
  int below = 0;
  for (const auto& [site, values] : fitted) {
    if (values.lnL == 0.0) continue;  // not fitted: one class held by at most one sequence
    if (values.lnL < atTruth.at(site) - 1e-6) below++;
    trueRates.push_back(truth.at(site).rate);
    fittedRates.push_back(values.rate);
  }
  ASSERT_GE(trueRates.size(), 150u);
  const double rho = Spearman(trueRates, fittedRates);
  EXPECT_GE(rho, 0.5) << "Spearman correlation of fitted and true rates";
  EXPECT_LE(below, static_cast<int>(0.05 * static_cast<double>(trueRates.size())))
      << below << " of " << trueRates.size() << " fits end below the true values' likelihood";
  RecordProperty("spearman", std::to_string(rho));
}

TEST(Recovery, ExampleSimulatedAlignmentMatchesItsGoldenFile) {
  const ProgramRun run = RunTalwick(ExampleFiles(
      "kinases", {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.File("seq.out"), TestData("golden/kinases_seq.out"));
}

}  // namespace
