// Whole runs of the bundled example with its alignment given as PIR, FASTA,
// Stockholm and Clustal: every output the same, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"

namespace {

using Files = std::map<std::string, std::string>;

// The example's files with its alignment given as `alignment` (a file of
// tests/data, or the example's own kinases.pir when empty).
Files ExampleWith(const std::string& alignment, std::string* name) {
  Files files = ExampleFiles("kinases", {"kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"});
  if (!alignment.empty()) {
    *name = alignment.substr(alignment.rfind('/') + 1);
    files[*name] = TestData(alignment);
    files.erase("kinases.pir");
  } else {
    *name = "kinases.pir";
  }
  files["control_file"] = "kinases.nwk\n" + *name + "\n12 1.0 2.0 17\n0 0 0 0 0\n0\n";
  return files;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(AlignmentFormatRuns, ExampleGivesTheSameOutputsInEveryFormat) {
  const struct {
    const char* program;
    std::vector<std::string> writes;
  } programs[] = {{"talwick", {"tree.out", "seq.out", "17_SimSeqs.out", "17_SimSeqs.tsv"}},
                  {"talwick-fit", {"SiteL.crypt", "SiteL.out", "SiteL.tsv"}}};
  for (const auto& [program, writes] : programs) {
    std::string pirName;
    const ProgramRun pir = RunProgram(ProgramPath(program), ExampleWith("", &pirName));
    ASSERT_EQ(pir.status, 0) << program << pir.err;
    for (const char* alignment :
         {"formats/kinases.fa", "formats/kinases.sto", "formats/kinases.aln"}) {
      std::string name;
      const ProgramRun run = RunProgram(ProgramPath(program), ExampleWith(alignment, &name));
      EXPECT_EQ(run.status, 0) << program << " " << alignment << run.err;
      EXPECT_EQ(run.out, pir.out) << program << " " << alignment;
      // Standard error names the file it read; nothing else may differ.
      EXPECT_EQ(Replace(run.err, name, pirName), pir.err) << program << " " << alignment;
      for (const std::string& file : writes) EXPECT_TRUE(pir.Has(file)) << program << " " << file;
      for (const auto& [file, text] : pir.files) {
        if (file == pirName || file == "control_file") continue;
        ASSERT_TRUE(run.Has(file)) << program << " " << alignment << " " << file;
        EXPECT_EQ(run.File(file), text) << program << " " << alignment << " " << file;
      }
      EXPECT_EQ(run.files.size(), pir.files.size()) << program << " " << alignment;
    }
  }
}

}  // namespace
