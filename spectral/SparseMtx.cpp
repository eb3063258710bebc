/*
 * Stores a square sparse matrix in compressed columns and uses it for products and, through
 * SuperLU, for direct solves. Every load ends in LoadChecked, which first releases the old matrix
 * and takes over the new arrays only once all entries have passed its checks, so a refused load
 * leaves the object empty. The first solve orders the columns, factorises and solves in one step;
 * later solves reuse the factors until the next load. Products use a separate row-ordered copy,
 * built on first use. Flags record which SuperLU handles and factors exist, and ReleaseMemory
 * relies on them to free each allocation once.
 */
#include "SparseMtx.h"

#include "NestedDissection.h"
#include "SpectralBuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <vector>

namespace {

// One record is column, row and value as raw doubles in the machine's own byte order.
constexpr std::size_t kRecordBytes = 3 * sizeof(double);

// Prints one message line on standard output.
void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

std::string EntryText(const std::string& where, std::size_t entry) {
  return where + ": entry " + std::to_string(entry) + ": ";
}

// Sends what SuperLU prints on standard output to /dev/null while it lives. The factorisation
// prints a line of its own there when it runs out of memory ("Not enough memory to perform
// factorization."), which would stand beside the program's one message about the shortage;
// it prints nothing there otherwise. Its standard error (and its abort) stays as it is. When
// the descriptors cannot be rearranged, standard output is left alone.
class SilencedStdout {
 public:
  SilencedStdout() {
    // Text already buffered must reach the real output first; after the redirection it would be
    // flushed to /dev/null.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ < 0) return;
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0 || dup2(sink, STDOUT_FILENO) < 0) {
      if (sink >= 0) close(sink);
      close(saved_);
      saved_ = -1;
      return;
    }
    // Descriptor 1 now refers to /dev/null by itself. The sink cannot be descriptor 1, because the
    // dup above succeeded only with 1 open.
    close(sink);
  }
  ~SilencedStdout() {
    if (saved_ < 0) return;
    // Flushed while descriptor 1 still points to /dev/null, so text SuperLU left in the buffer is
    // dropped rather than appearing after the restore.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  SilencedStdout(const SilencedStdout&) = delete;
  SilencedStdout& operator=(const SilencedStdout&) = delete;

 private:
  // -1 means nothing was redirected, so the destructor has nothing to restore.
  int saved_ = -1;
};

}  // namespace

// With all flags false and pointers null, ReleaseMemory can run on an object that was never
// loaded.
SparseMtx::SparseMtx()
    : _n(0),
      _nnz(0),
      _values(nullptr),
      _rowIndices(nullptr),
      _colPointers(nullptr),
      _A(),
      _L(),
      _U(),
      _B(),
      _bFactored(false),
      rhs(nullptr),
      perm_r(nullptr),
      perm_c(nullptr),
      _info(0),
      _options(),
      _stat(),
      _solverOptions(DefaultSolverOptions()),
      _rhsCols(0),
      _bFactorFailed(false),
      _bAHandle(false),
      _bBHandle(false),
      _bLUFactors(false),
      _bStat(false),
      _bDuplicates(false),
      _bMergedA(false),
      _nFactorizations(0) {}

SparseMtx::~SparseMtx() { ReleaseMemory(); }

// The sign is tested before the cast, since a negative int would turn into a huge std::size_t. The
// matrix held before is released in this case too.
bool SparseMtx::LoadFEMtx(const double* triplets, int nnz) {
  if (nnz < 0) {
    Say("sparse triplets: negative entry count " + std::to_string(nnz));
    ReleaseMemory();
    return false;
  }
  return LoadChecked(triplets, static_cast<std::size_t>(nnz), "sparse triplets");
}

bool SparseMtx::LoadFEMtx(const char* path) {
  std::ifstream in(path ? path : "", std::ios::binary);
  if (!in.is_open()) {
    std::fputs("fail to open file\n", stdout);
    SpectralExit(1);
  }
  return LoadFEMtx(in, path);
}

