// Reading protein structures in the fixed-column PDB format.
//
// A structure is read into the caller's vector of `Chain_` records, one per
// chain, as many as the file holds: the atoms of every chain in file order, and, in the first chain only, the
// helices and strands of the whole file (HELIX and SHEET records) and the
// hydrogen-bond partners of the CONECT records.
//
// What the reader tolerates:
// - Records may stand in any order.  HELIX records count from the start of the
//   file up to the first SHEET, ATOM or CONECT record, SHEET records up to the
//   first ATOM or CONECT record; every ATOM record counts wherever it stands;
//   CONECT records count after the last ATOM record.  HETATM records are not
//   atoms of a chain (but see ReadChains).
// - In a file of several models only the first is read: atoms end at the
//   first ENDMDL record.
// - Lines longer than kPdbLineLen characters are cut there; a field that a
//   short line does not reach reads as blank (numbers as 0).
// - Coordinates, occupancy and temperature factor are read from their own
//   columns (31-38, 39-46, 47-54, 55-60, 61-66), so fields that fill their
//   columns never run together.
// - Atoms with an alternate location other than blank or 'A' are left out.
// - A chain is one record however many atoms it holds, and a structure
//   holds as many chains as the file gives; memory is the only bound.
// - Residue names pass through the one-letter code: an unknown residue is 'X',
//   MSE becomes 'M' (MET), HOH 'H' (HIS).  Atom names keep three characters.
//
// A coordinate, occupancy or temperature
// factor that is not finite or would not fit its columns when written back
// (the file, line and field named); nothing else in a structure file ends the
// run.
#pragma once

#include <cstdio>
#include <vector>

namespace talwick {

constexpr int kPdbLineLen = 87;         // characters of a structure-file line that count

// One atom of an ATOM record.
struct Atom_ {
  int serial = 0;         // atom serial number (from column 7)
  char name[4] = "";      // atom name, at most 3 characters ("CA")
  char res = 'X';         // one-letter code of the residue name (columns 18-20)
  int resnum = 0;         // residue number (columns 23-26)
  char icode = ' ';       // insertion code (column 27)
  float x = 0.0f;         // coordinates (columns 31-38, 39-46, 47-54)
  float y = 0.0f;
  float z = 0.0f;
  float occ = 0.0f;       // occupancy (columns 55-60)
  float bfactor = 0.0f;   // temperature factor (columns 61-66)
};

// One HELIX record or one strand of a SHEET record.
struct SecStruct_ {
  int is_helix = 0;       // 1 for a helix, 0 for a strand
  int serial = 0;         // helix serial or strand number
  char id[4] = "";        // helix or sheet identifier
  int nstrands = 0;       // strands of the sheet (strands only)
  int start_num = 0;      // initial residue number
  int end_num = 0;        // terminal residue number
  char chain_id = ' ';    // initial chain identifier
  char start_res = 'X';   // one-letter codes of the initial and terminal residues
  char end_res = 'X';
  char start_icode = ' ';
  char end_icode = ' ';
  int sense = 0;          // helix class, or strand sense
  // Registration of a strand with the previous one (read when sense is not 0).
  char cur_atom[4] = "";
  char cur_res = 'X';
  int cur_num = 0;
  char cur_icode = ' ';
  char prev_atom[4] = "";
  char prev_res = 'X';
  char prev_chain = ' ';
  int prev_num = 0;
  char prev_icode = ' ';
};

// One CONECT record whose atom is known; serials are stored minus 1.
struct Conect_ {
  int atom = 0;      // the record's atom (columns 7-11) minus 1
  int hbond_b = -1;  // first hydrogen-bonded atom of columns 47-56 minus 1, or -1
  int hbond_a = -1;  // first hydrogen-bonded atom of columns 32-41 minus 1, or -1
};

// One chain of a structure.
struct Chain_ {
  Atom_* atoms = nullptr;      // the chain's atoms in file order (owned)
  Conect_* conects = nullptr;  // first chain only, else null (owned)
  int nconects = 0;
  SecStruct_* secs = nullptr;  // first chain only, else null (owned)
  int nsecs = 0;
  int natoms = 0;
  int nres = 0;                // residues: runs of atoms of one number and insertion code
  char chain_id = ' ';         // chain identifier of column 22
  char kind = 'X';             // 'A' alpha carbons only, 'P' known residues and other atoms,
                               // 'X' no atom of a known residue
};

// Three-letter residue names indexed by one-letter code minus 'A'.
extern const char* const Aacode[26];

// Reads a structure into chains, one entry per chain of the file (the chains
// it held are released with remove_chain first; the caller releases the new
// ones the same way).  With ca_only set only alpha carbons are kept; with
// skip_x set atoms of residues coded 'X' are dropped.  Returns the number of
// chains filled, which is chains->size().  Storage that runs out while
// reading ends the run with a message naming the file (status 1).
int read_pdb(FILE* file, std::vector<Chain_>* chains, int ca_only, int skip_x);
// read_pdb with every atom kept except those of residues coded 'X'.
int GetStruct(FILE* file, std::vector<Chain_>* chains);
// GetStruct, and a modified residue written as HETATM records inside a chain
// (MSE, SEP, TPO and the like, before the chain's TER record) is kept as its
// standard residue (MET, SER, THR).  Messages name the file fileName.
int ReadChains(FILE* file, std::vector<Chain_>* chains, const char* fileName);
// The one-letter code of the standard residue of a modified residue that
// ReadChains keeps inside a chain (MSE 'M', SEP 'S', TPO 'T' ...), or 0.
char ModifiedResidueCode(const char* name);
// Finds the next line beginning with key, starting after the last record that
// get_record found (or at the start of the file after read_pdb).  Returns 1 and
// the line (at most kPdbLineLen characters; line holds kPdbLineLen + 1), or 0 at
// the end of the file.
int get_record(FILE* file, char* line, const char* key);
// One-letter code of a three-letter residue name ('X' when unknown).
char aa_code31(const char* name);
// A new NUL-terminated string with one letter per residue (at most nres
// letters); the caller frees it with free().
char* pdb_seq(const Chain_* chain);
// Distance between two atoms, in single precision.
float atom_dist(const Atom_* a, const Atom_* b);
// Frees a chain's atoms, connections and elements, and clears its counts.
void remove_chain(Chain_* chain);
// remove_chain on every chain, then empties the vector.
void RemoveChains(std::vector<Chain_>* chains);
// Fills chain, from its start, with a copy of atoms: nres residues of chain
// chain_id; its kind is 'X' without an atom of a known residue, 'A' when every
// atom is an alpha carbon, else 'P'.  No connections or elements.
void FillChain(Chain_* chain, const std::vector<Atom_>& atoms, int nres, char chain_id,
               bool knownSeen, bool allCalpha);

}  // namespace talwick
