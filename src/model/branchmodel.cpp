#include "model/branchmodel.h"

#include <cmath>
#include <cstdio>

#include "base/alloc.h"
#include "base/fatal.h"

namespace talwick {

namespace {

// Takes the length of the central branch from the partner that holds it.  Only
// a length below 0 is repaired.
void RepairLength(TreeNode_* node) {
  if (!(node->distance < 0.0)) return;
  if (node->up != nullptr && node->up->up == node) {
    node->distance = node->up->distance;
  } else {
    fputs("Error in up up match (distance).", stderr);
  }
}

void FillMatrix(double** m, const double* freqs, double rate, double length) {
  const double change = 1.0 - exp(-rate * length);
  m[0][1] = change * freqs[1];
  m[1][0] = change * freqs[0];
  m[0][0] = 1.0 - m[0][1];
  m[1][1] = 1.0 - m[1][0];
}

void RequireModel(const TreeNode_* node) {
  if (node->pmat == nullptr) {
    FatalExit(kExitModelStorage, stderr, "Error--Modifying Site Model which doesn't exist.\n");
  }
}

}  // namespace

void AddModelA(TreeNode_* node, double** classFreqs, double rate, TreeNode_* from) {
  if (node == nullptr) return;
  if (node->pmat != nullptr) {
    freethreedmat(node->pmat, kMaxSites, 2, 2);
    freedvec(node->lc);
    freedvec(node->lnc);
  }
  node->pmat = threedmat(kMaxSites, 2, 2);
  node->lc = dvec(kMaxSites);
  node->lnc = dvec(kMaxSites);
  for (int site = 0; site < NumSites; site++) {
    if (loudness > 1 && from == nullptr) {
      fprintf(stderr, "sf[0]: %lf  sf[1]:%lf\n", classFreqs[site][0], classFreqs[site][1]);
    }
    RepairLength(node);
    FillMatrix(node->pmat[site], classFreqs[site], rate, node->distance);
  }
  if (node->left != from) AddModelA(node->left, classFreqs, rate, node);
  if (node->right != from) AddModelA(node->right, classFreqs, rate, node);
  if (node->up != from) AddModelA(node->up, classFreqs, rate, node);
}

void SiteModelA(TreeNode_* node, int site, const double* siteFreqs, double rate, TreeNode_* from) {
  if (node == nullptr) return;
  RequireModel(node);
  double** m = node->pmat[site];
  if (loudness > 2 && from == nullptr) {
    fprintf(stderr, "sf[0]: %lf  sf[1]:%lf\n", siteFreqs[0], siteFreqs[1]);
    fprintf(stderr, "%f %f %f %f\n", m[0][1], m[1][0], m[0][0], m[1][1]);
  }
  RepairLength(node);
  FillMatrix(m, siteFreqs, rate, node->distance);
  if (node->left != from) SiteModelA(node->left, site, siteFreqs, rate, node);
  if (node->right != from) SiteModelA(node->right, site, siteFreqs, rate, node);
  if (node->up != from) SiteModelA(node->up, site, siteFreqs, rate, node);
}

void CopyModelA(TreeNode_* node, int toSite, int fromSite, TreeNode_* from) {
  if (node == nullptr) return;
  RequireModel(node);
  double** to = node->pmat[toSite];
  double** source = node->pmat[fromSite];
  to[0][1] = source[0][1];
  to[1][0] = source[1][0];
  to[0][0] = source[0][0];
  to[1][1] = source[1][1];
  if (node->left != from) CopyModelA(node->left, toSite, fromSite, node);
  if (node->right != from) CopyModelA(node->right, toSite, fromSite, node);
  if (node->up != from) CopyModelA(node->up, toSite, fromSite, node);
}

}  // namespace talwick
