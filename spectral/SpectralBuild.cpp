#include "SpectralBuild.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// Both programs factor symmetric positive definite matrices in their eigen solves (K + sigma M
// with sigma > 0), where the diagonal pivots are stable: symmetric mode with a pivot threshold
// of 0 keeps the symmetric orderings' fill. Column ordering: this library's nested dissection
// (MY_PERMC), measured with bench/spectral_bench on icospheres, voxel-boundary surfaces in scan
// order, a scanned and a subdivided surface: the lowest fill and solve time from 40k vertices
// up (about half of COLAMD's fill), and never pathological. SuperLU's minimum degree on
// A^T + A is pathological on subdivided meshes (their numbering defeats its tie-breaks), and
// every symmetric ordering loses its fill advantage under partial pivoting, which stays
// available as a setting (diagPivotThresh 1.0, symmetricMode NO, with COLAMD).

// OpenBLAS's work buffer on x86-64 (32 << 22 bytes and one page), with room to spare for
// the allocator's own header.
constexpr std::size_t kBlasWorkspaceProbe = (std::size_t{32} << 22) + (std::size_t{64} << 10);

}  // namespace

SparseMtx::SolverOptions DefaultSolverOptions() {
  SparseMtx::SolverOptions o;
  o.colPerm = MY_PERMC;
  o.diagPivotThresh = 0.0;
  o.symmetricMode = YES;
  return o;
}

void SpectralExit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

void SpectralAllocAbort(const char* message, int line) {
  char text[256];
  std::snprintf(text, sizeof text, "%s at line %d in file %s\n", message, line, "SparseMtx");
  std::fflush(stdout);
  superlu_abort_and_exit(text);
  std::exit(-1);  // not reached: the abort routine exits
}

void SpectralReserveBlasWorkspace() {
  static bool reserved = false;
  if (reserved) return;
  void* probe = mmap(nullptr, kBlasWorkspaceProbe, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) SpectralAllocAbort("Malloc fails for the BLAS work space.", __LINE__);
  munmap(probe, kBlasWorkspaceProbe);
  char uplo = 'L', trans = 'N', diag = 'N';
  int n = 1, lda = 1, incx = 1;
  double a = 1.0, x = 1.0;
  dtrsv_(&uplo, &trans, &diag, &n, &a, &lda, &x, &incx);
  reserved = true;
}
