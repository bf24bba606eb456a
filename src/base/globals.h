// Fixed limits of the system and the run's shared counters.
//
// The limits size every working array; input is checked against them where it
// enters, and refused with a message when it goes beyond one.  The counters are
// the only globals of the library; each is set by one owner and read by others.
#pragma once

namespace talwick {

struct TreeNode_;

constexpr int kMaxSites = 1000;      // alignment columns
constexpr int kMaxSeqs = 300;        // sequences of the alignment
constexpr int kSeqNameLen = 30;      // characters of a sequence name
constexpr int kTipNameLen = 31;      // characters of a tree tip name
constexpr int kNumResidues = 20;     // residue kinds, in the order of AA_List
constexpr int kMaxStates = 20;       // states of a node's partial-likelihood vector
constexpr int kSeqLineLen = 99;      // characters of one line of the sequence file
constexpr int kNumRestrictions = 5;  // restriction flags of the pair model
constexpr int kMaxFileName = 255;    // characters of a file name in "control_file"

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
extern int SeqsInTree[kMaxSites];  // entry i is 1 when sequence i belongs to a tree tip
extern TreeNode_* NodeList;        // head of the registry of tree nodes
extern int NumNodes;               // next node number; after pruning the live node count
extern int NumCycles;              // calls of the tip counter so far
extern int firstpass;              // read by the pairwise likelihood

}  // namespace talwick
