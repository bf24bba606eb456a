/*
 * Writes chains as fixed-column PDB text, in the order header lines, sequence, helices and
 * strands, atoms with a TER line per non-empty chain, connections, END. The body of a line is
 * padded to 72 columns, so the tag and a running line number follow from column 73; one counter,
 * passed by pointer or bumped directly, runs through the whole output. Elements and connections
 * are taken from the first chain alone, where the reader puts them. Atom lines are assembled in a
 * memory buffer with an integer-based number formatter, and the other lines go through fprintf.
 */
#include "structure/pdb_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace talwick {

namespace {

// Thirteen names of four columns take 52 of the 54 columns left after the 18-column SEQRES prefix.
constexpr int kSeqresPerLine = 13;

// The three-letter name of a one-letter code.
const char* ResidueName(char code) {
  return code >= 'A' && code <= 'Z' ? Aacode[code - 'A'] : "XXX";
}

// Writes count blanks.
void Blanks(FILE* file, int count) {
  // A zero or negative count writes nothing, so text too long for its field pushes the tag to the
  // right instead of being cut.
  for (int i = 0; i < count; i++) fputc(' ', file);
}

// Ends a line: the tag and the running line number.
void EndLine(FILE* file, const char* tag, int* counter) {
  fprintf(file, "%s%4d\n", tag, (*counter)++);
}

void WriteElement(FILE* file, const SecStruct_& e, const char* tag, int* counter) {
  if (e.is_helix != 0) {
    fprintf(file, "HELIX  %3d %3s %3s %c %4d%c %3s %c %4d%c%2d", e.serial, e.id,
            ResidueName(e.start_res), e.chain_id, e.start_num, e.start_icode, ResidueName(e.end_res),
            e.chain_id, e.end_num, e.end_icode, e.sense);
    Blanks(file, 32);
    EndLine(file, tag, counter);
    return;
  }
  fprintf(file, "SHEET  %3d %3s%2d %3s %c%4d%c %3s %c%4d%c%2d", e.serial, e.id, e.nstrands,
          ResidueName(e.start_res), e.chain_id, e.start_num, e.start_icode, ResidueName(e.end_res),
          e.chain_id, e.end_num, e.end_icode, e.sense);
  // Without a sense there is no registration to write: the 40 columns so far are padded to 72, as
  // for a helix.
  if (e.sense == 0) {
    Blanks(file, 32);
    EndLine(file, tag, counter);
    return;
  }
  // Each registration atom name stands in the three columns after two blanks
  // (43-45 and 58-60), where the reader finds it again.
  fprintf(file, "  %-3s%3s %c%4d%c  %-3s%3s %c%4d%c", e.cur_atom, ResidueName(e.cur_res), e.chain_id,
          e.cur_num, e.cur_icode, e.prev_atom, ResidueName(e.prev_res), e.prev_chain, e.prev_num,
          e.prev_icode);
  // The registration ends at column 70, so two blanks suffice here.
  fprintf(file, "  %s%4d\n", tag, (*counter)++);
}

}  // namespace

// Formats value as "%.<precision>f" would, in integer arithmetic, and returns the length without
// writing a NUL. A return of 0 means the value was not handled and the caller must format it
// another way; success always gives at least one character. With 0.125 and precision 2, m = 1 and
// shift = 3, so n = 100, q = 12 and the rest 4 equals half: the tie stays on even 12, giving
// "0.12". 0.375 gives q = 37 with the same tie and rounds up to "0.38".
size_t ExactFixed(double value, int precision, char* out) {
  // The comparison is negated so that NaN, for which it is false, is turned away along with
  // infinities and large values.
  if (!(std::fabs(value) < 2147483648.0) || precision < 0 || precision > 6) return 0;
  std::uint64_t scale = 1;
  for (int i = 0; i < precision; i++) scale *= 10;
  // |value| = m / 2^shift exactly, m without trailing zero bits.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 1074;  // a subnormal value: m / 2^1074
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    // 1075 is the exponent bias 1023 plus the 52 fraction bits, since m is taken as a whole
    // number.
    shift = 1075 - biased;
  }
  if (m == 0) {
    shift = 0;
  } else if (shift > 0) {
    // Dropping zero bits keeps m small enough for the multiplication below; the cap at shift stops
    // at whole numbers. 1.5 goes from shift 52 to m = 3, shift = 1.
    const int zeros = std::min(std::countr_zero(m), shift);
    m >>= zeros;
    shift -= zeros;
  }
  // Checked before multiplying, because a wrapped product would give wrong digits without any sign
  // of it.
  if (m > UINT64_MAX / scale) return 0;
  // q = |value| * scale rounded to the nearest integer, a tie to the even one.
  std::uint64_t q = 0;
  const std::uint64_t n = m * scale;
  if (shift <= 0) {
    q = n << -shift;  // below 2^31 * 10^6
  } else if (shift < 64) {
    q = n >> shift;
    const std::uint64_t rest = n & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) q++;
  } else if (shift == 64) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case: the result is 0 or 1,
    // and an exact half goes to even 0. For larger shifts n is below half, so q stays 0.
    const std::uint64_t half = std::uint64_t{1} << 63;
    if (n > half) q = 1;
  }
  char reversed[32];
  int count = 0;
  // Digits come out lowest first. The fixed number of rounds keeps zeros after the point: q = 5
  // with precision 3 ends as "0.005", its leading 0 coming from the do loop, which runs at least
  // once.
  for (int i = 0; i < precision; i++) {
    reversed[count++] = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  if (precision > 0) reversed[count++] = '.';
  do {
    reversed[count++] = static_cast<char>('0' + q % 10);
    q /= 10;
  } while (q != 0);
  size_t length = 0;
  // The sign bit is tested instead of value < 0, so negative zero prints as "-0.000", as printf
  // does.
  if (std::signbit(value)) out[length++] = '-';
  while (count > 0) out[length++] = reversed[--count];
  return length;
}

