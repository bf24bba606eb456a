#include "tree/newick.h"

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

constexpr double kShortestBranch = 0.00001;

// Groups nested deeper than this are refused before the recursion of the
// reader (and of the walks over the tree after it) can exhaust the stack: a
// caterpillar of 20000 tips is read, a deeper one is refused with a message.
// On a thread with a small stack the reader stops earlier, when its recursion
// has taken half of the stack that was left where the reading began.
constexpr int kMaxNesting = 20000;

// Where the reader's recursion began and how many bytes of stack it may take
// (0: no bound beyond kMaxNesting).
// Per thread, so that two threads may read trees at once.
thread_local std::uintptr_t sStackStart = 0;
thread_local std::uintptr_t sStackBudget = 0;

std::uintptr_t StackHere() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Half of the stack below the caller's frame, as the thread's attributes give it.
void MeasureStack() {
  sStackStart = StackHere();
  sStackBudget = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr &&
      sStackStart > reinterpret_cast<std::uintptr_t>(low)) {
    sStackBudget = (sStackStart - reinterpret_cast<std::uintptr_t>(low)) / 2;
  }
  pthread_attr_destroy(&attributes);
}

bool StackSpent() {
  const std::uintptr_t here = StackHere();
  return sStackBudget != 0 && here < sStackStart && sStackStart - here > sStackBudget;
}

// The tree file's name, for messages.
std::string sFileName = "the tree file";

// Where each tip's name begins in the file, by node number.
std::vector<long> sTipOffset;

[[noreturn]] void RefuseNesting(long offset) {
  FatalExit(kExitFailure, stderr,
            "%s: '%s', byte offset %ld: the tree is nested more than %d groups deep, deeper "
            "than the reader follows\n",
            ProgramName(), sFileName.c_str(), offset, kMaxNesting);
}

[[noreturn]] void RefuseNestingForStack(long offset, int depth) {
  FatalExit(kExitFailure, stderr,
            "%s: '%s', byte offset %ld: the tree is nested %d groups deep here, deeper than the "
            "reader follows on this thread's stack\n",
            ProgramName(), sFileName.c_str(), offset, depth);
}

// Where the reader stands in the file, for messages: bytes taken so far and the
// offset of the last significant character handed out.
long sConsumed = 0;
long sLastOffset = 0;
long sNameOffset = 0;  // offset of the first character of the name being read

// Labels after a group's ')' (support values, inner node names) read and
// ignored so far.
int sIgnoredLabels = 0;

// The file being read, to find the line of a byte offset for messages.
FILE* sTreeFile = nullptr;

// The branch lengths read so far, and the first negative one.
TreeLengths_ sLengths;
bool sLastLengthNegative = false;
double sFirstNegative = 0.0;
long sFirstNegativeOffset = -1;
std::string sFirstNegativeNode;

// The line (counted from 1) of a byte offset of the tree file, or 0 when the
// file cannot be read again to count.
int LineOf(long offset) {
  if (sTreeFile == nullptr || offset < 0) return 0;
  const long resume = ftell(sTreeFile);
  if (resume < 0 || fseek(sTreeFile, 0, SEEK_SET) != 0) return 0;
  int line = 1;
  for (long at = 0; at < offset; at++) {
    const int c = getc(sTreeFile);
    if (c == EOF) break;
    if (c == '\n') line++;
  }
  if (fseek(sTreeFile, resume, SEEK_SET) != 0) return 0;
  return line;
}

// "line 3, byte offset 41", or "byte offset 41" when the line is unknown.
std::string PlaceOf(long offset) {
  const int line = LineOf(offset);
  std::string place = line > 0 ? "line " + std::to_string(line) + ", " : "";
  return place + "byte offset " + std::to_string(offset);
}

