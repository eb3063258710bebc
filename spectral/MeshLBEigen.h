// Linear finite-element Laplace-Beltrami matrices of a triangle mesh and their eigenfunctions.
//
// GenFEMtx builds the cotangent stiffness matrix S and the consistent mass matrix M of an
// Orv_GeodesicMesh as sparse triplets (layout in SparseMtx.h) and loads K = S + shift M and M into
// the eigen solver; ComputeEV then solves K x = lambda M x for the eigenpairs nearest 0.
//
// Triplet order: vertex by vertex in ID order; for vertex j first the diagonal entry (j, j), then
// one entry (j, ID(r)) per position of j's vertex iterator in walk order, r being the position's
// neighbour. Off-diagonal stiffness (j, r) = -(cot alpha + cot beta) / 2 over the corners facing
// the edge in its one or two faces, the diagonal = minus the row's off-diagonal sum; mass: A/6 on
// the diagonal and A/12 off it for each face A of the fan / of the edge. A closed mesh gives
// nV + 2 nE triplets; rows of S sum to 0 and the mass entries sum to the surface area.
//
// The mesh is not owned when attached with SetMesh(mesh); SetMesh(path) reads a polygon object
// file into a mesh that this object owns and deletes. The mesh must not change while the object
// uses it. A vertex used by no face would make both matrices singular: GenFEMtx then refuses the
// mesh with a message naming the vertex and returns false.
#pragma once

#include "MtxGenEigen.h"

#include "Orv_GeodesicMesh.h"

class MeshLBEigen {
 public:
  MeshLBEigen();
  ~MeshLBEigen();
  MeshLBEigen(const MeshLBEigen&) = delete;
  MeshLBEigen& operator=(const MeshLBEigen&) = delete;

  // Attaches a mesh that the caller keeps and owns.
  void SetMesh(Orv::Orv_GeodesicMesh* mesh);
  // Reads a polygon object file into a mesh owned by this object. False (with a message naming
  // the file) when it cannot be read.
  bool SetMesh(const char* path);
  Orv::Orv_GeodesicMesh* GetMesh() { return _mesh; }

  // K = S + shift * M and M, loaded into the solver. False when there is no usable mesh.
  bool GenFEMtx(double shift);
  // As GenFEMtx(0) with every face's stiffness contribution multiplied by the mean weight of its
  // three vertices; the mass matrix stays unweighted. Needs weights (SetALBWeight/LoadALBWeight).
  bool GenWeightedFEMtx();

  // The nev eigenpairs nearest 0; false when the solve failed (see MtxGenEigen.h).
  bool ComputeEV(int nev) { return _mtxEigenSolver.CompEVecs(nev); }
  // Eigenvector i (index outside 0..nev-1: "ERROR: ev index out of range ", exit status 1).
  double* GetEV(int i) { return _mtxEigenSolver.GetEV(i); }

  // Cotangent of the corner at a of the triangle (a, b, c); degenerate corners stay finite
  // (about +-707.1063 for 0 and 180 degrees, 1e6 when the tangent is exactly 0).
  static double CotAtVertex(const Orv::Orv_Vertex* a, const Orv::Orv_Vertex* b,
                            const Orv::Orv_Vertex* c);

  // Per-vertex weights (one per vertex by ID) of the weighted variant.
  void SetALBWeight(const double* w);
  // Reads nV native doubles; false (nothing changed) when the file cannot be read whole.
  bool LoadALBWeight(const char* path);
  // Writes the stiffness triplets as a sparse triplet file; false when it cannot be written.
  bool SaveQMtx(const char* path) const;

  int NTriplet() const { return _nTriplet; }
  const double* KTriplets() const { return _KTriplets; }
  const double* MTriplets() const { return _MTriplets; }
  const double* Weights() const { return _weights; }

  // The solver (the spectral smoothing calls its kv directly).
  MtxGenEigen _mtxEigenSolver;

 private:
  bool Assemble(double shift, bool weighted);
  void FreeTriplets();

  Orv::Orv_GeodesicMesh* _mesh;
  bool _bOwnsMesh;
  int _nTriplet;
  double* _weights;
  double* _KTriplets;
  double* _MTriplets;
};
