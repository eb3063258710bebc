// Run state of one correspondence run: the two surfaces with their weights, eigenfunction
// tables, maps and step buffers, the eigen order and the step size. Owned by RunSelvar and
// handed to the optimisation step; all arrays are created once, for the largest order, and
// never resized.
//
// Index conventions: vertex and face indices are the mesh IDs (array indices). Table row i
// is eigenfunction i (row 0 the constant one); the source table has MaxEigenOrder + 4 rows
// (three spare candidate rows above the order), the target table MaxEigenOrder + 1. A face
// map holds, per vertex of its surface, the index of the face of the OTHER surface that
// holds the vertex's image; bary the weights of that face's corners 0, 1, 2.
#pragma once

#include <iostream>

#include <memory>
#include <string>
#include <vector>

#include "MeshALBEigenOptimization.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_Vector3D.h"
#include "SelvarTable.h"

// Retries of one eigen solve with perturbed weights before the run gives up.
const int kSelvarMaxSolveAttempts = 10;

struct SelvarSurface {
  std::string name;                 // "source" or "target", for messages
  std::unique_ptr<CMeshALBEigenOptimization> object;
  Orv::Orv_GeodesicMesh* mesh = nullptr;  // owned by object
  int n = 0;                        // vertex count
  int nFaces = 0;
  double area = 0.0;                // total area right after loading
  int extraEigenpairs = 0;          // 3 for the source (spare candidates), 0 for the target
  std::vector<double> weights;      // working weights (one per vertex)
  CSelvarTable phi;                 // eigenfunction table (scaled by 1/sqrt(eigenvalue))
  CSelvarTable interp;              // other surface's eigenfunctions at this surface's images
  std::vector<int> faceMap;         // this surface's vertex -> face of the other surface
  std::vector<int> prevFaceMap;
  std::vector<Orv::Orv_Vector3D> bary;
  double prevEnergy = 0.0;
  std::vector<double> gradient;     // weight gradient of the current step
  std::vector<double> residual;     // d = phi_j - interp_j
  std::vector<double> massResidual; // r = U0 d
  std::vector<int> otherCorners;    // 3 per vertex: corners (other surface's IDs) of faceMap
  std::vector<double> pullBack;     // the other surface's residual carried onto this one's vertices
  CSelvarTable products;            // 2 rows: eigen-derivative products with residual and pull-back

  // Allocates every per-vertex array and the tables for maxOrder (zero-filled).
  void AllocateRunArrays(int maxOrder);
};

struct SelvarRunState {
  SelvarSurface source;
  SelvarSurface target;
  int maxOrder = 0;                 // MaxEigenOrder
  int order = 0;                    // current eigen order k
  std::vector<int> signBits;        // maxOrder entries, all 1 outside the sign search
  double deltaT = 0.0;              // initial and largest step size
  double delta = 0.0;               // current step size
  bool moveSourceOnly = false;
  // The weight gradient from the full vertex-by-vertex eigen-derivative (nV solves and nV^2
  // doubles per eigenfunction) instead of its products with the two residual vectors (two
  // solves, linear memory). Both give the same gradient up to rounding.
  bool useFullDerivative = false;
  int maxSolveAttempts = kSelvarMaxSolveAttempts;
  // Where the run's progress lines and messages go.
  std::ostream* out = &std::cout;
};

// The re-solve loop for one surface: SetWeight(weights), rebuild the matrices, replace the
// solver and solve for eigenpairs 0..order. A solve that fails, or that yields a non-finite
// or non-positive eigenvalue above eigenpair 0 or a non-finite eigenvector entry, is retried
// after RandomPertubWeight on the working weights (which keep the perturbation). After a
// success the new eigenvectors take the signs of the rows of the surface's table
// (SetSignFromPreviousResults). Returns false with a one-line reason in `error` when
// maxAttempts solves all failed (nothing is printed here, so that the caller can end a
// progress line first).
bool ResolveEigenSystem(SelvarSurface& surface, int order, int maxAttempts, std::string& error);

// Creates the surface's object and loads its mesh (the object checks it and prints its own
// one-line reason naming the file on failure); records the vertex and face counts and the
// area. extraEigenpairs: 3 for the source, 0 for the target.
bool LoadSelvarSurface(SelvarSurface& surface, const char* path, const char* name, int extraEigenpairs);

// Records the uniform-weight matrices (_U0, _Q0), allocates the run arrays for maxOrder and
// solves for eigenpairs 0..order + extraEigenpairs with the surface's working weights (the
// re-solve loop, whose sign alignment against the still zero table keeps the solver's
// signs). False with a reason in `error` when the solve cannot be done.
bool SetUpSelvarEigenSystem(SelvarSurface& surface, int maxOrder, int order, int maxAttempts, std::string& error);

// True when the surface's solver holds eigenpairs 0..order that can be used: solved, finite
// eigenvalues with 1..order positive, finite eigenvectors.
bool EigenSystemUsable(CMeshALBEigenOptimization& object, int order, int n);
