#include "structure/pdb_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "structure/structure_messages.h"

namespace talwick {

const char* const Aacode[26] = {"ALA", "ASX", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE",
                                "JJJ", "LYS", "LEU", "MET", "ASN", "OOO", "PRO", "GLN", "ARG",
                                "SER", "THR", "UUU", "VAL", "TRP", "XXX", "TYR", "GLX"};

namespace {

// Where the last record found by get_record ends; read_pdb resets it.
long Lastpos = 0;

// One line of a structure file, cut at kPdbLineLen characters and without its
// line end.  Columns are counted from 1; a column past the line's end reads
// as a blank, and text from a column past the end is empty.
struct PdbLine {
  char text[kPdbLineLen + 1] = "";
  int length = 0;

  char Column(int column) const { return column <= length ? text[column - 1] : ' '; }
  const char* From(int column) const { return column <= length ? text + column - 1 : ""; }
  bool StartsWith(const char* key) const { return strncmp(text, key, strlen(key)) == 0; }
  // The same test for a record name written out in the code.
  template <std::size_t N>
  bool StartsWithName(const char (&key)[N]) const {
    return length >= static_cast<int>(N - 1) && memcmp(text, key, N - 1) == 0;
  }
};

// Reads the next line; false at the end of the file.
bool ReadLine(FILE* file, PdbLine* line) {
  int c = getc_unlocked(file);
  if (c == EOF) return false;
  line->length = 0;
  while (c != EOF && c != '\n') {
    if (line->length < kPdbLineLen) line->text[line->length++] = static_cast<char>(c);
    c = getc_unlocked(file);
  }
  while (line->length > 0 && line->text[line->length - 1] == '\r') line->length--;
  line->text[line->length] = '\0';
  return true;
}

// Reads a whole file line by line through a block of its own, as ReadLine
// reads it one character at a time: the same lines, cut and trimmed alike.
class BlockLines {
 public:
  explicit BlockLines(FILE* file) : file_(file) {}

  bool Next(PdbLine* line) {
    if (!Fill()) return false;
    line->length = 0;
    for (;;) {
      const char* start = block_ + at_;
      const size_t left = end_ - at_;
      const auto* stop = static_cast<const char*>(memchr(start, '\n', left));
      const size_t count = stop != nullptr ? static_cast<size_t>(stop - start) : left;
      const size_t room = static_cast<size_t>(kPdbLineLen - line->length);
      const size_t kept = count < room ? count : room;
      memcpy(line->text + line->length, start, kept);
      line->length += static_cast<int>(kept);
      at_ += count;
      if (stop != nullptr) {
        at_++;  // past the line end
        break;
      }
      if (!Fill()) break;  // the last line, without a line end
    }
    while (line->length > 0 && line->text[line->length - 1] == '\r') line->length--;
    line->text[line->length] = '\0';
    return true;
  }

 private:
  // Makes sure the block holds an unread character; false at the end.
  bool Fill() {
    if (at_ < end_) return true;
    at_ = 0;
    end_ = fread(block_, 1, sizeof block_, file_);
    return end_ > 0;
  }

