// The eigen-order schedule of a correspondence run: the sign search of the first order and
// the growth of the order with the choice of the new source eigenfunctions.
#pragma once

#include <string>

#include "SelvarRunState.h"

// Tries all 2^k sign cases of source eigenfunctions 1..k (k = st.order): each case's mean
// squared embedding distance times its MeanEdgeDistortionRatio; the smallest product wins
// (ties keep the earlier case; case 0 when no product is below 1e6 or every one is not a
// number). Prints "MinCase: " and the k digits of the chosen case, least significant first,
// each followed by a blank; negates the source table rows whose digit is 0; sets every sign
// bit to 1. Returns the chosen case. The face map, interpolation table and bary list of the
// source are those of the last case tried.
int SearchFirstSigns(SelvarRunState& st);

// Grows the order from k0 = st.order to k0 + min(5, MaxEigenOrder - k0): re-solves both
// surfaces (source with 3 spare eigenpairs), matches rows 1..k0 of both tables, then chooses
// the new source eigenfunctions (ChooseNewEigenfunctions). candidates: a work table of
// MaxEigenOrder + 4 rows of nS doubles. False with a reason in `error` when a re-solve fails.
bool GrowEigenOrder(SelvarRunState& st, CSelvarTable& candidates, std::string& error);

// For positions p = k0 + 1 .. st.order in turn, tries every source candidate row
// c = k0 + 1 .. st.order + 3 not yet chosen, with both signs, by the energy of a closest-point
// search at order p (rows 1..p-1 holding the choices made so far); the lowest strictly better
// energy wins. When no candidate wins (equal or NaN energies) the first unchosen one is taken
// with its sign. The three unchosen candidates follow in rows st.order + 1 .. st.order + 3.
void ChooseNewEigenfunctions(SelvarRunState& st, int k0, CSelvarTable& candidates);
