// talwick-report on the bundled kinase example: the page it writes is checked
// in headless Chromium (the page's own check, report.html#selftest, read back
// with --dump-dom) against the tables it was made from; a folder without a
// structure or pairs still gives a page that says what is missing; bad input
// is refused with a message naming the file and the place.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

std::pair<int, std::string> Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The Chromium of the machine, or "".
std::string Chromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    const auto [status, out] = Shell(std::string("command -v ") + name + " 2>/dev/null");
    if (status == 0 && !out.empty()) return out.substr(0, out.find('\n'));
  }
  return "";
}

bool InContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

#define NEED_CHROMIUM(chromium)                                                          \
  const std::string chromium = Chromium();                                              \
  if (chromium.empty()) {                                                               \
    if (InContinuousIntegration()) FAIL() << "chromium is missing in CI";               \
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";  \
  }                                                                                     \
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3"

// Opens dir/report.html#selftest in headless Chromium with every network
// request refused (a proxy that is not there, no name resolves) and leaves
// the page as it stands after its own check in dir/dom.html.
int DumpPage(const std::string& chromium, const std::string& dir) {
  const std::string profile = dir + "/chromium-profile";
  const std::string command =
      "timeout 180 '" + chromium +
      "' --headless --no-sandbox --disable-gpu --use-angle=swiftshader "
      "--enable-unsafe-swiftshader --disable-background-networking --disable-component-update "
      "--disable-sync --no-first-run --user-data-dir='" + profile +
      "' --proxy-server=127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND' "
      "--dump-dom 'file://" + dir + "/report.html#selftest' >'" + dir + "/dom.html' 2>/dev/null";
  const int status = std::system(command.c_str());
  std::system(("rm -rf '" + profile + "'").c_str());
  return status;
}

std::pair<int, std::string> CheckPage(const std::string& dir, const char* mode) {
  return Shell("python3 '" + std::string(TALWICK_SOURCE_DIR) + "/tests/report/check_report.py' '" +
               dir + "' '" + dir + "/dom.html' " + mode + " 2>&1");
}

// Copies the bundled kinase example into the folder.
void CopyExample(const InTempFolder& folder) {
  for (const char* name : {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt",
                           "5dt0.pdb"}) {
    folder.Write(name, ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/" + name));
  }
}

int RunIn(const InTempFolder& folder, const char* program, const std::vector<std::string>& args,
        const std::string& log) {
  return RunInFolder(folder.path(), ProgramPath(program), args, folder.path() + "/" + log + ".txt",
                     folder.path() + "/" + log + ".log");
}

}  // namespace

// The example's page: one row per site with every value of SiteL.tsv, the
// pair map with corrs.tsv's lr and contacts, the tree's changes of site 12 as
// branch_changes.tsv has them, the viewer holding every atom of chain A, a
// click on a row selecting its residue in 3D (the page's own click, then a
// real one through the DevTools protocol), no request and no error.
TEST(Report, ExamplePageAgreesWithItsTablesOffline) {
  NEED_CHROMIUM(chromium);
  InTempFolder folder;
  CopyExample(folder);
  ASSERT_EQ(RunIn(folder, "talwick-fit", {}, "fit"), 0) << folder.Read("fit.log");
  ASSERT_EQ(RunIn(folder, "talwick-colour", {"12"}, "colour"), 0) << folder.Read("colour.log");
  ASSERT_EQ(RunIn(folder, "talwick-pairs", {"5dt0.pdb", "A", "1"}, "pairs"), 0)
      << folder.Read("pairs.log");
  ASSERT_EQ(RunIn(folder, "talwick-report", {"--structure", "5dt0.pdb"}, "report"), 0)
      << folder.Read("report.log");
  const std::string page = folder.Read("report.html");
  EXPECT_LT(page.size(), 5u << 20);
  if (page.find("\"viewer\":true") == std::string::npos) {
    if (InContinuousIntegration()) FAIL() << "the CI build has no 3D viewer (npm failed)";
    GTEST_SKIP() << "this build has no 3D viewer (npm could not fetch 3Dmol.js at configure time)";
  }
  ASSERT_EQ(DumpPage(chromium, folder.path()), 0);
  const auto [status, out] = CheckPage(folder.path(), "full");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "rows=183 numbers=1281 atoms=2147 pairs=595 contacts=389 lines=20 clicked=0:A:133 "
            "branch_site=12 q_chi2=0\n");

  // After a scan with null replicates the page shows and ranks by q: here
  // corrs.tsv's q is given every fitted pair, below 0.05 for the first ten.
  {
    std::string table = folder.Read("corrs.tsv");
    std::vector<std::string> lines;
    for (size_t at = 0; at < table.size();) {
      const size_t end = table.find('\n', at);
      lines.push_back(table.substr(at, end - at));
      at = end == std::string::npos ? table.size() : end + 1;
    }
    auto fields = [](const std::string& line) {
      std::vector<std::string> out;
      for (size_t at = 0;; at = line.find('\t', at) + 1) {
        out.push_back(line.substr(at, line.find('\t', at) - at));
        if (line.find('\t', at) == std::string::npos) break;
      }
      return out;
    };
    const std::vector<std::string> header = fields(lines[0]);
    size_t q = 0, qChi2 = 0;
    for (size_t k = 0; k < header.size(); k++) {
      if (header[k] == "q") q = k;
      if (header[k] == "q_chi2") qChi2 = k;
    }
    ASSERT_GT(q, 0u);
    int given = 0;
    std::string written = lines[0] + "\n";
    for (size_t k = 1; k < lines.size(); k++) {
      std::vector<std::string> row = fields(lines[k]);
      if (row.size() == header.size() && row[qChi2] != "NA") {
        row[q] = given < 10 ? "0.00" + std::to_string(given + 1) : row[qChi2];
        given++;
      }
      for (size_t c = 0; c < row.size(); c++) written += (c ? "\t" : "") + row[c];
      if (!lines[k].empty()) written += "\n";
    }
    ASSERT_GT(given, 10);
    folder.Write("corrs.tsv", written);
  }
  ASSERT_EQ(RunIn(folder, "talwick-report", {"--structure", "5dt0.pdb"}, "report"), 0)
      << folder.Read("report.log");
  ASSERT_EQ(DumpPage(chromium, folder.path()), 0);
  const auto [withNullStatus, withNull] = CheckPage(folder.path(), "full");
  EXPECT_EQ(withNullStatus, 0) << withNull;
  EXPECT_EQ(withNull,
            "rows=183 numbers=1281 atoms=2147 pairs=595 contacts=389 lines=20 clicked=0:A:133 "
            "branch_site=12 q=10\n");

  // A real click, through Chromium's DevTools protocol, on the row of site
  // 12 selects its residue, Gly 145 of chain A (four atoms), in the viewer.
  if (std::system("/usr/bin/python3 -c 'import websocket' >/dev/null 2>&1") != 0) {
    if (InContinuousIntegration()) FAIL() << "python3-websocket is missing in CI";
    GTEST_SKIP() << "python3-websocket is not installed: no real click";
  }
  const auto [clickStatus, click] =
      Shell("/usr/bin/python3 '" + std::string(TALWICK_SOURCE_DIR) +
            "/tests/report/click_row.py' '" + chromium + "' '" + folder.path() +
            "/report.html' 12 2>&1");
  EXPECT_EQ(clickStatus, 0) << click;
  EXPECT_EQ(click,
            "{\"after\": {\"atoms\": 4, \"residue\": \"A:145\", \"site\": \"12\"}, "
            "\"before\": {\"atoms\": 0, \"residue\": null, \"site\": null}, \"errors\": []}\n");
}

