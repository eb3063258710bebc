// The factorisation settings of the solver library and the process exits of the solver layer.
//
// Both programs link the one library with the same settings, returned by
// DefaultSolverOptions().
#pragma once

#include "SparseMtx.h"

// Factorisation settings every new SparseMtx starts with.
SparseMtx::SolverOptions DefaultSolverOptions();

// Flushes standard output and ends the process with `status`. Every process exit of the solver
// layer goes through here.
[[noreturn]] void SpectralExit(int status);

// Reports an allocation failure as "<message> at line <line> in file SparseMtx\n" through
// SuperLU's abort routine (standard error, exit status 255).
[[noreturn]] void SpectralAllocAbort(const char* message, int line);

// Makes sure the BLAS library has its work space before the first factorisation or eigen
// solve, and ends the process through SpectralAllocAbort ("Malloc fails for the BLAS work
// space.", status 255) when the address space left cannot hold it. OpenBLAS takes one work
// buffer of 128 MiB of address space at its first level-2 or level-3 call and keeps it for
// the rest of the process; when that allocation fails (under an address-space limit such as
// `ulimit -v`) it retries forever instead of failing. So the room is probed first, released,
// and a one-element triangular solve lets the library take its buffer at once. Later calls
// do nothing. With another BLAS the solve is a harmless no-op.
void SpectralReserveBlasWorkspace();
