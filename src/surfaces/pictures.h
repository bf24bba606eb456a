// Pictures of the analysis results, as SVG files beside the text files they
// show.
//
// A likelihood surface is drawn as a heat map over class-1 frequency (across)
// and rate (up, 0 at the bottom); each cell shows its share of the surface,
// with a colour scale from 0 to the largest share.  A coloured tree is drawn
// as a rectangular phylogram from the handle outwards, branch lengths to
// scale, every branch in the picture's colour of its class on the scale of
// ColorLC (an ordered diverging scale, grey where a change and none are about
// as likely), every tip labelled with its name and its residue at the site,
// with a legend that says what the colours mean.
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

// Both into a file of that name, written whole or not at all.
void WriteSurfacePicture(const char* fileName, const SurfaceGrid_& grid, const std::string& title);
void WriteTreePicture(const char* fileName, const TreeNode_* node, int site);

}  // namespace talwick