// Reads to the end of the stream in 1 MiB steps, so the size need not be known beforehand and
// streams that cannot seek work too.
bool SparseMtx::LoadFEMtx(std::istream& in, const std::string& name) {
  std::vector<char> bytes;
  const std::size_t chunk = 1 << 20;
  for (;;) {
    std::size_t old = bytes.size();
    bytes.resize(old + chunk);
    in.read(bytes.data() + old, static_cast<std::streamsize>(chunk));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    bytes.resize(old + got);
    // A short read means end of stream or an error; in.bad() below tells them apart.
    if (got < chunk) break;
  }
  if (in.bad()) {
    Say(name + ": read error after " + std::to_string(bytes.size()) + " bytes");
    ReleaseMemory();
    return false;
  }
  // The division drops an incomplete last record: 50 bytes give 2 entries and the last 2 bytes are
  // ignored.
  std::size_t count = bytes.size() / kRecordBytes;
  if (count > static_cast<std::size_t>(INT_MAX)) {
    Say(name + ": " + std::to_string(count) + " entries are more than a matrix can hold");
    ReleaseMemory();
    return false;
  }
  std::vector<double> triplets(3 * count);
  if (count > 0) std::memcpy(triplets.data(), bytes.data(), count * kRecordBytes);
  // Swapping with an empty vector returns the raw bytes now, before LoadChecked allocates the
  // matrix arrays.
  std::vector<char>().swap(bytes);
  return LoadChecked(triplets.data(), count, name);
}

bool SparseMtx::LoadChecked(const double* t, std::size_t nnz, const std::string& where) {
  ReleaseMemory();
  if (nnz == 0 || t == nullptr) {
    Say(where + ": holds no entries");
    return false;
  }
  if (nnz > static_cast<std::size_t>(INT_MAX)) {
    Say(where + ": too many entries");
    return false;
  }
  // n comes from the last entry; every index must be a whole number inside 0..n-1 after
  // truncation, and the columns must run 0, 1, ..., n-1 without a gap.
  const double lastCol = t[3 * (nnz - 1)];
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // as well.
  if (!(lastCol >= 0.0 && lastCol < static_cast<double>(INT_MAX))) {
    Say(EntryText(where, nnz - 1) + "column index " + std::to_string(lastCol) +
        " is not a valid index");
    return false;
  }
  const int n = static_cast<int>(lastCol) + 1;
  const double limit = static_cast<double>(n);

  double* values = doubleMalloc(static_cast<int>(nnz));
  if (!values) SpectralAllocAbort("Malloc fails for values[].", __LINE__);
  int* rows = intMalloc(static_cast<int>(nnz));
  if (!rows) SpectralAllocAbort("Malloc fails for rowIndices[].", __LINE__);
  int* cols = intMalloc(n + 1);
  if (!cols) SpectralAllocAbort("Malloc fails for colPointers[].", __LINE__);

  std::string error;
  // The last column opened; -1 makes column 0 the only one the first entry can open.
  int c = -1;
  for (std::size_t j = 0; j < nnz && error.empty(); ++j) {
    const double col = t[3 * j], row = t[3 * j + 1], val = t[3 * j + 2];
    // Tested before truncation, so -0.5 is refused instead of becoming 0, while 2.7 is accepted as
    // column 2 when n is at least 3.
    if (!(col >= 0.0 && col < limit)) {
      error = EntryText(where, j) + "column index " + std::to_string(col) + " is outside 0.." +
              std::to_string(n - 1);
      break;
    }
    const int ci = static_cast<int>(col);
    // An entry one column further opens that column at its own index; an entry of the same column
    // matches none of the branches and just extends it. Entries in columns 0, 0, 1 give cols = 0,
    // 2 and, with the end offset set after the loop, 3.
    if (ci == c + 1) {
      c = ci;
      cols[c] = static_cast<int>(j);
    } else if (ci > c + 1) {
      error = EntryText(where, j) + "column " + std::to_string(c + 1) + " is missing (column " +
              std::to_string(ci) + " follows column " + std::to_string(c) + ")";
      break;
    } else if (ci < c) {
      error = EntryText(where, j) + "column " + std::to_string(ci) + " follows column " +
              std::to_string(c) + " (columns must ascend)";
      break;
    }
    if (!(row >= 0.0 && row < limit)) {
      error = EntryText(where, j) + "row index " + std::to_string(row) + " is outside 0.." +
              std::to_string(n - 1);
      break;
    }
    if (!std::isfinite(val)) {
      error = EntryText(where, j) + "value is not a finite number";
      break;
    }
    values[j] = val;
    rows[j] = static_cast<int>(row);
  }
  if (error.empty() && c != n - 1) {
    error = where + ": columns end at " + std::to_string(c) + " instead of " + std::to_string(n - 1);
  }
  if (!error.empty()) {
    Say(error);
    // The arrays still belong to this function here, as the members are set only after every
    // check.
    superlu_free(values);
    superlu_free(rows);
    superlu_free(cols);
    return false;
  }
  cols[n] = static_cast<int>(nnz);
  // Duplicate positions: products add them, and the factorisation must see their sum.
  bool duplicates = false;
  {
    // seen[r] is the last column in which row r occurred. Comparing it with the current column
    // avoids clearing the array for each column, and -1 matches none.
    std::vector<int> seen(n, -1);
    for (int col = 0; col < n && !duplicates; ++col)
      for (int k = cols[col]; k < cols[col + 1]; ++k) {
        if (seen[rows[k]] == col) {
          duplicates = true;
          break;
        }
        seen[rows[k]] = col;
      }
  }
  _bDuplicates = duplicates;
  ForgetProductRows();
  _n = n;
  _nnz = static_cast<int>(nnz);
  // From here the object owns the three arrays, and ReleaseMemory frees them.
  _values = values;
  _rowIndices = rows;
  _colPointers = cols;
  _bFactored = false;
  _bFactorFailed = false;
  return true;
}

