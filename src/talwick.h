// Talwick: the library's routines, records and globals, by subsystem, all in
// namespace talwick.
//
//   #include <talwick/talwick.h>
//   find_package(Talwick) + target_link_libraries(app Talwick::core),
//   or pkg-config --cflags --libs talwick
#pragma once

// Ground: limits and run counters, fatal exits, storage, draws, files, residue order,
// the SVG writer.
#include "base/globals.h"
#include "base/fatal.h"
#include "base/alloc.h"
#include "base/draws.h"
#include "base/files.h"
#include "base/aalist.h"
#include "base/svg.h"
#include "base/numbers.h"

// Numerical routines: real eigensystem, complex and matrix helpers, classic helpers.
#include "numeric/eigen.h"
#include "numeric/complex.h"
#include "numeric/classic.h"

// Trees: nodes and registry, Newick reader, pruning, output.
#include "tree/node.h"
#include "tree/tables.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treeout.h"

// Alignment: PIR reader and name check, masks, writers.
#include "alignment/pir.h"
#include "alignment/masks.h"
#include "alignment/writers.h"

// Residue classes and frequencies, residue property tables.
#include "residues/freqs.h"
#include "residues/metric.h"
#include "residues/splits.h"
#include "residues/dayhoff.h"
#include "residues/distances.h"

// Site models: the two-state branch model and the site-parameter file.
#include "model/branchmodel.h"
#include "model/sitefile.h"

// Site likelihood and single-site fitting.
#include "likelihood/likelihood.h"
#include "likelihood/evaluation.h"
#include "likelihood/fitting.h"
#include "likelihood/parallel_fit.h"
#include "likelihood/tables.h"

// Simulation.
#include "simulation/simulate.h"

// Protein structure.
#include "structure/pdb_reader.h"
#include "structure/pdb_writer.h"
#include "structure/rate_scripts.h"
#include "structure/residue_map.h"
#include "structure/structure_files.h"
#include "structure/structure_maps.h"
#include "structure/viewers.h"

// Correlated site pairs: the four-state model, its likelihood and fitting, tables.
#include "pairs/pairmodel.h"
#include "pairs/pairlike.h"
#include "pairs/pairfit.h"
#include "pairs/corrs.h"
#include "pairs/corrtables.h"

// Likelihood surfaces and likelihood-change colouring.
#include "surfaces/sampling.h"
#include "surfaces/likechange.h"
#include "surfaces/pictures.h"

// The report page of a run's folder.
#include "report/assets.h"
#include "report/report.h"
