// Outputs written whole or not at all.
#include "base/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/run_program.h"
#include "support/failure.h"

using namespace talwick;

namespace {

TEST(PendingOutput, TheEarlierFileStaysUntilTheNewOneIsComplete) {
  InTempFolder folder;
  folder.Write("SiteL.crypt", "earlier\n");
  PendingOutput_ output;
  FILE* file = begin_output(&output, "SiteL.crypt");
  fputs("new records\n", file);
  fflush(file);
  const std::string temporary = "SiteL.crypt." + std::to_string(getpid()) + ".part";
  EXPECT_EQ(std::string(output.temporary), temporary);
  EXPECT_EQ(folder.Read("SiteL.crypt"), "earlier\n");  // a stop here keeps it
  EXPECT_EQ(folder.Read(temporary), "new records\n");
  finish_output(&output);
  EXPECT_EQ(folder.Read("SiteL.crypt"), "new records\n");
  EXPECT_EQ(access(temporary.c_str(), F_OK), -1);
}

TEST(PendingOutput, AFolderThatCannotBeWrittenEndsTheRunNamingTheFile) {
  EXPECT_TALWICK_ERROR(
      {
        PendingOutput_ output;
        begin_output(&output, "/nonexistent-folder/SiteL.crypt");
      }, 1, "cannot create '/nonexistent-folder/SiteL.crypt'");
}

// An input is read once: what the run parses and what its digest is taken
// from are the bytes of that reading, even when the file is replaced or
// changed while the run goes on.
TEST(Inputs, EveryOpeningAndTheBytesAreThoseOfTheFirstReading) {
  InTempFolder folder;
  folder.Write("SiteL.crypt", "first\n");
  folder.Write("splitdef", "split\n");
  // As in a program's run; in a child, so that the test's process reads
  // afresh as a library user's does.
  const ProgramRun run = RunInChild([&] {
    ReadInputsOnce();
    auto firstLine = [](FILE* in) {
      char line[64] = "";
      if (fgets(line, sizeof line, in) == nullptr) line[0] = '\0';
      fclose(in);
      return std::string(line);
    };
    FILE* in = open_input("SiteL.crypt");
    folder.Write("SiteL.crypt", "second, changed in place\n");
    std::string seen = firstLine(in);
    folder.Write("other", "replaced\n");
    if (rename("other", "SiteL.crypt") != 0) seen += "(no rename)";
    seen += *InputBytes("SiteL.crypt");
    seen += firstLine(open_input("SiteL.crypt"));
    seen += ReadFile(InputPath("SiteL.crypt"));
    // A file never read is read when its bytes are asked for.
    seen += *InputBytes("splitdef");
    seen += InputBytes("missing") == nullptr ? "none\n" : "missing?\n";
    fputs(seen.c_str(), stdout);
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "first\nfirst\nfirst\nfirst\nsplit\nnone\n");
  // A library user reads the file as it is now.
  FILE* in = open_input("SiteL.crypt");
  char line[64] = "";
  ASSERT_NE(fgets(line, sizeof line, in), nullptr);
  fclose(in);
  EXPECT_STREQ(line, "replaced\n");
  EXPECT_EQ(*InputBytes("SiteL.crypt"), "replaced\n");
}

}  // namespace
