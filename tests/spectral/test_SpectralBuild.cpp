// The factorisation settings every matrix of the solver library starts with, and its
// allocation-failure exit.
#include "MtxGenEigen.h"
#include "SpectralBuild.h"

#include <gtest/gtest.h>

#ifndef BUILD_SUITE
#define BUILD_SUITE SpectralBuild
#endif

TEST(BUILD_SUITE, DefaultSettings) {
  const SparseMtx::SolverOptions o = DefaultSolverOptions();
  // Nested dissection with diagonal pivots (the factored matrices are SPD).
  EXPECT_EQ(o.colPerm, MY_PERMC);
  EXPECT_EQ(o.diagPivotThresh, 0.0);
  EXPECT_EQ(o.symmetricMode, YES);
  SparseMtx a;
  EXPECT_EQ(a.GetSolverOptions().colPerm, o.colPerm);
  EXPECT_EQ(a.GetSolverOptions().diagPivotThresh, o.diagPivotThresh);
  EXPECT_EQ(a.GetSolverOptions().symmetricMode, o.symmetricMode);
}

TEST(BUILD_SUITE, AllocationFailureMessageAndStatus) {
  EXPECT_EXIT(SpectralAllocAbort("Malloc fails for rhs[].", 42), testing::ExitedWithCode(255),
              "^Malloc fails for rhs\\[\\]\\. at line 42 in file SparseMtx\n$");
}
