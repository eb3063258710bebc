// Square sparse matrix in compressed-column form with LU solves through SuperLU.
//
// Sparse triplet layout (the hand-over format of every matrix builder): a flat array of doubles,
// three per entry: column index, row index, value. Indices are 0-based whole numbers stored as
// doubles (fractions are truncated). Entries come grouped by ascending column, every column from
// 0 to n-1 occurs at least once, and n is the last entry's column plus one. The order within a
// column is free; two entries at the same position are both stored and both count in products
// and in solves (the factorisation is handed their sum).
// The sparse triplet file holds the same records as native little-endian doubles, 24 bytes per
// entry, no header; bytes beyond the last whole record are ignored.
//
// Lifecycle: empty -> loaded (LoadFEMtx) -> factored (first LUSolver / LUSolveMany) -> released.
// The LU factors are computed once, on the first solve, and reused by every later solve; a matrix
// whose values change is rebuilt in a new object (or loaded again, which releases the old storage).
// ReleaseMemory frees everything exactly once; calling it again, or destroying the object
// afterwards, does nothing more. The class is not copyable.
//
// Failures:
//  - a triplet array or file that breaks the layout above (no whole entry, a missing or
//    out-of-order column, a row outside 0..n-1, a non-finite index or value) is rejected with one
//    message line on standard output naming the place; the matrix is then left empty and
//    LoadFEMtx returns false;
//  - a triplet file that cannot be opened prints "fail to open file" and ends the process with
//    status 1;
//  - an allocation failure of the solver buffers prints "<what> at line <n> in file SparseMtx"
//    through SuperLU's abort routine (standard error, status 255);
//  - a factorisation that meets an exactly zero pivot (a singular matrix) prints one line and
//    makes this and every later solve return false; x is then left unchanged;
//  - a factorisation for whose factors SuperLU cannot allocate memory (its status above n)
//    throws std::bad_alloc, as the standard library's allocations do, so that a caller reports
//    the shortage and never blames the matrix; it prints nothing, the matrix is marked failed
//    (RanOutOfMemory()) and every later solve throws again. SuperLU's own line about it on
//    standard error stays; its line on standard output is suppressed (the factorisation runs
//    with standard output sent to /dev/null, where SuperLU prints nothing else).
//
// Extension point: the correspondence program adds a transposed product, a dense load and a
// factor-and-solve of many right-hand sides (its TestLUSolver) in its own sources, on top of the
// public accessors and LUSolveMany below; they need no access to the private members.
#pragma once

#include <superlu/slu_ddefs.h>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

class SparseMtx {
 public:
  // Factorisation settings handed to SuperLU on the first solve. The defaults of a build come
  // from DefaultSolverOptions() (SpectralBuild.h).
  struct SolverOptions {
    // NATURAL, MMD_ATA, MMD_AT_PLUS_A, COLAMD (SuperLU's orderings) or MY_PERMC: this library's
    // nested dissection of the pattern of A + A^T (NestedDissection.h). The symmetric orderings
    // (MMD_AT_PLUS_A, MY_PERMC) keep their fill only with diagonal pivots (the two settings
    // below at 0.0 / YES); with partial pivoting COLAMD is the one to use.
    colperm_t colPerm;
    // 1.0: partial pivoting; 0.0: the diagonal whenever it is non-zero (else the largest entry
    // of the column), which is stable for the symmetric positive definite matrices the eigen
    // solves factor (K + sigma M), not for indefinite ones in general.
    double diagPivotThresh;
    yes_no_t symmetricMode;     // YES: prefer symmetric (diagonal) pivots
    // With a minimum-degree colPerm: order a fixed pseudo-random relabelling of the unknowns,
    // so that the ordering's tie-breaks do not follow the input numbering (minimum degree on
    // a subdivision-ordered mesh otherwise fills many times more). Deterministic.
    bool shuffleBeforeOrdering = false;
  };

  SparseMtx();
  ~SparseMtx();
  SparseMtx(const SparseMtx&) = delete;
  SparseMtx& operator=(const SparseMtx&) = delete;

