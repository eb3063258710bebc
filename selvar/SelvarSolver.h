// The correspondence program's additions to the sparse solver and the eigen solver.
//
// SelvarSparseMtx adds to SparseMtx:
//  - TestLUSolver(B, X): factors the loaded matrix and solves A X = B for n right-hand
//    sides at once (n x n doubles, column-major, column c at c*n; B and X may be one
//    array). The columns are handed to SuperLU in blocks, so no n*n size passes through an
//    int.
//  - LoadFEMtx(columns, n): stores a dense n x n matrix given as n columns of n doubles
//    (entry (row j, column i) = columns[i][j]); zeros are stored like other values.
//  - MtxTransTimesVec(x, y): y = A^T x; x and y must be different arrays.
// SelvarMtxGenEigen adds to MtxGenEigen:
//  - GetEigenValue(i): eigenvalue i, for 0 <= i < _nev; any other i prints
//    "ERROR: index out of range " and ends the process with status 1.
//  - GetAllEV_Weighted(out): out[0] := eigenvector 0, out[i] := eigenvector i / sqrt(eigenvalue i)
//    for 1 <= i < _nev (n doubles per row; out must hold _nev rows). A zero or negative
//    eigenvalue gives infinite or NaN entries in its row.
//  - GetAllEV(out): every eigenvector unchanged.
// The factorisation settings are those of this build (SpectralBuild.h); the solved flag is
// MtxGenEigen::_bSolved.
#pragma once

#include "MtxGenEigen.h"
#include "SparseMtx.h"

class SelvarSparseMtx : public SparseMtx {
 public:
  using SparseMtx::LoadFEMtx;

  // Returns false (X unchanged or partly written) when the matrix cannot be factored; throws
  // std::bad_alloc when its factors do not fit in memory (SparseMtx.h).
  bool TestLUSolver(const double* B, double* X);
  bool LoadFEMtx(double** columns, int n);
  void MtxTransTimesVec(const double* x, double* y) const;

  // Solves A X = B for nrhs columns (column-major, n per column) in blocks of at most
  // `blockColumns` columns, factoring on the first block. B and X may be one array.
  bool SolveInBlocks(const double* B, double* X, int nrhs, int blockColumns);
};

class SelvarMtxGenEigen : public MtxGenEigen {
 public:
  double GetEigenValue(int i);
  void GetAllEV_Weighted(double** out);
  void GetAllEV(double** out);
};
