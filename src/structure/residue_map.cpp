/*
 * Finds which residue of a structure chain each column of an alignment row stands for, and answers
 * questions about columns from that map. ChainResidues groups atoms into residues; a row whose
 * letters begin the chain exactly is mapped by counting, another row through AlignSequences.
 * BuildResidueMap chooses the row, maps it with MapWith, tests it against shuffles of the chain
 * and refuses a poor match, while MapRow skips the choice and the tests. The lookups and writers
 * only read the map, whose indexes hold for the chain it was built from. Columns and residue
 * indexes are zero-based, and -1 marks a column without a residue.
 */
#include "structure/residue_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/globals.h"
#include "structure/structure_messages.h"

namespace talwick {

namespace {

// The twenty residues in the order of the published BLOSUM62 table.
constexpr char kBlosumOrder[] = "ARNDCQEGHILKMFPSTWYV";

// BLOSUM62 (Henikoff and Henikoff, 1992), rows and columns in kBlosumOrder.
constexpr signed char kBlosum62[20][20] = {
    // A   R   N   D   C   Q   E   G   H   I   L   K   M   F   P   S   T   W   Y   V
    {4, -1, -2, -2, 0, -1, -1, 0, -2, -1, -1, -1, -1, -2, -1, 1, 0, -3, -2, 0},          // A
    {-1, 5, 0, -2, -3, 1, 0, -2, 0, -3, -2, 2, -1, -3, -2, -1, -1, -3, -2, -3},         // R
    {-2, 0, 6, 1, -3, 0, 0, 0, 1, -3, -3, 0, -2, -3, -2, 1, 0, -4, -2, -3},             // N
    {-2, -2, 1, 6, -3, 0, 2, -1, -1, -3, -4, -1, -3, -3, -1, 0, -1, -4, -3, -3},        // D
    {0, -3, -3, -3, 9, -3, -4, -3, -3, -1, -1, -3, -1, -2, -3, -1, -1, -2, -2, -1},     // C
    {-1, 1, 0, 0, -3, 5, 2, -2, 0, -3, -2, 1, 0, -3, -1, 0, -1, -2, -1, -2},            // Q
    {-1, 0, 0, 2, -4, 2, 5, -2, 0, -3, -3, 1, -2, -3, -1, 0, -1, -3, -2, -2},           // E
    {0, -2, 0, -1, -3, -2, -2, 6, -2, -4, -4, -2, -3, -3, -2, 0, -2, -2, -3, -3},       // G
    {-2, 0, 1, -1, -3, 0, 0, -2, 8, -3, -3, -1, -2, -1, -2, -1, -2, -2, 2, -3},         // H
    {-1, -3, -3, -3, -1, -3, -3, -4, -3, 4, 2, -3, 1, 0, -3, -2, -1, -3, -1, 3},        // I
    {-1, -2, -3, -4, -1, -2, -3, -4, -3, 2, 4, -2, 2, 0, -3, -2, -1, -2, -1, 1},        // L
    {-1, 2, 0, -1, -3, 1, 1, -2, -1, -3, -2, 5, -1, -3, -1, 0, -1, -3, -2, -2},         // K
    {-1, -1, -2, -3, -1, 0, -2, -3, -2, 1, 2, -1, 5, 0, -2, -1, -1, -1, -1, 1},         // M
    {-2, -3, -3, -3, -2, -3, -3, -3, -1, 0, 0, -3, 0, 6, -4, -2, -2, 1, 3, -1},         // F
    {-1, -2, -2, -1, -3, -1, -1, -2, -2, -3, -3, -1, -2, -4, 7, -1, -1, -4, -3, -2},    // P
    {1, -1, 1, 0, -1, 0, 0, 0, -1, -2, -2, 0, -1, -2, -1, 4, 1, -3, -2, -2},            // S
    {0, -1, 0, -1, -1, -1, -1, -2, -2, -1, -1, -1, -1, -2, -1, 1, 5, -2, -2, 0},        // T
    {-3, -3, -4, -4, -2, -2, -3, -2, -2, -3, -2, -3, -1, 1, -4, -3, -2, 11, 2, -3},     // W
    {-2, -2, -2, -3, -2, -1, -2, -3, 2, -1, -1, -2, -1, 3, -3, -2, -2, 2, 7, -1},       // Y
    {0, -3, -3, -3, -1, -2, -2, -3, -3, 3, 1, -2, 1, -1, -2, -2, 0, -3, -1, 4},         // V
};

// Index of a letter in kBlosumOrder, or -1.
int BlosumIndex(char c) {
  // Built once, on the first call. Only the twenty capitals have an index, so X and lower-case
  // letters give -1, which Blosum62 scores as a mild mismatch. The cast to unsigned char keeps the
  // index within 0 to 255 where char is signed.
  static const auto table = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 20; i++) t[static_cast<unsigned char>(kBlosumOrder[i])] = static_cast<signed char>(i);
    return t;
  }();
  return table[static_cast<unsigned char>(c)];
}

