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

// The bytes of an input as the run read it, or "none\n".
std::string Bytes(const char* fileName) {
  std::string bytes;
  if (!InputPieces(fileName, [&](const char* piece, size_t size) { bytes.append(piece, size); })) {
    return "none\n";
  }
  return bytes;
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
    seen += Bytes("SiteL.crypt");
    seen += firstLine(open_input("SiteL.crypt"));
    seen += ReadFile(InputPath("SiteL.crypt"));
    // A file never read is read when its bytes are asked for.
    seen += Bytes("splitdef");
    seen += Bytes("missing");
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
  EXPECT_EQ(Bytes("SiteL.crypt"), "replaced\n");
}

// A file too large to copy is held open instead: each opening reads the file
// first opened, even once another has taken its name, and a run in which it
// is written to ends rather than give a digest of bytes it did not parse.
TEST(Inputs, ALargeFileIsHeldOpenAndAChangeToItEndsTheRun) {
  InTempFolder folder;
  const std::string large = "first\n" + std::string(5 << 20, 'G') + "\n";
  folder.Write("large", large);
  const ProgramRun run = RunInChild([&] {
    ReadInputsOnce();
    auto firstLine = [](FILE* in) {
      char line[64] = "";
      if (fgets(line, sizeof line, in) == nullptr) line[0] = '\0';
      fclose(in);
      return std::string(line);
    };
    std::string seen = firstLine(open_input("large"));
    folder.Write("other", "replaced\n");
    if (rename("other", "large") != 0) seen += "(no rename)";
    seen += firstLine(open_input("large"));
    seen += ReadFile(InputPath("large")) == large ? "same\n" : "differs\n";
    seen += Bytes("large") == large ? "same\n" : "differs\n";
    fputs(seen.c_str(), stdout);
    fflush(stdout);
    // Written to in place through the name it had.
    FILE* file = fopen(InputPath("large").c_str(), "a");
    if (file != nullptr) fputs("more\n", file);
    if (file != nullptr) fclose(file);
    Bytes("large");
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "first\nfirst\nsame\nsame\n");
  EXPECT_NE(run.err.find(": 'large' changed while the run read it"), std::string::npos) << run.err;
}

}  // namespace
