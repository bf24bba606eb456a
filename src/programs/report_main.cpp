// talwick-report: one HTML page of a run's folder that opens offline.
//
//   talwick-report [--structure PDBFILE] [--chain C] [--output FILE]
//                  [resmax] [seqprint] [showpdb] [loudness]
//
// It reads what the other programs wrote in the current folder (SiteL.tsv,
// SiteL.crypt, corrs.tsv, residue_map.tsv, branch_changes.tsv), runs
// `talwick`'s stages up to reading "SiteL.crypt" to draw the tree and
// compute every site's changes on it, and writes "report.html" with the
// tables, the tree, the pair map, the structure in a 3D viewer and the run's
// provenance, everything inside the one file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <talwick/version.h>

#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "model/branchmodel.h"
#include "programs/entry.h"
#include "programs/options.h"
#include "programs/pipeline.h"
#include "report/assets.h"
#include "report/report.h"

using namespace talwick;

namespace {

const char kHelp[] =
    "Usage: talwick-report [--structure PDBFILE] [--chain C] [--output FILE]\n"
    "                      [resmax] [seqprint] [showpdb] [loudness]\n"
    "\n"
    "Writes one HTML page of the run in the current folder that opens in a web\n"
    "browser without a network: the sites table (sortable, filterable), the\n"
    "tree coloured by the changes of the selected site, the pair map, the\n"
    "structure in a 3D viewer coloured by rate, and the run's provenance.\n"
    "Selecting a site in the table shows it in every part.\n"
    "\n"
    "Reads, from the current folder (a part whose files are missing says so):\n"
    "  SiteL.tsv           the fitted sites (talwick-fit)\n"
    "  SiteL.crypt         the sites' classes of residues (talwick-fit)\n"
    "  corrs.tsv           the pair scan (talwick-pairs)\n"
    "  residue_map.tsv     columns to residues (talwick-structure, talwick-pairs)\n"
    "  branch_changes.tsv  one site's changes (talwick-colour), checked against\n"
    "                      the page's own\n"
    "  control_file, the tree file, the sequence file, splitdef\n"
    "                      as talwick: the tree and every site's changes on it\n"
    "\n"
    "Options:\n"
    "  --structure PDBFILE the structure to show (its first model)\n"
    "  --chain C           its chain; by default the chain of residue_map.tsv\n"
    "  --output FILE       the page's name; report.html by default\n"
    "Words, read in this order: resmax, seqprint, showpdb, loudness, as for\n"
    "talwick, each optional (they choose the sites of the tree as they did for\n"
    "talwick-fit).\n"
    "\n"
    "Writes:\n"
    "  report.html         the page, with its script, styles, 3D viewer\n"
    "                      (3Dmol.js) and data inside\n"
    "  standard output     the site masks\n"
    "  standard error      the banner, the usage block, one line per stage and\n"
    "                      a summary line\n"
    "Sites are alignment columns counted from 0.\n";

constexpr const char* kUsage =
    "usage: talwick-report [--structure PDBFILE] [--chain C] [--output FILE] [resmax] [seqprint] "
    "[showpdb] [loudness]\n";

// Joins the words with single spaces and puts single quotes around those that need them. The words
// talwick-report, --output and "my page.html" give: talwick-report --output 'my page.html'.
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int k = 0; k < argc; k++) {
    if (k > 0) line += ' ';
    const std::string word = argv[k];
    // An empty word counts as not plain: without its quotes it would leave no trace in the line
    // but a second space.
    const bool plain = !word.empty() && word.find_first_of(" \t'\"\\$`") == std::string::npos;
    if (plain) {
      line += word;
    } else {
      line += '\'';
      // Nothing can be escaped inside single quotes in a shell, so a quote in the word closes
      // them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
      line += '\'';
    }
  }
  return line;
}

// The chain of residue_map.tsv's first row, or ' '.
char ChainOfMap(const ReportFile_& map) {
  // Only a value of exactly one character counts as a chain; an empty or longer one gives ' ',
  // which ReportMain takes as no chain known.
  const std::string chain = TableValue(map, "chain", 0);
  return chain.size() == 1 ? chain[0] : ' ';
}

}  // namespace

