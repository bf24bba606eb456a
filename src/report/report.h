// The report of a run's folder: one HTML page that holds everything it shows
// (its script, styles, the 3D viewer and the run's own tables as they were
// written), so that it opens offline and asks the network for nothing.
//
// The page is made of the sites table (SiteL.tsv with SiteL.crypt's class
// residues), the tree coloured by the changes of the selected site, the pair
// map (corrs.tsv), the structure in the 3D viewer (the chain's records, with
// residue_map.tsv) and the run's provenance.  A part whose files are missing
// says which and which program makes them.  The tables' columns are found by
// their names in the header row.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../tree/node.h"

namespace talwick {

// One file of the folder as the report read it.
struct ReportFile_ {
  std::string name;      // as named in the folder or on the command line
  bool present = false;  // read whole
  std::string text;      // its bytes
  std::string digest;    // their SHA-256, lower-case hexadecimal
};

// Reads a file whole; present is false (and nothing is thrown) when it cannot
// be opened, so that a part can say what is missing.
ReportFile_ ReadReportFile(const std::string& name);

// The tree as the page draws it: the nodes in walking order from the start
// node (left, right, up), each with the index of the node it was reached from
// (-1 for the start node) and the length of the branch between them; per site
// of the mask in use with a likelihood above 0, lc - lnc of the branch above
// each node (NaN for the start node) and its colour class on the fixed scale
// of talwick-colour.
struct ReportNode_ {
  int parent = -1;
  double length = 0.0;
  int id = 0;
  std::string name;  // a tip's name; empty for an inner node
  std::string row;   // a tip's alignment row; empty for an inner node
};
struct ReportTree_ {
  std::vector<ReportNode_> nodes;
  std::vector<int> sites;                    // sites with changes, in order
  std::vector<std::vector<double>> changes;  // [k][node] for sites[k]
  std::vector<std::vector<int>> colours;     // [k][node]
};

// Computes the tree's changes for every site whose use mask is above 0.  The
// branches must carry each site's model (SiteModelA); the routine completes
// every site's likelihood vectors (CalcLike2) and then lc and lnc
// (CalcLikeChange).  split is indexed [site][residue].
ReportTree_ TreeChanges(TreeNode_* tree, const int* useMask, double** classFreqs, int** split,
                        int numSites);

// The site whose changes are those of branch_changes.tsv (every node of the
// table found by its name, lc_minus_lnc equal to 1e-9 relative), or -1.
int BranchTableSite(const ReportTree_& tree, const ReportFile_& branchChanges);

// The records of one chain of a PDB file's first model that the viewer
// shows: ATOM records, and HETATM records other than water, of the first
// alternate location (blank or 'A'), then END.  *atoms is their number.
std::string ChainRecords(const std::string& pdbText, char chain, int* atoms);

// Everything the page shows.
struct ReportInput_ {
  std::string version;
  std::string commandLine;
  ReportFile_ sites;          // SiteL.tsv
  ReportFile_ siteParameters; // SiteL.crypt (class residues)
  ReportFile_ pairs;          // corrs.tsv
  ReportFile_ residueMap;     // residue_map.tsv
  ReportFile_ branchChanges;  // branch_changes.tsv
  std::vector<ReportFile_> others;  // further inputs, listed with their digests
  const ReportTree_* tree = nullptr;
  std::string treeMissing;  // why there is no tree, when there is none
  int branchTableSite = -1;
  ReportFile_ structure;    // the structure file
  char chain = ' ';
  std::string structureMissing;  // why there is no structure, when there is none
};

// The value of a table's column in a row (from 0), or "" when the table, the
// column or the row is missing.  Lines before the header row that begin
// with '#' are notes and are passed over, here and wherever a table is read.
std::string TableValue(const ReportFile_& file, const char* column, size_t row);

// Checks that each table present holds the columns the page reads and that
// every row has as many fields as the header, or throws Error naming the
// file, the line and the column.
void CheckReportTables(const ReportInput_& input);

// Writes the page.  Text from the folder is placed as JSON strings in which
// '<' is written \u003c, so no file can end a script of the page.
void WriteReport(FILE* out, const ReportInput_& input);

}  // namespace talwick
