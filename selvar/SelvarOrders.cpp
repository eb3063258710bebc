/*
 * Fixes the signs and the order of the source eigenfunctions so that both surfaces' tables
 * describe matching embeddings. The first order is settled by trying every sign combination. Each
 * later growth re-solves both surfaces, takes the rows already matched as given and fills the new
 * rows greedily, one position at a time. Candidates are judged by running a closest-point search
 * from the source into the target embedding, so the source's face map, interpolation table and
 * bary list serve as scratch space throughout. Results are written back into the source table,
 * with signs applied to the rows themselves.
 */
#include "SelvarOrders.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "ClosestPoint2Triangle.h"
#include "Integer2Bits.h"
#include "SelvarDriver.h"

namespace {

// Rings of the greedy descent of the full closest-point search.
const int kSearchRings = 3;

}  // namespace

int SearchFirstSigns(SelvarRunState& st) {
  SelvarSurface& S = st.source;
  SelvarSurface& T = st.target;
  const int k = st.order;
  // The number of cases doubles with each eigenfunction and every case costs a full closest-point
  // search: k = 3 gives 8 searches, k = 10 gives 1024.
  const int cases = static_cast<int>(std::pow(2.0, k));
  CInteger2Bits bits(static_cast<unsigned>(k));
  double best = 1000000.0;
  int chosen = -1;
  for (int c = 0; c < cases; ++c) {
    int* digits = bits.ConvertInteger2Bits(static_cast<unsigned>(c));
    const double e = ClosestPointInEmbeddingSpace(S.mesh, S.phi.Rows(), digits, T.mesh, T.phi.Rows(),
                                                  S.faceMap.data(), S.interp.Rows(), S.bary, k, kSearchRings);
    const double r = MeanEdgeDistortionRatio(S.mesh, T.mesh, S.faceMap.data(), S.bary);
    // The strict comparison is false for a NaN product, so such a case can never be chosen.
    if (r * e < best) {
      best = r * e;
      chosen = c;
    }
  }
  // No case below the start value (or every product not a number): case 0.
  if (chosen < 0) chosen = 0;
  int* digits = bits.ConvertInteger2Bits(static_cast<unsigned>(chosen));
  std::ostream& out = *st.out;
  out << "MinCase: ";
  for (int j = 0; j < k; ++j) out << digits[j] << " ";
  out << std::endl;
  for (int i = 1; i <= k; ++i) {
    // Digit 1 maps to +1 and digit 0 to -1. With k = 3 and case 5 the digits are 1 0 1, so only
    // row 2 is negated.
    const double sign = 2.0 * digits[i - 1] - 1.0;
    double* row = S.phi.Row(i);
    for (int v = 0; v < S.n; ++v) row[v] = row[v] * sign;
  }
  // The signs are now part of the rows. Leaving a 0 here would make later searches, which receive
  // signBits, apply that sign a second time.
  std::fill(st.signBits.begin(), st.signBits.end(), 1);
  return chosen;
}

bool GrowEigenOrder(SelvarRunState& st, CSelvarTable& candidates, std::string& error) {
  SelvarSurface& S = st.source;
  SelvarSurface& T = st.target;
  const int M = st.maxOrder;
  const int k0 = st.order;
  // Growth is at most 5 and stops at the largest order: k0 = 8 with M = 10 gives 10, not 13.
  const int k = k0 + std::min(5, M - k0);
  st.order = k;

  if (!ResolveEigenSystem(S, k + S.extraEigenpairs, st.maxSolveAttempts, error)) return false;
  if (!ResolveEigenSystem(T, k, st.maxSolveAttempts, error)) return false;
  // This must follow both solves, because ResolveEigenSystem aligns signs against the rows these
  // tables still hold from the previous solve.
  S.object->GetAllEigenFunctions_Weighted(S.phi.Rows(), k0);
  T.object->GetAllEigenFunctions_Weighted(T.phi.Rows(), k0);

  ChooseNewEigenfunctions(st, k0, candidates);
  return true;
}

void ChooseNewEigenfunctions(SelvarRunState& st, int k0, CSelvarTable& candidates) {
  SelvarSurface& S = st.source;
  SelvarSurface& T = st.target;
  const int M = st.maxOrder;
  const int k = st.order;
  const int lastCandidate = k + S.extraEigenpairs;  // the spare source eigenpairs
  double** C = candidates.Rows();
  // The choice is built in the work table while phi stays unchanged, since each phi row may have
  // to be read again as a candidate for a later position.
  for (int i = 0; i <= lastCandidate; ++i) std::copy(S.phi.Row(i), S.phi.Row(i) + S.n, C[i]);
  std::vector<char> marked(static_cast<std::size_t>(M + 4), 0);

  for (int p = k0 + 1; p <= k; ++p) {
    double best = 1000000.0;
    int chosen = -1;
    double sign = 1.0;
    for (int c = k0 + 1; c <= lastCandidate; ++c) {
      if (marked[static_cast<std::size_t>(c)]) continue;
      const double* candidate = S.phi.Row(c);
      std::copy(candidate, candidate + S.n, C[p]);
      const double ePlus = ClosestPointInEmbeddingSpace(S.mesh, C, st.signBits.data(), T.mesh, T.phi.Rows(),
                                                        S.faceMap.data(), S.interp.Rows(), S.bary, p, kSearchRings);
      for (int v = 0; v < S.n; ++v) C[p][v] = 0 - candidate[v];
      const double eMinus = ClosestPointInEmbeddingSpace(S.mesh, C, st.signBits.data(), T.mesh, T.phi.Rows(),
                                                         S.faceMap.data(), S.interp.Rows(), S.bary, p, kSearchRings);
      // Equal energies enter neither branch, so a candidate whose two signs cannot be told apart
      // is passed over for this position. A NaN energy fails both tests too.
      if (ePlus < eMinus) {
        if (ePlus < best) {
          sign = 1.0;
          best = ePlus;
          chosen = c;
        }
      } else if (eMinus < ePlus && eMinus < best) {
        sign = -1.0;
        best = eMinus;
        chosen = c;
      }
    }
    // No candidate won (equal or NaN energies): the first unmarked one, sign kept.
    if (chosen < 0) {
      sign = 1.0;
      for (int c = k0 + 1; c <= lastCandidate && chosen < 0; ++c)
        if (!marked[static_cast<std::size_t>(c)]) chosen = c;
    }
    // There are as many positions as new orders and extraEigenpairs more candidates, so an
    // unmarked one is left for each position.
    marked[static_cast<std::size_t>(chosen)] = 1;
    const double* row = S.phi.Row(chosen);
    for (int v = 0; v < S.n; ++v) C[p][v] = sign * row[v];
  }
  // The leftovers are kept as spares behind the chosen rows. With k0 = 3, k = 8 and 3 spares,
  // candidates 4 to 11 fill positions 4 to 8, and the three left over go to rows 9 to 11.
  int next = k + 1;
  for (int c = k0 + 1; c <= lastCandidate; ++c) {
    if (marked[static_cast<std::size_t>(c)]) continue;
    std::copy(S.phi.Row(c), S.phi.Row(c) + S.n, C[next]);
    ++next;
  }
  for (int i = 1; i <= lastCandidate; ++i) std::copy(C[i], C[i] + S.n, S.phi.Row(i));
}

