/*
 * Holds the run's shared counters. ResetGlobals frees the listed nodes before clearing the rest,
 * moving NodeList on before each node is freed.
 */
#include "driver/globals.h"

#include "tree/node.h"

int loudness = 0;
int NumSites = 0;
int NumSeqs = 0;
int SeqsInTree[kMaxSites] = {};
TreeNode_* NodeList = nullptr;
int NumNodes = 0;
int NumCycles = 0;
int firstpass = 0;

void ResetGlobals() {
  while (NodeList != nullptr) {
    TreeNode_* node = NodeList;
    NodeList = node->next;
    freeTNode(node);
  }
  loudness = 0;
  NumSites = 0;
  NumSeqs = 0;
  for (int& entry : SeqsInTree) entry = 0;
  NumNodes = 0;
  NumCycles = 0;
  firstpass = 0;
}
