/*
 * Holds the run's shared counters and their reset. NodeList is dropped without freeing its nodes,
 * so the registry must be emptied first.
 */
#include "base/globals.h"

#include "base/testing.h"

namespace talwick {

int loudness = 0;
int NumSites = 0;
int NumSeqs = 0;
std::vector<int> SeqsInTree;
TreeNode_* NodeList = nullptr;
int NumNodes = 0;
int NumCycles = 0;
int firstpass = 0;

void ResetCounters() {
  NodeList = nullptr;
  loudness = 0;
  NumSites = 0;
  NumSeqs = 0;
  SeqsInTree.clear();
  NumNodes = 0;
  NumCycles = 0;
  firstpass = 0;
  EndRunDraws();
}

}  // namespace talwick