// Low enough to lose to any reachable score, yet more than a thousand million above the smallest
// int, so gap costs can be taken from it without overflow.
constexpr int kNone = -1000000000;  // a state that cannot be reached

bool IsGapLetter(char c) {
  return c == '-' || c == '~' || c == '.';
}

// The states of a cell: the last letters aligned (M), a letter of a against a
// gap (X), a letter of b against a gap (Y).
enum State : std::uint8_t { kM = 0, kX = 1, kY = 2, kStart = 3 };

// The better of three candidates, the earlier on a tie; *from gets its state.
int Best3(int m, int x, int y, std::uint8_t* from) {
  int best = m;
  *from = kM;
  if (x > best) {
    best = x;
    *from = kX;
  }
  if (y > best) {
    best = y;
    *from = kY;
  }
  return best;
}

std::string Quoted(const char* name) {
  return std::string("'") + name + "'";
}

// SplitMix64: the shuffles' own generator, the same on every machine, so the
// run's random state is never touched.
std::uint64_t NextDraw(std::uint64_t* state) {
  std::uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A whole number from 0 to bound - 1, every one equally likely.
std::uint64_t DrawBelow(std::uint64_t* state, std::uint64_t bound) {
  // The largest multiple of bound that fits, so that small remainders are not favoured. On a scale
  // of 0 to 15 with bound 6 the limit is 12: draws 0 to 11 give each remainder twice, and 12 to 15
  // are drawn again. bound must not be 0.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t draw = 0;
  do {
    draw = NextDraw(state);
  } while (draw >= limit);
  return draw % bound;
}

// FNV-1a of the texts, the seed of the shuffles.
std::uint64_t SeedOf(const std::string& a, const std::string& b) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::string* text : {&a, &b}) {
    for (const char c : *text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
    // A mark after each text, so that "AB" with "C" and "A" with "BC" are hashed as different
    // bytes.
    hash ^= 0xff;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

int Blosum62(char a, char b) {
  const int i = BlosumIndex(a);
  const int j = BlosumIndex(b);
  if (i < 0 || j < 0) return -1;
  return kBlosum62[i][j];
}

std::vector<ChainResidue_> ChainResidues(const Chain_* chain) {
  std::vector<ChainResidue_> residues;
  for (int i = 0; i < chain->natoms; i++) {
    const Atom_& atom = chain->atoms[i];
    // A new residue starts whenever the number or insertion code differs from the atom before, so
    // 52 and 52A are two residues. The atoms of a residue must stand together in the chain,
    // because first_atom and natoms describe one unbroken run.
    if (residues.empty() || atom.resnum != residues.back().resnum ||
        atom.icode != residues.back().icode) {
      ChainResidue_ residue;
      residue.resnum = atom.resnum;
      residue.icode = atom.icode;
      residue.code = atom.res;
      residue.first_atom = i;
      residues.push_back(residue);
    }
    ChainResidue_& residue = residues.back();
    residue.natoms++;
    // The first atom named exactly CA is kept, so an alternate position later in the residue does
    // not replace it; ca stays negative when there is none.
    if (residue.ca < 0 && strcmp(atom.name, "CA") == 0) residue.ca = i;
  }
  return residues;
}

// Gives the score alone, with two rows of memory instead of a trace. The recurrence must stay the
// same as in AlignSequences, or the z-score would judge another alignment than the one mapped.
// Leftover letters at either end cost nothing; a gap of k letters between aligned parts costs
// kGapOpen + (k - 1) * kGapExtend.
long AlignmentScore(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  const size_t m = b.size();
  std::vector<int> mPrev(m + 1, kNone), xPrev(m + 1, kNone), yPrev(m + 1, kNone);
  std::vector<int> mCur(m + 1), xCur(m + 1), yCur(m + 1);
  // Row 0: b's leading letters against nothing cost nothing.
  mPrev[0] = 0;
  for (size_t j = 1; j <= m; j++) yPrev[j] = 0;
  long best = 0;
  for (size_t j = 0; j <= m; j++) best = std::max<long>(best, std::max({mPrev[j], xPrev[j], yPrev[j]}));
  if (n == 0) return best;
  best = kNone;
  for (size_t i = 1; i <= n; i++) {
    mCur[0] = kNone;
    xCur[0] = 0;  // a's leading letters against nothing
    yCur[0] = kNone;
    std::uint8_t from = 0;
    for (size_t j = 1; j <= m; j++) {
      int diag = Best3(mPrev[j - 1], xPrev[j - 1], yPrev[j - 1], &from);
      if (diag < 0) diag = 0;  // both sequences' leading letters left over
      mCur[j] = diag + Blosum62(a[i - 1], b[j - 1]);
      xCur[j] = std::max({mPrev[j] - kGapOpen, xPrev[j] - kGapExtend, yPrev[j] - kGapOpen});
      // Y reads the cell to the left in the same row, so mCur, xCur and yCur at j - 1 must already
      // be filled; the loop has to run from left to right.
      yCur[j] = std::max({mCur[j - 1] - kGapOpen, yCur[j - 1] - kGapExtend, xCur[j - 1] - kGapOpen});
      // On the last row or column one sequence is used up, so an end in a gap state is allowed
      // too; elsewhere only a pair may end the alignment.
      if (i == n || j == m) best = std::max<long>(best, std::max({mCur[j], xCur[j], yCur[j]}));
      // Both sequences' trailing letters left over.
      best = std::max<long>(best, mCur[j]);
    }
    if (m == 0) best = std::max<long>(best, xCur[0]);
    std::swap(mPrev, mCur);
    std::swap(xPrev, xCur);
    std::swap(yPrev, yCur);
  }
  return best;
}

SeqAlignment_ AlignSequences(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  const size_t m = b.size();
  SeqAlignment_ result;
  result.a_to_b.assign(n, -1);
  if (n == 0 || m == 0) return result;
  const size_t width = m + 1;
  // For each cell and state, the state of the cell it came from (2 bits each).
  std::vector<std::uint8_t> trace((n + 1) * width, 0);
  std::vector<int> mPrev(width, kNone), xPrev(width, kNone), yPrev(width, kNone);
  std::vector<int> mCur(width), xCur(width), yCur(width);
  mPrev[0] = 0;
  for (size_t j = 1; j <= m; j++) yPrev[j] = 0;
  long best = kNone;
  size_t bestI = n;
  size_t bestJ = m;
  std::uint8_t bestState = kM;
  // Only a strictly better score replaces the end, so the order of the calls below decides ties.
  auto consider = [&](int score, size_t i, size_t j, std::uint8_t state) {
    if (score > best) {
      best = score;
      bestI = i;
      bestJ = j;
      bestState = state;
    }
  };
  // The last column's values of each row: a's remaining letters trail free.
  std::vector<int> lastM(n + 1, kNone), lastX(n + 1, kNone), lastY(n + 1, kNone);
  // The best pair of any cell, where both sequences' trailing letters are left
  // over; it is taken only where it beats every end along the last row and column.
  long inner = kNone;
  size_t innerI = 0;
  size_t innerJ = 0;
  for (size_t i = 1; i <= n; i++) {
    mCur[0] = kNone;
    xCur[0] = 0;
    yCur[0] = kNone;
    for (size_t j = 1; j <= m; j++) {
      std::uint8_t fromM = 0;
      std::uint8_t fromX = 0;
      std::uint8_t fromY = 0;
      int diag = Best3(mPrev[j - 1], xPrev[j - 1], yPrev[j - 1], &fromM);
      if (diag < 0) {
        // Both sequences' leading letters left over: the alignment starts here.
        diag = 0;
        fromM = kStart;
      }
      mCur[j] = diag + Blosum62(a[i - 1], b[j - 1]);
      xCur[j] = Best3(mPrev[j] - kGapOpen, xPrev[j] - kGapExtend, yPrev[j] - kGapOpen, &fromX);
      // Best3 must get its candidates in the order M, X, Y whatever they cost, because the
      // argument position is what is stored as the state.
      yCur[j] = Best3(mCur[j - 1] - kGapOpen, xCur[j - 1] - kGapOpen, yCur[j - 1] - kGapExtend,
                      &fromY);
      // Bits 0-1 hold the state before M, 2-3 the one before X, 4-5 the one before Y. M from
      // kStart, X from M and Y from Y pack as 3 + 0 + 32 = 35, and the traceback shifts the same
      // way.
      trace[i * width + j] = static_cast<std::uint8_t>(fromM | (fromX << 2) | (fromY << 4));
      if (mCur[j] > inner) {
        inner = mCur[j];
        innerI = i;
        innerJ = j;
      }
    }
    lastM[i] = mCur[m];
    lastX[i] = xCur[m];
    lastY[i] = yCur[m];
    std::swap(mPrev, mCur);
    std::swap(xPrev, xCur);
    std::swap(yPrev, yCur);
  }
  // The best end, preferred on a tie: the corner, then along the last row
  // (b's remaining letters trail free), then up the last column.
  for (size_t j = m; j >= 1; j--) {
    consider(mPrev[j], n, j, kM);
    consider(xPrev[j], n, j, kX);
    consider(yPrev[j], n, j, kY);
  }
  for (size_t i = n - 1; i >= 1; i--) {
    consider(lastM[i], i, m, kM);
    consider(lastX[i], i, m, kX);
    consider(lastY[i], i, m, kY);
  }
  consider(static_cast<int>(inner), innerI, innerJ, kM);
  result.score = best;
  // Back from the best end to the first row or column.
  size_t i = bestI;
  size_t j = bestJ;
  std::uint8_t state = bestState;
  // state belongs to cell (i, j), and the cell's bits give the state of the next cell. M pairs two
  // letters and steps diagonally, X skips a letter of a, Y one of b; skipped letters of a keep -1.
  // At row or column 0 the rest of the other sequence is left over free.
  while (i > 0 && j > 0) {
    const std::uint8_t cell = trace[i * width + j];
    if (state == kM) {
      result.a_to_b[i - 1] = static_cast<int>(j - 1);
      state = static_cast<std::uint8_t>(cell & 3);
      i--;
      j--;
      // kStart is no real state; without the break it would fall to the last branch and be
      // followed as Y.
      if (state == kStart) break;
    } else if (state == kX) {
      state = static_cast<std::uint8_t>((cell >> 2) & 3);
      i--;
    } else {
      state = static_cast<std::uint8_t>((cell >> 4) & 3);
      j--;
    }
  }
  return result;
}

MapScore_ ShuffledScore(const std::string& row, const std::string& chain, int shuffles) {
  MapScore_ result;
  result.score = AlignmentScore(row, chain);
  result.shuffles = shuffles;
  std::uint64_t state = SeedOf(row, chain);
  std::string shuffled = chain;
  double sum = 0.0;
  double squares = 0.0;
  for (int k = 0; k < shuffles; k++) {
    // Fisher-Yates over the chain's letters: its composition is kept.
    for (size_t i = shuffled.size(); i > 1; i--) {
      std::swap(shuffled[i - 1], shuffled[DrawBelow(&state, i)]);
    }
    const long score = AlignmentScore(row, shuffled);
    if (score >= result.score) result.as_high++;
    sum += static_cast<double>(score);
    squares += static_cast<double>(score) * static_cast<double>(score);
  }
  // One score has no spread, and shuffles - 1 would be a division by zero; mean, sd and z keep
  // their defaults.
  if (shuffles < 2) return result;
  result.mean = sum / shuffles;
  // Sample variance from the running sums: scores 10, 12 and 14 give sum 36, squares 440 and mean
  // 12, so (440 - 432) / 2 = 4 and sd 2; a real score of 30 then has z 9. Rounding can leave a
  // tiny negative value, hence the test before the root.
  const double variance = (squares - sum * result.mean) / (shuffles - 1);
  result.sd = variance > 0.0 ? std::sqrt(variance) : 0.0;
  // A spread of nothing (a chain of one letter repeated) tells nothing apart.
  result.z = result.sd > 0.0 ? (static_cast<double>(result.score) - result.mean) / result.sd : 0.0;
  return result;
}

std::string UngappedRow(const char* row) {
  std::string letters;
  for (int j = 0; row[j] != '*' && row[j] != '\0'; j++) {
    if (!IsGapLetter(row[j])) letters += row[j];
  }
  return letters;
}

namespace {

// The columns of a row up to its '*', and the column of each of its residues.
void RowColumns(const char* row, std::vector<char>* letters, std::vector<int>* residueColumns) {
  // The r-th entry of residueColumns is the column of the row's r-th letter: "A-CD*" gives 0, 2,
  // 3. MapWith uses it to carry an alignment of the bare letters back to columns.
  for (int j = 0; row[j] != '*' && row[j] != '\0'; j++) {
    letters->push_back(row[j]);
    if (!IsGapLetter(row[j])) residueColumns->push_back(j);
  }
}

std::string ChainSequence(const std::vector<ChainResidue_>& residues) {
  std::string seq;
  for (const ChainResidue_& r : residues) seq += r.code;
  return seq;
}

// Whether the row's residues are, in order, the first residues of seq (gaps
// counted as the site map counts them: '-' and '~').
bool ExactPrefix(const char* row, const std::string& seq) {
  size_t k = 0;
  for (int j = 0; row[j] != '*' && row[j] != '\0'; j++) {
    if (row[j] == '-' || row[j] == '~') continue;
    // The chain may go on after the row ends but not the other way round, which keeps the running
    // count in MapWith within residues. Letters must match in case as well.
    if (k >= seq.size() || row[j] != seq[k]) return false;
    k++;
  }
  return true;
}

// exact must be ExactPrefix's answer for this same row and chain: the counting branch has no
// bounds check, and the tally at the end indexes residues with its result.
ResidueMap_ MapWith(const Chain_* chain, const char* row, int rowIndex, bool exact,
                    const std::vector<ChainResidue_>& residues) {
  ResidueMap_ map;
  map.row = rowIndex;
  map.chain_id = chain->chain_id;
  map.residues = residues;
  map.exact = exact;
  std::vector<int> residueColumns;
  RowColumns(row, &map.column_letter, &residueColumns);
  map.column_residue.assign(map.column_letter.size(), -1);
  const std::string seq = ChainSequence(residues);
  if (exact) {
    // The design's running count: every non-gap letter is the next residue.
    int k = 0;
    // "A-CD" gives 0, -1, 1, 2. The gap letters skipped here must be the two that ExactPrefix
    // skips, or count and test would drift apart.
    for (size_t j = 0; j < map.column_letter.size(); j++) {
      const char c = map.column_letter[j];
      if (c == '-' || c == '~') continue;
      map.column_residue[j] = k++;
    }
  } else {
    std::string letters;
    for (const int j : residueColumns) letters += map.column_letter[static_cast<size_t>(j)];
    const SeqAlignment_ alignment = AlignSequences(letters, seq);
    for (size_t r = 0; r < residueColumns.size(); r++) {
      map.column_residue[static_cast<size_t>(residueColumns[r])] = alignment.a_to_b[r];
    }
  }
  for (size_t j = 0; j < map.column_residue.size(); j++) {
    const int r = map.column_residue[j];
    if (r < 0) continue;
    map.aligned++;
    if (map.column_letter[j] == residues[static_cast<size_t>(r)].code) map.identical++;
  }
  return map;
}

}  // namespace

// Maps the given row without choosing, shuffling or refusing, so a poor match comes back as it is,
// with score at its defaults.
ResidueMap_ MapRow(const Chain_* chain, const char* const* seqs, int row) {
  const std::vector<ChainResidue_> residues = ChainResidues(chain);
  return MapWith(chain, seqs[row], row, ExactPrefix(seqs[row], ChainSequence(residues)), residues);
}

ResidueMap_ BuildResidueMap(const Chain_* chain, const char* const* seqs,
                            const char* const* seqNames, const int* inTree, int nseqs,
                            const char* rowName, const char* structureName) {
  const std::vector<ChainResidue_> residues = ChainResidues(chain);
  const std::string seq = ChainSequence(residues);
  int row = -1;
  bool exact = false;
  if (rowName != nullptr) {
    for (int i = 0; i < nseqs && row < 0; i++) {
      // A named row is taken whether or not it is in the tree; the first record of that name wins.
      if (strcmp(seqNames[i], rowName) == 0) row = i;
    }
    if (row < 0) {
      StructureFatal("--row %s: the alignment holds no record of that name\n",
                     Quoted(rowName).c_str());
    }
    exact = ExactPrefix(seqs[row], seq);
  } else {
    for (int i = 0; i < nseqs && row < 0; i++) {
      if (inTree[i] != 0 && ExactPrefix(seqs[i], seq)) {
        row = i;
        exact = true;
      }
    }
    if (row < 0) {
      long best = 0;
      for (int i = 0; i < nseqs; i++) {
        if (inTree[i] == 0) continue;
        const long score = AlignmentScore(UngappedRow(seqs[i]), seq);
        // The test for row < 0 lets the first candidate in even with a negative score; after that
        // only a higher score replaces it, so the earlier row wins a tie.
        if (row < 0 || score > best) {
          row = i;
          best = score;
        }
      }
    }
    if (row < 0) StructureFatal("no sequence of the tree to map to chain %c of '%s'\n",
                                chain->chain_id, structureName);
  }
  ResidueMap_ map = MapWith(chain, seqs[row], row, exact, residues);
  const std::string rowLetters = UngappedRow(seqs[row]);
  map.score = ShuffledScore(rowLetters, seq, kMapShuffles);
  // Coverage is measured against the shorter sequence, so a 100-letter domain in a 300-residue
  // chain is judged out of 100. The limits hold for named and exact rows too.
  const size_t shorter = std::min(rowLetters.size(), residues.size());
  if (map.Identity() < kMinMapIdentity || map.aligned < kMinMappedColumns ||
      static_cast<double>(map.aligned) < kMinMapCoverage * static_cast<double>(shorter) ||
      map.score.z < kMinMapZ) {
    StructureFatal(
        "chain %c of '%s' matches no sequence of the tree: the best, %s, has %.1f%% identity "
        "over %d aligned residues of %zu, score %ld, z %.1f against %d shuffles of the chain "
        "(at least %.0f%% identity, %d mapped columns, %.0f%% of the shorter sequence and "
        "z %.0f are needed)\n",
        chain->chain_id, structureName, Quoted(seqNames[row]).c_str(), 100.0 * map.Identity(),
        map.aligned, shorter, map.score.score, map.score.z, map.score.shuffles,
        100.0 * kMinMapIdentity, kMinMappedColumns, 100.0 * kMinMapCoverage, kMinMapZ);
  }
  return map;
}

// Shifts residue indexes to count from 1, with 0 for none: 0, -1, 1 become 1, 0, 2. The closing -1
// takes one more element, so siteMap must have room for columns + 1.
void FillSiteMap(const ResidueMap_& map, int* siteMap) {
  const size_t columns = map.column_residue.size();
  for (size_t j = 0; j < columns; j++) {
    siteMap[j] = map.column_residue[j] < 0 ? 0 : map.column_residue[j] + 1;
  }
  siteMap[columns] = -1;
}

int MappedElement(const ResidueMap_& map, int column, const Chain_* chains) {
  if (column < 0 || static_cast<size_t>(column) >= map.column_residue.size()) return -1;
  const int r = map.column_residue[static_cast<size_t>(column)];
  if (r < 0) return -1;
  // Where a residue stands in the chain, by number and insertion code; -1
  // when the chain has no such residue.
  const auto place = [&map](int resnum, char icode) {
    for (size_t k = 0; k < map.residues.size(); k++) {
      if (map.residues[k].resnum == resnum && map.residues[k].icode == icode) {
        return static_cast<int>(k);
      }
    }
    return -1;
  };
  const ChainResidue_& residue = map.residues[static_cast<size_t>(r)];
  // The first chain's list is searched whatever chain is mapped, so the identifier has to be
  // compared for each element. The first element that holds the residue decides.
  for (int k = 0; k < chains[0].nsecs; k++) {
    const SecStruct_& e = chains[0].secs[k];
    if (e.chain_id != map.chain_id) continue;
    const int from = place(e.start_num, e.start_icode);
    const int to = place(e.end_num, e.end_icode);
    // Positions in the chain are used where both ends are found, since numbers ignore insertion
    // codes: for an element from 50 to 52A, a residue 52B after it lies outside by position but
    // would pass by number. If an end has no residue in the chain, the numbers are compared
    // instead.
    const bool inside = from >= 0 && to >= 0
                            ? from <= r && r <= to
                            : e.start_num <= residue.resnum && residue.resnum <= e.end_num;
    if (inside) return e.is_helix;
  }
  return -1;
}

// Leaves *resnum alone on false. The insertion code is not given, so 52 and 52A return the same
// number; ResidueLabel tells them apart.
bool MappedResidueNumber(const ResidueMap_& map, int column, int* resnum) {
  if (column < 0 || static_cast<size_t>(column) >= map.column_residue.size()) return false;
  const int r = map.column_residue[static_cast<size_t>(column)];
  if (r < 0) return false;
  *resnum = map.residues[static_cast<size_t>(r)].resnum;
  return true;
}

std::string ResidueLabel(const ResidueMap_& map, int column) {
  if (column < 0 || static_cast<size_t>(column) >= map.column_residue.size()) return "NA";
  const int r = map.column_residue[static_cast<size_t>(column)];
  if (r < 0) return "NA";
  const ChainResidue_& residue = map.residues[static_cast<size_t>(r)];
  std::string label(1, map.chain_id);
  label += ':';
  label += std::to_string(residue.resnum);
  if (residue.icode != ' ' && residue.icode != '\0') label += residue.icode;
  return label;
}

// Returns -1, which no distance can be, when a column is outside the row or unmapped, or its
// residue has no CA. chain must be the one the map was built from, because ca is an index into its
// atoms.
double MappedDistance(const ResidueMap_& map, const Chain_* chain, int column_a, int column_b) {
  int index[2] = {-1, -1};
  const int columns[2] = {column_a, column_b};
  for (int k = 0; k < 2; k++) {
    const int c = columns[k];
    if (c < 0 || static_cast<size_t>(c) >= map.column_residue.size()) return -1.0;
    const int r = map.column_residue[static_cast<size_t>(c)];
    if (r < 0) return -1.0;
    index[k] = map.residues[static_cast<size_t>(r)].ca;
    if (index[k] < 0) return -1.0;
  }
  return atom_dist(&chain->atoms[index[0]], &chain->atoms[index[1]]);
}

std::string ScoreText(const MapScore_& score) {
  char text[160];
  snprintf(text, sizeof text, "score %ld, z %.1f against %d shuffles of the chain (%d as high)",
           score.score, score.z, score.shuffles, score.as_high);
  return text;
}

void WriteResidueMap(FILE* out, const ResidueMap_& map) {
  fprintf(out, "# chain %c, %.1f%% identity over %d aligned residues, %s\n", map.chain_id,
          100.0 * map.Identity(), map.aligned, ScoreText(map.score).c_str());
  fprintf(out, "column\trow_letter\tchain\tresidue_number\tinsertion_code\tresidue_name\tidentical\n");
  for (size_t j = 0; j < map.column_letter.size(); j++) {
    const char letter = map.column_letter[j];
    if (IsGapLetter(letter)) continue;
    const int r = map.column_residue[j];
    if (r < 0) {
      fprintf(out, "%zu\t%c\tNA\tNA\tNA\tNA\tno\n", j, letter);
      continue;
    }
    const ChainResidue_& residue = map.residues[static_cast<size_t>(r)];
    const char icode = residue.icode == ' ' || residue.icode == '\0' ? '-' : residue.icode;
    // The range test guards the index into Aacode; other codes are written as UNK.
    const char* name = residue.code >= 'A' && residue.code <= 'Z' ? Aacode[residue.code - 'A'] : "UNK";
    fprintf(out, "%zu\t%c\t%c\t%d\t%c\t%s\t%s\n", j, letter, map.chain_id, residue.resnum, icode,
            name, letter == residue.code ? "yes" : "no");
  }
}

void ReportResidueMap(FILE* out, const ResidueMap_& map, const char* const* seqNames) {
  fprintf(out,
          "%s: residue map: row %s, %.1f%% identity over %d aligned residues, %d columns mapped "
          "to chain %c, %s\n",
          StructureProgramName(), Quoted(seqNames[map.row]).c_str(), 100.0 * map.Identity(),
          map.aligned, map.aligned, map.chain_id, ScoreText(map.score).c_str());
}

// The first match wins when an identifier is used twice; -1 means there is none.
int ChainByIdentifier(const Chain_* chains, int nchains, char id) {
  for (int i = 0; i < nchains; i++) {
    if (chains[i].chain_id == id) return i;
  }
  return -1;
}

}  // namespace talwick
