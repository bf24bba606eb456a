// A small tree with two-letter alignment rows for the pair model's tests: the
// tree is read from Newick text into its unrooted working shape and each tip
// gets the row of its name.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/aalist.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "support/reset.h"
#include "tree/newick.h"
#include "tree/node.h"

using namespace talwick;

class PairTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    split = imat(kTestSites, kNumResidues);
    classFreqs = dmat(kTestSites, 2);
    for (int s = 0; s < kTestSites; s++) {
      for (int r = 0; r <= kNumResidues; r++) split[s][r] = 0;
      classFreqs[s][0] = 0.5;
      classFreqs[s][1] = 0.5;
    }
  }
  void TearDown() override {
    ResetGlobals();
    freeimat(split, kTestSites, kNumResidues);
    freedmat(classFreqs, kTestSites, 2);
  }
  // Reads the tree and gives each named tip its row ("*" is added).
  TreeNode_* Tree(const std::string& newick, const std::map<std::string, std::string>& tipRows) {
    FILE* file = std::tmpfile();
    fputs(newick.c_str(), file);
    rewind(file);
    TreeNode_* handle = GetTree(file);
    fclose(file);
    rows.clear();
    for (const auto& [name, row] : tipRows) rows[name] = row + "*";
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      auto found = rows.find(n->name);
      if (found != rows.end()) n->seq = found->second.data();
    }
    NumSites = static_cast<int>(tipRows.begin()->second.size());
    return handle;
  }
  // Class 2 of the site: these letters; class 1: the others listed.
  void Split(int site, const std::string& classOne, const std::string& classTwo) {
    for (char c : classOne) split[site][frombase(c)] = 1;
    for (char c : classTwo) split[site][frombase(c)] = 2;
  }
  std::vector<TreeNode_*> Nodes() const {
    std::vector<TreeNode_*> nodes;
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) nodes.push_back(n);
    return nodes;
  }
  int** split = nullptr;
  double** classFreqs = nullptr;
  std::map<std::string, std::string> rows;
};

// Six tips, unequal branches; sites 0 and 1 split A/L and G/K.
inline const char* kSixTips = "((a:0.1,b:0.25):0.05,(c:0.3,d:0.12):0.2,(e:0.4,f:0.07):0.15);";
