#include "model/branchmodel.h"

#include <cmath>
#include <cstdio>

#include "base/alloc.h"
#include "base/fatal.h"
#include "tree/tables.h"

namespace talwick {

namespace {

void FillWithChange(double** m, const double* freqs, double change) {
  m[0][1] = change * freqs[1];
  m[1][0] = change * freqs[0];
  m[0][0] = 1.0 - m[0][1];
  m[1][1] = 1.0 - m[1][0];
}

void FillMatrix(double** m, const double* freqs, double rate, double length) {
  FillWithChange(m, freqs, 1.0 - exp(-rate * length));
}

// Fresh matrices for `sites` sites (at least one).  The likelihood changes
// of the branch (lc, lnc) belong to the old matrices and go with them; the
// routine that computes them makes them when first needed.
void MakeBranchTables(TreeNode_* node, int sites) {
  FreeMatrixTable(node->pmat);
  freedvec(node->lc);
  freedvec(node->lnc);
  node->lc = nullptr;
  node->lnc = nullptr;
  if (sites < 1) sites = 1;
  node->pmat = MakeMatrixTable(sites, 2, 2);
}

double* GrowVector(double* v, int have, int sites) {
  if (v == nullptr) return nullptr;
  double* grown = dvec(sites);
  if (grown != nullptr) {
    for (int s = 0; s < have; s++) grown[s] = v[s];
  }
  freedvec(v);
  return grown;
}

// Makes room for one more site than the matrices were made for, keeping what
// they hold.
void RoomForSite(TreeNode_* node, int site) {
  const int have = MatrixTablePlanes(node->pmat);
  if (site < have) return;
  const int sites = site + 1 > NumSites ? site + 1 : NumSites;
  double*** grown = MakeMatrixTable(sites, 2, 2);
  for (int s = 0; s < have; s++) {
    for (int a = 0; a < 2; a++) {
      for (int b = 0; b < 2; b++) grown[s][a][b] = node->pmat[s][a][b];
    }
  }
  FreeMatrixTable(node->pmat);
  node->pmat = grown;
  node->lc = GrowVector(node->lc, have, sites);
  node->lnc = GrowVector(node->lnc, have, sites);
}

void RequireModel(const TreeNode_* node) {
  if (node->pmat == nullptr) {
    FatalExit(kExitModelStorage, stderr, "Error--Modifying Site Model which doesn't exist.\n");
  }
}

}  // namespace

void RepairBranchLength(TreeNode_* node) {
  if (!(node->distance < 0.0)) return;
  if (node->up != nullptr && node->up->up == node) {
    node->distance = node->up->distance;
  } else {
    fputs("Error in up up match (distance).", stderr);
  }
}

void AddModelA(TreeNode_* node, double** classFreqs, double rate, TreeNode_* from) {
  if (node == nullptr) return;
  MakeBranchTables(node, NumSites);
  // One rate for every site: the branch factor changes only with the length,
  // which only the first repair can change.
  double length = 0.0;
  double change = 0.0;
  bool known = false;
  // Once the length is not negative, a repair changes and prints nothing.
  bool settled = false;
  for (int site = 0; site < NumSites; site++) {
    if (loudness > 1 && from == nullptr) {
      fprintf(stderr, "sf[0]: %lf  sf[1]:%lf\n", classFreqs[site][0], classFreqs[site][1]);
    }
    if (!settled) {
      RepairBranchLength(node);
      settled = !(node->distance < 0.0);
    }
    if (!known || !(node->distance == length)) {
      length = node->distance;
      change = 1.0 - exp(-rate * length);
      known = true;
    }
    FillWithChange(node->pmat[site], classFreqs[site], change);
  }
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) AddModelA(next, classFreqs, rate, node);
  }
}

void SiteModelAt(TreeNode_* node, int site, const double* siteFreqs, double rate) {
  RepairBranchLength(node);
  FillMatrix(node->pmat[site], siteFreqs, rate, node->distance);
}

void SiteModelA(TreeNode_* node, int site, const double* siteFreqs, double rate, TreeNode_* from) {
  if (node == nullptr) return;
  RequireModel(node);
  RoomForSite(node, site);
  double** m = node->pmat[site];
  if (loudness > 2 && from == nullptr) {
    fprintf(stderr, "sf[0]: %lf  sf[1]:%lf\n", siteFreqs[0], siteFreqs[1]);
    fprintf(stderr, "%f %f %f %f\n", m[0][1], m[1][0], m[0][0], m[1][1]);
  }
  SiteModelAt(node, site, siteFreqs, rate);
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) SiteModelA(next, site, siteFreqs, rate, node);
  }
}

void CopyModelA(TreeNode_* node, int toSite, int fromSite, TreeNode_* from) {
  if (node == nullptr) return;
  RequireModel(node);
  RoomForSite(node, toSite > fromSite ? toSite : fromSite);
  double** to = node->pmat[toSite];
  double** source = node->pmat[fromSite];
  to[0][1] = source[0][1];
  to[1][0] = source[1][0];
  to[0][0] = source[0][0];
  to[1][1] = source[1][1];
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) CopyModelA(next, toSite, fromSite, node);
  }
}

}  // namespace talwick