  // Builds the compressed arrays from nnz triplets; the caller keeps the array. Releases any
  // earlier storage first. Returns false (matrix left empty) on a malformed array.
  bool LoadFEMtx(const double* triplets, int nnz);
  // Reads a sparse triplet file. Cannot open: "fail to open file", exit status 1.
  bool LoadFEMtx(const char* path);
  // Reads sparse triplet records from a binary stream; `name` appears in messages.
  bool LoadFEMtx(std::istream& in, const std::string& name);

  // y = A x, both of length n; y is overwritten. x and y may be the same array.
  void MtxTimesVec(const double* x, double* y) const;

  // Solves A x = b for one right-hand side; b and x may be one array. Factors on the first call.
  // Returns false when the matrix could not be factored (x unchanged); throws std::bad_alloc
  // when the factors did not fit in memory.
  bool LUSolver(const double* b, double* x);
  // Solves A X = B for nrhs right-hand sides at once (column-major, column c at c*n); B and X may
  // be one array. Factors on the first call, reuses the factors afterwards. n * nrhs must fit an
  // int (SuperLU's dense handle), else the call is refused with a message.
  bool LUSolveMany(const double* B, double* X, int nrhs);

  // Frees the compressed arrays, the factors and the solver buffers; idempotent.
  void ReleaseMemory();

  int MtxSize() const { return _n; }

  // Settings; take effect on the next factorisation (call before the first solve).
  void SetSolverOptions(const SolverOptions& options) { _solverOptions = options; }
  const SolverOptions& GetSolverOptions() const { return _solverOptions; }

  // Read access to the compressed arrays (null when empty).
  int Nnz() const { return _nnz; }
  const double* Values() const { return _values; }
  const int* RowIndices() const { return _rowIndices; }
  const int* ColPointers() const { return _colPointers; }

  bool IsLoaded() const { return _colPointers != nullptr; }
  bool IsFactored() const { return _bFactored; }
  bool FactorizationFailed() const { return _bFactorFailed; }
  // The factorisation failed because SuperLU could not allocate its factors (its status above
  // n; no solve runs after a failed factorisation, so the status stays).
  bool RanOutOfMemory() const { return _bFactorFailed && _info > _n; }
  // Non-zeros of L + U (diagonal counted once); 0 before factoring.
  long long FactorNonZeros() const;
  // SuperLU's status word of the last factorisation or solve (0 when fine).
  int LastInfo() const { return _info; }
  // Factorisations made since the last load (1 after any number of successful solves).
  int FactorizationCount() const { return _nFactorizations; }

 private:
  bool LoadChecked(const double* triplets, std::size_t nnz, const std::string& where);
  bool FirstSolve(const double* B, double* X, int nrhs);
  void WrapForFactorisation();
  void ShuffledOrdering();
  bool EnsureRhs(int nrhs);
  void BuildProductRows() const;
  void ForgetProductRows();

  int _n;
  int _nnz;
  double* _values;      // SuperLU allocator (doubleMalloc): freed by Destroy_CompCol_Matrix
  int* _rowIndices;     // SuperLU allocator (intMalloc)
  int* _colPointers;    // SuperLU allocator (intMalloc), n + 1 entries
  SuperMatrix _A;       // handle over the three arrays, made by the first solve
  SuperMatrix _L, _U;   // LU factors
  SuperMatrix _B;       // dense handle over rhs
  bool _bFactored;
  double* rhs;          // right-hand side / solution buffer, _rhsCols columns of n
  int* perm_r;
  int* perm_c;
  int _info;
  superlu_options_t _options;
  SuperLUStat_t _stat;
  SolverOptions _solverOptions;
  int _rhsCols;         // columns of n doubles allocated in rhs
  bool _bFactorFailed;
  bool _bAHandle;       // _A wraps the arrays (they are then freed through it)
  bool _bBHandle;       // _B wraps rhs
  bool _bLUFactors;     // _L and _U hold factors
  bool _bStat;          // _stat initialised
  bool _bDuplicates;    // some position is stored more than once
  bool _bMergedA;       // _A wraps a merged copy (SuperLU keeps only one value per position)
  int _nFactorizations;
  // Row-compressed copy of the stored entries for products, made by the first product (entries
  // of a row in ascending column order, duplicates kept in storage order).
  mutable std::vector<int> _productRowPointers;
  mutable std::vector<int> _productColumns;
  mutable std::vector<double> _productValues;
};