// A byte no tree text holds: the control characters other than tab and the
// line ends, and DEL.  A NUL would cut a name short.
bool IsControlByte(int c) {
  return (c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

[[noreturn]] void RefuseControlByte(int c, long offset) {
  FatalExit(kExitFailure, stderr,
            "\n%s: error in tree reading: '%s', %s: %s; a tree file holds printable text, "
            "blanks, tabs and line ends only.\n",
            ProgramName(), sFileName.c_str(), PlaceOf(offset).c_str(),
            ControlByteName(static_cast<unsigned char>(c)).c_str());
}

int NextByte(FILE* treeFile) {
  int c = getc(treeFile);
  if (c != EOF) sConsumed++;
  return c;
}

// After a '[': skips the comment up to and including its ']' (or the end of
// the file).  The tree writer's "[&&treetool:...]" annotations are such
// comments.
void SkipComment(FILE* treeFile) {
  for (int c = NextByte(treeFile); c != ']' && c != EOF; c = NextByte(treeFile)) {
    if (IsControlByte(c)) RefuseControlByte(c, sConsumed - 1);
  }
}

}  // namespace

int getnc(FILE* treeFile) {
  int c;
  long offset;
  for (;;) {
    c = NextByte(treeFile);
    offset = sConsumed - 1;
    if (c == ' ' || c == '\n') continue;
    // A carriage return that ends a line (CRLF) is a line end like '\n'.
    if (c == '\r') {
      const int after = getc(treeFile);
      if (after == '\n') {
        sConsumed++;
        continue;
      }
      if (after != EOF) ungetc(after, treeFile);
      RefuseControlByte(c, offset);
    }
    if (IsControlByte(c)) RefuseControlByte(c, offset);
    if (c == '[') {
      SkipComment(treeFile);
      continue;
    }
    break;
  }
  sLastOffset = offset;
  if (c == EOF) return -1;
  return static_cast<signed char>(c);
}

double getnd(FILE* treeFile) {
  const long colonOffset = sLastOffset;
  double length = 0.0;
  const int read = fscanf(treeFile, "%lf", &length);
  const long at = ftell(treeFile);
  if (at >= 0) sConsumed = at;
  if (read != 1 || !std::isfinite(length)) {
    FatalExit(kExitFailure, stderr,
              "\n%s: error in tree reading: '%s', the ':' at byte offset %ld is not followed by a "
              "number.\n",
              ProgramName(), sFileName.c_str(), colonOffset);
  }
  sLengths.given++;
  sLastLengthNegative = length < 0.0;
  if (sLastLengthNegative && sLengths.negative++ == 0) {
    sFirstNegative = length;
    sFirstNegativeOffset = colonOffset + 1;
  }
  if (length < kShortestBranch) sLengths.belowFloor++;
  return length < kShortestBranch ? kShortestBranch : length;
}

int namesignal(int c) {
  switch (c) {
    case ',':
    case ':':
    case '(':
    case ';':
    case ')':
    case '\n':
    case -1:
      return 0;
    default:
      return 1;
  }
}

namespace {

// Reads the inside of a label in single quotes whose opening quote the file
// has just given; '' stands for one quote.  Keeps the characters in name
// (when given); returns the length.
int ReadQuoted(FILE* treeFile, std::string* name) {
  const long open = sConsumed - 1;
  int length = 0;
  for (;;) {
    int c = NextByte(treeFile);
    if (c == '\'') {
      c = getc(treeFile);
      if (c != '\'') {
        if (c != EOF) ungetc(c, treeFile);
        break;
      }
      sConsumed++;
    }
    if (c == EOF) {
      FatalExit(kExitTreeCharacter, stderr,
                "\n%s: error in tree reading: '%s', the quote at byte offset %ld opens a label "
                "that is never closed.\n",
                ProgramName(), sFileName.c_str(), open);
    }
    if (c == '\n' || c == '\r') {
      FatalExit(kExitFailure, stderr,
                "\n%s: error in tree reading: '%s', the quoted label at byte offset %ld holds a "
                "line end.\n",
                ProgramName(), sFileName.c_str(), open);
    }
    if (IsControlByte(c)) RefuseControlByte(c, sConsumed - 1);
    length++;
    if (name != nullptr) *name += static_cast<char>(c);
  }
  return length;
}

// Reads and ignores the label after a group's ')' whose first significant
// character is *current; on return *current holds the first significant
// character after it.
void SkipLabel(FILE* treeFile, int* current) {
  if (*current == '\'') {
    ReadQuoted(treeFile, nullptr);
    *current = getnc(treeFile);
  } else {
    while (namesignal(*current) == 1) *current = getnc(treeFile);
  }
  sIgnoredLabels++;
}

// After the ')' of the outermost group: ignores a label standing there.
void SkipOutermostLabel(FILE* treeFile) {
  int c = getnc(treeFile);
  if (namesignal(c) == 1) SkipLabel(treeFile, &c);
}

}  // namespace

void readtname(FILE* treeFile, std::string* name, int first, int* current) {
  *name = static_cast<char>(first);
  while (namesignal(*current) == 1) {
    // A quote inside a name that does not start with one is dropped.
    if (*current == '\'') {
      *current = getnc(treeFile);
      continue;
    }
    *name += static_cast<char>(*current);
    *current = getnc(treeFile);
  }
}

void doerror(int signal) {
  FatalExit(kExitTreeCharacter, stderr,
            "\nerror in tree reading. Misplaced signal %d.\n%s: '%s', byte offset %ld: a "
            "character out of place in the tree\n",
            signal, ProgramName(), sFileName.c_str(), sLastOffset);
}

TreeNode_* entertnode(FILE* treeFile, int* current, TreeNode_* parent, int depth) {
  return ReadTree(treeFile, current, parent, depth);
}

namespace {

// The names of the tips at and below node as read (its elements hang on left
// and right, and the outermost group's first on up), in file order, at most
// `most` of them; *more counts the others.
void TipsBelow(const TreeNode_* node, const TreeNode_* parent, std::vector<std::string>* names,
               size_t most, int* more) {
  if (node == nullptr) return;
  if (node->name[0] != '\0') {
    if (names->size() < most) {
      names->push_back(node->name);
    } else {
      ++*more;
    }
    return;
  }
  for (const TreeNode_* next : {node->up, node->left, node->right}) {
    if (next != nullptr && next != parent) TipsBelow(next, node, names, most, more);
  }
}

// "'A', 'B', 'C', 'D', ..." for the tips of a group as read: the first four,
// then "..." when there are more or when `open` (more elements follow).
std::string TipList(const TreeNode_* group, const TreeNode_* parent, bool open) {
  std::vector<std::string> names;
  int more = 0;
  TipsBelow(group, parent, &names, 4, &more);
  std::string list;
  for (size_t k = 0; k < names.size(); k++) list += (k > 0 ? ", '" : "'") + names[k] + "'";
  if (more > 0 || open) list += ", ...";
  return list;
}

// Reads the length after a ':' into node's distance; the first negative one
// is remembered with the node it belongs to.
void ReadLength(FILE* treeFile, TreeNode_* node, const TreeNode_* parent) {
  node->distance = getnd(treeFile);
  if (!sLastLengthNegative || sLengths.negative != 1) return;
  if (node->name[0] != '\0') {
    sFirstNegativeNode = std::string("tip '") + node->name + "'";
  } else {
    sFirstNegativeNode = "the group (" + TipList(node, parent, false) + ")";
  }
}

// A group with a third element (a fourth in the outermost group), whose ','
// has just been read: ends the run with status 10.
[[noreturn]] void RefusePolytomy(const TreeNode_* node, const TreeNode_* parent, long open) {
  FatalExit(kExitTreeCharacter, stderr,
            "\nerror in tree reading. Misplaced signal 4.\n%s: '%s', %s: the group (%s) that "
            "opens there holds more than %s elements (a polytomy); resolve it into groups of "
            "two, for example (A,B,C) as ((A,B):0,C)\n",
            ProgramName(), sFileName.c_str(), PlaceOf(open).c_str(),
            TipList(node, parent, true).c_str(), parent == nullptr ? "three" : "two");
}

// Ends the reading of a tip whose name has been read; c holds the first
// significant character after the name.
TreeNode_* FinishTip(FILE* treeFile, TreeNode_* node, int* c, int* current, long startOffset) {
  if (static_cast<size_t>(node->id) >= sTipOffset.size()) sTipOffset.resize(node->id + 1, -1);
  sTipOffset[node->id] = startOffset;
  if (*c == ':') {
    ReadLength(treeFile, node, node->up);
    *c = getnc(treeFile);
  }
  node->left = node->right = nullptr;
  *current = *c;
  return node;
}

}  // namespace

TreeNode_* ReadTree(FILE* treeFile, int* current, TreeNode_* parent, int depth) {
  const long startOffset = sLastOffset;
  if (depth > kMaxNesting) RefuseNesting(startOffset);
  if (StackSpent()) RefuseNestingForStack(startOffset, depth);
  TreeNode_* node = MakeTNode();
  if (node == nullptr) OutOfMemory("a tree node");
  AddNodeList(node, node->id);
  int c;
  if (parent != nullptr && *current == '\'') {
    // A quoted tip name keeps its blanks and brackets.
    node->up = parent;
    sNameOffset = startOffset;
    std::string name;
    if (ReadQuoted(treeFile, &name) == 0) {
      FatalExit(kExitFailure, stderr,
                "\n%s: error in tree reading: '%s', the quoted tip name at byte offset %ld is "
                "empty.\n",
                ProgramName(), sFileName.c_str(), startOffset);
    }
    SetNodeName(node, name.c_str());
    c = getnc(treeFile);
    return FinishTip(treeFile, node, &c, current, startOffset);
  }
  c = getnc(treeFile);

  if (parent == nullptr) {
    // The outermost group: its first element hangs on up.
    node->up = entertnode(treeFile, &c, node, depth + 1);
    if (c == ':') {
      ReadLength(treeFile, node, nullptr);
      c = getnc(treeFile);
    }
    if (c == ',') {
      c = getnc(treeFile);
    } else if (c != ')') {
      doerror(1);
    }
  } else {
    node->up = parent;
  }

  if (namesignal(*current) == 1) {
    sNameOffset = startOffset;
    std::string name;
    readtname(treeFile, &name, *current, &c);
    SetNodeName(node, name.c_str());
    return FinishTip(treeFile, node, &c, current, startOffset);
  }

  if (*current == '(' && c == ')') {
    // Only the outermost group may close here (after its single element); an
    // inner group with nothing inside is refused.
    if (parent != nullptr) doerror(2);
    SkipOutermostLabel(treeFile);
    *current = c;
    return node;
  }
  if (*current != '(') doerror(2);

  node->left = entertnode(treeFile, &c, node, depth + 1);
  if (c == ',') {
    c = getnc(treeFile);
  } else if (c == ')') {
    // Hands back the '(' in *current: only the outermost group ends so.
    if (parent == nullptr) SkipOutermostLabel(treeFile);
    return node;
  } else {
    doerror(3);
  }

  node->right = entertnode(treeFile, &c, node, depth + 1);
  if (c == ',') RefusePolytomy(node, parent, startOffset);
  if (c != ')') doerror(4);
  c = getnc(treeFile);
  if (namesignal(c) == 1) SkipLabel(treeFile, &c);
  if (c == ':') {
    ReadLength(treeFile, node, parent);
    c = getnc(treeFile);
  }
  *current = c;
  return node;
}

namespace {

// Refuses a tip name that stands twice in the tree: both tips would share one
// sequence row.
void RefuseRepeatedTips() {
  std::unordered_map<std::string, const TreeNode_*> seen;
  for (const TreeNode_* node = NodeList; node != nullptr; node = node->next) {
    if (node->name[0] == '\0') continue;
    const auto [at, isNew] = seen.emplace(node->name, node);
    if (isNew) continue;
    const auto offset = [](const TreeNode_* n) {
      return static_cast<size_t>(n->id) < sTipOffset.size() ? sTipOffset[n->id] : -1L;
    };
    FatalExit(kExitFailure, stderr,
              "%s: '%s': the tip name '%s' stands twice in the tree, at byte offsets %ld and "
              "%ld; every tip needs a name of its own\n",
              ProgramName(), sFileName.c_str(), node->name, offset(at->second), offset(node));
  }
}

// Looks ahead through the outermost group (just opened) and refuses it when
// groups nest deeper than the reader allows, before any node is made.  A file
// that cannot be repositioned is left to the reader's own check.
void RefuseDeepNesting(FILE* treeFile) {
  const long resume = ftell(treeFile);
  if (resume < 0) return;
  int open = 1;
  long at = resume;
  bool quoted = false;   // inside a quoted label ('' inside reads as two quotes)
  bool comment = false;  // inside [...]
  for (int c = getc(treeFile); c != EOF && open > 0; c = getc(treeFile), at++) {
    if (comment) {
      comment = c != ']';
    } else if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && c == '[') {
      comment = true;
    } else if (!quoted && c == '(' && ++open > kMaxNesting) {
      RefuseNesting(at);
    } else if (!quoted && c == ')') {
      open--;
    }
  }
  if (fseek(treeFile, resume, SEEK_SET) != 0) {
    FatalExit(kExitFailure, stderr, "%s: '%s': the tree file cannot be read again\n", ProgramName(),
              sFileName.c_str());
  }
}

}  // namespace

