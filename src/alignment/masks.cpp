/*
 * Builds and reports the masks that select alignment columns, and answers questions about the
 * residues in a column. The builders take the number of sites from row 0, judge a column by the
 * rows in the tree, write one entry per site and put -1 after the last. ResiduesPresent condenses
 * the alignment to one set of bits per site, from which GetMask2, GetMask and CysMask decide;
 * CountMask scans the characters itself, as it also counts those that are no residue. The rows,
 * NumSeqs and the tree marks have to be in place before a call.
 */
#include "alignment/masks.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include "base/aalist.h"
#include "base/alloc.h"
#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

bool InTree(int j) {
  return InTreeRow(j);
}

// Which rule of the residue-count masks decides a site with two or more
// characters: NumResMask wants at least two, nogapMask accepts one.
enum class CountRule { kAtLeastTwo, kAtLeastOne };

// The shared body of NumResMask and nogapMask, which differ only in the lowest count accepted. The
// caller's mask needs room for one entry more than there are sites.
void CountMask(int* mask, const char* const* seqs, int maxRes, CountRule rule) {
  if (loudness > 1) fprintf(stderr, "In NumResMask.\n");
  const int length = AlignmentLength(seqs);
  const int lowest = rule == CountRule::kAtLeastTwo ? 2 : 1;
  int examined = 0;
  for (int i = 0; i < length; i++) {
    mask[i] = 0;
    // Marks are kept by raw byte, so 'X' and lower-case letters are characters of their own: a
    // column A, a, X has a count of 3.
    std::array<bool, 256> seen{};  // by byte
    int count = 0;
    int gaps = 0;
    examined = 0;
    for (int j = 0; j < NumSeqs; j++) {
      examined++;
      if (!InTree(j)) continue;
      const char c = seqs[j][i];
      if (c == '-') {
        gaps++;
        continue;
      }
      // The end mark of a shorter sequence is no character of the site.
      if (c == '*') continue;
      bool& known = seen[static_cast<unsigned char>(c)];
      if (known) continue;
      known = true;
      count++;
    }
    // For maxRes 4 a column A, G, A gets its count, 2, and the same column with a gap added stays
    // 0. For maxRes 1 a column A, -, A is marked, because gaps are not looked at there.
    if (maxRes == 0) {
      mask[i] = 1;
    } else if (maxRes == 1) {
      mask[i] = count == 1 ? 1 : 0;
    } else if (count >= lowest && count <= maxRes && gaps == 0) {
      mask[i] = count;
    }
    // This matters only for maxRes 0, since the other branches already leave 0 when count is 0.
    // Row 0 is tested here whether or not it is in the tree.
    if (seqs[0][i] == '-' && count == 0) mask[i] = 0;
  }
  mask[length] = -1;
  if (loudness > 2) {
    fprintf(stderr, "NSeqs %d i %d j %d at end of NRM.\n", NumSeqs, examined, length);
  }
}

}  // namespace

int AlignmentLength(const char* const* seqs) {
  int length = 0;
  while (seqs[0][length] != '*' && seqs[0][length] != '\0') length++;
  return length;
}

int res_at_site(const char* const* seqs, int site, int r) {
  for (int j = 0; j < NumSeqs; j++) {
    if (InTree(j) && seqs[j][site] == AA_List[r]) return 1;
  }
  return 0;
}

void numres_at_site(const char* const* seqs, int site, int* counts) {
  for (int r = 0; r < kNumResidues; r++) counts[r] = 0;
  for (int j = 0; j < NumSeqs; j++) {
    if (!InTree(j)) continue;
    const int r = frombase(seqs[j][site]);
    if (r < kNumResidues) counts[r]++;
  }
}

// Each tree row must hold at least length characters, which the alignment readers ensure by
// refusing rows of unequal length. A site holding residues 0 and 4 gets 1 + 16 = 17.
std::vector<std::uint32_t> ResiduesPresent(const char* const* seqs, int length) {
  std::vector<std::uint32_t> present(length > 0 ? length : 0, 0);
  const unsigned char* index = ResidueIndexOfByte();
  for (int j = 0; j < NumSeqs; j++) {
    if (!InTree(j)) continue;
    const char* row = seqs[j];
    for (int i = 0; i < length; i++) {
      // Bit 20 (any other byte) is cleared below.
      present[i] |= std::uint32_t{1} << index[static_cast<unsigned char>(row[i])];
    }
  }
  for (auto& bits : present) bits &= (std::uint32_t{1} << kNumResidues) - 1;
  return present;
}

std::vector<int> ResidueCounts(const char* const* seqs, int length) {
  // The cast comes before the multiplication because an int product with 20 residues would
  // overflow from 107374183 sites on. The count of residue 5 at site 3 is entry 3 * 20 + 5 = 65.
  std::vector<int> counts(length > 0 ? static_cast<std::size_t>(length) * kNumResidues : 0, 0);
  const unsigned char* index = ResidueIndexOfByte();
  for (int j = 0; j < NumSeqs; j++) {
    if (!InTree(j)) continue;
    const char* row = seqs[j];
    for (int i = 0; i < length; i++) {
      const int r = index[static_cast<unsigned char>(row[i])];
      if (r < kNumResidues) counts[static_cast<std::size_t>(i) * kNumResidues + r]++;
    }
  }
  return counts;
}

