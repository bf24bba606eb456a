// Coverage of the fit's rate intervals: alignments simulated by talwick from
// known per-site rates and class-1 frequencies, fitted again by
// talwick-fit --intervals; the 95 % rate interval of a site should hold its
// true rate at about 95 % of the sites whose interval ends inside the search
// range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"

namespace {

constexpr int kTips = 60;
constexpr int kSites = 999;  // below the limit of 1000 sites

std::string TipName(int i) {
  char name[16];
  snprintf(name, sizeof name, "t%d", i);
  return name;
}

// A random rooted tree of kTips tips, joined two at a time, branch lengths
// between 0.05 and 0.5.
std::string RandomTree(std::mt19937* draw) {
  std::uniform_real_distribution<double> length(0.05, 0.5);
  std::vector<std::string> groups;
  for (int i = 0; i < kTips; i++) groups.push_back(TipName(i));
  char text[32];
  while (groups.size() > 1) {
    std::string joined(1, '(');
    for (int side = 0; side < 2; side++) {
      const size_t k = std::uniform_int_distribution<size_t>(0, groups.size() - 1)(*draw);
      joined.append(groups[k]);
      groups.erase(groups.begin() + static_cast<long>(k));
      snprintf(text, sizeof text, side == 0 ? ":%.4f," : ":%.4f)", length(*draw));
      joined.append(text);
    }
    groups.push_back(joined);
  }
  return groups[0] + ";\n";
}

// Every column holds both A and K, so every site is selected; A lies below K
// in "splitdef", so A is class 1.
std::string StartAlignment() {
  std::string pir;
  for (int i = 0; i < kTips; i++) {
    const std::string name = TipName(i);
    pir.append(">P1;").append(name).append("\n").append(name).append("\n");
    for (int s = 0; s < kSites; s++) {
      pir += i % 2 == 0 ? 'A' : 'K';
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

// The rows of a tab-separated table with a header, as name -> value maps.
std::vector<std::map<std::string, std::string>> ReadTable(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> header;
  for (const std::string& line : Lines(text)) {
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
      const size_t tab = line.find('\t', start);
      cells.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (header.empty()) {
      header = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < header.size() && k < cells.size(); k++) row[header[k]] = cells[k];
    rows.push_back(row);
  }
  return rows;
}

TEST(IntervalCoverage, RateIntervalsHoldTheTrueRateAtAboutNinetyFivePercentOfSites) {
  std::mt19937 draw(20261216);
  const std::string tree = RandomTree(&draw);
  std::uniform_real_distribution<double> logRate(std::log(0.2), std::log(3.0));
  std::uniform_real_distribution<double> freq(0.3, 0.7);
  std::string crypt;
  std::vector<double> truth;
  char line[128];
  for (int s = 0; s < kSites; s++) {
    truth.push_back(std::exp(logRate(draw)));
    snprintf(line, sizeof line, "%d %f %f %f A K\n", s, truth.back(), freq(draw), -1.0);
    crypt += line;
  }
  const std::string control = "tree.nwk\nstart.pir\n0 1.0 2.0 11\n0 0 0 0 0\n0\n";
  const ProgramRun sim = RunTalwick({{"control_file", control},
                                     {"tree.nwk", tree},
                                     {"start.pir", StartAlignment()},
                                     {"splitdef", kSplitdef},
                                     {"SiteL.crypt", crypt}});
  ASSERT_EQ(sim.status, 0) << sim.err;

  const ProgramRun fit =
      RunProgram(TALWICK_FIT_BIN,
                 {{"control_file", "tree.nwk\nsim.pir\n0 1.0 2.0 11\n0 0 0 0 0\n0\n"},
                  {"tree.nwk", tree},
                  {"sim.pir", sim.File("seq.out")},
                  {"splitdef", kSplitdef}},
                 {"--intervals"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  int counted = 0;
  int held = 0;
  int cut = 0;
  for (const auto& row : ReadTable(fit.File("SiteL.tsv"))) {
    if (row.at("fitted") != "yes") continue;
    const std::string& bound = row.at("at_bound");
    if (bound.find("rate_lo") != std::string::npos || bound.find("rate_hi") != std::string::npos) {
      cut++;
      continue;
    }
    const double lo = std::stod(row.at("rate_lo"));
    const double hi = std::stod(row.at("rate_hi"));
    const double rate = std::stod(row.at("rate"));
    ASSERT_LT(lo, rate);
    ASSERT_GT(hi, rate);
    const double t = truth.at(static_cast<size_t>(std::stoi(row.at("site"))));
    counted++;
    held += lo <= t && t <= hi ? 1 : 0;
  }
  ASSERT_GE(counted, 500) << cut << " sites had a rate interval cut at the search range";
  const double coverage = static_cast<double>(held) / counted;
  EXPECT_GE(coverage, 0.90) << held << " of " << counted;
  EXPECT_LE(coverage, 0.98) << held << " of " << counted;
  RecordProperty("coverage", std::to_string(coverage));
  RecordProperty("sites", std::to_string(counted));
  printf("rate intervals hold the true rate at %d of %d sites (%.3f); %d cut at the range\n", held,
         counted, coverage, cut);
}

}  // namespace