namespace {

TreeNode_* ReadWholeTree(FILE* treeFile, const char* fileName, TreeLengths_* lengths) {
  sFileName = fileName;
  sTreeFile = treeFile;
  sLengths = TreeLengths_();
  sFirstNegativeOffset = -1;
  sFirstNegativeNode.clear();
  sTipOffset.clear();
  NumNodes = 0;
  const long start = ftell(treeFile);
  sConsumed = start < 0 ? 0 : start;
  sIgnoredLabels = 0;
  int c;
  do {
    c = NextByte(treeFile);
  } while (c != '(' && c != EOF);
  if (c == EOF) {
    fputs("No tree format in treefile!", stderr);
    return nullptr;
  }
  sLastOffset = sConsumed - 1;
  RefuseDeepNesting(treeFile);
  int current = c;
  TreeNode_* top = ReadTree(treeFile, &current, nullptr, 0);
  if (sIgnoredLabels > 0) {
    ProgramLine("'%s': %d label%s after ')' (support values or inner node names) read and "
                "ignored\n",
                sFileName.c_str(), sIgnoredLabels, sIgnoredLabels == 1 ? "" : "s");
  }
  RefuseRepeatedTips();
  if (sLengths.negative > 0) {
    // Neighbour-joining trees often hold a few; each is read as the shortest
    // length, as zero is.
    Warning("'%s': %d branch length%s negative (the first, %g, of %s at %s) and %s read as "
            "0.00001\n",
            sFileName.c_str(), sLengths.negative, sLengths.negative == 1 ? " is" : "s are",
            sFirstNegative, sFirstNegativeNode.c_str(), PlaceOf(sFirstNegativeOffset).c_str(),
            sLengths.negative == 1 ? "is" : "are");
  }
  if (lengths != nullptr) *lengths = sLengths;
  sTreeFile = nullptr;
  return Rootless(top, nullptr);
}

}  // namespace

