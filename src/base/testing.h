// Seams for tests: not part of the public library.
#pragma once

namespace talwick {

// Testing seam: the count-th block taken from now on (1 = the next) is refused
// as if no storage were left.  A count of 0 or below switches this off.
void AllocFailAfter(int count);

// Puts every run counter of globals.h back to its start value (the node
// registry is emptied by ReleaseNodeList in tree/node.h first).
void ResetCounters();

// Leaves the run's generator unseeded, so that UniformDraw takes random()
// again (a test that seeds with srandom() after one that ran a pipeline).
void EndRunDraws();

}  // namespace talwick