// Leaves y untouched when no matrix is loaded. The first product after a load builds the row copy,
// despite the const, so later changes made directly to _values would not show in products.
void SparseMtx::MtxTimesVec(const double* x, double* y) const {
  if (!IsLoaded()) return;
  std::vector<double> copy;
  // y[r] is written while later rows still read x, so a product in place needs a copy of the
  // input.
  if (x == y) {
    copy.assign(x, x + _n);
    x = copy.data();
  }
  // Row by row over the row-compressed copy: each y[r] gathers its terms in ascending column
  // order and, within a column, in storage order, which is the order in which a column-by-column
  // sweep adds them, so the sums are the same to the last bit; the gather only avoids writing
  // y once per stored entry.
  if (_productRowPointers.empty()) BuildProductRows();
  const int* rp = _productRowPointers.data();
  const int* pc = _productColumns.data();
  const double* pv = _productValues.data();
  for (int r = 0; r < _n; ++r) {
    double sum = 0.0;
    for (int e = rp[r]; e < rp[r + 1]; ++e) sum += x[pc[e]] * pv[e];
    y[r] = sum;
  }
}

// A counting sort by row. With rows 0, 1 in column 0 and row 0 in column 1, the row pointers
// become 0, 2, 3 and the columns 0, 1, 0. Repeated positions stay separate terms.
void SparseMtx::BuildProductRows() const {
  std::vector<int> rowPointers(static_cast<std::size_t>(_n) + 1, 0);
  // Counted one place up, so the running sum turns the counts directly into row starts.
  for (int k = 0; k < _nnz; ++k) ++rowPointers[static_cast<std::size_t>(_rowIndices[k]) + 1];
  for (int r = 0; r < _n; ++r) rowPointers[r + 1] += rowPointers[r];
  std::vector<int> columns(static_cast<std::size_t>(_nnz));
  std::vector<double> values(static_cast<std::size_t>(_nnz));
  std::vector<int> next(rowPointers.begin(), rowPointers.end() - 1);
  // Visiting columns in ascending order is what leaves each row's terms in the order MtxTimesVec
  // promises.
  for (int c = 0; c < _n; ++c)
    for (int k = _colPointers[c]; k < _colPointers[c + 1]; ++k) {
      const int at = next[_rowIndices[k]]++;
      columns[at] = c;
      values[at] = _values[k];
    }
  // Swapped in only when complete: if an allocation above throws, the row pointers stay empty and
  // the next product builds the copy again.
  _productRowPointers.swap(rowPointers);
  _productColumns.swap(columns);
  _productValues.swap(values);
}

// Empty row pointers are the sign that the copy must be rebuilt. The swap also gives back the
// capacity, which clear() would keep.
void SparseMtx::ForgetProductRows() {
  std::vector<int>().swap(_productRowPointers);
  std::vector<int>().swap(_productColumns);
  std::vector<double>().swap(_productValues);
}

bool SparseMtx::LUSolver(const double* b, double* x) { return LUSolveMany(b, x, 1); }

