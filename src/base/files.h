// Opening the run's files: an input that cannot be opened and an output that
// cannot be created end the run with a message naming the file.
#pragma once

#include <cstdio>

namespace talwick {

// Open the named file for reading or writing, or end the run with the
// system's "can't open" line and status 1.
FILE* open_input(const char* fileName);
FILE* open_output(const char* fileName);

// Creates (or empties) an output file of the run, or ends the run with
// "<program>: cannot create '<name>': <reason>" on standard error and status 1.
FILE* create_output(const char* fileName);

}  // namespace talwick
