// The Newick tree reader and the unrooting step.
//
// Reads the first tree of a file in this Newick subset: tips with names and
// optional ":length", groups of exactly two elements, and an outermost group of
// one, two or three elements.  Blanks and line ends are skipped everywhere
// outside quotes (so Homo sapiens reads as Homosapiens), and so are comments in
// square brackets, among them the "[&&...]" annotations that the tree writer
// puts after each branch.  A name in single quotes keeps its inside as written,
// blanks and brackets included ('' stands for one quote); a quote inside a
// name that does not start with one is dropped.  A label after a group's ')'
// (a support value or an inner node's name, quoted or not) is read and
// ignored, and one line on standard error says how many were.  Text before the
// first '(' and after the outermost group and its label is ignored.  Lengths
// below 0.00001 are stored as 0.00001; one warning line counts the negative
// ones and names the first (tip or group) with its line.
//
// Refused input: a misplaced character (an empty group "()", a group of three
// inside the tree, an early end of file, a quote never closed) ends the run
// with status 10 after a line naming the file and byte offset and "error in
// tree reading. Misplaced signal N." (the unclosed quote with its own line); a
// A group of three or more elements (a polytomy; four or more in the outermost
// group) ends it with status 10 too, its own line naming the group's line and
// first tips.  Tip names may be of any length.  An empty quoted name, a line
// end inside quotes, a ':' without a number, groups nested more than 20000
// deep (deeper than the reader follows), and a control byte
// anywhere from the first '(' on (a NUL, any byte below 0x20 other than tab and
// the line ends, DEL, or a carriage return that ends no line) end it with
// status 1, with the byte offset (and for the last, the line) where they stand.
// A UTF-8 byte-order mark, like any text before the first '(', is skipped.
#pragma once

#include <cstdio>
#include <string>

#include "node.h"

namespace talwick {

// What the reader saw of the branch lengths: how many were given, how many of
// them were negative, and how many were below 0.00001 (negative ones
// included), each of which is stored as 0.00001.
struct TreeLengths_ {
  int given = 0;
  int negative = 0;
  int belowFloor = 0;
};

// Reads the tree after the first '(' of treeFile and returns the handle of its
// unrooted shape (one end of the central branch), or null when the file holds
// no '(' ("No tree format in treefile!" has then been written).
// fileName names the file in messages.  Refused: a tip name that stands twice,
// groups nested more than 20000 deep (looked for before any node is made when
// the file can be read twice, and by the reader's own count otherwise), and
// branches that the unrooting step would join into a length that is not
// finite.  When lengths is given, it receives the counts of the lengths read.
TreeNode_* GetTree(FILE* treeFile, const char* fileName = "the tree file",
                   TreeLengths_* lengths = nullptr);

// Reads one element whose first significant character is in *current; on
// return *current holds the first significant character after it.  parent is
// the group the element belongs to (null for the outermost group).
TreeNode_* ReadTree(FILE* treeFile, int* current, TreeNode_* parent, int depth);
TreeNode_* entertnode(FILE* treeFile, int* current, TreeNode_* parent, int depth);

// The next significant character as a signed byte value (-1 at end of file).
int getnc(FILE* treeFile);
// A branch length read with "%lf", at least 0.00001.
double getnd(FILE* treeFile);
// 0 for a structure character ( ) , : ; line end or end of file, 1 otherwise.
int namesignal(int c);
// Reads a tip name starting with `first` while *current is a name character.
void readtname(FILE* treeFile, std::string* name, int first, int* current);
// Reports a misplaced character and ends the run with status 10.
[[noreturn]] void doerror(int signal);

// Turns the tree as read into the unrooted working shape: groups left with one
// or two neighbours are taken out and their branches joined.  Returns the node
// that takes node's place.
TreeNode_* Rootless(TreeNode_* node, TreeNode_* from);
// Takes node out of the tree, the registry and storage, joining its two
// branches into one when it has two neighbours.  Returns 0.
int RemNodeTree(TreeNode_* node, TreeNode_* from);
// Cuts every link between a and b.
void ChopNodes(TreeNode_* a, TreeNode_* b);

// Ends the run with status 1 when a branch of the tree at handle has no length,
// naming the node below that branch.  The central branch counts as having a
// length when either of its two halves holds one; a branch that the unrooting
// step joined from two halves needs both.
void RequireBranchLengths(const TreeNode_* handle);

}  // namespace talwick