// B and X hold nrhs columns of length n, one after the other, and may be the same array because
// the solve works in rhs.
bool SparseMtx::LUSolveMany(const double* B, double* X, int nrhs) {
  if (!IsLoaded()) {
    Say("SparseMtx: solve requested on an empty matrix");
    return false;
  }
  // A failed factorisation is remembered and not repeated; its message was printed the first time,
  // so this return is silent.
  if (_bFactorFailed) {
    if (RanOutOfMemory()) throw std::bad_alloc();
    return false;
  }
  if (nrhs < 1) {
    Say("SparseMtx: solve requested with " + std::to_string(nrhs) + " right-hand sides");
    return false;
  }
  // Multiplied as std::size_t because EnsureRhs multiplies in int: n = 1000000 with 3000
  // right-hand sides is 3000000000, above INT_MAX.
  const std::size_t total = static_cast<std::size_t>(_n) * static_cast<std::size_t>(nrhs);
  if (total > static_cast<std::size_t>(INT_MAX)) {
    Say("SparseMtx: " + std::to_string(nrhs) + " right-hand sides of length " +
        std::to_string(_n) + " exceed the solver's block size");
    return false;
  }
  if (!_bFactored) return FirstSolve(B, X, nrhs);

  if (!EnsureRhs(nrhs)) return false;
  // dgstrs overwrites its right-hand side with the solution, so it gets a copy.
  std::memmove(rhs, B, total * sizeof(double));
  // The buffer may be wider than needed, but the handle must state the exact column count. After a
  // solve with 4 columns, one with 1 keeps the buffer and rebuilds only the handle.
  if (!_bBHandle || _B.ncol != nrhs) {
    // Frees only the handle's descriptor; rhs itself stays allocated.
    if (_bBHandle) Destroy_SuperMatrix_Store(&_B);
    dCreate_Dense_Matrix(&_B, _n, nrhs, rhs, _n, SLU_DN, SLU_D, SLU_GE);
    _bBHandle = true;
  }
  dgstrs(NOTRANS, &_L, &_U, perm_c, perm_r, &_B, &_stat, &_info);
  if (_info != 0) {
    Say("SparseMtx: triangular solve failed: SuperLU rejected argument " + std::to_string(-_info));
    return false;
  }
  std::memmove(X, rhs, total * sizeof(double));
  return true;
}

// Grows the buffer when needed and keeps a larger one. Growing discards the contents, so callers
// fill rhs afterwards.
bool SparseMtx::EnsureRhs(int nrhs) {
  if (rhs && _rhsCols >= nrhs) return true;
  // The handle points into the buffer about to be freed, so it goes first.
  if (_bBHandle) {
    Destroy_SuperMatrix_Store(&_B);
    _bBHandle = false;
  }
  if (rhs) superlu_free(rhs);
  rhs = doubleMalloc(_n * nrhs);
  if (!rhs) SpectralAllocAbort("Malloc fails for rhs[].", __LINE__);
  _rhsCols = nrhs;
  return true;
}

