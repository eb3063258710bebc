/*
 * Computes the lowest eigenpairs of K x = lambda M x by running ARPACK's reverse-communication
 * loop: ARPACK asks for an operation, and the loop answers it with a product by M, a solve with K
 * + sigma M, or both. Loading matrices discards old eigenpairs and the shifted operator, which is
 * rebuilt on the next solve and then reused. A solve clears the stored results first and fills
 * them again only after every check has passed, so a failure leaves none behind.
 */
#include "MtxGenEigen.h"

#include "SpectralBuild.h"
#include "Orv_OutputFile.h"

#include <arpack/arpack.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <vector>

namespace {

void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

// K + sigma M as sparse triplets, one entry per matrix position (duplicate positions of either
// matrix are summed), the diagonal first in every column.
std::vector<double> ShiftedTriplets(const SparseMtx& K, const SparseMtx& M, double sigma) {
  const int n = K.MtxSize();
  std::vector<double> out;
  // Room for the worst case without reallocation: three doubles per stored entry of either matrix,
  // plus three for each column's diagonal.
  out.reserve(3 * static_cast<std::size_t>(K.Nnz() + M.Nnz()) + 3 * n);
  std::vector<int> slot(n, -1);  // position of row r in `out` for the current column
  std::vector<int> touched;
  const SparseMtx* mats[2] = {&K, &M};
  const double scale[2] = {1.0, sigma};
  for (int j = 0; j < n; ++j) {
    touched.clear();
    // Diagonal first, so that every column is present even when both matrices lack it.
    slot[j] = static_cast<int>(out.size());
    touched.push_back(j);
    out.push_back(j);
    out.push_back(j);
    out.push_back(0.0);
    for (int m = 0; m < 2; ++m) {
      // With a zero shift, M is skipped entirely, so its positions do not add explicit zeros to
      // the pattern.
      if (m == 1 && sigma == 0.0) break;
      const int* cp = mats[m]->ColPointers();
      const int* ri = mats[m]->RowIndices();
      const double* va = mats[m]->Values();
      for (int k = cp[j]; k < cp[j + 1]; ++k) {
        const int r = ri[k];
        // slot[r] is the offset of the row's triplet in out, so the value sits at slot[r] + 2. A
        // row met again in this column, from K or M, adds to that value: K entry 4 and M entry 2
        // with sigma 0.5 give 5.
        if (slot[r] < 0) {
          slot[r] = static_cast<int>(out.size());
          touched.push_back(r);
          out.push_back(j);
          out.push_back(r);
          out.push_back(0.0);
        }
        out[slot[r] + 2] += scale[m] * va[k];
      }
    }
    // Resetting just the rows used keeps the cost proportional to the entries; clearing all of
    // slot for each column would take n * n steps.
    for (int r : touched) slot[r] = -1;
  }
  return out;
}

}  // namespace

long MtxGenEigen::solveCount_ = 0;

MtxGenEigen::MtxGenEigen()
    : _eigenValues(nullptr),
      _eigenVectors(nullptr),
      _nev(0),
      _bSolved(false),
      _requestedShift(-1.0),
      _shift(0.0),
      _bShiftReady(false),
      _solverOptions(DefaultSolverOptions()),
      _iterations(0),
      _opApplications(0) {}

MtxGenEigen::~MtxGenEigen() {
  FreeResults();
  _stiffnessMtx.ReleaseMemory();
  _massMtx.ReleaseMemory();
  _shiftedMtx.ReleaseMemory();
}

// The row count comes from _nev, so it must still match the allocation here. Nulling the pointers
// and zeroing _nev makes a repeated call harmless.
void MtxGenEigen::FreeResults() {
  if (_eigenVectors) {
    for (int i = 0; i < _nev; ++i) delete[] _eigenVectors[i];
    delete[] _eigenVectors;
  }
  delete[] _eigenValues;
  _eigenVectors = nullptr;
  _eigenValues = nullptr;
  _nev = 0;
}

bool MtxGenEigen::LoadMatrices(const double* K, int nnzK, const double* M, int nnzM) {
  FreeResults();  // eigenpairs of earlier matrices are no longer valid
  _bSolved = false;
  _shiftedMtx.ReleaseMemory();
  _bShiftReady = false;
  // Both loads run even if the first fails; the results are combined afterwards.
  const bool okK = _stiffnessMtx.LoadFEMtx(K, nnzK);
  const bool okM = _massMtx.LoadFEMtx(M, nnzM);
  return okK && okM;
}

bool MtxGenEigen::LoadMatrices(const char* pathK, const char* pathM) {
  FreeResults();
  _bSolved = false;
  _shiftedMtx.ReleaseMemory();
  _bShiftReady = false;
  const bool okK = _stiffnessMtx.LoadFEMtx(pathK);
  const bool okM = _massMtx.LoadFEMtx(pathM);
  return okK && okM;
}

