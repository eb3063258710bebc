// Generalised symmetric eigenproblem K x = lambda M x for the eigenpairs nearest 0.
//
// K (stiffness, symmetric positive semi-definite) and M (mass, symmetric positive definite) are
// two SparseMtx of the same dimension n. CompEVecs drives ARPACK's dsaupd/dseupd in shift-invert
// mode. The operator factored is K + sigma M with a small positive shift sigma (0 is never an
// eigenvalue of it, so a singular K such as the Laplacian of a closed surface factors safely);
// ARPACK maps the eigenvalues back, so the stored eigenvalues are those of K x = lambda M x.
// Ritz pairs are accepted at a relative accuracy of the machine epsilon of double (2^-52), with
// ncv = 4 nev Lanczos vectors (at least 20, at most n).
//
// Results: eigenvalue i (ascending) in _eigenValues[i], its eigenvector (n doubles, M-orthonormal)
// in _eigenVectors[i], for i < _nev. The solver owns them; callers get pointers into its storage
// and the correspondence program rewrites them in place.
//
// Failures: CompEVecs returns false and sets _bSolved false when the factorisation fails, ARPACK
// reports an error, or fewer eigenpairs than asked converge; it then holds no eigenpairs
// (_nev = 0). Memory that runs out is not such a failure: the factorisation (SparseMtx.h) and
// the work arrays throw std::bad_alloc out of CompEVecs and inv_av, for the program to report
// the shortage. ARPACK's own diagnostics are printed as the lines below, plus one line saying the
// solve failed:
//   "Error with dsaupd, info = <i>" / "Check documentation in dsaupd"
//   "Error with dseupd, info = <i>" / "Check the documentation of dseupd."
//   "Maximum number of iterations reached."
//   "No shifts could be applied during implicit" / "Arnoldi update, try increasing NCV."
// GetEV with an index outside 0.._nev-1 prints "ERROR: ev index out of range " and ends the
// process with status 1; WriteEVecs that cannot create its file prints "Failed to open <path>" and
// ends the process with status 1.
//
// Extension point: the correspondence program's eigenvalue access and scaled copies of the
// eigenvectors (its GetEigenValue, GetAllEV, GetAllEV_Weighted) read _eigenValues, _eigenVectors,
// _nev and _bSolved from its own sources.
#pragma once

#include "SparseMtx.h"

#include <string>

class MtxGenEigen {
 public:
  MtxGenEigen();
  ~MtxGenEigen();
  MtxGenEigen(const MtxGenEigen&) = delete;
  MtxGenEigen& operator=(const MtxGenEigen&) = delete;

  // Sparse triplet arrays of K and M (layout in SparseMtx.h). False when either is malformed.
  bool LoadMatrices(const double* K, int nnzK, const double* M, int nnzM);
  // The same from two sparse triplet files ("fail to open file", status 1, when one is missing).
  bool LoadMatrices(const char* pathK, const char* pathM);

  // Computes the nev eigenpairs nearest 0 (1 <= nev < n). Returns _bSolved.
  bool CompEVecs(int nev);

  // Eigenvector i (n doubles in the solver's storage); range as described above.
  double* GetEV(int i);

  // y = M x.
  void kv(const double* x, double* y) { _massMtx.MtxTimesVec(x, y); }
  // Solves (K + sigma M) x = b with sigma = Shift(); b and x may be one array. The factors are
  // computed on the first call and reused. False when the factorisation failed.
  bool inv_av(const double* b, double* x);

  // Writes eigenvector _nev-1 as n raw doubles. False when no eigenpair is held.
  bool WriteEVecs(const char* path);

  // Shift of the factored operator. Negative (the default) chooses it from the matrices:
  // 1e-2 / (1^T M 1), a hundredth of the reciprocal surface area for a mass matrix, which lies
  // well below the first non-zero eigenvalue of a surface Laplacian. Set before the first solve.
  void SetShift(double sigma) { _requestedShift = sigma; }
  double Shift() const { return _shift; }

  // Factorisation settings of the shifted operator (default: DefaultSolverOptions()).
  void SetSolverOptions(const SparseMtx::SolverOptions& o) { _solverOptions = o; }

  int Nev() const { return _nev; }
  bool Solved() const { return _bSolved; }
  int Dimension() const { return _stiffnessMtx.MtxSize(); }
  const SparseMtx& StiffnessMtx() const { return _stiffnessMtx; }
  const SparseMtx& MassMtx() const { return _massMtx; }
  // The factored operator K + sigma M (empty before the first inv_av).
  const SparseMtx& ShiftedMtx() const { return _shiftedMtx; }
  // ARPACK's iteration count and operator applications of the last CompEVecs.
  int Iterations() const { return _iterations; }
  int OperatorApplications() const { return _opApplications; }

  // Number of eigen solves (CompEVecs calls that reached ARPACK) made by all solvers of this
  // process, so that callers can tell whether a solve was made or avoided.
  static long SolveCount() { return solveCount_; }

  // ARPACK's ncv for nev eigenpairs of an n x n problem: 4 nev, at least 20, at most n.
  static int NcvFor(int nev, int n);

  // Fields (the correspondence program reads and rewrites them in place).
  SparseMtx _stiffnessMtx;
  SparseMtx _massMtx;
  double* _eigenValues;
  double** _eigenVectors;
  int _nev;
  bool _bSolved;

 private:
  bool PrepareShiftedOperator();
  void FreeResults();

  SparseMtx _shiftedMtx;
  double _requestedShift;
  double _shift;
  bool _bShiftReady;
  SparseMtx::SolverOptions _solverOptions;
  int _iterations;
  int _opApplications;
  static long solveCount_;
};