// Options are settled first, then the tables, the structure and the tree are gathered into one
// ReportInput_, and the page is written last. A wrong option or an unusable structure ends the
// program before any page is begun, while a missing control_file or an Error from the tree stages
// only costs the page its tree.
static int ReportMain(int argc, char** argv) {
  // Taken from the full argv, so the page also records the options that are kept out of words
  // below.
  const std::string commandLine = CommandLine(argc, argv);
  const char* structureName = nullptr;
  const char* chainWord = nullptr;
  const char* outputName = "report.html";
  // The command line handed on to the pipeline: the program name, which StartRun reads from
  // argv[0], then the words that are no option. With "--chain A 2 0" it holds the name, "2" and
  // "0".
  std::vector<char*> words = {argv[0]};
  for (int k = 1; k < argc; k++) {
    const char* value = nullptr;
    const char** target = nullptr;
    // k goes in by address because a value may be the next word, which must then not be read again
    // as a word of its own. An option given twice keeps its last value.
    if (OptionValue("--structure", &k, argc, argv, &value)) {
      target = &structureName;
    } else if (OptionValue("--chain", &k, argc, argv, &value)) {
      target = &chainWord;
    } else if (OptionValue("--output", &k, argc, argv, &value)) {
      target = &outputName;
    } else {
      // Only two dashes mark an unknown option, so a word such as -1 still passes through to the
      // pipeline.
      if (std::strncmp(argv[k], "--", 2) == 0) {
        FatalExit(kExitFailure, stderr, "talwick-report: unknown option '%s'\n%s", argv[k], kUsage);
      }
      words.push_back(argv[k]);
      continue;
    }
    // Refuses an empty value as well as a missing one, so "--output=" cannot lead to a page
    // without a name.
    if (value == nullptr || *value == '\0') {
      FatalExit(kExitFailure, stderr, "talwick-report: %s needs a value\n%s", argv[k], kUsage);
    }
    *target = value;
  }
  if (chainWord != nullptr && std::strlen(chainWord) != 1) {
    FatalExit(kExitFailure, stderr, "talwick-report: the chain '%s' is not one character\n%s",
              chainWord, kUsage);
  }

  ReportInput_ input;
  input.version = kTalwickVersion;
  input.commandLine = commandLine;
  input.sites = ReadReportFile("SiteL.tsv");
  input.siteParameters = ReadReportFile("SiteL.crypt");
  input.pairs = ReadReportFile("corrs.tsv");
  input.residueMap = ReadReportFile("residue_map.tsv");
  input.branchChanges = ReadReportFile("branch_changes.tsv");
  // Comes before ChainOfMap and BranchTableSite take values from these tables.
  CheckReportTables(input);

  if (structureName != nullptr) {
    input.structure = ReadReportFile(structureName);
    // Unlike the tables above, the structure was asked for by name, so its absence ends the
    // program.
    if (!input.structure.present) {
      FatalExit(kExitFailure, stderr, "talwick-report: cannot open the structure '%s'\n",
                structureName);
    }
    // A chain from the command line wins over the one in residue_map.tsv.
    input.chain = chainWord != nullptr ? chainWord[0] : ChainOfMap(input.residueMap);
    if (input.chain == ' ') {
      FatalExit(kExitFailure, stderr,
                "talwick-report: no chain given for '%s' and no residue_map.tsv names one; "
                "give --chain C\n",
                structureName);
    }
    int atoms = 0;
    // Called here for the atom count alone, so that a mistyped chain is reported now and not shown
    // as an empty structure.
    ChainRecords(input.structure.text, input.chain, &atoms);
    if (atoms == 0) {
      FatalExit(kExitFailure, stderr, "talwick-report: '%s' has no atoms of chain %c\n",
                structureName, input.chain);
    }
    if (ReportAsset("3Dmol-min.js").empty()) {
      fprintf(stderr,
              "talwick-report: warning: this build has no 3D viewer (npm could not fetch "
              "3Dmol.js when it was configured); the page says so in place of the structure\n");
    }
  } else {
    input.structureMissing =
        "No structure was given. Run talwick-report --structure PDBFILE [--chain C] in this "
        "folder (the structure and chain of talwick-structure or talwick-pairs).";
  }

  // The run's storage lives until the process ends.
  static Run_ run;
  static ReportTree_ tree;
  // Opened only to see whether it is there; the pipeline opens the file again for itself.
  FILE* control = std::fopen("control_file", "r");
  if (control == nullptr) {
    input.treeMissing =
        "This folder has no control_file: the tree needs the run's inputs (control_file, the "
        "tree and sequence files it names, splitdef) and SiteL.crypt from talwick-fit; run "
        "talwick-report in the run's folder.";
  } else {
    std::fclose(control);
    // argv ends in a null pointer that argc does not count: a name and two words make four entries
    // here and an argc of 3.
    words.push_back(nullptr);
    try {
      // Has to run first: it fills the tree, mask, class frequencies and rates that the calls
      // below read.
      RunToSiteParameters(&run, static_cast<int>(words.size()) - 1, words.data());
      AddModelA(run.tree, run.classFreqs, 1.0, nullptr);
      for (int v = 0; v < NumSites; v++) {
        // Only the columns kept by the mask are given their own class frequencies and rate.
        if (run.useMask[v] > 0) {
          SiteModelA(run.tree, v, run.classFreqs[v], run.siteRates[v], nullptr);
        }
      }
      // TreeChanges is not passed the site rates, so it must follow the loop that hands them to
      // the tree.
      tree = TreeChanges(run.tree, run.useMask, run.classFreqs, run.split, NumSites);
      // Set only once TreeChanges has returned. A failure before this leaves it null, which the
      // warning and the summary line below read as no tree.
      input.tree = &tree;
      input.branchTableSite = BranchTableSite(tree, input.branchChanges);
      // The tree and sequence file names are known only after the pipeline has read control_file,
      // so these inputs are collected here and not with the tables.
      for (const char* name : {"control_file", run.treeFileName.c_str(), run.seqFileName.c_str(),
                               "splitdef"}) {
        ReportFile_ file = ReadReportFile(name);
        if (file.present) input.others.push_back(std::move(file));
      }
    } catch (const Error& error) {
      // The message may end in line breaks meant for a terminal; they are cut because the text
      // goes into the middle of a sentence.
      std::string why = error.what();
      while (!why.empty() && why.back() == '\n') why.pop_back();
      input.treeMissing = "The tree could not be made: " + why +
                          " (the tree needs control_file, the tree and sequence files, "
                          "splitdef and SiteL.crypt from talwick-fit).";
      fprintf(stderr, "talwick-report: warning: the page has no tree: %s\n", why.c_str());
    }
  }
  // A negative site means that no site matched, which says something only when there are both a
  // table and a tree to compare.
  if (input.branchChanges.present && input.tree != nullptr && input.branchTableSite < 0) {
    fprintf(stderr,
            "talwick-report: warning: branch_changes.tsv agrees with no site's changes on "
            "this tree\n");
  }

  PendingOutput_ page;
  WriteReport(begin_output(&page, outputName), input);
  // Comes before the summary line, so that "wrote" is printed only after the output has been
  // finished.
  finish_output(&page);
  fprintf(stderr, "talwick-report: wrote %s: %s, %s, %s, %s\n", outputName,
          input.sites.present ? "sites table" : "no SiteL.tsv",
          input.tree != nullptr ? "tree" : "no tree",
          input.pairs.present ? "pair map" : "no corrs.tsv",
          input.structure.present ? "structure" : "no structure");
  // A null argument flushes every open output stream, including the site masks on standard output.
  fflush(nullptr);
  return kExitOk;
}

int main(int argc, char** argv) {
  return RunMain(argc, argv, "talwick-report", kHelp, ReportMain);
}
