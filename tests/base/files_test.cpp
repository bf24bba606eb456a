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

}  // namespace
