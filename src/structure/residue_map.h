// The map from alignment columns to the residues of one chain of a structure.
//
// The chain's residues are its atoms' runs of one residue number and insertion
// code, in file order (the reader keeps the first model and the first
// alternate location; modified residues written as HETATM inside a chain, such
// as MSE, come in under their standard residue).  One alignment row, named by
// the user or the in-tree row that aligns best, is aligned without its gaps to
// the chain's sequence: a global alignment whose end gaps cost nothing, with
// affine gap costs and the BLOSUM62 substitution scores.  Both sequences may
// overhang at the same end (a tag on the chain where the row has an extension
// the construct lacks): such leading or trailing letters of both are left
// unaligned rather than forced onto each other.  Each column where the
// row holds a residue then maps to the chain residue aligned to it, or to none.
//
// When the row's residues are, in order, the first residues of the chain (the
// exact match of the structure's own sequence), the map is that one-to-one
// match and nothing is aligned.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pdb_reader.h"

namespace talwick {

// Gap costs of the alignment: the first residue of a gap costs kGapOpen, each
// further one kGapExtend.  Gaps at either end of either sequence cost nothing.
constexpr int kGapOpen = 11;
constexpr int kGapExtend = 1;

// The least share of identical residues among the aligned ones, for a map to
// be used.
constexpr double kMinMapIdentity = 0.30;
// The least number of mapped columns: the smallest domains that fold on their
// own (the villin headpiece, WW domains, zinc fingers) hold 30 to 40 residues,
// and a structure of fewer residues is a peptide whose distances say nothing
// about a family's fold.
constexpr int kMinMappedColumns = 30;
// The alignment's score must stand clearly above the scores of the row against
// the chain's letters shuffled (kMapShuffles times): at least kMinMapZ standard
// deviations above their mean.
constexpr int kMapShuffles = 200;
constexpr double kMinMapZ = 8.0;
// The least share of the shorter of row and chain that the aligned residues
// cover: a short stretch of chance similarity is no map.
constexpr double kMinMapCoverage = 0.5;

// The BLOSUM62 score of two residue letters; a letter other than the twenty
// residues scores -1 against anything.
int Blosum62(char a, char b);

// One residue of a chain.
struct ChainResidue_ {
  int resnum = 0;
  char icode = ' ';
  char code = 'X';         // one-letter code
  int first_atom = 0;      // index of its first atom in the chain
  int natoms = 0;
  int ca = -1;             // index of its alpha carbon, or -1
};

// The residues of a chain in file order.
std::vector<ChainResidue_> ChainResidues(const Chain_* chain);

// The alignment of two sequences: for each letter of a, the index of the letter
// of b aligned to it, or -1.  Its score is that of the best alignment.
struct SeqAlignment_ {
  std::vector<int> a_to_b;
  long score = 0;
};
SeqAlignment_ AlignSequences(const std::string& a, const std::string& b);
// The score alone, in memory linear in the length of b.
long AlignmentScore(const std::string& a, const std::string& b);

// The score of a row against a chain, beside the scores against the chain's
// letters shuffled.
struct MapScore_ {
  long score = 0;    // the alignment's score (AlignmentScore)
  int shuffles = 0;  // shuffles aligned
  int as_high = 0;   // ... that scored as high as the chain or higher
  double mean = 0.0;
  double sd = 0.0;
  double z = 0.0;    // (score - mean) / sd; 0 without a spread
};

// The score of row against chain, and its z against `shuffles` shuffles of
// the chain's letters.  The shuffles come from a generator of their own seeded
// by the two sequences, so a run's draws are untouched and a map is the same
// on every run and machine.
MapScore_ ShuffledScore(const std::string& row, const std::string& chain, int shuffles);

// "score 812, z 41.3 against 200 shuffles of the chain (0 as high)".
std::string ScoreText(const MapScore_& score);

struct ResidueMap_ {
  int row = -1;                         // the alignment row (index into the sequence table)
  char chain_id = ' ';
  std::vector<ChainResidue_> residues;  // the chain's residues
  std::vector<int> column_residue;      // per column: index into residues, or -1
  std::vector<char> column_letter;      // per column: the row's letter
  int aligned = 0;                      // row residues aligned to a chain residue
  int identical = 0;                    // ... of which the same residue
  bool exact = false;                   // the row is the chain's sequence from its start
  MapScore_ score;                      // the row against the chain (BuildResidueMap)
  double Identity() const { return aligned > 0 ? static_cast<double>(identical) / aligned : 0.0; }
};

// The ungapped residues of a row up to its '*' ('-', '~' and '.' are gaps).
std::string UngappedRow(const char* row);

// Maps the columns of row `row` of seqs to the chain.
ResidueMap_ MapRow(const Chain_* chain, const char* const* seqs, int row);

// The map of the chain: the row named rowName (null: the first in-tree row that
// is the chain's sequence from its start, else the in-tree row whose alignment
// scores best).  seqNames names the rows; inTree marks the rows of the tree.
// A name that is no row, and a best map under kMinMapIdentity identity, with
// fewer than kMinMappedColumns columns, covering less than kMinMapCoverage
// of the shorter sequence, or scoring under kMinMapZ against shuffles, are refused (status 1) with a message that names
// structureName.
ResidueMap_ BuildResidueMap(const Chain_* chain, const char* const* seqs,
                            const char* const* seqNames, const int* inTree, int nseqs,
                            const char* rowName, const char* structureName);

// The map in the form of the site map: per column 0 where the row has a gap or
// its residue maps to none, else the residue's position in the chain counted
// from 1; -1 after the last column.  map holds columns + 1 entries.
void FillSiteMap(const ResidueMap_& map, int* siteMap);

// "A:58", "A:10A": the chain and residue a column maps to, or "NA".
std::string ResidueLabel(const ResidueMap_& map, int column);

// The alpha-carbon distance of the residues two columns map to, or -1 when
// either maps to none or has no alpha carbon.
double MappedDistance(const ResidueMap_& map, const Chain_* chain, int column_a, int column_b);

// The secondary-structure element of the residue a column maps to, from the
// elements of the structure (held by chains[0]) of the map's chain: 1 in a
// helix, 0 in a strand, -1 in neither or where the column maps to none.
int MappedElement(const ResidueMap_& map, int column, const Chain_* chains);

// The residue number a column maps to; false when it maps to none.
bool MappedResidueNumber(const ResidueMap_& map, int column, int* resnum);

// Writes the map as a table: a first line "# chain D, ..." with the identity
// and the score (ScoreText), then a header row and column, row letter, chain, residue number,
// insertion code ('-' for none), residue name, identical (yes/no), one line per
// column where the row holds a residue ("NA" where it maps to none).
void WriteResidueMap(FILE* out, const ResidueMap_& map);

// The one line that sums the map up: "<program>: residue map: row 'NAME',
// 97.5% identity over 320 aligned residues, 320 columns mapped to chain D,
// score 1612, z 52.4 against 200 shuffles of the chain (0 as high)".
void ReportResidueMap(FILE* out, const ResidueMap_& map, const char* const* seqNames);

// The chain of the given identifier (the first piece that has it), or -1.
int ChainByIdentifier(const Chain_* chains, int nchains, char id);

}  // namespace talwick
