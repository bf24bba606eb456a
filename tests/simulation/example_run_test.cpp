// The bundled kinase example, run end to end: the simulated alignment, its
// table and reproducibility from the seed.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"


namespace {

std::map<std::string, std::string> Example() {
  return ExampleFiles("kinases",
                      {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"});
}

// The mask printed on standard output decides what each site of "seq.out" may hold, so the test
// reads the mask first and then checks every row against it.
TEST(ExampleRun, SimulatesAKAtMaskedSitesAndGElsewhere) {
  const auto inputs = Example();
  ASSERT_FALSE(inputs.at("SiteL.crypt").empty());
  ProgramRun run = RunTalwick(inputs);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"tree.out", "seq.out", "17_SimSeqs.out"}) EXPECT_TRUE(run.Has(name));
  // The leading line break makes this match a whole line, and comparing the tail shows that
  // nothing follows it on standard error.
  const std::string last = "\nSimple Model done.\n";
  EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);

  const std::string mask = PirRecord(run.out, "Mask In Use");
  ASSERT_EQ(mask.size(), 419u);
  const std::vector<std::string> names = PirNames(run.File("seq.out"));
  EXPECT_EQ(names, PirNames(inputs.at("kinases.pir")));  // every sequence is in the tree
  int selected = 0;
  for (char m : mask) selected += m == '1';
  // The table has one line for each site marked '1' in the mask.
  EXPECT_EQ(CountOf(run.File("17_SimSeqs.out"), "\n"), selected);
  for (const std::string& name : names) {
    const std::string row = PirRecord(run.File("seq.out"), name);
    // Stop on a length mismatch, because the loop uses the row's index to read the mask.
    ASSERT_EQ(row.size(), mask.size()) << name;
    for (size_t s = 0; s < row.size(); s++) {
      if (mask[s] == '1') {
        EXPECT_TRUE(row[s] == 'A' || row[s] == 'K') << name << " site " << s;
      } else {
        EXPECT_EQ(row[s], 'G') << name << " site " << s;
      }
    }
  }
}

TEST(ExampleRun, SameSeedSameBytesOtherSeedOtherData) {
  auto inputs = Example();
  ProgramRun first = RunTalwick(inputs);
  ProgramRun again = RunTalwick(inputs);
  ASSERT_EQ(first.status, 0);
  for (const char* name : {"tree.out", "seq.out", "17_SimSeqs.out"})
    EXPECT_EQ(first.File(name), again.File(name)) << name;
  EXPECT_EQ(first.out, again.out);

  // The whole control file is replaced. The 18 ending its third line reappears in the table's file
  // name, where the first run has 17.
  inputs["control_file"] = "kinases.nwk\nkinases.pir\n12 1.0 2.0 18\n0 0 0 0 0\n0\n";
  ProgramRun other = RunTalwick(inputs);
  ASSERT_EQ(other.status, 0);
  EXPECT_NE(other.File("seq.out"), first.File("seq.out"));
  // The alignment changes but the table's contents do not; just its name differs.
  EXPECT_EQ(other.File("18_SimSeqs.out"), first.File("17_SimSeqs.out"));
  EXPECT_FALSE(other.Has("17_SimSeqs.out"));
}

TEST(ExampleRun, ShippedSiteParametersAreWhatTheFitCommandWrites) {
  auto inputs = Example();
  const std::string shipped = inputs.at("SiteL.crypt");
  // Removing the input, after copying its text, ensures that the file compared below was written
  // by the fit command and is not the shipped one left in place.
  inputs.erase("SiteL.crypt");
  ProgramRun fit = RunProgram(TALWICK_FIT_BIN, inputs);
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_EQ(fit.File("SiteL.crypt"), shipped);
  EXPECT_EQ(fit.File("SiteL.out"), ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/SiteL.out"));
}

}  // namespace