// A read that fails releases the nodes it made, so that the registry holds
// what it held before and the next read starts clean.
TreeNode_* GetTree(FILE* treeFile, const char* fileName, TreeLengths_* lengths) {
  std::unordered_set<const TreeNode_*> before;
  for (const TreeNode_* node = NodeList; node != nullptr; node = node->next) before.insert(node);
  const int numNodes = NumNodes;
  MeasureStack();
  const auto release = [&] {
    sTreeFile = nullptr;
    for (TreeNode_* node = NodeList; node != nullptr;) {
      TreeNode_* next = node->next;
      if (before.count(node) == 0) {
        RemNodeList(node);
        freeTNode(node);
      }
      node = next;
    }
    NumNodes = numNodes;
  };
  // Storage that runs out while the tree is read names the file.
  const ReadingScope_ scope("the tree", fileName);
  try {
    return ReadWholeTree(treeFile, fileName, lengths);
  } catch (const std::bad_alloc&) {
    release();
    ReadingScope_::OutOfMemoryWhileReading();
  } catch (...) {
    release();
    throw;
  }
}

void ChopNodes(TreeNode_* a, TreeNode_* b) {
  if (b->left == a) b->left = nullptr;
  if (b->right == a) b->right = nullptr;
  if (b->up == a) b->up = nullptr;
  if (a->left == b) a->left = nullptr;
  if (a->right == b) a->right = nullptr;
  if (a->up == b) a->up = nullptr;
}

