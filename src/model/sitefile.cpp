/*
 * Writes the fitted values of the selected sites as one record per site, with a readable report
 * beside it, and reads such records back. Writer and readers walk the sites in increasing order
 * and skip those whose mask entry is not above 0, so the mask used for reading must select the
 * sites that were written or the records fall out of step. Both readers hand the open file to a
 * RecordReader, call StartRecord and then take the six fields from left to right. A malformed or
 * out-of-range field ends the run at once, while disagreements over site numbers and classes are
 * counted and end it after the last record.
 */
#include "model/sitefile.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/aalist.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"

namespace talwick {

namespace {

constexpr const char* kCryptFile = "SiteL.crypt";
constexpr int kClassLetters = 31;  // room of a class string

// Reads the white-space separated items of "SiteL.crypt", keeping count of the
// record and line so that a bad item can be named.
class RecordReader {
 public:
  // The reader takes over the open file and closes it in its destructor. Copying is disabled
  // because two readers of one FILE would close it twice.
  explicit RecordReader(FILE* file) : file_(file) {}
  ~RecordReader() { fclose(file_); }
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Changes only the labels used in messages. It does not move in the file or look for a line end,
  // so the fields of a record are found purely by counting items.
  void StartRecord(int site) {
    record_++;
    site_ = site;
  }

  int ReadInt(int field, const char* meaning) {
    std::string item = Next(field, meaning);
    char* end = nullptr;
    errno = 0;
    long value = strtol(item.c_str(), &end, 10);
    // The explicit bounds matter where long has 64 bits: 3000000000 then converts without setting
    // errno but would not fit the int returned. Where long has 32 bits, errno reports the overflow
    // instead.
    if (*end != '\0' || errno != 0 || value < -2147483647L - 1 || value > 2147483647L) {
      Refuse(field, meaning, item);
    }
    return static_cast<int>(value);
  }

  double ReadDouble(int field, const char* meaning) {
    std::string item = Next(field, meaning);
    char* end = nullptr;
    double value = strtod(item.c_str(), &end);
    // Only the syntax is checked here. strtod also accepts "nan" and "inf", so callers that store
    // the value go through ReadRate, ReadFrequency or ReadFinite, which add the range test.
    if (*end != '\0') Refuse(field, meaning, item);
    return value;
  }

  std::string ReadClass(int field, const char* meaning) {
    std::string item = Next(field, meaning);
    if (item.size() > static_cast<size_t>(kClassLetters)) {
      FatalExit(kExitFailure, stderr,
                "%s: %s: record %d (line %d, for site %d): field %d (%s) holds %zu characters; at "
                "most %d are allowed\n",
                ProgramName(), kCryptFile, record_, line_, site_, field, meaning, item.size(),
                kClassLetters);
    }
    return item;
  }

 private:
  // Skips white space, counting line ends, then collects characters up to the next white space or
  // the end of the file. The item returned has at least one character, so the number readers need
  // no test for an empty string.
  std::string Next(int field, const char* meaning) {
    int c = fgetc(file_);
    while (c != EOF && isspace(c)) {
      if (c == '\n') line_++;
      c = fgetc(file_);
    }
    if (c == EOF) {
      FatalExit(
          kExitFailure, stderr,
          "%s: %s: record %d (for site %d) is missing field %d (%s): the file ends at line %d\n",
          ProgramName(), kCryptFile, record_, site_, field, meaning, line_);
    }
    std::string item;
    while (c != EOF && !isspace(c)) {
      item += static_cast<char>(c);
      c = fgetc(file_);
    }
    // The delimiter goes back so that a line end is counted by the next call. Until then line_
    // still names the line this item stood on, which is the line a message about it must give.
    if (c != EOF) ungetc(c, file_);
    return item;
  }

