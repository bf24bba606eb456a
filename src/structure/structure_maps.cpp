/*
 * Ties alignment columns to chain positions and turns marked sites into occupancies, viewer
 * scripts and started viewers. PdbMask builds the map: one int per column, the position from 1 or
 * 0 for no residue, closed by -1. iOccColor and the script writers walk that map beside a second
 * per-column array and stop at the first negative entry of either. Viewers read files from disk,
 * so writing and then closing or flushing comes before StartViewer.
 */
#include "structure/structure_maps.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alignment/writers.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "structure/pdb_writer.h"
#include "structure/structure_messages.h"
#include "structure/viewers.h"

namespace talwick {

namespace {

constexpr int kGroupNumbers = 21;  // residue numbers of one RasMol group

bool IsGap(char c) {
  return c == '-' || c == '~';
}

// Whether every residue of the row, in order, is the next letter of seq.
bool RowMatches(const char* row, const char* seq) {
  int k = 0;
  for (int j = 0; row[j] != '*' && row[j] != '\0'; j++) {
    if (IsGap(row[j])) continue;
    // The chain may go on after the row ends, but not the reverse: running out of seq with a
    // residue left is a mismatch.
    if (seq[k] == '\0' || row[j] != seq[k]) return false;
    k++;
  }
  return true;
}

// The structure positions (from 1) of the sites that the viewer scripts mark:
// a residue and a count above 1.
std::vector<int> MarkedPositions(const int* map, const int* counts) {
  std::vector<int> marked;
  // With map 1, 0, 2, -1 and counts 3, 5, 1, -1 only position 1 is marked: the second column has
  // no residue and the third count is not above 1.
  for (int j = 0; map[j] >= 0 && counts[j] >= 0; j++) {
    if (map[j] > 0 && counts[j] > 1) marked.push_back(map[j]);
  }
  return marked;
}

// The residue number and insertion code of each marked position, as a viewer
// names it ("42" or "42A"); positions past the chain's residues are left out.
std::vector<std::string> MarkedResidues(const Chain_* chain, const int* map, const int* counts) {
  std::vector<std::string> firstOfResidue;  // by position - 1
  for (int i = 0; i < chain->natoms; i++) {
    const Atom_& atom = chain->atoms[i];
    // Only the atom just before is compared, so a residue number that returns later in the chain
    // starts a new residue. iOccColor counts the same way, and both must agree with the positions
    // in map.
    if (i > 0 && atom.resnum == chain->atoms[i - 1].resnum &&
        atom.icode == chain->atoms[i - 1].icode) {
      continue;
    }
    std::string name = std::to_string(atom.resnum);
    if (atom.icode != ' ' && atom.icode != '\0') {
      // Anything but a letter or digit could end a viewer's command.
      if (!std::isalnum(static_cast<unsigned char>(atom.icode))) {
        StructureFatal("residue %d%c: an insertion code other than a letter or digit cannot "
                       "stand in a viewer script\n",
                       atom.resnum, atom.icode);
      }
      name += atom.icode;
    }
    firstOfResidue.push_back(name);
  }
  std::vector<std::string> residues;
  for (const int position : MarkedPositions(map, counts)) {
    if (position <= static_cast<int>(firstOfResidue.size())) {
      residues.push_back(firstOfResidue[static_cast<size_t>(position - 1)]);
    }
  }
  return residues;
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

}  // namespace

// Fills map from the first in-tree row whose residues begin the chain, and returns the string made
// by pdb_seq. map needs room for the row's columns and one more entry. Row "A-CD*" against chain
// "ACDE" gives 1, 0, 2, 3, -1.
char* PdbMask(int* map, const Chain_* chain, const char* const* seqs) {
  char* seq = pdb_seq(chain);
  fprintf(stderr, "%s\n", seq);
  // When no row matches, this leaves an empty map, so loops over it do nothing.
  map[0] = -1;
  int found = -1;
  for (int i = 0; i < NumSeqs && found < 0; i++) {
    if (InTreeRow(i) && RowMatches(seqs[i], seq)) found = i;
  }
  if (found >= 0) {
    fprintf(stderr, "Sequence found.\n");
    const char* row = seqs[found];
    int count = 0;
    int j = 0;
    for (; row[j] != '*' && row[j] != '\0'; j++) {
      map[j] = IsGap(row[j]) ? 0 : ++count;
    }
    map[j] = -1;
  } else {
    fprintf(stderr, "Sequence --not-- found.\n");
  }
  if (loudness > 1) {
    fprintf(stderr, "\n");
    for (int j = 0; map[j] >= 0; j++) fprintf(stderr, "%d", map[j]);
    fprintf(stderr, "\n");
  }
  return seq;
}

// Overwrites the occupancy of the atoms of each mapped residue with value / scale, capped at 1:
// with scale 20, 5 becomes 0.25 and 30 becomes 1. Residues without a column keep what they had,
// and if two columns name one residue the later wins.
void iOccColor(Chain_* chain, const int* map, const int* values, int scale) {
  if (loudness > 1) fprintf(stderr, "In ipdb.\n");
  // The first atom of each residue (a run of one residue number and insertion
  // code), and one past the last atom.
  std::vector<int> starts;
  for (int i = 0; i < chain->natoms; i++) {
    if (i == 0 || chain->atoms[i].resnum != chain->atoms[i - 1].resnum ||
        chain->atoms[i].icode != chain->atoms[i - 1].icode) {
      starts.push_back(i);
    }
  }
  // The closing entry gives the last residue an end like the others: starts 0, 8, 12, 21 describe
  // three residues, the last with atoms 12 to 20.
  starts.push_back(chain->natoms);
  const int nres = static_cast<int>(starts.size()) - 1;
  for (int j = 0; map[j] >= 0 && values[j] >= 0; j++) {
    if (map[j] <= 0 || map[j] > nres) continue;
    float value = static_cast<float>(values[j]) / static_cast<float>(scale);
    if (value > 1.0f) value = 1.0f;
    const int position = map[j] - 1;
    for (int atom = starts[static_cast<size_t>(position)];
         atom < starts[static_cast<size_t>(position) + 1]; atom++) {
      chain->atoms[atom].occ = value;
    }
  }
}

// Writes three distances between the residues numbered site_a and site_b in chains[base]: CA to
// CA, O of a to N of b, and O of b to N of a. Sites are residue numbers, not map positions, and
// insertion codes are not compared. Returns 1, or 0 with dist untouched when an atom is missing or
// base is negative.
int AADist(double* dist, int site_a, int site_b, const Chain_* chains, int base) {
  enum { kCA, kN, kO };
  const Atom_* found[2][3] = {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
  int nfound = 0;
  const int sites[2] = {site_a, site_b};
  for (int s = 0; s < 2; s++) {
    // Residue number n of the chain asked for.
    const int resnum = sites[s];
    if (base < 0) continue;
    int here = 0;
    const Chain_& chain = chains[base];
    for (int i = 0; i < chain.natoms && here < 3; i++) {
      const Atom_& atom = chain.atoms[i];
      if (atom.resnum != resnum) continue;
      int slot = -1;
      if (strcmp(atom.name, "CA") == 0) slot = kCA;
      if (strcmp(atom.name, "N") == 0) slot = kN;
      if (strcmp(atom.name, "O") == 0) slot = kO;
      // The first atom of a name wins and a repeat does not raise here, so a count of three means
      // that CA, N and O are each found.
      if (slot < 0 || found[s][slot] != nullptr) continue;
      found[s][slot] = &atom;
      here++;
    }
    nfound += here;
  }
  if (nfound < 6) {
    fprintf(stderr, "%d AAs are not in the chain\n", nfound);
    return 0;
  }
  dist[0] = atom_dist(found[0][kCA], found[1][kCA]);
  dist[1] = atom_dist(found[0][kO], found[1][kN]);
  dist[2] = atom_dist(found[1][kO], found[0][kN]);
  return 1;
}

void PrintRas(FILE* out, const Chain_* chain, const int* map, const int* counts, const char* name) {
  fprintf(out, "load pdb \"%s.out\" \n", name);
  fprintf(out, "script setup.ras\n");
  // The limit on groups follows the chain's length: 100 residues allow 100 / 20 + 2 = 7 groups, or
  // 147 numbers.
  const int capacity = chain->nres / 20 + 2;
  std::vector<std::string> groups(1);
  int inGroup = 0;
  for (const int position : MarkedPositions(map, counts)) {
    // A new group opens only when another number is due, so 21 marks fill group0 alone and 25 give
    // 21 in group0 and 4 in group1.
    if (inGroup >= kGroupNumbers) {
      if (static_cast<int>(groups.size()) >= capacity) {
        StructureFatal("%zu residues to mark, more than the %d that the RasMol script's groups hold\n",
                       MarkedPositions(map, counts).size(), capacity * kGroupNumbers);
      }
      groups.emplace_back();
      inGroup = 0;
    }
    if (inGroup > 0) groups.back() += ",";
    groups.back() += std::to_string(position);
    inGroup++;
  }
  const int last = static_cast<int>(groups.size()) - 1;
  fprintf(stderr, "group%d:%s\n", last, groups.back().c_str());
  std::vector<std::string> names;
  for (int g = 0; g <= last; g++) {
    fprintf(out, "define group%d %s\n", g, groups[static_cast<size_t>(g)].c_str());
    names.push_back("group" + std::to_string(g));
  }
  fprintf(out, "define groupA %s\n", Joined(names, ",").c_str());
  fprintf(out, "define theset groupA\n");
  fprintf(out, "script emphset.ras");
}

// name goes into the commands unquoted, as file and as object, so it should have passed
// ScriptSafeName.
void PrintPymol(FILE* out, const Chain_* chain, const int* map, const int* counts, const char* name) {
  const std::vector<std::string> residues = MarkedResidues(chain, map, counts);
  fprintf(out, "load %s.out, %s, format=pdb\n", name, name);
  fprintf(out, "hide everything, %s\n", name);
  fprintf(out, "show cartoon, %s\n", name);
  fprintf(out, "color grey80, %s\n", name);
  if (residues.empty()) {
    // theset is defined even when nothing is marked, because the show and color commands below
    // refer to it.
    fprintf(out, "select theset, none\n");
  } else {
    // A leading minus would make a range of "resi": a negative number is
    // escaped ("resi \-18+\-17").
    std::vector<std::string> escaped;
    for (const std::string& r : residues) {
      std::string text;
      if (r[0] == '-') text += '\\';
      text += r;
      escaped.push_back(text);
    }
    fprintf(out, "select theset, %s and resi %s\n", name, Joined(escaped, "+").c_str());
  }
  fprintf(out, "show sticks, theset\n");
  fprintf(out, "color red, theset\n");
  fprintf(out, "orient %s\n", name);
}

void PrintChimerax(FILE* out, const Chain_* chain, const int* map, const int* counts,
                   const char* name) {
  const std::vector<std::string> residues = MarkedResidues(chain, map, counts);
  fprintf(out, "open \"%s.out\" format pdb\n", name);
  fprintf(out, "hide atoms\n");
  fprintf(out, "cartoon\n");
  fprintf(out, "color lightgray\n");
  if (residues.empty()) {
    fprintf(out, "select clear\n");
  } else {
    fprintf(out, "select :%s\n", Joined(residues, ",").c_str());
    fprintf(out, "show sel atoms\n");
    fprintf(out, "color sel red\n");
  }
  fprintf(out, "view\n");
}

void StructHandle(const char* path, const Chain_* chain, const int* map, const int* counts,
                  const char* name) {
  FILE* file = open_output(path);
  PrintRas(file, chain, map, counts, name);
  // Closed before the viewer starts, so that it finds the whole script and not just what has left
  // the buffer.
  close_output(file);
  const char* args[] = {"-script", path, nullptr};
  StartViewer("TALWICK_RASMOL", args);
}

void WriteSeqSites(FILE* file, const char* const* seqs, const int* mask) {
  if (loudness > 0) {
    fprintf(stderr, "M6a \n");
    for (int i = 0; mask[i] >= 0; i++) fprintf(stderr, "%d ", mask[i]);
  }
  PrintInvertAlign(file, seqs, mask);
}

namespace {

// The structure viewer on "<name>.out", and the sequence viewer on "seq.out"
// when the folder holds one.
void ShowStructure(const char* name) {
  const std::string structure = std::string(name) + ".out";
  const char* structureArgs[] = {structure.c_str(), nullptr};
  StartViewer("TALWICK_STRUCTURE_VIEWER", structureArgs);
  struct stat info;
  // seq.out is looked up in the current folder; its absence is no error and just means no second
  // viewer.
  if (stat("seq.out", &info) == 0) {
    const char* seqArgs[] = {"seq.out", nullptr};
    StartViewer("TALWICK_SEQUENCE_VIEWER", seqArgs);
  }
}

}  // namespace

// Writes nothing itself: the script, the sites file and, with show set, "<name>.out" must be
// complete before the call.
void StartStructureViewers(const char* rasPath, const char* sitesPath, const char* name,
                           int show) {
  const char* rasArgs[] = {"-script", rasPath, nullptr};
  StartViewer("TALWICK_RASMOL", rasArgs);
  if (show != 0) ShowStructure(name);
  const char* sitesArgs[] = {sitesPath, nullptr};
  StartViewer("TALWICK_SEQUENCE_VIEWER", sitesArgs);
}

void SeqHandle(const char* const* seqs, const int* mask, const char* path) {
  FILE* file = open_output(path);
  WriteSeqSites(file, seqs, mask);
  close_output(file);
  const char* args[] = {path, nullptr};
  StartViewer("TALWICK_SEQUENCE_VIEWER", args);
}

void StructOut(FILE* file, Chain_* chain, const char* name, int show) {
  write_pdb(file, chain, 1, name, "", "", nullptr, 0);
  if (show == 0) return;
  // file stays open and belongs to the caller, so buffered text has to be pushed out before a
  // viewer opens "<name>.out".
  fflush(file);
  ShowStructure(name);
}

}  // namespace talwick
