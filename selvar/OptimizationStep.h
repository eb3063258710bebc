// One optimisation step of the correspondence run, and the pieces it is made of.
//
// A step maps every vertex of each surface onto the other by the closest-point search in the
// eigenfunction embedding, measures the correspondence energies, builds the gradient of the
// eigenfunction mismatch with respect to every vertex weight from the eigen-derivatives,
// smooths it, adapts the step size, moves the weights by a clamped step (at most 0.025 per
// step, never below 0.1) and solves the eigen systems again (except at the last step of an
// order).
//
// The gradient needs the eigen-derivative dx_j/dw_i only through two sums per weight i: its
// inner product with the own residual and with the other surface's residual carried back
// through the maps. By default these come straight from the derivative's products (one
// factorisation and a few solves, memory linear in the mesh size); with
// SelvarRunState::useFullDerivative the full nV x nV derivative is formed and summed instead
// (nV solves, nV^2 doubles per surface). Both give the same gradient up to rounding.
//
// It prints one progress line:
//   "<step>:Source Max Data Gradient: <mS>Target Max Data Gradient: <mT>  Total Energy: <E> Delta:<d>"
// (the target part is left out when only the source moves).
#pragma once

#include "SelvarRunState.h"
#include "SparseMtx.h"

// Jacobi smoothing of one value per vertex, `passes` times: each value becomes
// 0.3 * (mean of its one-ring neighbours' previous values) + 0.7 * its previous value.
// A vertex without neighbours keeps its value. passes <= 0 changes nothing.
void SmoothMeshFeature(Orv::Orv_GeodesicMesh* mesh, double* values, int passes);

// Correspondence energy of one direction: sum over j = 1..k of d_j^T U0 d_j / area, with
// d_j = phi[j] - interp[j] over n vertices. d and r are caller buffers of n doubles; they
// hold d_k and U0 d_k afterwards.
double CorrespondenceEnergy(const SparseMtx& U0, double** phi, double** interp, int k, int n,
                            double area, double* d, double* r);

// Inputs of the gradient of one eigenfunction j of one surface (the "own" surface, n vertices)
// against the other surface (nOther vertices).
struct SelvarGradientTerms {
  double** G = nullptr;             // G[i][v]: d x_j[v] / d w_i  (n rows of n)
  const double* gamma = nullptr;    // d lambda_j / d w_i          (n)
  double lambda = 0.0;              // lambda_j
  const double* x = nullptr;        // eigenvector j, unscaled     (n)
  const double* rOwn = nullptr;     // U0 (phi_j - interp_j) on the own surface      (n)
  const double* rOther = nullptr;   // U0 (phi_j - interp_j) on the other surface    (nOther)
  double areaOwn = 0.0;
  double areaOther = 0.0;
  const int* otherCorners = nullptr;               // 3 per other vertex: own-vertex IDs of its image face
  const Orv::Orv_Vector3D* otherBary = nullptr;    // barycentric weights of the other vertices' images
  int n = 0;
  int nOther = 0;
};

// Adds the gradient of eigenfunction j to g (n entries): the derivative of the own scaled
// eigenfunction x_j / sqrt(lambda_j) against rOwn, minus the derivative of its values
// interpolated at the other surface's images against rOther, each with the eigenvalue's share
// of the scaling, from the full derivative t.G.
void AccumulateWeightGradient(const SelvarGradientTerms& t, double* g);

// The same from the derivative's products instead of t.G (which is not read):
// ownProduct[i] = sum_v rOwn[v] G[i][v] and otherProduct[i] = sum_v pullBack[v] G[i][v], with
// pullBack = PullBackResidual(t).
void AccumulateWeightGradientFromProducts(const SelvarGradientTerms& t, const double* ownProduct,
                                          const double* otherProduct, double* g);

// pullBack[v] = sum over the other surface's vertices o and corners m with corner m of o's
// image face equal to v of bary[o][m] * rOther[o]: rOther carried back onto the own vertices.
void PullBackResidual(const SelvarGradientTerms& t, double* pullBack);

// The clamped weight update: u = g[v] * delta; u > 0.025 -> w -= 0.025, u >= -0.025 -> w -= u,
// otherwise w += 0.025; then w = max(w, 0.1) (a weight that is not a number becomes 0.1).
void UpdateWeights(double* w, const double* g, int n, double delta);

// Fills surface.otherCorners from surface.faceMap and the other mesh's faces.
void CollectImageCorners(SelvarSurface& surface, Orv::Orv_GeodesicMesh* otherMesh);

// Maps both surfaces onto each other at the current order with the tables as they stand (the
// step's mapping and energy without its retry; the solvers are not touched): both full
// closest-point searches, then their energies. Returns ES + ET. Used by the outputs when the
// last order ran no step.
double ComputeBothMaps(SelvarRunState& st, double& energySource, double& energyTarget);

// The weight gradients of both surfaces at the current order, as a step computes them: zeroes
// both gradients, then for every eigenfunction j = 1..k adds the source's and, unless only the
// source moves, the target's gradient. The face maps, bary lists and interpolation tables
// must hold the current maps. Unsmoothed. False after a message line when an
// eigen-derivative cannot be computed.
bool ComputeWeightGradients(SelvarRunState& st);

// Runs step `step` (0-based) of an order of `stepCount` steps on st. Returns false after a
// message line when a required solve failed (the run must stop).
bool RunOptimizationStep(SelvarRunState& st, int step, int stepCount);
