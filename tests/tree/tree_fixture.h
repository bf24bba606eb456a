// Helpers for tree tests: a fixture that starts every test from fresh globals,
// reading a tree from text and finding nodes by name or number.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/globals.h"
#include "support/capture.h"
#include "tree/newick.h"
#include "tree/node.h"
#include "support/reset.h"

using namespace talwick;

class TreeTest : public testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override { ResetGlobals(); }
};

// Reads the first tree of `text` as GetTree does from a file.
inline TreeNode_* ReadTreeText(const std::string& text) {
  FILE* file = std::tmpfile();
  fwrite(text.data(), 1, text.size(), file);  // NUL bytes included
  rewind(file);
  TreeNode_* handle = GetTree(file);
  fclose(file);
  return handle;
}

// The registered node with this name or number, or null.
inline TreeNode_* Named(const char* name) {
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    if (std::string(n->name) == name) return n;
  }
  return nullptr;
}
inline TreeNode_* Numbered(int id) {
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    if (n->id == id) return n;
  }
  return nullptr;
}
