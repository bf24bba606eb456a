/*
 * Checks structure files and the names derived from them, and writes chains as PDB text with
 * standard end columns. write_pdb_standard lets write_pdb print into memory and rebuilds each line
 * from there, asking ElementOf for the symbol. The Check and Require functions are refusals: they
 * pass a message to StructureFatal or CantOpen and return only when the path, name or stem is
 * acceptable. No state is kept between calls.
 */
#include "structure/structure_files.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "structure/mmcif_reader.h"
#include "structure/pdb_writer.h"
#include "structure/structure_messages.h"

namespace talwick {

namespace {

constexpr int kContentColumns = 72;

// The names of the files every program writes, as they stand in a folder.
const char* const kProgramOutputs[] = {
    "tree.out",     "seq.out",       "ras.out",           "sites.out",    "corrs.out",
    "corrsCut.out", "corrs.tsv",     "corrs.svg",         "SiteL.out",    "SiteL.crypt",
    "SiteL.tsv",    "test.out",      "test_pi.out",       "test_ran.out", "site_distribs.out",
    "randsite.crypt", "residue_map.tsv", "control_file",  "splitdef"};

// Whether a file name is one of the numbered outputs ("12_SimSeqs.out",
// "3_distrib.out").
bool NumberedOutput(const std::string& name) {
  size_t digits = 0;
  while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) digits++;
  if (digits == 0) return false;
  const std::string rest = name.substr(digits);
  return rest == "_SimSeqs.out" || rest == "_distrib.out";
}

// The same file: the same name, or the same device and inode.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa;
  struct stat sb;
  // A failed stat counts as different files: an output that does not exist yet overwrites nothing.
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  // Device and inode also catch a link or another spelling of the path, such as "./a.pdb" for
  // "a.pdb".
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// Takes the first letter of the name, so "CA" gives "C" and "1HB" gives "H". Only the exact name
// "SE" gives two letters, and a name without a letter gives an empty string.
std::string ElementOf(const char* atomName) {
  // Skip a leading digit (hydrogens written "1HB").
  const char* p = atomName;
  while (*p != '\0' && !std::isalpha(static_cast<unsigned char>(*p))) p++;
  if (*p == '\0') return "";
  if (strcmp(p, "SE") == 0) return "SE";
  return std::string(1, *p);
}

void write_pdb_standard(FILE* file, Chain_* chains, int nchains, const char* tag,
                        const char* header, const char* compound, const char* const* remarks,
                        int nremarks) {
  char* text = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&text, &size);
  if (memory == nullptr) StructureFatal("no storage to write a structure\n");
  write_pdb(memory, chains, nchains, "", header, compound, remarks, nremarks);
  // Closing the stream makes text and size final, so it has to come before the loop reads them.
  // The buffer outlives the stream and is freed at the end.
  if (fclose(memory) != 0) StructureFatal("no storage to write a structure\n");
  char tag4[5] = "    ";
  for (int i = 0; i < 4 && tag[i] != '\0'; i++) tag4[i] = tag[i];
  char line[kContentColumns + 16];
  size_t at = 0;
  while (at < size) {
    const char* start = text + at;
    const auto* end = static_cast<const char*>(memchr(start, '\n', size - at));
    // A last line without a newline runs to the end of the buffer; at then steps past size, which
    // ends the loop.
    const size_t length = end != nullptr ? static_cast<size_t>(end - start) : size - at;
    at += length + 1;
    // The line's content: 72 columns, blank-padded; the written counter (its
    // last four characters) is left out.
    const size_t content = length >= 4 ? length - 4 : 0;
    memset(line, ' ', kContentColumns);
    memcpy(line, start, content < kContentColumns ? content : kContentColumns);
    memcpy(line + kContentColumns, tag4, 4);
    char element[3] = "  ";
    if (content >= 16 && memcmp(start, "ATOM  ", 6) == 0) {
      // The atom name stands in columns 14-16 as write_pdb writes it.
      char name[4] = "";
      int n = 0;
      for (int column = 13; column <= 16 && n < 3; column++) {
        if (start[column - 1] != ' ') name[n++] = start[column - 1];
      }
      name[n] = '\0';
      const std::string symbol = ElementOf(name);
      // A one-letter symbol is right-justified in columns 77-78, as " C"; an empty one leaves both
      // blank.
      if (symbol.size() == 1) element[1] = symbol[0];
      if (symbol.size() == 2) memcpy(element, symbol.data(), 2);
    }
    memcpy(line + kContentColumns + 4, element, 2);
    memcpy(line + kContentColumns + 6, "  \n", 3);
    fwrite(line, 1, kContentColumns + 9, file);
  }
  free(text);
}

