// Sizes of the tables that unit tests make for their small alignments (the
// library sizes its own tables from the input).
#pragma once

namespace talwick {

constexpr int kTestSites = 1000;  // sites of a test's per-site tables
constexpr int kTestSeqs = 300;    // rows of a test's sequence table

}  // namespace talwick
