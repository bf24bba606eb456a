// talwick-surface and talwick-colour on the bundled example: the files and
// pictures they write, and what they refuse.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"

namespace {

// Read afresh on each call. The keys become the file names in the run's folder, and Written uses
// the same keys to tell outputs from inputs.
std::map<std::string, std::string> Example() {
  std::map<std::string, std::string> files;
  for (const char* name : {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"}) {
    files[name] = ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/" + name);
  }
  return files;
}

// The files a run wrote beside its inputs.
std::set<std::string> Written(const ProgramRun& run) {
  const auto inputs = Example();
  std::set<std::string> names;
  for (const auto& [name, text] : run.files) {
    if (inputs.count(name) == 0) names.insert(name);
  }
  return names;
}

// The sites of the example's parameter file, in order.
std::vector<int> ParameterSites() {
  std::vector<int> sites;
  for (const std::string& line : Lines(Example().at("SiteL.crypt"))) {
    // std::stoi takes the whole number at the start of the line and ignores what follows; a line
    // without one throws.
    sites.push_back(std::stoi(line));
  }
  return sites;
}

bool HavePython() {
  return std::system("command -v python3 >/dev/null 2>&1") == 0;
}

// True when python3's XML parser reads every one of the texts without
// complaint (one python3 start for them all).
bool WellFormedXml(const std::vector<std::string>& texts) {
  signal(SIGPIPE, SIG_IGN);  // a parser that stops reading must not end the test
  FILE* pipe = popen(
      "python3 -c 'import sys, xml.etree.ElementTree as E\n"
      "for doc in sys.stdin.buffer.read().split(b\"\\0\"): E.fromstring(doc)' 2>/dev/null",
      "w");
  if (pipe == nullptr) return false;
  for (size_t k = 0; k < texts.size(); k++) {
    // A zero byte cannot occur in XML, so it is a usable separator. It goes only between texts,
    // since one at the end would make the parser see an extra, empty document and fail.
    if (k > 0) fputc('\0', pipe);
    fwrite(texts[k].data(), 1, texts[k].size(), pipe);
  }
  // An exception from the parser ends python3 with a non-zero status, so one bad text makes the
  // whole answer false.
  return pclose(pipe) == 0;
}

TEST(SurfaceCommand, ExampleSurfacesWithTheirAveragePicture) {
  const ProgramRun run = RunProgram(TALWICK_SURFACE_BIN, Example());
  // On failure only the last 2000 characters of standard error are shown, where the reason for
  // stopping is likeliest to be.
  ASSERT_EQ(run.status, 0) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
  EXPECT_EQ(Written(run),
            (std::set<std::string>{"randsite.crypt", "site_distribs.out", "site_distribs.svg"}));
  EXPECT_EQ(run.err.rfind("Talwick version", 0), 0u);
  EXPECT_NE(run.err.find("\nSimple Model Calculations (Max: 419).\n"), std::string::npos);
  EXPECT_NE(run.out.find("Mask In Use"), std::string::npos);

  const std::vector<int> sites = ParameterSites();
  const std::string& surfaces = run.File("site_distribs.out");
  EXPECT_EQ(CountOf(surfaces, "#Site "), static_cast<int>(sites.size()));
  // Each site takes 4023 lines, so 3 sites would take 12069. The 4020 returns in the rectangle
  // count below, which holds the data file and the picture to the same grid size.
  EXPECT_EQ(CountOf(surfaces, "\n"), static_cast<int>(sites.size()) * (1 + 4020 + 2));
  EXPECT_EQ(Lines(run.File("randsite.crypt")).size(), 10000u);

  const std::string& picture = run.File("site_distribs.svg");
  // Each "0 SS " on standard error takes one site out of the average: with 100 sites and 3 such
  // entries the picture must say "average of 97 sites".
  const int counted = static_cast<int>(sites.size()) - CountOf(run.err, "0 SS ");
  EXPECT_NE(picture.find("average of " + std::to_string(counted) + " sites"), std::string::npos);
  EXPECT_EQ(CountOf(picture, "<rect "), 1 + 4020 + 50);  // background, grid, colour scale
  // GTEST_SKIP returns from the test, so it stands after the checks that do not need python3.
  if (!HavePython()) GTEST_SKIP() << "python3 is absent: the XML check is skipped";
  EXPECT_TRUE(WellFormedXml({picture}));
  // Cutting the last three characters breaks the closing tag, so a helper that accepted any text
  // would be caught here.
  EXPECT_FALSE(WellFormedXml({picture.substr(0, picture.size() - 3)}));  // the check can fail
}

TEST(SurfaceCommand, PerSiteSurfacesOfTheFirstThirtySites) {
  const ProgramRun run = RunProgram(TALWICK_SURFACE_BIN, Example(), {"--per-site"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> expected = {"randsite.crypt"};
  int treated = 0;
  for (int site : ParameterSites()) {
    // The limit is on the site's number, not its place in the list: of sites 3, 29 and 30, the
    // first two are treated and give four files.
    if (site >= 30) continue;
    treated++;
    expected.insert(std::to_string(site) + "_distrib.out");
    expected.insert(std::to_string(site) + "_distrib.svg");
  }
  EXPECT_EQ(Written(run), expected);
  // One line per treated site here, against the fixed 10000 lines of the averaged run.
  EXPECT_EQ(Lines(run.File("randsite.crypt")).size(), static_cast<size_t>(treated));
  // Site 12 has to be in the parameter file; otherwise File returns "" and these checks fail.
  EXPECT_NE(run.File("12_distrib.svg").find("site 12"), std::string::npos);
  EXPECT_EQ(CountOf(run.File("12_distrib.out"), "\n"), 1 + 1020 + 2);
  if (!HavePython()) GTEST_SKIP() << "python3 is absent: the XML check is skipped";
  std::vector<std::string> pictures;
  for (const std::string& name : expected) {
    // The names come from the expected set, so a missing picture enters as empty text, which the
    // parser refuses.
    if (name.find(".svg") != std::string::npos) pictures.push_back(run.File(name));
  }
  EXPECT_TRUE(WellFormedXml(pictures));
}

TEST(ColourCommand, ExampleTreeColouredBySiteTwelve) {
  const ProgramRun run = RunProgram(TALWICK_COLOUR_BIN, Example(), {"12"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Written(run),
            (std::set<std::string>{"branch_changes.tsv", "tree_colour.out", "tree_colour.svg"}));
  EXPECT_NE(run.err.find("\nSite: 12\n  ID  CLR      C           NC"), std::string::npos);

  // Every tip of the tree is labelled in the picture with its name and the
  // residue its sequence holds at the site, and the tree carries the colours
  // of the report.
  const std::string& tree = run.File("tree_colour.out");
  EXPECT_EQ(tree.substr(tree.size() - 4), "]\n;\n");
  const std::string& picture = run.File("tree_colour.svg");
  const std::string pir = Example().at("kinases.pir");
  // A tip's name follows '(' or ',' and runs straight into its "[&&treetool" note, so
  // "(ABC[&&treetool" yields ABC. A note that follows ')' belongs to an inner node and does not
  // match.
  const std::regex tip(R"([(,]([^(),\[\]:;\s]+)\[&&treetool)");
  int tips = 0;
  std::set<char> residues;
  for (auto m = std::sregex_iterator(tree.begin(), tree.end(), tip); m != std::sregex_iterator();
       ++m) {
    tips++;
    const std::string name = (*m)[1].str();
    const std::string sequence = PirRecord(pir, name);
    // Sites count from 0, so site 12 is the thirteenth character. The assertion guards that index
    // and also stops on a name the PIR file lacks, for which PirRecord returns "".
    ASSERT_GT(sequence.size(), 12u) << name;
    residues.insert(sequence[12]);
    const std::string label = ">" + name + "  " + sequence[12] + "</text>";
    EXPECT_NE(picture.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(tips, 38);
  EXPECT_GT(residues.size(), 1u);  // the site's residues differ, so a wrong column shows

  // The table of branches: one row per node of the report, each with the
  // colour class the report gives it and lc - lnc from its own lc and lnc.
  const std::vector<std::string> rows = Lines(run.File("branch_changes.tsv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "node\tlength\tlc\tlnc\tlc_minus_lnc\tcolour");
  std::map<std::string, std::string> reported;  // a tip's name -> its colour in the report
  for (const std::string& line : Lines(run.err)) {
    if (line.empty() || line[0] == '\t') continue;  // the vectors under each node
    char colour[16], name[64];
    double lc, lnc, d, length;
    char letter;
    int id;
    // Only a line with all eight fields counts, so headings and lines that end before a name are
    // passed over. The widths 15 and 63 leave room for the closing zero byte in the arrays, and
    // must change along with them.
    if (sscanf(line.c_str(), "%d %15s %lf %lf %lf %lf %c %63s", &id, colour, &lc, &lnc, &d, &length,
               &letter, name) == 8) {
      reported[name] = colour;
    }
  }
  int tipRows = 0;
  for (size_t k = 1; k < rows.size(); k++) {
    const std::vector<std::string> cells = Words(rows[k]);
    ASSERT_EQ(cells.size(), 6u) << rows[k];
    const double lc = std::stod(cells[2]);
    const double lnc = std::stod(cells[3]);
    // Compared without tolerance: the three cells, once parsed, must agree exactly, so the digits
    // the table prints matter. Rows of unnamed nodes are checked too, as the '#' test comes after
    // this.
    EXPECT_EQ(std::stod(cells[4]), lc - lnc) << rows[k];
    if (cells[0][0] == '#') continue;
    tipRows++;
    // Asserted before the lookup, because operator[] would quietly add an empty colour for an
    // unknown name.
    ASSERT_EQ(reported.count(cells[0]), 1u) << cells[0];
    EXPECT_EQ(cells[5], reported[cells[0]]) << cells[0];
  }
  // The same 38 as the tips matched in the tree, so no tip is missing from the table.
  EXPECT_EQ(tipRows, 38);
  EXPECT_NE(picture.find("Site 12"), std::string::npos);
  std::set<std::string> colours;
  const std::regex branch(R"(bfc=(\d+))");
  for (auto m = std::sregex_iterator(tree.begin(), tree.end(), branch); m != std::sregex_iterator();
       ++m) {
    colours.insert((*m)[1]);
  }
  // A tree painted in a single colour would pass the label checks above, but not this one.
  EXPECT_GT(colours.size(), 1u);
  if (!HavePython()) GTEST_SKIP() << "python3 is absent: the XML check is skipped";
  EXPECT_TRUE(WellFormedXml({picture}));
}

TEST(ColourCommand, RefusesAnythingButASiteOfTheMaskInUse) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The cases go from no argument, through text that is not wholly a number ("12x" starts like
  // one), to whole numbers outside the mask: 7 lies within the range but is not in use, -1 lies
  // below it, and 419 is the figure the surface run prints as its Max.
  const Case cases[] = {
      {{}, "talwick-colour: no site given\nusage: talwick-colour SITE"},
      {{"twelve"}, "talwick-colour: the site 'twelve' is not a whole number"},
      {{"12x"}, "talwick-colour: the site '12x' is not a whole number"},
      {{"7"}, "talwick-colour: site 7 is not a site of the mask in use"},
      {{"-1"}, "talwick-colour: site -1 is not a site of the mask in use"},
      {{"419"}, "talwick-colour: site 419 is not a site of the mask in use"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(TALWICK_COLOUR_BIN, Example(), c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 300);
    // A refusal must come before the tree is written, so the folder holds no output that could
    // pass for a result.
    EXPECT_FALSE(run.Has("tree_colour.out"));
  }
  // The surface program has to refuse an option it does not know, rather than ignore it and run
  // with its defaults.
  const ProgramRun run = RunProgram(TALWICK_SURFACE_BIN, Example(), {"--sites"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("talwick-surface: unknown option '--sites'"), std::string::npos);
}

}  // namespace
