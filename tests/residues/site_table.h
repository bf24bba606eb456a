// Test support: an alignment held the way the driver holds it (rows ending in
// '*', names, NumSeqs and SeqsInTree), filled directly from strings, and a
// stream that collects what a writer prints.
#pragma once

#include "support/capture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/globals.h"
#include "support/table_sizes.h"

using namespace talwick;

// Rows are given without their '*'; inTree[j] false leaves sequence j out of
// the tree.  The rows have room for kTestSites sites like the driver's table.
class SiteTable {
 public:
  SiteTable(const std::vector<std::string>& rows, const std::vector<bool>& inTree = {},
            const std::vector<std::string>& names = {}) {
    for (size_t j = 0; j < rows.size(); j++) {
      std::string row = rows[j] + '*';
      row.resize(kTestSites + 1, '*');
      rows_.push_back(row);
      names_.push_back(j < names.size() ? names[j] : "seq" + std::to_string(j));
    }
    for (size_t j = 0; j < rows_.size(); j++) {
      seqs_.push_back(rows_[j].data());
      namePtrs_.push_back(names_[j].data());
    }
    NumSeqs = static_cast<int>(rows.size());
    SeqsInTree.assign(rows.size(), 0);
    for (size_t j = 0; j < rows.size(); j++) {
      SeqsInTree[j] = inTree.empty() || inTree[j] ? 1 : 0;
    }
  }
  char** seqs() { return seqs_.data(); }
  char** names() { return namePtrs_.data(); }

 private:
  std::vector<std::string> rows_;
  std::vector<std::string> names_;
  std::vector<char*> seqs_;
  std::vector<char*> namePtrs_;
};

// Columns to rows: column i of the result is the i-th string, so a test can
// write an alignment one site at a time.
inline std::vector<std::string> FromColumns(const std::vector<std::string>& columns) {
  std::vector<std::string> rows(columns.empty() ? 0 : columns[0].size());
  for (const std::string& column : columns) {
    for (size_t j = 0; j < rows.size(); j++) rows[j] += column[j];
  }
  return rows;
}