 public:
  // A rate must be finite and not negative, a frequency lie in 0..1.
  double ReadRate(int field, const char* meaning, double limit = HUGE_VAL) {
    const double value = ReadDouble(field, meaning);
    if (!std::isfinite(value) || value < 0.0) {
      OutOfRange(field, meaning, value, "a finite number not below 0");
    }
    // With the default limit of HUGE_VAL this test refuses nothing, since the value is already
    // known to be finite.
    if (value > limit) {
      char expected[64];
      snprintf(expected, sizeof expected, "a rate not above %g", limit);
      OutOfRange(field, meaning, value, expected);
    }
    return value;
  }
  double ReadFrequency(int field, const char* meaning) {
    const double value = ReadDouble(field, meaning);
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(value >= 0.0 && value <= 1.0)) OutOfRange(field, meaning, value, "a number from 0 to 1");
    return value;
  }
  double ReadFinite(int field, const char* meaning) {
    const double value = ReadDouble(field, meaning);
    if (!std::isfinite(value)) OutOfRange(field, meaning, value, "a finite number");
    return value;
  }

 private:
  [[noreturn]] void OutOfRange(int field, const char* meaning, double value, const char* expected) {
    FatalExit(kExitFailure, stderr,
              "%s: %s: record %d (line %d, for site %d): field %d (%s) is %g; expected %s\n",
              ProgramName(), kCryptFile, record_, line_, site_, field, meaning, value, expected);
  }

  [[noreturn]] void Refuse(int field, const char* meaning, const std::string& item) {
    FatalExit(kExitFailure, stderr,
              "%s: %s: record %d (line %d, for site %d): field %d (%s) is not a number: '%s'\n",
              ProgramName(), kCryptFile, record_, line_, site_, field, meaning, item.c_str());
  }

  FILE* file_;
  int record_ = 0;
  int line_ = 1;
  int site_ = 0;
};

FILE* OpenCrypt() {
  FILE* file = open_input_or_null(kCryptFile);
  if (file == nullptr) CantOpen(kCryptFile);
  return file;
}

// Compares one class string with the residues of one class, position by
// position, and returns the number of errors reported.
int CheckClass(const int* splitRow, int classValue, const std::string& letters, int site,
               const char* mismatchFormat, const char* extraFormat) {
  // Here k counts positions in the string and r runs over the residues; k moves on only for
  // residues of the wanted class. With a split row starting 1, 2, 1, class 1 compares letter 0
  // with residue 0 and letter 1 with residue 2.
  int errors = 0;
  size_t k = 0;
  for (int r = 0; r < kNumResidues; r++) {
    if (splitRow[r] != classValue) continue;
    // A string that is too short yields '\0' here, so every residue without a letter counts as one
    // mismatch.
    const char read = k < letters.size() ? letters[k] : '\0';
    if (read != AA_List[r]) {
      fprintf(stderr, mismatchFormat, classValue, static_cast<int>(k), AA_List[r], read,
              letters.c_str());
      errors++;
    }
    k++;
  }
  // Surplus letters count as a single error however many there are, and the first of them is the
  // one reported.
  if (k < letters.size()) {
    fprintf(stderr, extraFormat, site, 0, static_cast<int>(k), ' ', letters[k], letters.c_str());
    errors++;
  }
  return errors;
}

}  // namespace

void printsitecorr(int** split, const double* siteRates, double** classFreqs, const double* siteLnL,
                   int first, int last, const int* mask) {
  WriteSiteFiles(kCryptFile, "SiteL.out", split, siteRates, classFreqs, siteLnL, first, last, mask);
}

