// The data set at the fixed limits (limits_data.h) read as the programs read
// it: the tree, the alignment and its names matched to the tips, NumSites at
// the data set's sites.  Everything is released and the folder removed at the
// end of the record's life.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "alignment/pir.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "limits_data.h"
#include "support/reset.h"
#include "tree/newick.h"
#include "tree/node.h"

namespace limits_data {

struct ReadData {
  std::string dir;
  talwick::TreeNode_* tree = nullptr;
  talwick::SeqTables_ tables;
  char** seqs = nullptr;
  char** names = nullptr;

  ReadData() {
    using namespace talwick;
    dir = MakeFolder();
    FILE* treeFile = fopen((dir + "/tree.nwk").c_str(), "r");
    tree = GetTree(treeFile);
    fclose(treeFile);
    std::ifstream pir(dir + "/seqs.pir");
    Read_PIR(pir, &tables, "seqs.pir");
    seqs = tables.seqs.data();
    names = tables.seqNames.data();
    FILE* quiet = fopen("/dev/null", "w");
    CompTreeSeqNames(quiet, seqs, names, NumSeqs);
    fclose(quiet);
    NumSites = kSites;
  }
  ~ReadData() {
    using namespace talwick;
    ResetGlobals();
    RemoveFolder(dir);
  }
  ReadData(const ReadData&) = delete;
  ReadData& operator=(const ReadData&) = delete;
};

}  // namespace limits_data
