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
// - LaplacianSmoothing(mesh, K): K iterations; in each, every vertex moves to the mean of
//   the neighbours its one-ring walk yields, all vertices at once. K <= 0 leaves the mesh
//   unchanged. A vertex without neighbours keeps its position. No output; vertex normals
//   are not recomputed.
#pragma once

#include "Orv_GeodesicMesh.h"

bool SubspaceProjection(Orv::Orv_GeodesicMesh* mesh, int K);

void LaplacianSmoothing(Orv::Orv_GeodesicMesh* mesh, int K);