// Without a structure and without pairs the page still opens without an
// error, its table whole, and the 3D part and the pair map say what is
// missing and how to make it.
TEST(Report, FolderWithoutStructureOrPairsStillOpens) {
  NEED_CHROMIUM(chromium);
  InTempFolder folder;
  CopyExample(folder);
  ASSERT_EQ(RunIn(folder, "talwick-fit", {}, "fit"), 0) << folder.Read("fit.log");
  ASSERT_EQ(RunIn(folder, "talwick-report", {}, "report"), 0) << folder.Read("report.log");
  ASSERT_EQ(DumpPage(chromium, folder.path()), 0);
  const auto [status, out] = CheckPage(folder.path(), "bare");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "rows=183 numbers=1281 missing=pairs-part,structure-part\n");
}

// A page is written for any folder, even one without the run's inputs: the
// tree part then says what it needs.  Every part is inside the one file.
TEST(Report, PageHoldsEverythingItShows) {
  InTempFolder folder;
  folder.Write("SiteL.tsv",
               "# notes before the header\nsite\trate\tclass1_freq\tclass2_freq\tfitted\n3\t0.5\t0.25\t0.75\tyes\n");
  ASSERT_EQ(RunIn(folder, "talwick-report", {}, "report"), 0) << folder.Read("report.log");
  const std::string page = folder.Read("report.html");
  EXPECT_NE(page.find("no control_file"), std::string::npos);
  EXPECT_NE(page.find("3\\t0.5\\t0.25\\t0.75\\tyes"), std::string::npos);
  for (const char* external : {"<script src", "<link", "<img", "@import", "url("}) {
    EXPECT_EQ(page.find(external), std::string::npos) << external;
  }
  EXPECT_NE(folder.Read("report.log").find("talwick-report: wrote report.html"), std::string::npos);
}

