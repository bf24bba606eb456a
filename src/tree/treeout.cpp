/*
 * Walks a tree of linked nodes recursively to write it out, add up its branch lengths, count its
 * tips or dump its links. Each walk carries the node it came from in `from` and skips that
 * neighbour, so it never turns back along a branch; the outermost call passes null. treeprint
 * drives the output: nameprint writes a tip, printdist follows each subtree with its branch, and
 * TreeToolEnd adds the colour table once, at the outermost level. The diagnostics write their node
 * dumps with shortened node numbers from chop.
 */
#include "tree/treeout.h"

#include <cstring>
#include <initializer_list>

#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

constexpr int kThickness = 10;
constexpr int kNodeColour = 0;
constexpr int kMaxColour = 24;

// One channel of the colour wheel in five steps, 65535 * (1 - i/5) falling and
// 65535 * i/5 rising, as cut to whole numbers after extended-precision products.
constexpr int kFalling[5] = {65535, 52428, 39321, 26213, 13106};
// The values for i and 5-i need not add up to kFull, as the cut leaves 26213 in one table and
// 26214 in the other. Deriving one table from the other would change the bytes written.
constexpr int kRising[5] = {0, 13107, 26214, 39321, 52428};
constexpr int kFull = 65535;
constexpr int kWheelColours = 30;

}  // namespace

bool NameNeedsQuotes(const char* name) {
  // Characters that end a plain name, or that a reader drops or takes as a
  // comment there.
  return name[0] == '\0' || std::strpbrk(name, " \t'[](),:;") != nullptr;
}

void nameprint(FILE* file, const char* name) {
  if (!NameNeedsQuotes(name)) {
    for (const char* c = name; *c != '\0'; c++) fputc(*c, file);
    return;
  }
  // Quotes inside are doubled, so a reader can tell them from the closing one; an empty name comes
  // out as ''.
  fputc('\'', file);
  for (const char* c = name; *c != '\0'; c++) {
    if (*c == '\'') fputc('\'', file);
    fputc(*c, file);
  }
  fputc('\'', file);
}

void nameprint2(FILE* file, const char* name) {
  nameprint(file, name);
}

void TreeToolBranch(FILE* file, int colour, int nodeColour, int thickness) {
  fprintf(file, "[&&treetool:Node:nbc=%d:]", nodeColour);
  fprintf(file, "[&&treetool:Branch:bft=%d:bfc=%d:bbt=%d:bbc=%d:]", thickness, colour, thickness,
          colour);
}

void TreeToolEnd(FILE* file) {
  fprintf(file, "\n[&&treetool:Tree:tty=%s]", "Boxed");
  fputs("\n[&&treetool:Color:0,0,0:", file);
  for (int colour = 1; colour <= kWheelColours; colour++) {
    int rgb[3];
    TreeToolRGB(colour, rgb);
    fprintf(file, "%d,%d,%d:", rgb[0], rgb[1], rgb[2]);
  }
  fputs("]\n", file);
}

// The wheel has six runs of five colours; in each run one channel is full, one is 0 and one moves.
// Colour 8 gives run 1 and i 2, hence {65535, 0, 26214}.
void TreeToolRGB(int colour, int rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (colour < 1 || colour > kWheelColours) return;
  const int run = (colour - 1) / 5;
  const int i = (colour - 1) % 5;
  const int table[6][3] = {{kFull, kFalling[i], 0},  {kFull, 0, kRising[i]},
                           {kFalling[i], 0, kFull},  {0, kRising[i], kFull},
                           {0, kFull, kFalling[i]},  {kRising[i], kFull, 0}};
  for (int c = 0; c < 3; c++) rgb[c] = table[run][c];
}

void printdist(FILE* file, const TreeNode_* a, const TreeNode_* b) {
  if (a == nullptr || b == nullptr) return;
  const double length = getdist(a, b);
  int colour = getcolor(a, b);
  // This limit is below the 30 colours of the wheel, so entries 25 to 30 are in the table but are
  // not used for a branch here.
  if (colour < 1 || colour > kMaxColour) colour = 1;
  TreeToolBranch(file, colour, kNodeColour, kThickness);
  // An unset length leaves out the line end along with the number; 0.5 is written as ":0.500".
  if (IsSet(length)) fprintf(file, ":%4.3f\n", length);
}

