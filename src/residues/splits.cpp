/*
 * Builds the table split[site][residue] that sorts the residues found at a site into class 1 or
 * class 2, with 0 for those that take no part. GetSplit2 decides by comparing a residue's metric
 * with the site mean, while GetSplit, GeneralSplit and CysSplit pass a rule that looks only at the
 * residue to SplitByResidue. Each routine also sets the global NumSites to the alignment length,
 * which the simulation uses as its loop bound.
 */
#include "residues/splits.h"

#include <cstddef>
#include <cstdio>

#include "alignment/masks.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "base/aalist.h"

namespace talwick {

namespace {

// Gives every present residue of every selected site the class chosen by
// classOf(r); other entries are 0.  Sets NumSites.
template <typename ClassOf>
void SplitByResidue(int** split, const char* const* seqs, const int* mask, ClassOf classOf) {
  const int length = AlignmentLength(seqs);
  const std::vector<std::uint32_t> present = ResiduesPresent(seqs, length);
  for (int i = 0; i < length; i++) {
    for (int r = 0; r < kNumResidues; r++) {
      split[i][r] = 0;
      // Bit r of present[i] tells whether residue r occurs at the site; the shift binds tighter
      // than the & here.
      if (mask[i] > 0 && (present[i] >> r & 1)) split[i][r] = classOf(r);
    }
  }
  NumSites = length;
}

}  // namespace

void GetSplit2(int** split, const double* metric, const char* const* seqs, const int* mask) {
  const int length = AlignmentLength(seqs);
  const std::vector<int> siteCounts = ResidueCounts(seqs, length);
  for (int i = 0; i < length; i++) {
    for (int r = 0; r < kNumResidues; r++) split[i][r] = 0;
    if (mask[i] <= 0) continue;
    // The counts lie in one flat array, kNumResidues per site. The cast makes the product a
    // size_t, so a long alignment does not overflow int.
    const int* counts = &siteCounts[static_cast<std::size_t>(i) * kNumResidues];
    if (loudness > 0) fprintf(stderr, "\n%d : ", i);
    double sum = 0.0;
    int total = 0;
    for (int r = 0; r < kNumResidues; r++) {
      sum += counts[r] * metric[r];
      if (counts[r] > 0) {
        total += counts[r];
        if (loudness > 0) {
          fprintf(stderr, "%d %c %d %7.3f; ", r, AA_List[r], counts[r], metric[r]);
        }
      }
    }
    // A selected site without any residue has no mean (0/0); its row stays
    // empty all the same.
    const double mean = sum / total;
    if (loudness > 0) fprintf(stderr, "\n%d %8.3f: ", i, mean);
    for (int r = 0; r < kNumResidues; r++) {
      // The mean is weighted by the counts: three residues at 1.0 and one at 5.0 give 2.0, so the
      // first kind goes to class 1 and the second to class 2. A metric equal to the mean goes to
      // class 2.
      if (counts[r] > 0) split[i][r] = mean > metric[r] ? 1 : 2;
    }
    if (loudness > 0) {
      for (int r = 0; r < kNumResidues; r++) fprintf(stderr, "%d ", split[i][r]);
    }
  }
  NumSites = length;
}

void GetSplit(int** split, const char* classList, const char* const* seqs, const int* mask) {
  SplitByResidue(split, seqs, mask, [classList](int r) {
    int entry = 0;
    // Once a letter matches, the entry stays 2 whatever follows. An empty list never enters the
    // loop, so the residue keeps 0 and belongs to no class.
    for (const char* c = classList; *c != '\0'; c++) {
      if (*c == AA_List[r]) {
        entry = 2;
      } else if (entry <= 1) {
        entry = 1;
      }
    }
    return entry;
  });
}

void GeneralSplit(int** split, const char* const* seqs, const int* mask, const char* classList) {
  SplitByResidue(split, seqs, mask,
                 [classList](int r) { return ResInList(AA_List[r], classList) ? 2 : 1; });
}

void CysSplit(int** split, const char* const* seqs, const int* mask) {
  // A site without cysteine has class 1 entries only.
  SplitByResidue(split, seqs, mask, [](int r) { return AA_List[r] == 'C' ? 2 : 1; });
}

// No random draw is made and no mask is consulted: the present residues of every site take classes
// 1 and 2 in turn, in AA_List order. If residues 0, 4 and 7 occur they get 1, 2 and 1, and a lone
// residue gets 1.
void randsplit(int** split, const char* const* seqs) {
  const int length = AlignmentLength(seqs);
  const std::vector<std::uint32_t> present = ResiduesPresent(seqs, length);
  for (int i = 0; i < length; i++) {
    int turn = 0;
    for (int r = 0; r < kNumResidues; r++) {
      split[i][r] = 0;
      if (present[i] >> r & 1) split[i][r] = (turn++ % 2) + 1;
    }
  }
  NumSites = length;
}

}  // namespace talwick
