// The control file: "control_file" in the working folder names the tree file
// and the sequence file and holds the run's numeric settings, as tokens
// separated by any white space:
//   1 tree file   2 sequence file   3 test site   4 starting rate   5 factor
//   6 random seed   7-11 five restriction flags   12 final value
// Everything read is echoed on standard error.  A missing or malformed number,
// or a file name over 255 characters, is refused with a message naming the
// token; a file that cannot be opened or created ends the run with status 1.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace talwick {

// Reads "control_file".  treeOut and seqOut receive "tree.out" and "seq.out",
// created empty; when both are null the two files are not created at all (a
// run that writes only its own files, such as the fitting command).  When
// seqFileName is given it receives the sequence file's name (of any length), for the alignment reader's messages; treeFileName likewise the
// tree file's.  A starting rate or factor that is not a finite number above 0
// is refused, and every number must fill its whole token.
void ReadControl(FILE** treeFile, std::ifstream* seqStream, FILE** treeOut, FILE** seqOut,
                 int* testSite, double* startRate, double* factor, int* seed, int* restrictions,
                 int* finalValue, std::string* seqFileName = nullptr,
                 std::string* treeFileName = nullptr);

// Reads the next word of the control file (of any length) into name, opens
// that file for reading and returns it.
FILE* GetFileName(FILE* controlFile, std::string* name);

}  // namespace talwick
