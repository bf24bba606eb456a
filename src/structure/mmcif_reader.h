// Reading protein structures in the mmCIF (PDBx) format, as the Protein Data
// Bank distributes large entries and structure predictors write their models,
// into the same chain records that ReadChains fills from a PDB file.
//
// The file is parsed by gemmi (when the library was built with its headers;
// without them an mmCIF file is refused with a way to convert it).  What is
// kept matches ReadChains: the first model; per chain of a one-character name
// (auth_asym_id), its polymer residues in file order, a modified residue
// (MSE, SEP, TPO ...) as its standard residue, atoms of the first alternate
// location, residues coded 'X' left out, each chain one record
// however many atoms it holds; the helices and strands of the file (struct_conf,
// struct_sheet_range) in the first chain.  A chain whose name has more than
// one character cannot stand in a PDB column and is left out with a warning.
#pragma once

#include <cstddef>
#include <vector>

#include "pdb_reader.h"

namespace talwick {

// Whether the file at path is an mmCIF file: its first line, after blank and
// comment lines, begins "data_".
bool IsMmcifFile(const char* path);
// The same test on the first got bytes of a file.
bool BeginsWithDataBlock(const char* block, size_t got);

// Whether this build reads mmCIF files.
bool MmcifReadable();

// Reads the mmCIF file at path into chains, one entry per chain kept (the
// chains it held are released first), and returns the number of chains
// filled.  A file that cannot be parsed, a number that does not fit its PDB
// columns, and storage that runs out are refused (status 1) with a message
// naming path.
int ReadMmcifChains(const char* path, std::vector<Chain_>* chains);

}  // namespace talwick
