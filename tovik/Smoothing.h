// Smoothing of a closed triangle surface in place: projection of the coordinate functions
// onto the first Laplace-Beltrami eigenfunctions (spectral smoothing), or repeated
// averaging over the one-ring (Laplacian smoothing). Only vertex positions change; the
// connectivity stays as it is.
//
// Contract
// - The mesh is borrowed; vertex i is the vertex in slot i and every slot holds a vertex.
// - SubspaceProjection(mesh, K): builds the cotangent stiffness and consistent mass
//   matrices of the mesh, solves for the K eigenpairs nearest zero and replaces each
//   coordinate function x by sum_i <x, e_i>_M e_i over those K eigenvectors (M-inner
//   products). A mesh of several connected pieces is projected piece by piece, each onto
//   the first min(K, its vertex count / 2) eigenfunctions of its own (a piece holding one of
//   the first K would otherwise collapse onto its centroid). It then recomputes the vertex
//   normals and writes two lines to standard output: "MeanError: " with the mean
//   displacement along the new normals and "StdError: " with its standard deviation (0 for
//   a single vertex).
//   The caller keeps 1 <= K <= nV / 2. Returns false and leaves the mesh unchanged when K
//   is out of that range or the matrices or the eigen solve fail (the solver prints its
//   own diagnostics; reporting the failure is the caller's); true otherwise.
// - SubspaceProjection(mesh, K, memo): the same, remembering its result in memo. When the
//   mesh is identical to the one memo holds (the same vertex positions, bit for bit, in the
//   same order, the same faces with the same corners in the same order) and K is the same,
//   the remembered positions are taken instead of solving the same eigenproblem again;
//   the normals and the two output lines follow as after a solve, so the result is the same
//   as that of the first call. A failed smoothing leaves memo as it was.
// - LaplacianSmoothing(mesh, K): K iterations; in each, every vertex moves to the mean of
//   the neighbours its one-ring walk yields, all vertices at once. K <= 0 leaves the mesh
//   unchanged. A vertex without neighbours keeps its position. No output; vertex normals
//   are not recomputed.
#pragma once

#include <vector>

#include "Orv_GeodesicMesh.h"

// The last spectral smoothing of a run: the mesh it smoothed (positions and corners) and the
// smoothed positions. Empty until the first successful SubspaceProjection given it.
class SpectralSmoothingMemo {
 public:
  bool Empty() const { return K_ == 0; }
  // True when mesh and K are exactly those of the remembered smoothing.
  bool Matches(const Orv::Orv_GeodesicMesh& mesh, int K) const;
  void Remember(const Orv::Orv_GeodesicMesh& mesh, int K, const std::vector<double> smoothed[3]);
  const std::vector<double>& Smoothed(int c) const { return smoothed_[c]; }
  // Smoothings answered from the memo instead of an eigen solve.
  int Reuses() const { return reuses_; }
  void CountReuse() { ++reuses_; }

 private:
  int K_ = 0;
  std::vector<double> positions_;  // x, y, z of every vertex before smoothing
  std::vector<unsigned> corners_;  // vertex IDs of the three corners of every face
  std::vector<double> smoothed_[3];
  int reuses_ = 0;
};

bool SubspaceProjection(Orv::Orv_GeodesicMesh* mesh, int K);
bool SubspaceProjection(Orv::Orv_GeodesicMesh* mesh, int K, SpectralSmoothingMemo* memo);

void LaplacianSmoothing(Orv::Orv_GeodesicMesh* mesh, int K);
