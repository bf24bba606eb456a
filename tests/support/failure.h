// Expecting a library routine to refuse its input: the routine throws
// talwick::Error, whose status must be the one given, and what a program
// would show on standard error (the lines the routine wrote there, then the
// error's own text) must contain a match of the extended regular expression.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/fatal.h"

#define EXPECT_TALWICK_ERROR(statement, expectedStatus, pattern)                       \
  do {                                                                                 \
    bool talwickThrown = false;                                                        \
    testing::internal::CaptureStderr();                                                \
    try {                                                                              \
      statement;                                                                       \
    } catch (const talwick::Error& talwickError) {                                     \
      talwickThrown = true;                                                            \
      EXPECT_EQ(talwickError.status, (expectedStatus));                                \
      fflush(stderr);                                                                  \
      const std::string talwickText =                                                  \
          testing::internal::GetCapturedStderr() + talwickError.err;                   \
      EXPECT_TRUE(std::regex_search(talwickText, std::regex(pattern, std::regex::extended))) \
          << talwickText;                                                              \
    }                                                                                  \
    if (!talwickThrown) testing::internal::GetCapturedStderr();                        \
    EXPECT_TRUE(talwickThrown) << "no talwick::Error from " #statement;                \
  } while (0)
