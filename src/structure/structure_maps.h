// Alignment sites and structure residues: the map from the sites of the
// structure's own sequence in the alignment to its residues, site values
// written into the atoms' occupancy, backbone distances between residues, and
// the files handed to structure and sequence viewers.
//
// A structure map holds an int per site of the matching sequence: 0 at a gap,
// else the position of the residue in the structure's sequence counting from
// 1, and -1 after the last site.  Without a matching sequence it holds only
// the -1.
//
// Outside viewers start only when the user names them in the environment (see
// viewers.h); the files here are written either way.
#pragma once

#include <cstdio>

#include "pdb_reader.h"

namespace talwick {

// Fills map from the first in-tree sequence whose residues, in order, are the
// first residues of the chain's sequence, and reports on standard error
// whether one was found.  Returns the chain's sequence (pdb_seq), which the
// caller frees.
char* PdbMask(int* map, const Chain_* chain, const char* const* seqs);

// Sets the occupancy of every atom of the residue at position map[j] of the
// chain (residues counted from 1, each a run of one residue number and
// insertion code) to values[j] / scale, at most 1; stops at the first negative
// map or value entry.
void iOccColor(Chain_* chain, const int* map, const int* values, int scale);

// Backbone distances between residue numbers site_a and site_b of the chain
// chains[base]: CA-CA, O of the first to N of the second, O of the second to
// N of the first.  Returns 1 when all six atoms were found, else 0 with a
// message.  Only chains[base] is looked at (a negative base finds nothing).
int AADist(double* dist, int site_a, int site_b, const Chain_* chains, int base);

// Writes a RasMol script that loads "<name>.out" and defines the residues
// map[j] of the sites whose count is above 1 as "theset".  More such residues
// than its groups hold are refused (exit status 1).
void PrintRas(FILE* out, const Chain_* chain, const int* map, const int* counts, const char* name);
// A PyMOL script that loads "<name>.out" and shows the residues PrintRas marks
// (under their residue numbers in the structure) in red.
void PrintPymol(FILE* out, const Chain_* chain, const int* map, const int* counts, const char* name);
// The same for ChimeraX.
void PrintChimerax(FILE* out, const Chain_* chain, const int* map, const int* counts,
                   const char* name);

// Writes the RasMol script to path (status 1 when it cannot be created) and
// starts the viewer named by TALWICK_RASMOL on it.
void StructHandle(const char* path, const Chain_* chain, const int* map, const int* counts,
                  const char* name);
// Writes one record per site that the mask selects (PrintInvertAlign) to path
// (status 1 when it cannot be created) and starts the viewer named by
// TALWICK_SEQUENCE_VIEWER on it.
void SeqHandle(const char* const* seqs, const int* mask, const char* path);
// The records of SeqHandle, written to an open file (no viewer started).
void WriteSeqSites(FILE* file, const char* const* seqs, const int* mask);
// Starts the viewers named in the environment on the files a structure run
// has written and closed: RasMol on rasPath, and with show the structure
// viewer on "<name>.out" and the sequence viewer on "seq.out" (when it
// exists); then the sequence viewer on sitesPath.
void StartStructureViewers(const char* rasPath, const char* sitesPath, const char* name, int show);
// Writes the chain to file with the tag name and, when show is not 0, starts
// the viewer named by TALWICK_STRUCTURE_VIEWER on "<name>.out" and the one
// named by TALWICK_SEQUENCE_VIEWER on "seq.out" (when it exists).
void StructOut(FILE* file, Chain_* chain, const char* name, int show);

}  // namespace talwick
