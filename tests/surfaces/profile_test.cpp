// The data's own log-likelihood surface of a site (talwick-surface --profile):
// the site lists it reads, its grid against the fit and against the library's
// log-likelihood, its files and its pictures.
#include "surfaces/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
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

std::map<std::string, std::string> Example() {
  return ExampleFiles("kinases",
                      {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"});
}

TEST(SiteList, ReadsNumbersAndRangesAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::vector<int> want;  // empty: refused
    const char* error;
  };
  const Case cases[] = {
      {"13", {13}, ""},
      {"13,15,40-43", {13, 15, 40, 41, 42, 43}, ""},
      {"5,3,5,4-5", {3, 4, 5}, ""},
      {"0-0", {0}, ""},
      {"99", {99}, ""},
      {"", {}, "'' is not a site number"},
      {"a", {}, "'a' is not a site number"},
      {"1,,2", {}, "'' is not a site number"},
      {"-3", {}, "'' is not a site number"},
      {"3-", {}, "'' is not a site number"},
      {"1.5", {}, "'1.5' is not a site number"},
      {"5-3", {}, "the range '5-3' ends below its start"},
      {"100", {}, "site 100 lies beyond the last site, 99"},
      {"99999999999999999999", {}, "lies beyond the last site"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int> sites;
    std::string error;
    const bool read = ParseSiteList(c.text, 99, &sites, &error);
    EXPECT_EQ(read, !c.want.empty());
    if (read) {
      EXPECT_EQ(sites, c.want);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(ProfileGrid, RatesAreLogSpacedOverTheFitsRangeAndFrequenciesInsideZeroToOne) {
  const std::vector<double> rates = ProfileRates(71);
  ASSERT_EQ(rates.size(), 71u);
  EXPECT_DOUBLE_EQ(rates.front(), 1e-6);
  EXPECT_DOUBLE_EQ(rates.back(), 10.0);
  for (size_t i = 1; i < rates.size(); i++) {
    EXPECT_NEAR(std::log10(rates[i] / rates[i - 1]), 0.1, 1e-12);
  }
  const std::vector<double> freqs = ProfileFreqs(99);
  ASSERT_EQ(freqs.size(), 99u);
  EXPECT_DOUBLE_EQ(freqs.front(), 0.01);
  EXPECT_DOUBLE_EQ(freqs.back(), 0.99);
  EXPECT_NEAR(freqs[50], 0.51, 1e-12);
}

struct Grid {
  std::vector<double> rates, freqs;  // distinct values, in order
  std::vector<std::string> lnlText;  // as written
  std::vector<double> lnl;
};

// The rows come rate by rate, frequency by frequency.
Grid ReadGrid(const std::string& text) {
  Grid grid;
  const char* at = text.c_str();
  at = std::strchr(at, '\n');  // the header
  while (at != nullptr && at[1] != '\0') {
    char* end = nullptr;
    const double rate = std::strtod(at + 1, &end);
    const double freq = std::strtod(end, &end);
    const char* value = end + 1;  // after the tab
    at = std::strchr(value, '\n');
    grid.lnlText.emplace_back(value, at == nullptr ? std::strlen(value) : at - value);
    grid.lnl.push_back(std::strtod(value, nullptr));
    if (grid.rates.empty() || grid.rates.back() != rate) grid.rates.push_back(rate);
    if (grid.rates.size() == 1) grid.freqs.push_back(freq);
  }
  return grid;
}

size_t Nearest(const std::vector<double>& values, double x, bool logScale) {
  size_t best = 0;
  for (size_t k = 1; k < values.size(); k++) {
    const double a =
        logScale ? std::fabs(std::log(values[k]) - std::log(x)) : std::fabs(values[k] - x);
    const double b =
        logScale ? std::fabs(std::log(values[best]) - std::log(x)) : std::fabs(values[best] - x);
    if (a < b) best = k;
  }
  return best;
}

struct Fit {
  int site;
  double rate, freq, lnl;
};

// The fitted sites of the example's parameter file.
std::vector<Fit> ExampleFits() {
  std::vector<Fit> fits;
  for (const std::string& line : Lines(Example().at("SiteL.crypt"))) {
    const std::vector<std::string> w = Words(line);
    if (std::stod(w[3]) == 0.0) continue;  // not fitted: no point to compare
    fits.push_back({std::stoi(w[0]), std::stod(w[1]), std::stod(w[2]), std::stod(w[3])});
  }
  return fits;
}

// The library's own evaluation (branch matrices, then the pruning
// likelihood) at the given points of each site's grid, from a child
// process; each value as "%.17g", in the order asked.
std::vector<std::string> LibraryValues(const std::map<int, Grid>& grids,
                                       const std::map<int, std::vector<size_t>>& points) {
  InTempFolder folder;
  for (const auto& [name, text] : Example()) folder.Write(name, text);
  const ProgramRun child = RunInChild([&] {
    ResetGlobals();
    static Run_ lib;
    char program[] = "profile";
    char* argv[] = {program, nullptr};
    RunToSiteParameters(&lib, 1, argv);
    AddModelA(lib.tree, lib.classFreqs, 1.0, nullptr);
    FILE* out = fopen("library.txt", "w");
    for (const auto& [site, list] : points) {
      const Grid& grid = grids.at(site);
      const size_t nf = grid.freqs.size();
      for (const size_t k : list) {
        const double f = grid.freqs[k % nf];
        const double point[3] = {f, 1.0 - f, 0.0};
        SiteModelA(lib.tree, site, point, grid.rates[k / nf], nullptr);
        fprintf(out, "%.17g\n", CalcLike(lib.tree, point, lib.split[site], site, 2));
      }
    }
    fclose(out);
  });
  EXPECT_EQ(child.status, 0) << child.err.substr(0, 2000);
  return Lines(folder.Read("library.txt"));
}

// Every value written is the library's log-likelihood at that point, to the
// last bit: every point of a small grid at a few sites.
TEST(ProfileCommand, ValuesAreTheLibrarysLogLikelihood) {
  const ProgramRun run =
      RunProgram(TALWICK_SURFACE_BIN, Example(), {"--profile", "12,13,20-22", "--grid", "15x12"});
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  std::map<int, Grid> grids;
  std::map<int, std::vector<size_t>> points;
  std::vector<std::string> written;
  for (const auto& [name, text] : run.files) {
    if (name.rfind("profile_", 0) != 0 || name.find(".tsv") == std::string::npos) continue;
    const int site = std::stoi(name.substr(8));
    grids[site] = ReadGrid(text);
    ASSERT_EQ(grids[site].lnl.size(), 15u * 12u) << name;
    for (size_t k = 0; k < grids[site].lnl.size(); k++) {
      points[site].push_back(k);
      written.push_back(grids[site].lnlText[k]);
    }
  }
  ASSERT_GE(grids.size(), 3u);
  EXPECT_EQ(LibraryValues(grids, points), written);
}

// Over every fitted site of the example, the grid's largest log-likelihood
// lies within one cell of the fitted rate and class-1 frequency.  Where it
// does not, the two points must be as likely as each other (a flat ridge
// along which the rate and the frequency trade off), or the fit stopped on a
// lower point than the grid holds: the alternating search of the fit does
// that at two sites of the example, which the surface shows.
TEST(ProfileCommand, SlowExampleMaximaLieWithinOneCellOfTheFit) {
  const ProgramRun run = RunProgram(TALWICK_SURFACE_BIN, Example(), {"--profile", "0-418"});
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  EXPECT_FALSE(run.Has("randsite.crypt"));
  EXPECT_FALSE(run.Has("site_distribs.out"));
  const std::vector<Fit> fits = ExampleFits();
  ASSERT_GT(fits.size(), 100u);
  const size_t records = Lines(Example().at("SiteL.crypt")).size();
  int profiles = 0;
  for (const auto& [name, text] : run.files) profiles += name.rfind("profile_", 0) == 0 ? 1 : 0;
  EXPECT_EQ(profiles, 2 * static_cast<int>(records));  // a table and a picture per analysed site

  int within = 0;
  int ridge = 0;
  std::set<int> stoppedShort;
  std::map<int, Grid> grids;
  std::map<int, std::vector<size_t>> points;
  for (const Fit& fit : fits) {
    SCOPED_TRACE("site " + std::to_string(fit.site));
    const Grid grid = ReadGrid(run.File("profile_" + std::to_string(fit.site) + ".tsv"));
    ASSERT_EQ(grid.rates.size(), 141u);
    ASSERT_EQ(grid.freqs.size(), 99u);
    size_t top = 0;
    for (size_t k = 1; k < grid.lnl.size(); k++) {
      if (grid.lnl[k] > grid.lnl[top]) top = k;
    }
    const long ti = static_cast<long>(top / grid.freqs.size());
    const long tj = static_cast<long>(top % grid.freqs.size());
    const long di = ti - static_cast<long>(Nearest(grid.rates, fit.rate, true));
    const long dj = tj - static_cast<long>(Nearest(grid.freqs, fit.freq, false));
    // SiteL.crypt holds six decimals of the log-likelihood.
    // SiteL.crypt holds six decimals of the log-likelihood; 0.01 is far below
    // the drop of 1.92 that bounds an interval.
    if (grid.lnl[top] > fit.lnl + 0.01) {
      stoppedShort.insert(fit.site);
    } else if (std::labs(di) <= 1 && std::labs(dj) <= 1) {
      within++;
    } else {
      EXPECT_NEAR(grid.lnl[top], fit.lnl, 0.01)
          << "grid maximum at rate " << grid.rates[ti] << ", frequency " << grid.freqs[tj]
          << "; fit at " << fit.rate << ", " << fit.freq;
      ridge++;
    }
    grids[fit.site] = grid;
    points[fit.site] = {top};
  }
  EXPECT_EQ(stoppedShort, (std::set<int>{97, 214}));
  EXPECT_GE(within, static_cast<int>(fits.size()) - 20) << ridge << " on a flat ridge";
  printf("%d of %zu sites within one cell, %d on a flat ridge, %zu where the fit stopped short\n",
         within, fits.size(), ridge, stoppedShort.size());
  // The maxima are the library's values too.
  std::vector<std::string> written;
  for (const auto& [site, list] : points) written.push_back(grids[site].lnlText[list[0]]);
  EXPECT_EQ(LibraryValues(grids, points), written);
}

bool HavePython() {
  return std::system("command -v python3 >/dev/null 2>&1") == 0;
}

bool WellFormedXml(const std::string& text) {
  signal(SIGPIPE, SIG_IGN);
  FILE* pipe = popen(
      "python3 -c 'import sys, xml.etree.ElementTree as E; "
      "E.fromstring(sys.stdin.buffer.read())' 2>/dev/null",
      "w");
  if (pipe == nullptr) return false;
  fwrite(text.data(), 1, text.size(), pipe);
  return pclose(pipe) == 0;
}

// A chosen grid size; only the analysed sites of the list get files; the
// picture names the site and its residues and marks what it draws.
TEST(ProfileCommand, WritesTheListedSitesOnTheGridAsked) {
  const ProgramRun run =
      RunProgram(TALWICK_SURFACE_BIN, Example(), {"--profile=7,12-13", "--grid", "5x7"});
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  std::set<std::string> written;
  for (const auto& [name, text] : run.files) {
    if (Example().count(name) == 0) written.insert(name);
  }
  // Site 7 is not analysed in the example.
  EXPECT_EQ(written, (std::set<std::string>{"profile_12.svg", "profile_12.tsv", "profile_13.svg",
                                            "profile_13.tsv"}));
  EXPECT_NE(run.err.find("talwick-surface: wrote the profiles of 2 analysed sites of the 3 listed"),
            std::string::npos);
  const std::vector<std::string> rows = Lines(run.File("profile_12.tsv"));
  ASSERT_EQ(rows.size(), 1u + 5 * 7);
  EXPECT_EQ(rows[0], "rate\tclass1_freq\tlnl");
  EXPECT_EQ(Words(rows[1])[0], "9.9999999999999995e-07");
  EXPECT_EQ(Words(rows[1])[1], "0.01");
  const std::string& picture = run.File("profile_12.svg");
  EXPECT_NE(picture.find("<title>Site 12: class 1 (A) "), std::string::npos);
  EXPECT_NE(picture.find("rate (log scale)"), std::string::npos);
  EXPECT_NE(picture.find("class-1 frequency"), std::string::npos);
  EXPECT_NE(picture.find("maximum of the grid"), std::string::npos);
  EXPECT_NE(picture.find("95 % region"), std::string::npos);
  if (!HavePython()) GTEST_SKIP() << "python3 is absent: the XML check is skipped";
  EXPECT_TRUE(WellFormedXml(picture));
}

TEST(ProfileCommand, RefusesBadListsAndGrids) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--profile"}, "talwick-surface: --profile needs a value"},
      {{"--profile", "12-x"}, "talwick-surface: --profile 12-x: 'x' is not a site number"},
      {{"--profile", "500"},
       "talwick-surface: --profile 500: site 500 lies beyond the last site, 418"},
      {{"--profile", "12", "--grid", "1x5"}, "talwick-surface: --grid takes two whole numbers"},
      {{"--profile", "12", "--grid", "5x5x"}, "talwick-surface: --grid takes two whole numbers"},
      {{"--grid", "5x5"}, "talwick-surface: --grid goes with --profile"},
      {{"--profile", "12", "--per-site"}, "talwick-surface: --profile and --per-site"},
      {{"--per-site=3-1"}, "talwick-surface: --per-site 3-1: the range '3-1' ends below its start"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(TALWICK_SURFACE_BIN, Example(), c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 400);
    for (const auto& [name, text] : run.files) {
      EXPECT_TRUE(Example().count(name) == 1) << c.message << " wrote " << name;
    }
  }
}

// --per-site with a list treats the analysed sites of the list, whatever
// their number, and draws one pair for each.
TEST(SurfaceCommand, PerSiteTakesAListOfSites) {
  const ProgramRun run = RunProgram(TALWICK_SURFACE_BIN, Example(), {"--per-site=7,12,100-101"});
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  std::set<std::string> written;
  for (const auto& [name, text] : run.files) {
    if (Example().count(name) == 0) written.insert(name);
  }
  std::set<int> analysed;
  for (const std::string& line : Lines(Example().at("SiteL.crypt")))
    analysed.insert(std::stoi(line));
  std::set<std::string> want = {"randsite.crypt"};
  int drawn = 0;
  for (const int site : {7, 12, 100, 101}) {
    if (analysed.count(site) == 0) continue;
    want.insert(std::to_string(site) + "_distrib.out");
    want.insert(std::to_string(site) + "_distrib.svg");
    drawn++;
  }
  EXPECT_EQ(written, want);
  EXPECT_GE(drawn, 2);
  const std::vector<std::string> pairs = Lines(run.File("randsite.crypt"));
  ASSERT_EQ(pairs.size(), static_cast<size_t>(drawn));
  EXPECT_EQ(std::stoi(pairs[0]), 12);
}

}  // namespace
