// The two builds of the solver library and the process exits of the solver layer.
//
// The same sources make two libraries: orv_spectral (the volume-to-surface program) and
// orv_spectral_selvar (the correspondence program). They differ only in the factorisation
// settings returned by DefaultSolverOptions(); SpectralBuild.cpp is the one place that knows
// which build it is part of.
#pragma once

#include "SparseMtx.h"

// Factorisation settings every new SparseMtx starts with in this build.
SparseMtx::SolverOptions DefaultSolverOptions();

// True in the correspondence program's build.
bool SpectralIsSelvarBuild();

// Flushes standard output and ends the process with `status`. Every process exit of the solver
// layer goes through here.
[[noreturn]] void SpectralExit(int status);

// Reports an allocation failure as "<message> at line <line> in file SparseMtx\n" through
// SuperLU's abort routine (standard error, exit status 255).
[[noreturn]] void SpectralAllocAbort(const char* message, int line);
