/*
 * Adds dense right-hand sides, dense loading, a transposed product and eigenvector export to the
 * sparse and eigen solvers. Large solves are cut into column blocks that go one after another to
 * the inherited LU routine, and a dense matrix is turned into triplets for the inherited loader.
 * The eigenvector exports copy into rows supplied by the caller.
 */
#include "SelvarSolver.h"

#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SpectralBuild.h"

// Ten columns with a block size of 4 are solved as 4, 4 and 2. The first failing block ends the
// loop, leaving earlier blocks of X already written; nrhs = 0 succeeds without factoring.
bool SelvarSparseMtx::SolveInBlocks(const double* B, double* X, int nrhs, int blockColumns) {
  const std::size_t n = static_cast<std::size_t>(MtxSize());
  if (blockColumns < 1) blockColumns = 1;
  for (int c0 = 0; c0 < nrhs; c0 += blockColumns) {
    const int cols = nrhs - c0 < blockColumns ? nrhs - c0 : blockColumns;
    const std::size_t offset = static_cast<std::size_t>(c0) * n;
    if (!LUSolveMany(B + offset, X + offset, cols)) return false;
  }
  return true;
}

bool SelvarSparseMtx::TestLUSolver(const double* B, double* X) {
  const int n = MtxSize();
  if (n < 1) return LUSolveMany(B, X, 1);  // reports the empty matrix
  // About 32 MB of right-hand sides per block.
  int block = static_cast<int>((std::size_t(1) << 22) / static_cast<std::size_t>(n));
  if (block < 1) block = 1;
  return SolveInBlocks(B, X, n, block);
}

bool SelvarSparseMtx::LoadFEMtx(double** columns, int n) {
  if (n < 1) {
    std::printf("SparseMtx: dense load of a %d x %d matrix\n", n, n);
    std::fflush(stdout);
    return false;
  }
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  // The loader takes the entry count as an int, so the largest accepted n is 46340, whose square
  // is 2147395600.
  if (nn > static_cast<std::size_t>(INT_MAX)) {
    std::printf("SparseMtx: dense load of a %d x %d matrix exceeds the entry count of a sparse matrix\n", n, n);
    std::fflush(stdout);
    return false;
  }
  std::vector<double> triplets(3 * nn);
  std::size_t e = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j, ++e) {
      // Each triplet is column, row, value: columns[1][0] is stored as (1, 0, value).
      triplets[3 * e] = i;
      triplets[3 * e + 1] = j;
      triplets[3 * e + 2] = columns[i][j];
    }
  }
  return LoadFEMtx(triplets.data(), static_cast<int>(nn));
}

void SelvarSparseMtx::MtxTransTimesVec(const double* x, double* y) const {
  const int n = MtxSize();
  const int* cp = ColPointers();
  const int* ri = RowIndices();
  const double* va = Values();
  // y is cleared before x is read, which is why the two may not overlap. Without a loaded matrix y
  // stays zero.
  for (int i = 0; i < n; ++i) y[i] = 0.0;
  if (!cp) return;
  // Walking column i of A and summing against x gives entry i of the transposed product, so no
  // transposed copy is needed.
  for (int i = 0; i < n; ++i)
    for (int k = cp[i]; k < cp[i + 1]; ++k) y[i] += x[ri[k]] * va[k];
}

double SelvarMtxGenEigen::GetEigenValue(int i) {
  if (i < 0 || i >= _nev) {
    std::printf("ERROR: index out of range \n");
    SpectralExit(1);
  }
  return _eigenValues[i];
}

void SelvarMtxGenEigen::GetAllEV_Weighted(double** out) {
  const int n = Dimension();
  for (int i = 0; i < _nev; ++i) {
    const double* e = _eigenVectors[i];
    // Eigenvalue 0 belongs to the constant function and is zero up to rounding, so dividing by its
    // root would blow the row up.
    if (i == 0) {
      std::memcpy(out[0], e, static_cast<std::size_t>(n) * sizeof(double));
      continue;
    }
    const double s = 1.0 / std::sqrt(_eigenValues[i]);
    for (int l = 0; l < n; ++l) out[i][l] = e[l] * s;
  }
}

void SelvarMtxGenEigen::GetAllEV(double** out) {
  const int n = Dimension();
  for (int i = 0; i < _nev; ++i)
    std::memcpy(out[i], _eigenVectors[i], static_cast<std::size_t>(n) * sizeof(double));
}