bool SparseMtx::FirstSolve(const double* B, double* X, int nrhs) {
  SpectralReserveBlasWorkspace();
  const std::size_t total = static_cast<std::size_t>(_n) * static_cast<std::size_t>(nrhs);
  if (!_bAHandle) WrapForFactorisation();
  EnsureRhs(nrhs);
  std::memmove(rhs, B, total * sizeof(double));
  if (_bBHandle) Destroy_SuperMatrix_Store(&_B);
  dCreate_Dense_Matrix(&_B, _n, nrhs, rhs, _n, SLU_DN, SLU_D, SLU_GE);
  _bBHandle = true;

  // Both permutations are kept as members because every later dgstrs call needs them with the
  // factors.
  if (!perm_r) perm_r = intMalloc(_n);
  if (!perm_r) SpectralAllocAbort("Malloc fails for perm_r[].", __LINE__);
  if (!perm_c) perm_c = intMalloc(_n);
  if (!perm_c) SpectralAllocAbort("Malloc fails for perm_c[].", __LINE__);

  set_default_options(&_options);
  _options.ColPerm = _solverOptions.colPerm;
  if (_solverOptions.shuffleBeforeOrdering &&
      (_solverOptions.colPerm == MMD_AT_PLUS_A || _solverOptions.colPerm == MMD_ATA)) {
    ShuffledOrdering();
    // Tells SuperLU to use perm_c as given rather than compute an ordering of its own.
    _options.ColPerm = MY_PERMC;
  } else if (_solverOptions.colPerm == MY_PERMC) {
    // Reads the pattern from _A, which WrapForFactorisation must have filled, so merged duplicates
    // are ordered as single entries.
    const NCformat* a = static_cast<const NCformat*>(_A.Store);
    NestedDissectionOrdering(_n, a->colptr, a->rowind, perm_c);
  }
  _options.DiagPivotThresh = _solverOptions.diagPivotThresh;
  _options.SymmetricMode = _solverOptions.symmetricMode;

  if (!_bStat) {
    StatInit(&_stat);
    _bStat = true;
  }
  _info = 0;
  ++_nFactorizations;
  {
    // The inner scope restores standard output right after dgssv, so the failure messages below
    // are still seen.
    SilencedStdout quiet;
    // Factorises and also solves for _B, leaving the solution in rhs; no dgstrs call follows the
    // first time.
    dgssv(&_options, &_A, perm_c, perm_r, &_L, &_U, &_B, &_stat, &_info);
  }
  if (_info == 0) {
    _bLUFactors = true;
    _bFactored = true;
    std::memmove(X, rhs, total * sizeof(double));
    return true;
  }
  // The factors exist (and must be freed) when only a zero pivot was met.
  _bLUFactors = _info > 0 && _info <= _n;
  // Set before the exception below, so that a later solve reports the failure again instead of
  // factorising anew.
  _bFactorFailed = true;
  // Above n, SuperLU could not allocate the factors: a shortage of memory, not a property of
  // the matrix. It ends the solve as every other allocation failure of the programs does.
  if (_info > _n) throw std::bad_alloc();
  if (_info > 0 && _info <= _n) {
    Say("SparseMtx: LU factorisation failed: the " + std::to_string(_n) + " x " +
        std::to_string(_n) + " matrix is singular (zero pivot at elimination step " +
        std::to_string(_info) + ")");
  } else {
    Say("SparseMtx: LU factorisation failed: SuperLU rejected argument " +
        std::to_string(-_info));
  }
  return false;
}

// Without duplicates _A wraps the matrix's own arrays and from then on frees them. With duplicates
// it owns a merged copy, and the originals stay separate for products.
void SparseMtx::WrapForFactorisation() {
  if (!_bDuplicates) {
    dCreate_CompCol_Matrix(&_A, _n, _n, _nnz, _values, _rowIndices, _colPointers, SLU_NC, SLU_D,
                           SLU_GE);
    _bAHandle = true;
    _bMergedA = false;
    return;
  }
  // One entry per position, values summed, in first-occurrence order within each column.
  double* mv = doubleMalloc(_nnz);
  if (!mv) SpectralAllocAbort("Malloc fails for values[].", __LINE__);
  int* mr = intMalloc(_nnz);
  if (!mr) SpectralAllocAbort("Malloc fails for rowIndices[].", __LINE__);
  int* mc = intMalloc(_n + 1);
  if (!mc) SpectralAllocAbort("Malloc fails for colPointers[].", __LINE__);
  std::vector<int> slot(_n, -1);
  int m = 0;
  for (int col = 0; col < _n; ++col) {
    mc[col] = m;
    for (int k = _colPointers[col]; k < _colPointers[col + 1]; ++k) {
      const int r = _rowIndices[k];
      // Slots below mc[col] were written by earlier columns. If row 2 took slot 0 in column 0 and
      // column 1 starts at slot 1, its first row 2 opens a new slot and a second one is added
      // there.
      if (slot[r] >= mc[col]) {
        mv[slot[r]] += _values[k];
      } else {
        slot[r] = m;
        mr[m] = r;
        mv[m] = _values[k];
        ++m;
      }
    }
  }
  mc[_n] = m;
  dCreate_CompCol_Matrix(&_A, _n, _n, m, mv, mr, mc, SLU_NC, SLU_D, SLU_GE);
  _bAHandle = true;
  _bMergedA = true;
}