void CheckStructurePath(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) CantOpen(path, errno);
  // fopen in read mode may succeed on a folder, so a folder is told apart before the open.
  if (S_ISDIR(info.st_mode)) {
    StructureFatal("'%s' is a folder, not a structure file\n", path);
  }
  FILE* file = fopen(path, "rb");
  if (file == nullptr) CantOpen(path, errno);
  unsigned char block[4096];
  // Only the first 4096 bytes are examined; the checks below say nothing about what follows them.
  const size_t got = fread(block, 1, sizeof block, file);
  fclose(file);
  if (got == 0) StructureFatal("'%s' is empty; a structure file holds ATOM records\n", path);
  for (size_t i = 0; i < got; i++) {
    const unsigned char c = block[i];
    // Tab, line feed and carriage return are the only control characters below 0x20 let through.
    // Bytes above 0x7f pass too, and the message counts bytes from 1.
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
      StructureFatal("'%s' is not a text file (byte %zu is 0x%02x); a structure file is PDB text\n",
                     path, i + 1, c);
    }
  }
  // An mmCIF (PDBx) file begins, after blank and comment lines, with its data
  // block's name.
  if (BeginsWithDataBlock(reinterpret_cast<const char*>(block), got) && !MmcifReadable()) {
    StructureFatal("'%s' is an mmCIF (PDBx) file, and mmCIF is not read: convert it to PDB "
                   "format first, for example with 'gemmi convert %s out.pdb'\n",
                   path, path);
  }
}

bool ScriptSafeName(const std::string& name) {
  if (name.empty() || name[0] == '-') return false;
  for (const char c : name) {
    // The cast matters: isalnum is undefined for most negative values, and a plain char can be
    // negative for a byte above 0x7f.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' &&
        c != '+') {
      return false;
    }
  }
  return true;
}

void RequireScriptSafeName(const std::string& name, const char* what) {
  if (ScriptSafeName(name)) return;
  // Control characters are rewritten so that the refusal stays on one line: a line feed shows as
  // \n, a carriage return as \r, and other bytes below 0x20 as '?'.
  std::string shown;
  for (const char c : name) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      shown += '?';
    } else {
      shown += c;
    }
  }
  StructureFatal(
      "%s '%s' cannot stand in a viewer script as one name: use letters, digits and '_', '-', "
      "'.', '+' only (not first '-')\n",
      what, shown.c_str());
}

// Tests each output against the fixed names, the numbered ones and then the inputs; the first
// clash ends the run. Call it before opening any output, since opening one for writing would
// already have emptied the input it clashes with.
void CheckStructureStem(const std::string& stem, const std::vector<std::string>& outputs,
                        const std::vector<std::string>& inputs) {
  for (const std::string& output : outputs) {
    for (const char* reserved : kProgramOutputs) {
      if (output == reserved) {
        StructureFatal("the structure's name '%s' would write '%s', a file of the run; rename the "
                       "structure file\n",
                       stem.c_str(), output.c_str());
      }
    }
    if (NumberedOutput(output)) {
      StructureFatal("the structure's name '%s' would write '%s', a file of the run; rename the "
                     "structure file\n",
                     stem.c_str(), output.c_str());
    }
    for (const std::string& input : inputs) {
      if (input.empty()) continue;
      if (SameFile(input, output)) {
        StructureFatal("the structure's name '%s' would write '%s' over the input '%s'; rename "
                       "the structure file\n",
                       stem.c_str(), output.c_str(), input.c_str());
      }
    }
  }
}

}  // namespace talwick