int RemNodeTree(TreeNode_* node, TreeNode_* /*from*/) {
  TreeNode_* o1;
  TreeNode_* o2;
  TreeNode_* o3;
  const int nulls = GetNumNulls(node, &o1, &o2, &o3);
  if (nulls == 2) {
    ChopNodes(node, o1);
  } else if (nulls == 1) {
    // Splice the node out: its two branches become one.
    if (o1->left == node) {
      o1->left = o2;
    } else if (o1->right == node) {
      o1->right = o2;
    }
    const double joined = getdist(o1, node) + getdist(o2, node);
    if (!std::isfinite(joined)) {
      FatalExit(kExitFailure, stderr,
                "%s: '%s': joining the branches of %g and %g around a removed group gives a length "
                "that is not finite\n",
                ProgramName(), sFileName.c_str(), getdist(o1, node), getdist(o2, node));
    }
    if (o1->up == node) {
      o1->distance = joined;
      o1->up = o2;
    }
    if (o2->left == node) {
      o2->left = o1;
    } else if (o2->right == node) {
      o2->right = o1;
    }
    if (o2->up == node) {
      o2->distance = o1->up == o2 ? UNSET : joined;
      o2->up = o1;
    }
  }
  RemNodeList(node);
  freeTNode(node);
  return 0;
}