// For example, nev = 3 gives 12, raised to 20; nev = 100 with n = 250 gives 400, cut to 250. For 1
// <= nev < n the result exceeds nev, as ARPACK requires.
int MtxGenEigen::NcvFor(int nev, int n) {
  int ncv = 4 * nev;
  if (ncv < 20) ncv = 20;
  if (ncv > n) ncv = n;
  return ncv;
}

bool MtxGenEigen::PrepareShiftedOperator() {
  // Once the operator is built, the requested shift and solver options are not read again until
  // new matrices are loaded. A failed factorisation keeps returning false here.
  if (_bShiftReady) return !_shiftedMtx.FactorizationFailed();
  if (!_stiffnessMtx.IsLoaded() || !_massMtx.IsLoaded()) {
    Say("MtxGenEigen: the stiffness and mass matrices are not loaded");
    return false;
  }
  const int n = _stiffnessMtx.MtxSize();
  if (_massMtx.MtxSize() != n) {
    Say("MtxGenEigen: the stiffness matrix is " + std::to_string(n) + " x " + std::to_string(n) +
        " but the mass matrix is " + std::to_string(_massMtx.MtxSize()) + " x " +
        std::to_string(_massMtx.MtxSize()));
    return false;
  }
  double sigma = _requestedShift;
  // Written as a negation so that a NaN shift also takes the automatic choice.
  if (!(sigma >= 0.0)) {
    double total = 0.0, absTotal = 0.0;
    const double* v = _massMtx.Values();
    for (int k = 0; k < _massMtx.Nnz(); ++k) {
      total += v[k];
      absTotal += std::fabs(v[k]);
    }
    // The sum of absolute values stands in when the entries do not sum to a positive number. A
    // total of 4 gives sigma = 0.0025; with no usable total sigma is 0 and K itself is factored.
    const double mass = total > 0.0 ? total : absTotal;
    sigma = (mass > 0.0 && std::isfinite(mass)) ? 1e-2 / mass : 0.0;
  }
  _shift = sigma;
  std::vector<double> t = ShiftedTriplets(_stiffnessMtx, _massMtx, sigma);
  _shiftedMtx.SetSolverOptions(_solverOptions);
  if (!_shiftedMtx.LoadFEMtx(t.data(), static_cast<int>(t.size() / 3))) return false;
  _bShiftReady = true;
  return true;
}

bool MtxGenEigen::inv_av(const double* b, double* x) {
  if (!PrepareShiftedOperator()) return false;
  return _shiftedMtx.LUSolver(b, x);
}

