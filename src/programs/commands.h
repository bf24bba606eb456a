// The command line: up to four integers, resmax (default 2), seqprint (0),
// showpdb (0) and loudness (0), in this order; a fifth word is refused after
// the usage block, with status 1.  A word is read as "%d" reads it ("4x" gives 4); a word that does
// not begin with an integer is refused after the usage block, with status 1.
#pragma once

namespace talwick {

// Reads the four values and always writes the usage block to standard error.
void DoCommands(int argc, char** argv, int* resmax, int* seqprint, int* showpdb, int* loud);

// Reads word *counter + 1, or gives the default when there is none.
int Get_iCommand(int* counter, char** argv, int argc, int defaultValue);
double Get_dCommand(int* counter, char** argv, int argc, double defaultValue);

// Parses the leading integer of a word in the manner of "%d".  Returns false
// when the word holds none or its value does not fit an int.
bool ParseLeadingInt(const char* word, int* value);

// Takes "--threads N" (or "--threads=N") out of the command line, so that the
// words left are read as before, and returns N: 0 (every core the process may
// use) when the option is absent.  A value that is not a whole number from 0
// to 4096 ends the run with a message naming `program`, status 1.
int TakeThreadsOption(int* argc, char** argv, const char* program);

}  // namespace talwick
