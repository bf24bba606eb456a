// The one way a Talwick program ends.  Each program's main is
//
//   int main(int argc, char** argv) {
//     return RunMain(argc, argv, "talwick-fit", kHelp, Fit);
//   }
//
// RunMain answers --help and --version, runs the body, and turns what the
// library throws into the program's message and exit status: the text of a
// talwick::Error on standard output and standard error as the error says, and
// its status.  Outputs begun and not put in place are removed when the run
// fails, and all put in place together when it ends well; a failed write to
// standard output is a failure too.  A write beyond the file size limit fails with a
// message instead of killing the process.
//
// -q or --quiet, anywhere on the line, makes the run quiet: standard error
// then carries only the lines that begin with the program's name and a colon
// (warnings, summaries and errors) and the message of a failed run, not the
// banner, the usage block or the progress lines.  Every file is the same.
#pragma once

namespace talwick {

using ProgramBody = int (*)(int argc, char** argv);

// Before the body, RunMain finishes what runs killed in the current folder
// left (RecoverOutputs) and, unless folderLock is false, takes the folder's
// lock of the program, ".<program>.lock": a second run of the program in the
// folder is refused with status 1 and the holder's process id, host and start
// time.  The body's outputs are put in place together when it ends well
// (CommitOutputs); the lock file is removed at the end.
int RunMain(int argc, char** argv, const char* program, const char* helpText, ProgramBody body,
            bool folderLock = true);

// The folder's lock of the program, for a body that takes it itself (a run
// that writes the folder's files, where another kind of run of the program
// writes only its own).
void HoldFolderLock(const char* program);

}  // namespace talwick