void WriteSiteFiles(const char* cryptName, const char* reportName, int** split,
                    const double* siteRates, double** classFreqs, const double* siteLnL, int first,
                    int last, const int* mask) {
  // Each file appears whole under its name or not at all: a run stopped while
  // they are written leaves the earlier ones as they were.
  PendingOutput_ pendingCrypt;
  PendingOutput_ pendingReport;
  FILE* crypt = begin_output(&pendingCrypt, cryptName);
  FILE* report = begin_output(&pendingReport, reportName);
  for (int s = first; s <= last; s++) {
    if (mask[s] <= 0) continue;
    fprintf(report, "\nSite %d; Split ", s);
    printsplit(report, split[s]);
    fprintf(report, "; Rate %f; Freq %f; LnL %f;", siteRates[s], classFreqs[s][0], siteLnL[s]);
    // Six decimals are kept, so a value read back is the rounded one: a rate of 0.1234567 returns
    // as 0.123457.
    fprintf(crypt, "%d %f %f %f ", s, siteRates[s], classFreqs[s][0], siteLnL[s]);
    printsplit(crypt, split[s]);
    fprintf(crypt, "\n");
  }
  fprintf(report, "\n");
  finish_output(&pendingCrypt);
  finish_output(&pendingReport);
}

void ReadSiteLikes(const int* mask, double** classFreqs, double* siteLnL, double* siteRates,
                   int** split, int count, double rateLimit) {
  // The count serves this message alone; the sites read are decided by mask and NumSites.
  fprintf(stderr, "Reading Site Likes %d.\n", count);
  RecordReader reader(OpenCrypt());
  int errors = 0;
  for (int i = 0; i < NumSites; i++) {
    if (mask[i] <= 0) continue;
    reader.StartRecord(i);
    const int n = reader.ReadInt(1, "site number");
    siteRates[i] = reader.ReadRate(2, "rate", rateLimit);
    classFreqs[i][0] = reader.ReadFrequency(3, "class-1 frequency");
    // The file holds just the class-1 frequency. Class 2 gets the remainder, so 0.3 gives the pair
    // 0.3 and 0.7.
    classFreqs[i][1] = 1.0 - classFreqs[i][0];
    siteLnL[i] = reader.ReadFinite(4, "log-likelihood");
    const std::string first = reader.ReadClass(5, "class-1 residues");
    const std::string second = reader.ReadClass(6, "class-2 residues");
    // A record for another site would give its values to the wrong site.
    if (n != i) {
      fprintf(stderr, "Mismatching read in site to mask site: %d %d.\n", n, i);
      errors++;
    }
    errors +=
        CheckClass(split[i], 1, first, i, "Mismatching first ressplit to read:  %d %d %c %c %s.\n",
                   "Extra first ressplit  read:  %d %d %d %c %c %s.\n");
    errors += CheckClass(split[i], 2, second, i,
                         "Mismatching second ressplit to read:  %d %d %c %c %s.\n",
                         "Extra second ressplit  read:  %d %d %d %c %c %s.\n");
  }
  // The values were stored before their records were checked, so the run has to end here for them
  // not to be used.
  if (errors > 0) {
    FatalExit(kExitFailure, stderr,
              "%d errors while reading site likelihoods.  Program Terminated.\n", errors);
  }
}

// The mask decides how many records are read, but the number inside a record decides where its
// rate goes. If two records name one site the later rate stays, and a site that no record names
// keeps its old entry.
void ReadRates(const int* mask, double* siteRates) {
  fprintf(stderr, "Reading Site Rates\n");
  RecordReader reader(OpenCrypt());
  for (int i = 0; i < NumSites; i++) {
    if (mask[i] <= 0) continue;
    reader.StartRecord(i);
    const int n = reader.ReadInt(1, "site number");
    const double rate = reader.ReadRate(2, "rate");
    // The other four fields are read and dropped to bring the file to the next record. They must
    // still be well formed, though the two numbers are not tested for range.
    reader.ReadDouble(3, "class-1 frequency");
    reader.ReadDouble(4, "log-likelihood");
    reader.ReadClass(5, "class-1 residues");
    reader.ReadClass(6, "class-2 residues");
    // The site number comes from the file and is used as an index below, so it is tested first.
    if (n < 0 || n >= NumSites) {
      FatalExit(kExitFailure, stderr, "%s: %s: record for site %d names site %d, outside 0 to %d\n",
                ProgramName(), kCryptFile, i, n, NumSites - 1);
    }
    siteRates[n] = rate;
  }
}

}  // namespace talwick
