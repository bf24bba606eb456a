// Whole runs of the talwick program: banner, command line, control file.
#include <gtest/gtest.h>

#include "programs/commands.h"
#include "support/run_program.h"

using namespace talwick;

namespace {

// The %d in parentheses show the chosen values, while the numbers before them are fixed text.
// Usage() fills them in the order resmax, seqprint, showpdb, loudness, so moving a line here means
// moving its argument there.
const char kUsageTail[] =
    "\tMaximum Number Residues in Alignment to Consider: 2 (%d)\n"
    "\tPrint sequences as input, or by tree order: 0 (%d)\n"
    "\tShow pdb file using vormplot?: 0 (%d)\n"
    "\tNoise level (debugging): 0 (%d)\n";

// Only the tail goes through snprintf. The banner holds percent signs ("%I%: %E% %U%") that would
// be read as conversions, so it is joined on as plain text.
std::string Usage(int resmax, int seqprint, int showpdb, int loud) {
  char tail[512];
  snprintf(tail, sizeof tail, kUsageTail, resmax, seqprint, showpdb, loud);
  return std::string("Talwick version %I%: %E% %U%\n") +
         "Format: pemblex [resmax] [seqprint] [showpdb] [loudness]\n"
         "variables read in order; subsequent variables are optional.\n"
         "pemblex defaults (chosen value): \n" +
         tail;
}

// Twelve tokens: tree file, sequence file, test site 12, starting rate 1.0, factor 2.0, random
// seed 17, five restriction flags and the final value. Tests that use it supply "trees.nwk" and
// "family.pir" themselves, or leave them out to provoke a failure.
const char kExampleControl[] = "trees.nwk\nfamily.pir\n12 1.0 2.0 17\n0 0 0 0 0\n0\n";

// The echo expected for kExampleControl, matched byte for byte, so "PI3" keeps its odd capital.
// Rates appear with six decimals, and the five flags follow in token order as the (0) values.
const char kControlEcho[] =
    "\nTreefile: trees.nwk\n"
    "Sequence File: family.pir\n"
    "Test Site: 12   Starting Rate: 1.000000  Factor: 2.000000  Random Seed: 17\n"
    "Structure of the Model:\n\t\tAa\tAb\tBa\tBb\n"
    "\tAa\t~\tR0*Pi1\tR1*Pi2\t~\n"
    "\tAb\tR0*Pi0\t~\t~\tR2*Pi3\n"
    "\tBa\tR1*Pi0\t~\t~\tR3*PI3\n"
    "\tBb\t~\tR2*Pi1\tR3*Pi2\t~\n"
    "Restrictions: Frequencies independent at each site, Pi0/Pi1=Pi2/Pi3 (0)\n"
    "1 rate at site A, R0=R3 (0) 1 rate at site b, R1=R2 (0) All sites with same rate (0) No "
    "rate improvement from single sites (0)\n\n";

// The failure line repeated on standard error, and the system's reason.
const std::string kNoControlFile =
    "can't open 'control_file', peabrain\ntalwick: cannot open 'control_file': No such file or "
    "directory\n";

TEST(TalwickRun, EmptyFolderGivesBannerUsageAndCantOpenControlFile) {
  ProgramRun run = RunTalwick({});
  EXPECT_EQ(run.status, 1);
  // Whole-stream equality: one further line on standard error, before or after the usage block,
  // fails the test.
  EXPECT_EQ(run.err, Usage(2, 0, 0, 0) + kNoControlFile);
  EXPECT_EQ(run.out, "can't open 'control_file', peabrain\n");
  EXPECT_TRUE(run.files.empty());
}

TEST(TalwickRun, CommandLineWordsSetTheFourValues) {
  struct Case {
    std::vector<std::string> args;
    int resmax, seqprint, showpdb, loud;
  };
  // Words left out keep the defaults 2, 0, 0, 0. In the last row "4x" counts as 4 and " +7" as 7:
  // leading blanks and a sign are taken, and what follows the digits is ignored.
  const Case cases[] = {
      {{}, 2, 0, 0, 0},
      {{"3"}, 3, 0, 0, 0},
      {{"5", "1", "1", "-1"}, 5, 1, 1, -1},
      {{"4x", " +7", "0", "0"}, 4, 7, 0, 0},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunTalwick({}, c.args);
    EXPECT_EQ(run.err, Usage(c.resmax, c.seqprint, c.showpdb, c.loud) + kNoControlFile)
        << c.args.size();
    EXPECT_EQ(run.status, 1);
  }
}

// The words hold no digits, or a number too large for an int.
TEST(TalwickRun, WordWithoutIntegerIsRefusedAfterUsage) {
  for (const char* word : {"abc", "", "-", "99999999999"}) {
    ProgramRun run = RunTalwick({}, {"2", word});
    EXPECT_EQ(run.status, 1) << word;
    // rfind with start 0 matches at the beginning only, so this is a prefix test: the usage block
    // comes first and the refusal after it.
    EXPECT_EQ(run.err.rfind(Usage(2, 0, 0, 0), 0), 0u) << run.err;
    EXPECT_NE(run.err.find("word 2 ('" + std::string(word) + "', seqprint)"), std::string::npos)
        << run.err;
    // An attempt to open the absent control file would print its "can't open" line here, so empty
    // output shows the run ended earlier.
    EXPECT_EQ(run.out, "");
  }
}

TEST(TalwickRun, ControlFileIsEchoedAndAFailedRunLeavesNoEmptyOutputs) {
  // The run stops at the empty alignment: "tree.out" and "seq.out" are begun
  // with the control file but never take the place of a file.
  ProgramRun run = RunTalwick({{"control_file", kExampleControl},
                               {"trees.nwk", "((A:1,B:1):1,(C:1,D:1):1);\n"},
                               {"family.pir", ""}},
                              {"2", "0", "0", "-1"});
  ASSERT_NE(run.err.find(kControlEcho), std::string::npos) << run.err;
  EXPECT_NE(run.status, 0);
  EXPECT_FALSE(run.Has("tree.out"));
  EXPECT_FALSE(run.Has("seq.out"));
  // Three files are the three inputs, so no temporary output is left under another name either.
  EXPECT_EQ(run.files.size(), 3u);
}

TEST(TalwickRun, LoudnessOneShowsTreeFileStreamBeforeTreefileLine) {
  ProgramRun run = RunTalwick({{"control_file", kExampleControl},
                               {"trees.nwk", "(A,B,C);"},
                               {"family.pir", ""}},
                              {"2", "0", "0", "1"});
  size_t at = run.err.find("\nTreefile: trees.nwk\n");
  ASSERT_NE(at, std::string::npos);
  // Searches backwards from the Treefile line for the nearest "trees.nwk, ", which is 11
  // characters long; piece + 11 is thus where the number starts.
  size_t piece = run.err.rfind("trees.nwk, ", at);
  ASSERT_NE(piece, std::string::npos);
  int number = atoi(run.err.c_str() + piece + 11);
  EXPECT_NE(number, 0);
  // The first character that is no digit must be the newline opening "\nTreefile", so nothing
  // stands between the number and that line.
  EXPECT_EQ(run.err.find_first_not_of("0123456789", piece + 11), at);
}

TEST(TalwickRun, ControlFileEchoesSettingsAsRead) {
  // All tokens share one line, since any white space separates them. The flags 1 0 0 1 0 differ
  // from one another, so a mixed-up order shows as a (1) in the wrong place, which the all-zero
  // example could not reveal.
  ProgramRun run = RunTalwick({{"control_file", "t.nwk s.pir 3 1 0.5 4 1 0 0 1 0 7"},
                               {"t.nwk", "(A,B,C);"},
                               {"s.pir", ""}});
  EXPECT_NE(run.err.find("Test Site: 3   Starting Rate: 1.000000  Factor: 0.500000  Random "
                         "Seed: 4\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("Pi0/Pi1=Pi2/Pi3 (1)\n1 rate at site A, R0=R3 (0) 1 rate at site b, "
                         "R1=R2 (0) All sites with same rate (1) No rate improvement from single "
                         "sites (0)\n"),
            std::string::npos);
}

TEST(TalwickRun, MissingTreeFileEndsBeforeOutputsExist) {
  // Only the control file is supplied, so the tree file it names is the first one missing.
  ProgramRun run = RunTalwick({{"control_file", kExampleControl}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "can't open 'trees.nwk', peabrain\n");
  EXPECT_FALSE(run.Has("tree.out"));
  EXPECT_FALSE(run.Has("seq.out"));
}

TEST(TalwickRun, BadControlTokensAreNamed) {
  struct Case {
    const char* control;
    const char* message;
  };
  // Tokens are numbered through the whole file, names included: flag 3 is token 6 + 3 = 9. A file
  // that ends early is reported at the first token it lacks, so eleven tokens give token 12.
  const Case cases[] = {
      {"t.nwk s.pir 12 1.0 2.0 x 0 0 0 0 0 0", "token 6 (random seed)"},
      {"t.nwk s.pir 12 1.0", "token 5 (factor)"},
      {"t.nwk s.pir 12 1.0 2.0 17 0 0 0 0 0", "token 12 (final value)"},
      {"t.nwk s.pir 12 1.0 2.0 17 0 0 z 0 0 0", "token 9 (restriction flag 3)"},
      {"t.nwk", "token 2 (sequence file name)"},
      {"", "token 1 (tree file name)"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunTalwick({{"control_file", c.control}, {"t.nwk", "(A,B,C);"}});
    EXPECT_EQ(run.status, 1) << c.control;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.control << "\n" << run.err;
  }
}

TEST(TalwickRun, FileNamesOfAnyLengthAreTaken) {
  // A path of 505 characters to a file named by 200 of them.
  const std::string name(200, 'n');
  std::string path;
  // Each "./" stays in the same folder, so the path grows while the file name keeps its 200
  // characters, within the 255 bytes that common file systems allow.
  for (int i = 0; i < 150; i++) path += "./";
  path += name;
  ProgramRun run = RunTalwick({{"control_file", path + " s.pir 1 1 1 1 0 0 0 0 0 0"},
                               {name, "(A,B,C);"}});
  EXPECT_NE(run.err.find("Treefile: " + path + "\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Sequence File: s.pir\n"), std::string::npos) << run.err;
}

TEST(TalwickRun, OutputThatCannotBeCreatedIsRefusedBeforeAnyStage) {
  // A folder named like the output file cannot be opened for writing.
  ProgramRun run = RunProgram("/bin/sh", {{"control_file", kExampleControl},
                                          {"trees.nwk", "(A,B,C);"},
                                          {"family.pir", ""}},
                              {"-c", std::string("mkdir seq.out && exec ") + TALWICK_BIN});
  // exec puts the program in the shell's place, so this status is the program's own.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot create 'seq.out'"), std::string::npos) << run.err;
  // "Tree read next." announces the reading of the tree; its absence shows that the outputs are
  // tried before that work starts.
  EXPECT_EQ(run.err.find("Tree read next."), std::string::npos);
}

TEST(CommandWords, LeadingIntegerIsReadLikePercentD) {
  struct Case {
    const char* word;
    bool ok;
    int value;
  };
  // A sign must touch its digits, so "- 1" fails. Both ends of the int range are accepted and one
  // past the upper end is refused. The lowest value is written as a difference because 2147483648
  // itself does not fit an int.
  const Case cases[] = {{"4x", true, 4},     {"-1", true, -1},   {"  12", true, 12},
                        {"+3", true, 3},     {"x4", false, 0},   {"", false, 0},
                        {"- 1", false, 0},   {"2147483647", true, 2147483647},
                        {"-2147483648", true, -2147483647 - 1},  {"2147483648", false, 0}};
  for (const Case& c : cases) {
    int value = 0;
    EXPECT_EQ(ParseLeadingInt(c.word, &value), c.ok) << c.word;
    // The value is compared on success only; what a refused word leaves in it is not fixed by this
    // test.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
}

}  // namespace
