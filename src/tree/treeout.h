// Writing trees out.
//
// treeprint writes a tree in the Newick form the reader takes, from the handle
// outwards, every branch annotated with TreeTool comments (node colour 0,
// branch thickness 10, the branch colour, 1 for colours outside 1 to 24) and
// its length as ":%4.3f" ending the line; a TreeTool colour table closes the
// tree.  A tip name that a Newick reader would not give back bare is written
// in single quotes.  Tree_Length sums the branch lengths; Tree_View, treeprint2 and
// counttips are diagnostics.
#pragma once

#include <cstdio>

#include "node.h"

namespace talwick {

// Writes the tree at node (from null at the outermost call).  With pos >= 0
// each tip is written as its residue at site pos instead of its name.  Writes
// the trace pieces "1 " and "2 " to standard error for each node visited.
void treeprint(FILE* file, TreeNode_* node, TreeNode_* from, int pos);
// The annotation and length of the branch between a and b.
void printdist(FILE* file, const TreeNode_* a, const TreeNode_* b);
void TreeToolBranch(FILE* file, int colour, int nodeColour, int thickness);
// The viewer's tree style and colour table (black, then a 30-step colour wheel).
void TreeToolEnd(FILE* file);
// The 16-bit red, green and blue of entry `colour` of that table (0 black, 1
// to 30 the wheel); black for any other number.
void TreeToolRGB(int colour, int rgb[3]);
// Whether a name must be written in single quotes to read back as itself: it
// is empty or holds a blank, a tab, a quote, a bracket, a parenthesis, a
// comma, a colon or a semicolon.
bool NameNeedsQuotes(const char* name);
// Writes a name as the reader takes it back: bare when it needs no quotes,
// else in single quotes with each quote inside doubled ('it''s').
void nameprint(FILE* file, const char* name);
void nameprint2(FILE* file, const char* name);

// Sum of all branch lengths; a branch without a length counts 0.
double Tree_Length(const TreeNode_* node, const TreeNode_* from);
// One line per node: numbers, links, length, sequence and name.
void Tree_View(FILE* file, const TreeNode_* node, const TreeNode_* from);
// Counts the tips at and below node (away from from), storing each count in
// numtips.  Ends the run with status 3 on its 101st call in a run.
int counttips(TreeNode_* node, TreeNode_* from);
// A dump of the nodes on standard error and the tip names on file.
void treeprint2(FILE* file, const TreeNode_* node, const TreeNode_* from);
// x modulo 1000 with the sign of x.
int chop(int x);

}  // namespace talwick
