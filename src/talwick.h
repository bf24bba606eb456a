// Talwick: every routine, record and global of the library.
//
//   #include <talwick/talwick.h>   and link libtalwick_core.a
#pragma once

// Driver and configuration: limits, globals, storage, command line, control file.
#include "driver/globals.h"
#include "driver/fatal.h"
#include "driver/draws.h"
#include "driver/alloc.h"
#include "driver/commands.h"
#include "driver/control.h"
#include "driver/pipeline.h"

// Trees: nodes and registry, Newick reader, pruning, output.
#include "tree/node.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treeout.h"

// Alignment: PIR reader and name check, masks, writers.
#include "alignment/pir.h"
#include "alignment/masks.h"
#include "alignment/writers.h"

// Residue classes and frequencies.
#include "residues/aalist.h"
#include "residues/freqs.h"
#include "residues/metric.h"
#include "residues/splits.h"

// Site models and simulation.
#include "simulation/branchmodel.h"
#include "simulation/sitefile.h"
#include "simulation/simulate.h"

// Site likelihood and single-site fitting.
#include "likelihood/likelihood.h"
#include "likelihood/fitting.h"

// Numerical routines: real eigensystem, complex and matrix helpers, classic helpers.
#include "numeric/eigen.h"
#include "numeric/complex.h"
#include "numeric/classic.h"