// Renumbers rows and columns alike, lets SuperLU order the renumbered pattern and maps the result
// back to perm_c. The fixed start state makes the ordering the same on every run.
void SparseMtx::ShuffledOrdering() {
  const NCformat* a = static_cast<const NCformat*>(_A.Store);
  const int n = _n, nnz = a->nnz;
  // A fixed pseudo-random permutation q (Fisher-Yates on a 64-bit LCG) and its inverse.
  std::vector<int> q(n), qinv(n);
  for (int i = 0; i < n; ++i) q[i] = i;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = n - 1; i > 0; --i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Uses the upper bits, since the low bits of a generator modulo a power of two repeat after
    // short periods. j lies in 0..i.
    const int j = static_cast<int>((state >> 33) % static_cast<std::uint64_t>(i + 1));
    std::swap(q[i], q[j]);
  }
  for (int i = 0; i < n; ++i) qinv[q[i]] = i;
  // Structure of B = column k of A at q[k], rows relabelled by qinv.
  double* bv = doubleMalloc(nnz);
  int* br = intMalloc(nnz);
  int* bc = intMalloc(n + 1);
  int* pb = intMalloc(n);
  if (!bv || !br || !bc || !pb) SpectralAllocAbort("Malloc fails for perm_c[].", __LINE__);
  const int* ac = a->colptr;
  const int* ar = a->rowind;
  int m = 0;
  for (int k = 0; k < n; ++k) {
    bc[k] = m;
    for (int e = ac[q[k]]; e < ac[q[k] + 1]; ++e) {
      // Entry (i, k) of B is entry (q[i], q[k]) of A, so diagonal entries stay on the diagonal.
      br[m] = qinv[ar[e]];
      // Filler values: the ordering depends on the pattern alone.
      bv[m] = 1.0;
      ++m;
    }
  }
  bc[n] = m;
  SuperMatrix B;
  dCreate_CompCol_Matrix(&B, n, n, nnz, bv, br, bc, SLU_NC, SLU_D, SLU_GE);
  get_perm_c(_solverOptions.colPerm, &B, pb);
  // Also frees bv, br and bc, which the handle owns; only pb is left to free.
  Destroy_CompCol_Matrix(&B);
  // Column q[k] of A takes the place that the ordering gave column k of B.
  for (int k = 0; k < n; ++k) perm_c[q[k]] = pb[k];
  superlu_free(pb);
}

long long SparseMtx::FactorNonZeros() const {
  if (!_bLUFactors) return 0;
  const SCformat* l = static_cast<const SCformat*>(_L.Store);
  const NCformat* u = static_cast<const NCformat*>(_U.Store);
  // The diagonal is counted in both factors, so n is taken off once: a full 3 x 3 matrix gives 6 +
  // 6 - 3 = 9.
  return static_cast<long long>(l->nnz) + static_cast<long long>(u->nnz) - _n;
}

// Can be called repeatedly, as every pointer and flag is reset. _solverOptions is kept, so
// settings made before a load still apply after it.
void SparseMtx::ReleaseMemory() {
  // The handle frees the arrays it wraps: ours, or the merged copy.
  if (_bAHandle) Destroy_CompCol_Matrix(&_A);
  // The matrix's own arrays are freed here only if _A did not just free them: either it was never
  // created, or it wrapped the merged copy.
  if (!_bAHandle || _bMergedA) {
    if (_values) superlu_free(_values);
    if (_rowIndices) superlu_free(_rowIndices);
    if (_colPointers) superlu_free(_colPointers);
  }
  _bMergedA = false;
  _bDuplicates = false;
  ForgetProductRows();
  _values = nullptr;
  _rowIndices = nullptr;
  _colPointers = nullptr;
  _bAHandle = false;
  if (_bBHandle) Destroy_SuperMatrix_Store(&_B);
  _bBHandle = false;
  if (rhs) superlu_free(rhs);
  rhs = nullptr;
  _rhsCols = 0;
  if (perm_r) superlu_free(perm_r);
  if (perm_c) superlu_free(perm_c);
  perm_r = nullptr;
  perm_c = nullptr;
  // Factors left by a zero pivot are freed here too, because the flag is set for them as well.
  if (_bLUFactors) {
    Destroy_SuperNode_Matrix(&_L);
    Destroy_CompCol_Matrix(&_U);
  }
  _bLUFactors = false;
  if (_bStat) StatFree(&_stat);
  _bStat = false;
  _bFactored = false;
  _bFactorFailed = false;
  _nFactorizations = 0;
  _n = 0;
  _nnz = 0;
}
