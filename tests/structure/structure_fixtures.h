// Small structure files for the structure tests: ATOM, HELIX, SHEET and CONECT
// lines in their PDB columns, and a reader that hands a text to read_pdb.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "structure/pdb_reader.h"

namespace structure_fixtures {

struct AtomLine {
  int serial;
  const char* name;
  const char* res;
  char chain;
  int resnum;
  char icode = ' ';
  float x = 1.0f;
  float y = 2.0f;
  float z = 3.0f;
  char altloc = ' ';
};

// An ATOM record with every field in its column.
inline std::string Atom(const AtomLine& a) {
  char line[96];
  snprintf(line, sizeof line, "ATOM  %5d  %-3s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f           C\n",
           a.serial, a.name, a.altloc, a.res, a.chain, a.resnum, a.icode, a.x, a.y, a.z, 1.0, 20.0);
  return line;
}

// A record line with each text placed from its column (counted from 1) and
// blanks between.
inline std::string Columns(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string line;
  for (const auto& [column, text] : fields) {
    const size_t end = static_cast<size_t>(column) - 1 + text.size();
    if (line.size() < end) line.resize(end, ' ');
    line.replace(static_cast<size_t>(column) - 1, text.size(), text);
  }
  return line + "\n";
}

// The backbone atoms N, CA, C, O of one residue, serials from first.
inline std::string Residue(int first, const char* res, char chain, int resnum, char icode = ' ') {
  const char* names[] = {"N", "CA", "C", "O"};
  std::string text;
  for (int i = 0; i < 4; i++) {
    text += Atom({first + i, names[i], res, chain, resnum, icode, 1.0f * (first + i), 2.0f, 3.0f});
  }
  return text;
}

// The text in a temporary file, rewound; the caller closes it.
inline FILE* TextFile(const std::string& text) {
  FILE* file = std::tmpfile();
  fputs(text.c_str(), file);
  rewind(file);
  return file;
}

// Reads text with read_pdb into chains and returns the number of chains.
inline int ReadText(const std::string& text, std::vector<talwick::Chain_>* chains, int ca_only = 0,
                    int skip_x = 1) {
  FILE* file = TextFile(text);
  const int n = talwick::read_pdb(file, chains, ca_only, skip_x);
  fclose(file);
  return n;
}

// The caller's chains, released at the end of the test.
struct Chains {
  std::vector<talwick::Chain_> c;
  int n = 0;
  ~Chains() { talwick::RemoveChains(&c); }
  talwick::Chain_& operator[](int i) { return c[i]; }
};

}  // namespace structure_fixtures
