// Fixed sizes of the system and the run's shared counters.
//
// Tables of sequences, sites, names and nodes are sized from the input; the
// constants here are the sizes that the formats and the models fix.  The
// counters are the only globals of the library; each is set by one owner and
// read by others.
#pragma once

#include <cstddef>
#include <vector>

namespace talwick {

struct TreeNode_;

constexpr int kSeqNameLen = 30;      // characters of a sequence name in a written PIR header
constexpr int kNumResidues = 20;     // residue kinds, in the order of AA_List
constexpr int kMaxStates = 20;       // states of a node's partial-likelihood vector
constexpr int kNumRestrictions = 5;  // restriction flags of the pair model

// A branch length that was never given.  A length counts as set when it is
// greater than kSetThreshold.
constexpr double UNSET = -10000000.0;
constexpr double kSetThreshold = -9999999.0;
inline bool IsSet(double length) {
  return length > kSetThreshold;
}

extern int loudness;               // verbosity of the whole run
extern int NumSites;               // alignment sites in use (set by the split builders)
extern int NumSeqs;                // sequences read (set by the alignment reader)
extern std::vector<int> SeqsInTree;  // entry i is 1 when sequence i belongs to a tree tip
                                     // (one entry per sequence read)
// Whether sequence i belongs to a tree tip (a sequence without an entry does not).
inline bool InTreeRow(int i) {
  return i >= 0 && static_cast<std::size_t>(i) < SeqsInTree.size() && SeqsInTree[i] != 0;
}
extern TreeNode_* NodeList;        // head of the registry of tree nodes
extern int NumNodes;               // next node number; after pruning the live node count
extern int NumCycles;              // calls of the tip counter so far
extern int firstpass;              // read by the pairwise likelihood

}  // namespace talwick