bool MtxGenEigen::CompEVecs(int nev) {
  SpectralReserveBlasWorkspace();
  FreeResults();
  _bSolved = false;
  _iterations = 0;
  _opApplications = 0;
  if (!PrepareShiftedOperator()) {
    Say("MtxGenEigen: eigen solve not started");
    return false;
  }
  const int n = _stiffnessMtx.MtxSize();
  if (nev < 1 || nev >= n) {
    Say("MtxGenEigen: cannot compute " + std::to_string(nev) + " eigenpairs of a " +
        std::to_string(n) + " x " + std::to_string(n) + " problem (1 to " +
        std::to_string(n - 1) + " can be computed)");
    return false;
  }
  // The bound keeps 3 * n within int: at 2^29 it is 1610612736, while 2^30 would overflow.
  if (n > (1 << 29)) {
    Say("MtxGenEigen: dimension " + std::to_string(n) + " is too large");
    return false;
  }
  const int ncv = NcvFor(nev, n);
  // ARPACK needs at least ncv * (ncv + 8); for ncv = 20 that is 560, and this gives 1320.
  const int lworkl = 3 * ncv * (ncv + 2);
  const std::size_t nn = static_cast<std::size_t>(n);
  std::vector<double> resid(nn, 0.0), v(nn * ncv, 0.0), workd(3 * nn, 0.0), workl(lworkl, 0.0);
  a_int iparam[11] = {0};
  a_int ipntr[14] = {0};
  iparam[0] = 1;      // exact shifts
  iparam[2] = 3 * n;  // maximum number of update iterations
  iparam[6] = 3;      // shift-invert mode
  // ido = 0 marks the first call, and info = 0 lets ARPACK generate the starting vector itself.
  a_int ido = 0, info = 0;
  // Converged to machine precision: the epsilon of double, 2^-52. ARPACK reads a tol of 0 as
  // LAPACK's dlamch('E'), which is half that (2^-53) in builds that round to nearest; that floor
  // lies below what the Ritz estimates reach in practice and costs 1.5 to 2 times the operator
  // applications for eigenvalues that agree to about 1e-13 relative.
  const double tol = std::numeric_limits<double>::epsilon();
  ++solveCount_;
  bool luFailed = false;
  for (;;) {
    // "LM" ranks the transformed values 1 / (lambda + sigma), so the largest belong to the
    // eigenvalues nearest -sigma. With sigma = 0.01, lambda = 0 maps to 100 and lambda = 1 to
    // about 0.99.
    dsaupd_c(&ido, "G", n, "LM", nev, tol, resid.data(), ncv, v.data(), n, iparam, ipntr,
             workd.data(), workl.data(), lworkl, &info);
    // The work-array positions are only defined while ARPACK asks for an operation.
    if (ido != -1 && ido != 1 && ido != 2) break;
    // ipntr holds Fortran positions counted from 1, hence the subtraction.
    double* x = workd.data() + (ipntr[0] - 1);
    double* y = workd.data() + (ipntr[1] - 1);
    double* b = workd.data() + (ipntr[2] - 1);
    if (ido == -1) {
      kv(x, y);
      // The solve works in place: y holds M x on entry and the result on return.
      if (!inv_av(y, y)) luFailed = true;
    } else if (ido == 1) {
      // Here ARPACK already supplies M x at the third position, which saves a product by M.
      if (!inv_av(b, y)) luFailed = true;
    } else if (ido == 2) {
      kv(x, y);
    } else {
      break;
    }
    if (luFailed) break;
  }
  // On return ARPACK has replaced the iteration limit with the count actually used. Both counts
  // are stored before the failure checks, so failed solves report them too.
  _iterations = iparam[2];
  _opApplications = iparam[8];
  if (luFailed) {
    Say("MtxGenEigen: eigen solve failed: the shifted stiffness matrix could not be factored");
    return false;
  }
  if (info < 0) {
    std::printf("Error with dsaupd, info = %d\n", static_cast<int>(info));
    std::printf("Check documentation in dsaupd\n\n");
    Say("MtxGenEigen: eigen solve failed");
    return false;
  }

  std::vector<a_int> select(ncv, 0);
  std::vector<double> d(2 * static_cast<std::size_t>(ncv), 0.0);
  a_int ierr = 0;
  // ARPACK's shift s means K - s M, so K + sigma M is passed as s = -sigma. The eigenvectors
  // overwrite the Lanczos basis in v, and the other arrays must be unchanged since the last dsaupd
  // call.
  dseupd_c(1, "A", select.data(), d.data(), v.data(), n, -_shift, "G", n, "LM", nev, tol,
           resid.data(), ncv, v.data(), n, iparam, ipntr, workd.data(), workl.data(), lworkl,
           &ierr);
  const int nconv = iparam[4];
  if (ierr != 0) {
    std::printf("Error with dseupd, info = %d\n", static_cast<int>(ierr));
    std::printf("Check the documentation of dseupd.\n\n");
  } else if (info == 1) {
    std::printf("Maximum number of iterations reached.\n\n");
  } else if (info == 3) {
    std::printf("No shifts could be applied during implicit\n");
    std::printf("Arnoldi update, try increasing NCV.\n\n");
  }
  if (ierr != 0 || nconv < nev) {
    Say("MtxGenEigen: eigen solve failed: " + std::to_string(nconv) + " of " +
        std::to_string(nev) + " eigenpairs converged");
    return false;
  }
  // This must precede the sort, since a NaN would break the ordering its comparison relies on.
  for (int i = 0; i < nev; ++i) {
    if (!std::isfinite(d[i])) {
      Say("MtxGenEigen: eigen solve failed: eigenvalue " + std::to_string(i) + " is not finite");
      return false;
    }
  }

  // Ascending eigenvalues, each with its own eigenvector.
  std::vector<int> order(nev);
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices keeps values and vectors paired: d = {0.5, 0, 0.2} gives order {1, 2, 0}.
  std::stable_sort(order.begin(), order.end(), [&d](int a, int c) { return d[a] < d[c]; });
  _nev = nev;
  _eigenValues = new double[nev];
  _eigenVectors = new double*[nev];
  for (int i = 0; i < nev; ++i) {
    const int src = order[i];
    _eigenValues[i] = d[src];
    _eigenVectors[i] = new double[nn];
    // Eigenvector src is column src of v, n consecutive doubles.
    std::copy(v.begin() + src * nn, v.begin() + (src + 1) * nn, _eigenVectors[i]);
  }
  _bSolved = true;
  return true;
}

// The pointer stays valid until the next CompEVecs or LoadMatrices, or the solver's destruction.
double* MtxGenEigen::GetEV(int i) {
  if (i < 0 || i >= _nev) {
    std::fputs("ERROR: ev index out of range \n", stdout);
    SpectralExit(1);
  }
  return _eigenVectors[i];
}

bool MtxGenEigen::WriteEVecs(const char* path) {
  if (_nev < 1) {
    Say(std::string("MtxGenEigen: no eigenvector to write to ") + (path ? path : ""));
    return false;
  }
  Orv::OutputFile file;
  if (!file.Open(path ? path : "")) {
    std::printf("Failed to open %s\n", path ? path : "");
    std::printf("%s: %s\n", path ? path : "", file.Error().c_str());
    SpectralExit(1);
  }
  const std::size_t n = static_cast<std::size_t>(_stiffnessMtx.MtxSize());
  // Commit runs only if the write succeeded. The vector written is the one with the largest stored
  // eigenvalue.
  if (!file.Write(_eigenVectors[_nev - 1], n * sizeof(double)) || !file.Commit()) {
    std::printf("Failed to write %s: %s\n", path, file.Error().c_str());
    SpectralExit(1);
  }
  return true;
}