namespace {

// An ATOM line put together in memory, with the bytes printf gives for
// "%<width>d", "%<width>s", "%-<width>s" and "%<width>.<precision>f".
class LineBuilder {
 public:
  void Text(const char* text) { Append(text, strlen(text)); }
  void Char(char c) { Append(&c, 1); }
  void Int(int value, int width) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Padded(digits, static_cast<size_t>(result.ptr - digits), width);
  }
  void Right(const char* text, int width) { Padded(text, strlen(text), width); }
  void Left(const char* text, int width) {
    const size_t n = strlen(text);
    Append(text, n);
    for (size_t i = n; i < static_cast<size_t>(width); i++) Char(' ');
  }
  void Fixed(double value, int width, int precision) {
    char digits[64];
    // Values the exact path declines go to to_chars, and those too long for digits go to snprintf,
    // which pads by itself and so bypasses Padded.
    const size_t quick = ExactFixed(value, precision, digits);
    if (quick > 0) {
      Padded(digits, quick, width);
      return;
    }
    const auto result = std::to_chars(digits, digits + sizeof digits, value,
                                      std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
      char text[400];
      snprintf(text, sizeof text, "%*.*f", width, precision, value);
      Text(text);
      return;
    }
    Padded(digits, static_cast<size_t>(result.ptr - digits), width);
  }
  void WriteTo(FILE* file) {
    fwrite(text_, 1, length_, file);
    // Emptying the buffer lets one builder serve all atom lines.
    length_ = 0;
  }

 private:
  void Padded(const char* text, size_t n, int width) {
    // As in printf, width is a minimum: longer text is written whole and shifts what follows.
    for (size_t i = n; i < static_cast<size_t>(width); i++) Char(' ');
    Append(text, n);
  }
  void Append(const char* text, size_t n) {
    // A piece that does not fit is dropped whole, so callers must keep lines below the buffer
    // size; write_pdb does so by limiting the tag to under 256 characters.
    if (length_ + n > sizeof text_) return;
    memcpy(text_ + length_, text, n);
    length_ += n;
  }
  char text_[1024] = "";
  size_t length_ = 0;
};

// One hydrogen-bond partner of a CONECT line: the serial in five columns and
// ten blanks, or fifteen blanks when there is none.
void WritePartner(FILE* file, int partner) {
  if (partner >= 0) {
    fprintf(file, "%5d", partner + 1);
    Blanks(file, 10);
  } else {
    Blanks(file, 15);
  }
}

}  // namespace

// Puts helices before strands, then orders by identifier and serial. Identifiers compare as text,
// so "10" comes before "2".
int output_order(const SecStruct_* a, const SecStruct_* b) {
  if (a->is_helix != b->is_helix) return a->is_helix != 0 ? -1 : 1;
  const int byId = strcmp(a->id, b->id);
  if (byId != 0) return byId;
  return a->serial - b->serial;
}