void treeprint(FILE* file, TreeNode_* node, TreeNode_* from, int pos) {
  fputs("1 ", stderr);
  if (node == nullptr) return;
  fputs("2 ", stderr);
  if (from == nullptr && loudness > 1) fputs("Printing Tree.\n", stderr);
  if (IsTip(node)) {
    // A tip as the outermost node has no parentheses to open, so the walk restarts at its
    // neighbour with `from` null. The tip then appears as one of that node's subtrees.
    if (from == nullptr && node->up != nullptr) {
      treeprint(file, node->up, nullptr, pos);
    } else if (pos < 0) {
      nameprint(file, node->name);
    } else {
      fputc(node->seq != nullptr ? node->seq[pos] : ' ', file);
    }
    return;
  }
  fputc('(', file);
  bool first = true;
  for (TreeNode_* next : {node->up, node->left, node->right}) {
    if (next == nullptr || next == from) continue;
    if (!first) fputc(',', file);
    first = false;
    treeprint(file, next, node, pos);
    printdist(file, next, node);
  }
  fputc(')', file);
  // Only the outermost level closes the tree, so the colour table stands between the last
  // parenthesis and the semicolon.
  if (from == nullptr) {
    TreeToolEnd(file);
    fputs(";\n", file);
  }
}

double Tree_Length(const TreeNode_* node, const TreeNode_* from) {
  if (node == nullptr) return 0.0;
  double total = 0.0;
  // Each branch is added at its far end, when the walk arrives over it, so it counts once.
  if (from != nullptr) {
    const double length = getdist(node, from);
    if (IsSet(length)) total += length;
  }
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != from) total += Tree_Length(next, node);
  }
  return total;
}

void Tree_View(FILE* file, const TreeNode_* node, const TreeNode_* from) {
  if (node == nullptr) return;
  fprintf(file, "Node %d (%d).  Left %d Right %d Up %d Distance %lf Seq %d Name %s\n", node->id,
          NodeTag(node), NodeTag(node->left), NodeTag(node->right), NodeTag(node->up),
          node->distance, RecordTag(node->seq), node->name);
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != from) Tree_View(file, next, node);
  }
}

int counttips(TreeNode_* node, TreeNode_* from) {
  ++NumCycles;  // a count only: the tip counter may be called any number of times
  if (node == nullptr) return 0;
  int count = 0;
  if (IsTip(node)) {
    count = 1;
  } else {
    for (TreeNode_* next : {node->up, node->left, node->right}) {
      if (next != nullptr && next != from) count += counttips(next, node);
    }
  }
  // The stored count depends on the direction of the walk: it covers the side of the node away
  // from `from`, and a walk from another start overwrites it.
  node->numtips = count;
  return count;
}

int chop(int x) {
  return x % 1000;
}

void treeprint2(FILE* file, const TreeNode_* node, const TreeNode_* from) {
  if (node == nullptr) return;
  fprintf(stderr, "\nHead %d From %d Name %s\n", chop(NodeTag(node)), chop(NodeTag(from)),
          node->name);
  fprintf(stderr, "  left %d right %d up %d\n", chop(NodeTag(node->left)),
          chop(NodeTag(node->right)), chop(NodeTag(node->up)));
  fprintf(stderr, "  prev %d next %d\n", chop(NodeTag(node->prev)), chop(NodeTag(node->next)));
  fprintf(stderr, " %d distance %lf  ID %d  Numtips %d\n", chop(NodeTag(node)), node->distance,
          node->id, node->numtips);
  if (IsTip(node)) {
    nameprint(file, node->name);
    return;
  }
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != nullptr && next != from) treeprint2(file, next, node);
  }
}

}  // namespace talwick