// Tables without a column the page reads, rows that do not match their
// header, and structures that cannot be shown are refused with status 1 and
// a message naming the file and the place; no page is left behind.
TEST(Report, RefusesInputItCannotShow) {
  const std::string sites = "site\trate\tclass1_freq\tclass2_freq\tfitted\n0\t1\t0.5\t0.5\tyes\n";
  const std::string pdb =
      "ATOM      1  CA  ALA A   1      11.104   6.134  -6.504  1.00  0.00           C\nEND\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"a column missing", {{"SiteL.tsv", "site\tclass1_freq\tclass2_freq\tfitted\n"}}, {},
       "talwick-report: SiteL.tsv has no column 'rate' in its header row (line 1)\n"},
      {"a column missing after a note", {{"corrs.tsv", "# a note\nsite_i\tsite_j\n"}}, {},
       "talwick-report: corrs.tsv has no column 'distance' in its header row (line 2)\n"},
      {"a short row", {{"SiteL.tsv", sites + "1\t2\n"}}, {},
       "talwick-report: SiteL.tsv, line 3: 2 fields where the header row has 5\n"},
      {"an empty table", {{"corrs.tsv", ""}}, {},
       "talwick-report: corrs.tsv is empty; a header row was expected\n"},
      {"no structure file", {}, {"--structure", "none.pdb", "--chain", "A"},
       "talwick-report: cannot open the structure 'none.pdb'\n"},
      {"no chain", {{"x.pdb", pdb}}, {"--structure", "x.pdb"},
       "talwick-report: no chain given for 'x.pdb' and no residue_map.tsv names one; give "
       "--chain C\n"},
      {"a chain not in the file", {{"x.pdb", pdb}}, {"--structure", "x.pdb", "--chain", "B"},
       "talwick-report: 'x.pdb' has no atoms of chain B\n"},
      {"a long chain", {}, {"--chain", "AB"}, "talwick-report: the chain 'AB' is not one character\n"},
      {"an unknown option", {}, {"--colour"}, "talwick-report: unknown option '--colour'\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(ProgramPath("talwick-report"), c.files, c.args);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message) << c.what;
    EXPECT_FALSE(run.Has("report.html")) << c.what;
  }
}
