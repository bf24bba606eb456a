// A fresh run for every test: the node registry emptied and every run counter
// back at its start value, so that tests do not depend on their order.
#pragma once

#include "base/testing.h"
#include "tree/node.h"

inline void ResetGlobals() {
  talwick::ReleaseNodeList();
  talwick::ResetCounters();
}
