#include "alignment/pir.h"

#include <cstring>
#include <string>

#include "base/globals.h"
#include "tree/node.h"

namespace talwick {

namespace {

constexpr int kRowLength = kMaxSites + 1;  // the sites and the closing '*'

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one line; refuses a line over the limit.  Returns false at the end of
// input (nothing read) and sets *tooLong for an over-long line.
bool ReadLine(std::istream& input, std::string* line, int* lineNumber, bool* tooLong) {
  *tooLong = false;
  if (!std::getline(input, *line)) return false;
  ++*lineNumber;
  *tooLong = line->size() > static_cast<size_t>(kSeqLineLen);
  return true;
}

int RefuseLongLine(const char* fileName, int lineNumber) {
  fprintf(stderr, "'%s', line %d: the line is longer than %d characters.\n", fileName, lineNumber,
          kSeqLineLen);
  return 1;
}

}  // namespace

int Read_PIR(std::istream& input, char** seqs, char** seqNames, const char* fileName) {
  if (!input.good()) {
    fputs("Error:no input.\n", stderr);
    return 1;
  }
  int records = 0;
  int lineNumber = 0;
  bool tooLong = false;
  std::string line;
  while (!input.eof()) {
    const bool got = ReadLine(input, &line, &lineNumber, &tooLong);
    if (tooLong) return RefuseLongLine(fileName, lineNumber);
    if (!got || line.empty() || line[0] != '>') {
      fprintf(stderr, "%d\n", got && !line.empty() ? static_cast<signed char>(line[0]) : 0);
      fputs("Input is not PIR compatible.\n", stderr);
      return 1;
    }
    const size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) {
      fputs("Header in sequence is not PIR format\n", stderr);
      return 1;
    }
    const std::string name = line.substr(semicolon + 1);
    if (records == kMaxSeqs) {
      fprintf(stderr, "'%s', line %d: record %d ('%s') is beyond the limit of %d sequences.\n",
              fileName, lineNumber, records + 1, name.c_str(), kMaxSeqs);
      return 1;
    }
    if (name.size() > static_cast<size_t>(kSeqNameLen)) {
      fprintf(stderr, "'%s', line %d: the name of record %d ('%s') is longer than %d characters.\n",
              fileName, lineNumber, records + 1, name.c_str(), kSeqNameLen);
      return 1;
    }
    memcpy(seqNames[records], name.c_str(), name.size() + 1);

    // The title line.
    ReadLine(input, &line, &lineNumber, &tooLong);
    if (tooLong) return RefuseLongLine(fileName, lineNumber);

    // Sequence lines up to the next header.  The row keeps the sites and the
    // '*'; characters after the '*' are kept while the row has room.
    char* row = seqs[records];
    int stored = 0;
    int sites = -1;  // sites before the '*', once it has been met
    while (ReadLine(input, &line, &lineNumber, &tooLong)) {
      if (tooLong) return RefuseLongLine(fileName, lineNumber);
      for (const char c : line) {
        if (IsBlank(c)) continue;
        if (sites < 0 && stored == kMaxSites && c != '*') {
          fprintf(stderr,
                  "'%s', line %d: record %d ('%s') has more than %d sites before its '*'.\n",
                  fileName, lineNumber, records + 1, name.c_str(), kMaxSites);
          return 1;
        }
        if (sites < 0 && c == '*') sites = stored;
        if (stored < kRowLength) row[stored++] = c;
      }
      if (input.peek() == '>') break;
    }
    if (sites < 0) {
      fprintf(stderr, "'%s': record %d ('%s') has no '*' ending its sequence.\n", fileName,
              records + 1, name.c_str());
      return 1;
    }
    records++;
  }
  NumSeqs = records;
  return 0;
}

void CompTreeSeqNames(FILE* out, char** seqs, char** seqNames, int count) {
  int matches = 0;
  for (TreeNode_* node = NodeList; node != nullptr; node = node->next) {
    node->seq = nullptr;
    if (node->name[0] == '\0') continue;
    for (int i = 0; i < count; i++) {
      if (strcmp(node->name, seqNames[i]) != 0) continue;
      matches++;
      if (loudness > 2)
        fprintf(out, "c: %d, Seq: %s, Tree: %s\n", matches, seqNames[i], node->name);
      node->seq = seqs[i];
      SeqsInTree[i] = 1;
      break;
    }
  }
}

}  // namespace talwick