TreeNode_* Rootless(TreeNode_* node, TreeNode_* from) {
  TreeNode_* first;
  TreeNode_* second;
  TreeNode_* third;
  const int nulls = GetNumNulls(node, &first, &second, &third);
  if (nulls > 0 && node->name[0] != '\0') return node;
  if (nulls > 0) {
    RemNodeTree(node, nullptr);
    return nulls == 2 ? Rootless(first, nullptr) : first;
  }
  if (node->left != from) node->left = Rootless(node->left, node);
  if (node->right != from) node->right = Rootless(node->right, node);
  if (node->up != from) node->up = Rootless(node->up, node);
  return node;
}

namespace {

// "tip 'A'" or "the group that is node 4".
std::string Describe(const TreeNode_* node) {
  if (node->name[0] != '\0') return std::string("tip '") + node->name + "'";
  return "the group that is node " + std::to_string(node->id);
}

[[noreturn]] void RefuseMissingLength(const TreeNode_* node, const TreeNode_* from) {
  std::string branch;
  if (node->up == from && from->up == node) {
    branch = "the branch between " + Describe(from) + " and " + Describe(node);
  } else {
    // Name the end below the branch, or the tip when that end is the handle.
    branch = "the branch of " + Describe(node->up == from || from->name[0] == '\0' ? node : from);
  }
  FatalExit(kExitFailure, stderr,
            "\n%s: error in tree reading: '%s', %s has no length; every branch needs ':' and a "
            "length.\n",
            ProgramName(), sFileName.c_str(), branch.c_str());
}

void CheckLengths(const TreeNode_* node, const TreeNode_* from) {
  if (node == nullptr) return;
  // The reader stores every given length as at least 0.00001, so a length of 0
  // or below can only be a missing one, or one that the unrooting step joined
  // with a missing one (UNSET plus a real length still reads as set).
  if (from != nullptr && !(getdist(node, from) > 0.0)) {
    RefuseMissingLength(node, from);
  }
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != nullptr && next != from) CheckLengths(next, node);
  }
}

}  // namespace

void RequireBranchLengths(const TreeNode_* handle) {
  CheckLengths(handle, nullptr);
}

}  // namespace talwick
