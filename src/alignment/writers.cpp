/*
 * Writes the alignment, the tree's sequences and site masks as text records to a stream the caller
 * has opened. Each routine that takes a mask scans it once into a MaskView, whose end bounds the
 * printing of entries and whose Selects decides on a site. InTreeRow picks the sequences to write,
 * except in PrintTreeSeqs, which walks the linked registry of nodes instead. NumSeqs, NumSites,
 * NodeList and loudness are read as globals, so they must be set before a call.
 */
#include "alignment/writers.h"

#include <cstring>

#include "alignment/masks.h"
#include "base/fatal.h"
#include "base/globals.h"
#include "tree/node.h"

namespace talwick {

namespace {

constexpr int kLineSites = 60;  // sites per sequence line of PrintAlign

// Reads a mask once: where it ends and whether it stands for every site.
struct MaskView {
  const int* mask;
  int end;  // index of the terminator
  bool all;

  // {1, 0, 1, -1} gives end 3 and all false; {-1} gives end 0 and all true. The scan stops only at
  // a negative entry.
  explicit MaskView(const int* m) : mask(m), end(0), all(m[0] < 0) {
    while (mask[end] >= 0) end++;
  }
  // The bound is tested first because site may lie past the terminator, where the array may have
  // no entry.
  bool Selects(int site) const { return all || (site < end && mask[site] > 0); }
};

void Header(FILE* out, const char* name) {
  fprintf(out, ">P1;%s\n%s\n", name, name);
}

}  // namespace

void PrintiMask(FILE* out, const int* mask, const char* title) {
  const MaskView view(mask);
  Header(out, title);
  for (int i = 0; i < view.end; i++) fprintf(out, "%d", mask[i]);
  fprintf(out, "*\n");
}

void PrintiMask2(FILE* out, const int* mask) {
  const MaskView view(mask);
  const struct {
    const char* name;
    int divisor;
  } rows[] = {{"hundreds", 100}, {"tens", 10}, {"ones", 1}};
  for (const auto& row : rows) {
    Header(out, row.name);
    for (int i = 0; i < view.end; i++) {
      // Numbers count from 0 and keep three digits: site 137 prints 1, 3 and 7, and site 1205
      // prints 2, 0 and 5.
      if (mask[i] > 0) fprintf(out, "%d", (i / row.divisor) % 10);
    }
    fprintf(out, "*\n");
  }
}

void RequireWritableNames(const char* const* seqNames, const char* fileName) {
  for (int i = 0; i < NumSeqs; i++) {
    // A name of exactly kSeqNameLen bytes passes. Rows outside the tree are skipped because
    // PrintAlign does not write them.
    if (!InTreeRow(i) || std::strlen(seqNames[i]) <= static_cast<size_t>(kSeqNameLen)) {
      continue;
    }
    FatalExit(kExitFailure, stderr,
              "%s: '%s': the name of sequence %d ('%s') has %zu characters; a name of the "
              "written alignment holds at most %d, and a name is never cut\n",
              ProgramName(), fileName, i + 1, seqNames[i], std::strlen(seqNames[i]), kSeqNameLen);
  }
}

void PrintAlign(FILE* out, const char* const* seqs, const char* const* seqNames, const int* mask) {
  RequireWritableNames(seqNames, "the written alignment");
  if (loudness > 2) {
    fprintf(stderr, "Mark 6b ns:%d %c %c %d\n", NumSeqs, seqs[0][0], seqNames[0][0], mask[0]);
  }
  const MaskView view(mask);
  for (int i = 0; i < NumSeqs; i++) {
    if (!InTreeRow(i)) continue;
    Header(out, seqNames[i]);
    for (int j = 0; j < NumSites; j++) {
      if (!view.Selects(j)) continue;
      fprintf(out, "%c", seqs[i][j]);
      // Breaks go by site number, not by letters written, and come only after a selected site 59,
      // 119 and so on, so a masked line may be shorter or longer than 60.
      if ((j + 1) % kLineSites == 0) fprintf(out, "\n");
    }
    fprintf(out, "*\n");
  }
}

void PrintTreeSeqs(FILE* out, const int* mask) {
  const MaskView view(mask);
  for (const TreeNode_* node = NodeList; node != nullptr; node = node->next) {
    if (node->name[0] == '\0' || node->seq == nullptr) continue;
    Header(out, node->name);
    // The row's own '*' ends this loop, not NumSites, so a node's sequence must contain one.
    for (int j = 0; node->seq[j] != '*'; j++) {
      if (view.Selects(j)) fprintf(out, "%c", node->seq[j]);
    }
    fprintf(out, "*\n");
  }
}

void PrintInvertAlign(FILE* out, const char* const* seqs, const int* mask) {
  const MaskView view(mask);
  if (loudness > 0) {
    fprintf(stderr, "Mark 8a\n");
    for (int i = 0; i < view.end; i++) fprintf(stderr, "%d", mask[i]);
    fprintf(stderr, "\nMark 8a");
  }
  const int length = AlignmentLength(seqs);
  for (int i = 0; i < length; i++) {
    if (loudness > 1) fprintf(stderr, "PIA %d ", i);
    if (!view.Selects(i)) continue;
    fprintf(out, ">P1;Site_%d\nSite_%d\n", i, i);
    // Rows become columns: in-tree rows GA*, GV* and LA* give GGL for Site_0 and AVA for Site_1.
    for (int j = 0; j < NumSeqs; j++) {
      if (InTreeRow(j)) fprintf(out, "%c", seqs[j][i]);
    }
    fprintf(out, "*\n");
  }
}

void WriteFasta(FILE* out, char** seqs, char** seqNames) {
  constexpr int kFastaLine = 60;
  for (int i = 0; i < NumSeqs; i++) {
    if (!InTreeRow(i)) continue;
    fprintf(out, ">%s\n", seqNames[i]);
    for (int j = 0; j < NumSites; j++) {
      fputc(seqs[i][j], out);
      // The second test closes a short last line; with 120 sites the last one meets both tests yet
      // gets a single line break.
      if ((j + 1) % kFastaLine == 0 || j + 1 == NumSites) fputc('\n', out);
    }
  }
}

}  // namespace talwick