  FILE* file_;
  char block_[1 << 16];
  size_t at_ = 0;
  size_t end_ = 0;
};

// Columns first to last copied into buffer (at most 15 characters), NUL ended;
// *count is the number of characters copied.
const char* CopyField(const PdbLine& line, int first, int last, char (&buffer)[16],
                      int* count = nullptr) {
  int n = 0;
  for (int column = first; column <= last && column <= line.length && n < 15; column++) {
    buffer[n++] = line.text[column - 1];
  }
  buffer[n] = '\0';
  if (count != nullptr) *count = n;
  return buffer;
}

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// As "%<width>d" reads at p: blanks skipped, then at most width characters of
// an optional sign and digits.  Moves p past what was read.
bool ScanInt(const char** p, int width, int* value) {
  const char* q = *p;
  while (IsSpace(*q)) q++;
  const char* start = q;
  bool negative = false;
  if ((*q == '-' || *q == '+') && width > 0) {
    negative = *q == '-';
    q++;
  }
  long long magnitude = 0;
  const char* digits = q;
  while (*q >= '0' && *q <= '9' && q - start < width) {
    if (magnitude < 10000000000LL) magnitude = magnitude * 10 + (*q - '0');
    q++;
  }
  if (q == digits) return false;
  long long v = negative ? -magnitude : magnitude;
  if (v > 2147483647LL) v = 2147483647LL;
  if (v < -2147483648LL) v = -2147483648LL;
  *value = static_cast<int>(v);
  *p = q;
  return true;
}

// As "%3s" reads at p into word (room for 4).
bool ScanWord(const char** p, char* word) {
  const char* q = *p;
  while (IsSpace(*q)) q++;
  int n = 0;
  while (*q != '\0' && !IsSpace(*q) && n < 3) word[n++] = *q++;
  word[n] = '\0';
  *p = q;
  return n > 0;
}

// A number from columns first to last only: "%f" of those columns, or 0 when
// they are blank, not a number, or beyond the line.
float FixedFloat(const PdbLine& line, int first, int last) {
  char buffer[16];
  int count = 0;
  const char* text = CopyField(line, first, last, buffer, &count);
  const char* p = text;
  while (IsSpace(*p)) p++;
  // The usual decimal numbers go the quick way, with the same rounding;
  // anything else (a '+', hexadecimal) as strtof reads it.  (A NUL inside
  // the field stops both readers alike.)
  float value = 0.0f;
  const char* end = text + count;
  const auto result = std::from_chars(p, end, value);
  if (result.ec == std::errc() && *p != '+' && *result.ptr != 'x' && *result.ptr != 'X') {
    return value;
  }
  char* stop = nullptr;
  value = strtof(text, &stop);
  return stop == text ? 0.0f : value;
}

// An int from columns first to last only ("%d"); false when there is none.
bool FixedInt(const PdbLine& line, int first, int last, int* value) {
  char buffer[16];
  const char* text = CopyField(line, first, last, buffer);
  return ScanInt(&text, 1 << 20, value);
}

// The one-letter code of the residue name read with "%3s" from a column.
char ResidueCode(const PdbLine& line, int column) {
  char name[4] = "";
  const char* p = line.From(column);
  if (!ScanWord(&p, name)) return aa_code31("");
  return aa_code31(name);
}

// "%d%c" from a column: a number and the character right after it.
void NumberAndCode(const PdbLine& line, int column, int* number, char* code) {
  sscanf(line.From(column), "%d%c", number, code);
}

// The identifier of a HELIX or SHEET record, columns 12-14 without blanks.
void ElementId(const PdbLine& line, char (&id)[4]) {
  char field[16];
  CopyField(line, 12, 14, field);
  int n = 0;
  for (const char* p = field; *p != '\0'; p++) {
    if (!IsSpace(*p)) id[n++] = *p;
  }
  id[n] = '\0';
}

SecStruct_ ReadHelix(const PdbLine& line) {
  SecStruct_ helix;
  helix.is_helix = 1;
  FixedInt(line, 8, 10, &helix.serial);
  ElementId(line, helix.id);
  helix.chain_id = line.Column(20);
  helix.start_res = ResidueCode(line, 16);
  helix.end_res = ResidueCode(line, 28);
  NumberAndCode(line, 22, &helix.start_num, &helix.start_icode);
  NumberAndCode(line, 34, &helix.end_num, &helix.end_icode);
  sscanf(line.From(39), "%d", &helix.sense);
  return helix;
}

SecStruct_ ReadStrand(const PdbLine& line) {
  SecStruct_ strand;
  strand.is_helix = 0;
  // Strand number, sheet identifier and strand count each in their own
  // columns, so a right-justified identifier next to a two-digit count
  // ("  A11") reads as A and 11.
  FixedInt(line, 8, 10, &strand.serial);
  ElementId(line, strand.id);
  FixedInt(line, 15, 16, &strand.nstrands);
  strand.chain_id = line.Column(22);
  strand.start_res = ResidueCode(line, 18);
  strand.end_res = ResidueCode(line, 29);
  NumberAndCode(line, 23, &strand.start_num, &strand.start_icode);
  NumberAndCode(line, 34, &strand.end_num, &strand.end_icode);
  sscanf(line.From(39), "%d", &strand.sense);
  if (strand.sense != 0) {
    char name[4] = "";
    if (sscanf(line.From(42), "%3s %3s", strand.cur_atom, name) == 2) strand.cur_res = aa_code31(name);
    NumberAndCode(line, 51, &strand.cur_num, &strand.cur_icode);
    name[0] = '\0';
    if (sscanf(line.From(57), "%3s %3s", strand.prev_atom, name) == 2) {
      strand.prev_res = aa_code31(name);
    }
    sscanf(line.From(65), "%c%d%c", &strand.prev_chain, &strand.prev_num, &strand.prev_icode);
  }
  return strand;
}

// The standard residue of a modified residue that structure files write as
// HETATM records inside a chain, or 0 for any other residue name.
char ModifiedParent(const PdbLine& line) {
  char name[16];
  CopyField(line, 18, 20, name);
  return ModifiedResidueCode(name);
}

// The chain piece being filled while the ATOM records are read.
struct Piece {
  std::vector<Atom_> atoms;
  char chain_id = '\0';
  int nres = 0;
  int lastResnum = -9999;
  char lastIcode = ' ';
  bool knownSeen = false;
  bool allCalpha = true;
  bool open = false;
};

// Stores the piece as the next chain when it holds atoms; returns the number
// of chains stored.
int ClosePiece(Piece* piece, std::vector<Chain_>* chains) {
  if (piece->open && !piece->atoms.empty()) {
    chains->emplace_back();
    FillChain(&chains->back(), piece->atoms, piece->nres, piece->chain_id, piece->knownSeen,
              piece->allCalpha);
  }
  piece->open = false;
  return static_cast<int>(chains->size());
}

void OpenPiece(Piece* piece, char chain_id) {
  piece->atoms.clear();
  piece->atoms.reserve(256);
  piece->chain_id = chain_id;
  piece->nres = 0;
  piece->lastResnum = -9999;
  piece->lastIcode = ' ';
  piece->knownSeen = false;
  piece->allCalpha = true;
  piece->open = true;
}

// Adds one ATOM record to the open piece, unless a rule leaves it out.
// A HETATM record comes in with parentCode, the one-letter code of the
// standard residue it modifies (0 for an ATOM record).
// Refuses a coordinate, occupancy or temperature factor that is not finite
// or that would not fit its columns when written back ("%8.3f", "%6.2f").
void CheckFits(const Atom_& atom, const char* fileName, int lineNumber) {
  const struct {
    float value;
    const char* field;
    int first;
    int last;
    double low;
    double high;
  } fields[] = {{atom.x, "x coordinate", 31, 38, -999.9995, 9999.9995},
                {atom.y, "y coordinate", 39, 46, -999.9995, 9999.9995},
                {atom.z, "z coordinate", 47, 54, -999.9995, 9999.9995},
                {atom.occ, "occupancy", 55, 60, -99.995, 999.995},
                {atom.bfactor, "temperature factor", 61, 66, -99.995, 999.995}};
  for (const auto& f : fields) {
    if (std::isfinite(f.value) && f.value > f.low && f.value < f.high) continue;
    StructureFatal("'%s' line %d: the %s (columns %d-%d) is %g, which is not a number that "
                   "fits those columns\n",
                   fileName, lineNumber, f.field, f.first, f.last, static_cast<double>(f.value));
  }
}

void AddAtom(const PdbLine& line, Piece* piece, int ca_only, int skip_x, int* lastSerial,
             const char* fileName, int lineNumber, char parentCode = 0) {
  Atom_ atom;
  // "ATOM%d  %3s": the serial, then the name.
  const char* p = line.text + (parentCode != 0 ? 6 : 4);
  if (ScanInt(&p, 1 << 20, &atom.serial)) ScanWord(&p, atom.name);
  if (ca_only != 0 && strcmp(atom.name, "CA") != 0) return;
  const char altloc = line.Column(17);
  if (altloc != ' ' && altloc != 'A') return;
  atom.res = parentCode != 0 ? parentCode : ResidueCode(line, 18);
  if (atom.res != 'X') {
    piece->knownSeen = true;
  } else if (skip_x != 0) {
    return;
  }
  if (strcmp(atom.name, "CA") != 0) piece->allCalpha = false;
  const char* resnum = line.From(23);
  ScanInt(&resnum, 4, &atom.resnum);
  atom.x = FixedFloat(line, 31, 38);
  atom.y = FixedFloat(line, 39, 46);
  atom.z = FixedFloat(line, 47, 54);
  atom.occ = FixedFloat(line, 55, 60);
  atom.bfactor = FixedFloat(line, 61, 66);
  atom.icode = line.Column(27);
  CheckFits(atom, fileName, lineNumber);
  // Every run of atoms of one residue number and insertion code is a residue,
  // whichever way the numbers go.
  if (piece->atoms.empty() || atom.resnum != piece->lastResnum ||
      atom.icode != piece->lastIcode) {
    piece->nres++;
    piece->lastResnum = atom.resnum;
    piece->lastIcode = atom.icode;
  }
  *lastSerial = atom.serial;
  piece->atoms.push_back(atom);
}

// The hydrogen-bond partner "%d" of columns first to last, minus 1, or -1
// when there is none or it is past the last atom kept.
int Partner(const PdbLine& line, int first, int last, int lastSerial) {
  int serial = 0;
  if (!FixedInt(line, first, last, &serial) || serial > lastSerial) return -1;
  return serial - 1;
}

}  // namespace

int get_record(FILE* file, char* line, const char* key) {
  if (ftell(file) != Lastpos) fseek(file, Lastpos, SEEK_SET);
  line[0] = '\0';
  PdbLine read;
  while (ReadLine(file, &read)) {
    if (read.StartsWith(key)) {
      memcpy(line, read.text, static_cast<size_t>(read.length) + 1);
      Lastpos = ftell(file);
      return 1;
    }
  }
  return 0;
}

namespace {

int ReadStructureRecords(FILE* file, std::vector<Chain_>* chains, int ca_only, int skip_x,
                         bool modified, const char* fileName) {
  RemoveChains(chains);
  rewind(file);
  Lastpos = ftell(file);

  std::vector<SecStruct_> secs;
  std::vector<Conect_> conects;      // CONECT records after the last ATOM record
  bool sheetOrLaterSeen = false;     // a SHEET, ATOM or CONECT record was met
  bool atomOrConectSeen = false;     // an ATOM or CONECT record was met
  Piece piece;
  int nchains = 0;
  bool atomsDone = false;
  int lastSerial = 0;
  int lineNumber = 0;
  bool terSinceAtom = false;  // a TER record ends the open piece's polymer
  PdbLine line;
  // The whole file from its start: a block at a time.
  auto lines = std::make_unique<BlockLines>(file);
  while (lines->Next(&line)) {
    lineNumber++;
    if (line.StartsWithName("HELIX")) {
      if (!sheetOrLaterSeen) secs.push_back(ReadHelix(line));
    } else if (line.StartsWithName("SHEET")) {
      if (!atomOrConectSeen) secs.push_back(ReadStrand(line));
      sheetOrLaterSeen = true;
    } else if (line.StartsWithName("ATOM")) {
      sheetOrLaterSeen = atomOrConectSeen = true;
      conects.clear();
      if (atomsDone) continue;
      const char chain_id = line.Column(22);
      if (!piece.open || chain_id != piece.chain_id) {
        nchains = ClosePiece(&piece, chains);
        OpenPiece(&piece, chain_id);
      }
      AddAtom(line, &piece, ca_only, skip_x, &lastSerial, fileName, lineNumber);
      terSinceAtom = false;
    } else if (line.StartsWithName("TER")) {
      terSinceAtom = true;
    } else if (line.StartsWithName("ENDMDL")) {
      // Only the first model of a file of several is read.
      if (!atomsDone) nchains = ClosePiece(&piece, chains);
      atomsDone = true;
    } else if (modified && line.StartsWithName("HETATM")) {
      // A modified residue inside the open chain counts as its standard one.
      const char parent = ModifiedParent(line);
      if (atomsDone || parent == 0 || !piece.open || terSinceAtom ||
          line.Column(22) != piece.chain_id) {
        continue;
      }
      AddAtom(line, &piece, ca_only, skip_x, &lastSerial, fileName, lineNumber, parent);
    } else if (line.StartsWithName("CONECT")) {
      sheetOrLaterSeen = atomOrConectSeen = true;
      // An ATOM record further on clears these again, so the kept atoms are
      // final for every connection that stays.
      int serial = 0;
      if (!FixedInt(line, 7, 11, &serial) || serial > lastSerial) continue;
      Conect_ conect;
      conect.atom = serial - 1;
      conect.hbond_a = Partner(line, 32, 41, lastSerial);
      conect.hbond_b = Partner(line, 47, 56, lastSerial);
      conects.push_back(conect);
    }
  }
  if (!atomsDone) nchains = ClosePiece(&piece, chains);
  std::vector<Atom_>().swap(piece.atoms);

  // Elements in order of chain, then initial residue number; ties keep the
  // file order.
  std::stable_sort(secs.begin(), secs.end(), [](const SecStruct_& a, const SecStruct_& b) {
    if (a.chain_id != b.chain_id) return a.chain_id < b.chain_id;
    return a.start_num < b.start_num;
  });

  if (nchains > 0) {
    Chain_& first = (*chains)[0];
    if (!secs.empty()) {
      first.secs = static_cast<SecStruct_*>(std::malloc(secs.size() * sizeof(SecStruct_)));
      if (first.secs == nullptr) OutOfMemory("the helices and strands");
      std::copy(secs.begin(), secs.end(), first.secs);
      first.nsecs = static_cast<int>(secs.size());
    }
    if (!conects.empty()) {
      first.conects = static_cast<Conect_*>(std::malloc(conects.size() * sizeof(Conect_)));
      if (first.conects == nullptr) OutOfMemory("the connections");
      std::copy(conects.begin(), conects.end(), first.conects);
      first.nconects = static_cast<int>(conects.size());
    }
  }
  return nchains;
}

// Reads the structure; storage that runs out names the file (named is false
// for a file that has no name here).
int ReadStructure(FILE* file, std::vector<Chain_>* chains, int ca_only, int skip_x,
                  bool modified, const char* fileName, bool named) {
  const ReadingScope_ scope(named ? "the structure" : "a structure file", named ? fileName : nullptr);
  try {
    return ReadStructureRecords(file, chains, ca_only, skip_x, modified, fileName);
  } catch (const std::bad_alloc&) {
    ReadingScope_::OutOfMemoryWhileReading();
  }
}

}  // namespace

int read_pdb(FILE* file, std::vector<Chain_>* chains, int ca_only, int skip_x) {
  return ReadStructure(file, chains, ca_only, skip_x, false, "structure file", false);
}

int GetStruct(FILE* file, std::vector<Chain_>* chains) {
  return read_pdb(file, chains, 0, 1);
}

char ModifiedResidueCode(const char* name) {
  static const struct {
    const char* name;
    char parent;
  } kModified[] = {{"MSE", 'M'}, {"FME", 'M'}, {"SEP", 'S'}, {"TPO", 'T'}, {"PTR", 'Y'},
                   {"CSO", 'C'}, {"CSD", 'C'}, {"CME", 'C'}, {"OCS", 'C'}, {"CAS", 'C'},
                   {"MLY", 'K'}, {"M3L", 'K'}, {"KCX", 'K'}, {"LLP", 'K'}, {"ALY", 'K'},
                   {"HYP", 'P'}, {"PCA", 'E'}};
  for (const auto& modified : kModified) {
    if (strcmp(name, modified.name) == 0) return modified.parent;
  }
  return 0;
}

int ReadChains(FILE* file, std::vector<Chain_>* chains, const char* fileName) {
  return ReadStructure(file, chains, 0, 1, true, fileName, true);
}

char aa_code31(const char* name) {
  if (strlen(name) < 3) return 'X';
  switch (name[0]) {
    case 'A':
      if (name[1] == 'L') return 'A';
      if (name[1] == 'R') return 'R';
      if (name[1] == 'S') {
        if (name[2] == 'N') return 'N';
        if (name[2] == 'P') return 'D';
        if (name[2] == 'X') return 'B';
      }
      return 'X';
    case 'G':
      if (name[2] == 'N') return 'Q';
      if (name[2] == 'U') return 'E';
      if (name[2] == 'X') return 'Z';
      if (name[2] == 'Y') return 'G';
      return 'X';
    case 'L':
      if (name[1] == 'Y') return 'K';
      if (name[1] == 'E') return 'L';
      return 'X';
    case 'P':
      if (name[1] == 'H') return 'F';
      if (name[1] == 'R') return 'P';
      return 'X';
    case 'T':
      if (name[1] == 'H') return 'T';
      if (name[1] == 'R') return 'W';
      if (name[1] == 'Y') return 'Y';
      return 'X';
    case 'C':
      return name[1] == 'P' ? 'P' : 'C';
    case 'H':
    case 'I':
    case 'M':
    case 'S':
    case 'V':
      return name[0];
    default:
      return 'X';
  }
}

char* pdb_seq(const Chain_* chain) {
  const int nres = std::max(chain->nres, 0);
  char* seq = static_cast<char*>(std::calloc(static_cast<size_t>(nres) + 1, 1));
  if (seq == nullptr) StructureFatal("no storage for a sequence of %d residues\n", nres);
  int written = 0;
  for (int i = 0; i < chain->natoms && written < nres; i++) {
    const Atom_& atom = chain->atoms[i];
    if (i == 0 || atom.resnum != chain->atoms[i - 1].resnum ||
        atom.icode != chain->atoms[i - 1].icode) {
      seq[written++] = atom.res;
    }
  }
  return seq;
}

float atom_dist(const Atom_* a, const Atom_* b) {
  const float dx = a->x - b->x;
  const float dy = a->y - b->y;
  const float dz = a->z - b->z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void FillChain(Chain_* chain, const std::vector<Atom_>& atoms, int nres, char chain_id,
               bool knownSeen, bool allCalpha) {
  const size_t count = atoms.size();
  chain->atoms = static_cast<Atom_*>(std::malloc(count * sizeof(Atom_)));
  if (chain->atoms == nullptr) OutOfMemory("the atoms of a chain");
  std::copy(atoms.begin(), atoms.end(), chain->atoms);
  chain->natoms = static_cast<int>(count);
  chain->nres = nres;
  chain->chain_id = chain_id;
  chain->kind = !knownSeen ? 'X' : allCalpha ? 'A' : 'P';
  chain->conects = nullptr;
  chain->nconects = 0;
  chain->secs = nullptr;
  chain->nsecs = 0;
}

void remove_chain(Chain_* chain) {
  std::free(chain->atoms);
  std::free(chain->conects);
  std::free(chain->secs);
  chain->atoms = nullptr;
  chain->conects = nullptr;
  chain->secs = nullptr;
  chain->natoms = 0;
  chain->nconects = 0;
  chain->nsecs = 0;
  chain->nres = 0;
}

void RemoveChains(std::vector<Chain_>* chains) {
  for (Chain_& chain : *chains) remove_chain(&chain);
  chains->clear();
}

}  // namespace talwick
