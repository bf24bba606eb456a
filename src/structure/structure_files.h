// Structure files as other programs read them, and the names that go into
// viewer scripts.
//
// write_pdb_standard writes what write_pdb writes, each line's 72 columns of
// content unchanged, but ends every line in the standard way: columns 73-76
// hold the tag (cut to four characters, padded with blanks), columns 77-78 the
// element symbol of ATOM lines (from the atom and residue names), columns
// 79-80 are blank.  Readers that check the element and charge columns take
// such a file without a warning.
//
// A name written into a viewer script (a structure file, an object) must read
// as one literal name: names that hold anything but letters, digits and
// "_-.+", or that begin with '-', are refused.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pdb_reader.h"

namespace talwick {

// write_pdb's lines with the standard columns 73-80.
void write_pdb_standard(FILE* file, Chain_* chains, int nchains, const char* tag,
                        const char* header, const char* compound, const char* const* remarks,
                        int nremarks);

// The element symbol of an atom of a standard residue, from its name ("CA" of
// a residue is carbon; "SE" is selenium): one or two letters.
std::string ElementOf(const char* atomName);

// Refuses (status 1, naming the path) a structure path that cannot be read,
// is a folder, is empty, holds bytes no text file holds (a NUL or other
// control character), or is an mmCIF file (its first line, after blank and
// comment lines, begins "data_") where this build reads no mmCIF
// (MmcifReadable): the message says how to convert it.
void CheckStructurePath(const char* path);

// Whether a name can stand in a viewer script as one literal name.
bool ScriptSafeName(const std::string& name);
// Refuses (status 1) a name that ScriptSafeName does not take, saying what it
// names ("the structure file's name") and which character is the trouble.
void RequireScriptSafeName(const std::string& name, const char* what);

// Refuses (status 1) a stem whose output files would take the name of a file
// the run reads (inputs) or of an output of any of the programs.
void CheckStructureStem(const std::string& stem, const std::vector<std::string>& outputs,
                        const std::vector<std::string>& inputs);

}  // namespace talwick
