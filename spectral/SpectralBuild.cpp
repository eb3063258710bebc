#include "SpectralBuild.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Column ordering: COLAMD is the one that stays affordable on every mesh measured with
// bench/spectral_bench, under both pivoting settings. NATURAL fills hopelessly unless the
// vertices come in voxel-scan order; minimum degree on A^T + A is pathological on subdivided
// meshes (their vertex numbering defeats its tie-breaks) and useless with partial pivoting.
#if defined(ORV_SPECTRAL_SELVAR_BUILD)
constexpr bool kSelvarBuild = true;
#else
constexpr bool kSelvarBuild = false;
#endif

}  // namespace

SparseMtx::SolverOptions DefaultSolverOptions() {
  SparseMtx::SolverOptions o;
  o.colPerm = COLAMD;
  if (kSelvarBuild) {
    // Symmetric positive definite systems: keep the diagonal pivots.
    o.diagPivotThresh = 0.0;
    o.symmetricMode = YES;
  } else {
    o.diagPivotThresh = 1.0;
    o.symmetricMode = NO;
  }
  return o;
}

bool SpectralIsSelvarBuild() { return kSelvarBuild; }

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
