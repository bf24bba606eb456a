// Pictures of the analysis results, as SVG files beside the text files they
// show.
//
// A likelihood surface is drawn as a heat map over class-1 frequency (across)
// and rate (up, 0 at the bottom); each cell shows its share of the surface,
// with a colour scale from 0 to the largest share.  A coloured tree is drawn
// as a rectangular phylogram from the handle outwards, branch lengths to
// scale, every branch in its colour from the tree writer's colour table,
// every tip labelled, with a legend of the colour scale of ColorLC.
#pragma once

#include <cstdio>
#include <string>

#include "../tree/node.h"
#include "sampling.h"

namespace talwick {

// The heat map of one surface under the given title.
void DrawSurface(FILE* file, const SurfaceGrid_& grid, const std::string& title);
// The tree from node with the branch colours of the site's change measure.
void DrawColouredTree(FILE* file, const TreeNode_* node, int site);

// Both into a new file of that name, ending the run if it cannot be created.
void WriteSurfacePicture(const char* fileName, const SurfaceGrid_& grid, const std::string& title);
void WriteTreePicture(const char* fileName, const TreeNode_* node, int site);

}  // namespace talwick