// Only these two characters count against a site; a '.' or a lower-case 'x' does not.
int no_gap_site(const char* const* seqs, int site) {
  for (int j = 0; j < NumSeqs; j++) {
    if (InTree(j) && (seqs[j][site] == '-' || seqs[j][site] == 'X')) return 0;
  }
  return 1;
}

void NumResMask(int* mask, const char* const* seqs, int maxRes, const char* /*fileName*/) {
  CountMask(mask, seqs, maxRes, CountRule::kAtLeastTwo);
}

void nogapMask(int* mask, const char* const* seqs, int maxRes, const char* /*fileName*/) {
  CountMask(mask, seqs, maxRes, CountRule::kAtLeastOne);
}

// metric needs a value for each of the kNumResidues residues. The caller owns the returned mask;
// the work array is freed here.
int* GetMask2(int** maskOut, const double* metric, const char* const* seqs) {
  const int length = AlignmentLength(seqs);
  int* work = ivec(length);
  const std::vector<std::uint32_t> present = ResiduesPresent(seqs, length);
  for (int j = 0; j < length; j++) {
    work[j] = 0;
    bool haveReference = false;
    double reference = 0.0;
    for (int r = 0; r < kNumResidues; r++) {
      if (!(present[j] >> r & 1)) continue;
      if (!haveReference) {
        reference = metric[r];
        haveReference = true;
      } else if (metric[r] != reference) {
        // Values are compared exactly with that of the first residue present: 1.0, 1.0, 2.5 mark
        // the site, while different residues that share one value do not.
        work[j] = 1;
      }
    }
  }
  for (int j = 0; j < length; j++) {
    if (work[j] != 1) continue;
    if (no_gap_site(seqs, j)) {
      fprintf(stderr, "%5d ", j);
    } else {
      work[j] = 0;
    }
  }
  fprintf(stderr, "\n");
  int* mask = ivec(length + 1);
  for (int j = 0; j < length; j++) mask[j] = work[j];
  mask[length] = -1;
  freeivec(work);
  *maskOut = mask;
  return mask;
}

int* GetMask(int** maskOut, const char* classList, const char* const* seqs) {
  const int length = AlignmentLength(seqs);
  int* mask = ivec(length);
  int* outside = ivec(length);
  for (int j = 0; j < length; j++) mask[j] = outside[j] = 0;
  mask[length] = -1;
  const std::vector<std::uint32_t> present = ResiduesPresent(seqs, length);
  for (int r = 0; r < kNumResidues; r++) {
    // Asked once per residue and not once per site, as the answer does not depend on the column.
    const bool listed = ResInList(AA_List[r], classList) != 0;
    for (int j = 0; j < length; j++) {
      if (!(present[j] >> r & 1)) continue;
      if (listed) {
        mask[j] = 1;
      } else {
        outside[j] = 1;
      }
    }
  }
  for (int j = 0; j < length; j++) {
    if (mask[j] != 1) continue;
    // Both marks are needed. With D and E in the class, a column D, E has nothing outside it and
    // is dropped, while a column D, K is kept if no tree row has a gap or an 'X' there.
    if (outside[j] == 1 && no_gap_site(seqs, j)) {
      fprintf(stderr, "%5d ", j);
    } else {
      mask[j] = 0;
    }
  }
  fprintf(stderr, "\n");
  freeivec(outside);
  *maskOut = mask;
  return mask;
}

// Gaps do not matter here, unlike in GetMask and GetMask2: a column C, -, - is marked.
void CysMask(int* mask, const char* const* seqs) {
  const int length = AlignmentLength(seqs);
  const int cys = frombase('C');
  const std::vector<std::uint32_t> present = ResiduesPresent(seqs, length);
  for (int i = 0; i < length; i++) {
    if (present[i] >> cys & 1) {
      mask[i] = 1;
      fprintf(stderr, "%5d", i);
    } else {
      mask[i] = 0;
    }
  }
  mask[length] = -1;
  fprintf(stderr, "\n");
}

void ReportKeptColumns(const int* mask, const char* const* seqs) {
  const int length = AlignmentLength(seqs);
  int kept = 0;
  int gapped = 0;
  int withX = 0;
  int noResidue = 0;
  int constant = 0;
  for (int site = 0; site < length; site++) {
    if (mask[site] > 0) {
      kept++;
      continue;
    }
    bool gap = false;
    bool x = false;
    bool other = false;
    for (int j = 0; j < NumSeqs; j++) {
      if (!InTree(j)) continue;
      const char c = seqs[j][site];
      if (c == '-') {
        gap = true;
      } else if (c == 'X') {
        x = true;
      } else if (frombase(c) == kNumResidues) {
        other = true;
      }
    }
    // A column is counted under one reason only, so one with both a gap and an 'X' adds to gapped
    // alone, and the five counts add up to length.
    if (gap) {
      gapped++;
    } else if (x) {
      withX++;
    } else if (other) {
      noResidue++;
    } else {
      // What is left showed nothing but residues. The word constant fits a mask from GetMask2,
      // which drops such a column only when its metric values are all equal.
      constant++;
    }
  }
  ProgramLine(
      "kept %d of %d columns: %d with a gap, %d with an 'X', %d with a letter that is no "
      "residue, %d constant in the property\n",
      kept, length, gapped, withX, noResidue, constant);
}

}  // namespace talwick
