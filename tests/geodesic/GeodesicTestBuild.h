// Test suites built against both geodesic builds get distinct names through GEODESIC_SUITE,
// and kExpectSelvarBuild says which build the executable links.
#pragma once

#ifndef EXPECT_SELVAR_BUILD
#error "EXPECT_SELVAR_BUILD must be 0 or 1"
#endif

#if EXPECT_SELVAR_BUILD
#define GEODESIC_SUITE(name) Selvar##name
#else
#define GEODESIC_SUITE(name) name
#endif

constexpr bool kExpectSelvarBuild = EXPECT_SELVAR_BUILD != 0;