// Sorts the first chain's elements in place, so the caller's secs array may be reordered
// afterwards.
void write_pdb(FILE* file, Chain_* chains, int nchains, const char* tag, const char* header,
               const char* compound, const char* const* remarks, int nremarks) {
  int counter = 1;
  fprintf(file, "HEADER    %s", header);
  Blanks(file, 62 - static_cast<int>(strlen(header)));
  EndLine(file, tag, &counter);
  fprintf(file, "COMPND    %s", compound);
  Blanks(file, 62 - static_cast<int>(strlen(compound)));
  EndLine(file, tag, &counter);
  fprintf(file, "REMARK   1 THIS IS A FAKE PDB FILE !!!!!");
  Blanks(file, 32);
  EndLine(file, tag, &counter);
  for (int i = 0; i < nremarks; i++) {
    const int length = static_cast<int>(strlen(remarks[i]));
    // A remark that cannot fit in the 61 columns after its prefix is left out entirely, not
    // shortened.
    if (length >= 62) continue;
    fprintf(file, "REMARK   2 %s", remarks[i]);
    Blanks(file, 61 - length);
    EndLine(file, tag, &counter);
  }

  for (int c = 0; c < nchains; c++) {
    const Chain_& chain = chains[c];
    char* seq = pdb_seq(&chain);
    const int nres = static_cast<int>(strlen(seq));
    // Rounds up: 27 residues need (27 + 12) / 13 = 3 lines.
    const int lines = (chain.nres + kSeqresPerLine - 1) / kSeqresPerLine;
    for (int k = 1; k <= lines; k++) {
      fprintf(file, "SEQRES%4d %c %4d ", k, chain.chain_id, chain.nres);
      const int first = (k - 1) * kSeqresPerLine;
      // The line count follows chain.nres while the letters come from seq; if seq is shorter, the
      // clamp to 0 leaves the remaining lines blank.
      const int count = std::max(0, std::min(kSeqresPerLine, nres - first));
      for (int r = 0; r < count; r++) fprintf(file, "%4s", ResidueName(seq[first + r]));
      Blanks(file, 54 - 4 * count);
      EndLine(file, tag, &counter);
    }
    std::free(seq);
  }

  if (nchains > 0 && chains[0].nsecs > 0 && chains[0].secs != nullptr) {
    SecStruct_* secs = chains[0].secs;
    // A stable sort keeps elements that compare equal in their existing order.
    std::stable_sort(secs, secs + chains[0].nsecs, [](const SecStruct_& a, const SecStruct_& b) {
      return output_order(&a, &b) < 0;
    });
    for (int i = 0; i < chains[0].nsecs; i++) WriteElement(file, secs[i], tag, &counter);
  }

  // Counts atoms and TER lines from 1 across chains, independently of the atoms' own serials:
  // chains of 100 and 50 atoms get TER serials 101 and 152.
  int terSerial = 1;
  // Long tags are written as they are; the builder holds lines of ordinary size.
  const bool shortTag = strlen(tag) < 256;
  LineBuilder line;
  for (int c = 0; c < nchains; c++) {
    const Chain_& chain = chains[c];
    for (int i = 0; i < chain.natoms; i++) {
      const Atom_& a = chain.atoms[i];
      // Both branches must yield the same layout and advance counter once per atom, so a format
      // change belongs in both.
      if (shortTag) {
        // "ATOM  %5d  %-3s %3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f      %s%4d\n"
        line.Text("ATOM  ");
        line.Int(a.serial, 5);
        line.Text("  ");
        line.Left(a.name, 3);
        line.Char(' ');
        line.Right(ResidueName(a.res), 3);
        line.Char(' ');
        line.Char(chain.chain_id);
        line.Int(a.resnum, 4);
        line.Char(a.icode);
        line.Text("   ");
        line.Fixed(a.x, 8, 3);
        line.Fixed(a.y, 8, 3);
        line.Fixed(a.z, 8, 3);
        line.Fixed(a.occ, 6, 2);
        line.Fixed(a.bfactor, 6, 2);
        line.Text("      ");
        line.Text(tag);
        line.Int(counter++, 4);
        line.Char('\n');
        line.WriteTo(file);
      } else {
        fprintf(file, "ATOM  %5d  %-3s %3s %c%4d%c   ", a.serial, a.name, ResidueName(a.res),
                chain.chain_id, a.resnum, a.icode);
        fprintf(file, "%8.3f%8.3f%8.3f%6.2f%6.2f      ", a.x, a.y, a.z, a.occ, a.bfactor);
        EndLine(file, tag, &counter);
      }
      terSerial++;
    }
    // An empty chain gets no TER line, and has no last atom to read.
    if (chain.natoms == 0) continue;
    const Atom_& last = chain.atoms[chain.natoms - 1];
    fprintf(file, "TER   %5d      %3s %c%4d", terSerial++, ResidueName(last.res), chain.chain_id,
            last.resnum);
    Blanks(file, 46);
    EndLine(file, tag, &counter);
  }

  if (nchains > 0) {
    for (int i = 0; i < chains[0].nconects; i++) {
      const Conect_& conect = chains[0].conects[i];
      // Undoes the reader's minus 1. The four zeros fill columns 12-31, so that hbond_a starts at
      // column 32 and hbond_b at 47, where the reader looks for them; swapping the two calls would
      // swap the partners on rereading.
      fprintf(file, "CONECT%5d%5d%5d%5d%5d", conect.atom + 1, 0, 0, 0, 0);
      WritePartner(file, conect.hbond_a);
      WritePartner(file, conect.hbond_b);
      Blanks(file, 11);
      EndLine(file, tag, &counter);
    }
  }

  fprintf(file, "END");
  Blanks(file, 69);
  EndLine(file, tag, &counter);
}

}  // namespace talwick
