// The nested-dissection ordering: a valid, deterministic permutation on every kind of pattern,
// independent of how the pattern is stored, and low fill in the real SuperLU factorisation.
#include "NestedDissection.h"
#include "SparseMtx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A pattern as compressed columns built from (row, col) pairs; each column sorted.
struct Pattern {
  int n = 0;
  std::vector<int> colPointers, rowIndices;
};

Pattern FromPairs(int n, std::vector<std::pair<int, int>> rc) {
  std::sort(rc.begin(), rc.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
  });
  Pattern p;
  p.n = n;
  p.colPointers.assign(n + 1, 0);
  for (const auto& e : rc) ++p.colPointers[e.second + 1];
  for (int j = 0; j < n; ++j) p.colPointers[j + 1] += p.colPointers[j];
  for (const auto& e : rc) p.rowIndices.push_back(e.first);
  return p;
}

using Edges = std::vector<std::pair<int, int>>;

// Symmetric pattern of an undirected edge list plus the diagonal.
Pattern Symmetric(int n, const Edges& edges) {
  Edges rc;
  for (int i = 0; i < n; ++i) rc.push_back({i, i});
  for (const auto& e : edges) {
    rc.push_back(e);
    rc.push_back({e.second, e.first});
  }
  return FromPairs(n, rc);
}

Edges Grid(int w, int h, int offset = 0) {
  Edges e;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = offset + y * w + x;
      if (x + 1 < w) e.push_back({v, v + 1});
      if (y + 1 < h) e.push_back({v, v + w});
    }
  return e;
}

Edges Complete(int n) {
  Edges e;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) e.push_back({i, j});
  return e;
}

std::vector<int> Order(const Pattern& p) {
  std::vector<int> perm(p.n, -1);
  NestedDissectionOrdering(p.n, p.colPointers.data(), p.rowIndices.data(), perm.data());
  return perm;
}

bool IsPermutation(const std::vector<int>& perm) {
  std::vector<char> seen(perm.size(), 0);
  for (int v : perm) {
    if (v < 0 || v >= int(perm.size()) || seen[v]) return false;
    seen[v] = 1;
  }
  return true;
}

// Triplets (column, row, value) of the SPD matrix (degree + 0.5) I - adjacency.
std::vector<double> LaplacianTriplets(int n, const Edges& edges) {
  std::vector<std::vector<int>> nb(n);
  for (const auto& e : edges) {
    nb[e.first].push_back(e.second);
    nb[e.second].push_back(e.first);
  }
  std::vector<double> t;
  for (int c = 0; c < n; ++c) {
    t.insert(t.end(), {double(c), double(c), nb[c].size() + 0.5});
    for (int r : nb[c]) t.insert(t.end(), {double(c), double(r), -1.0});
  }
  return t;
}

}  // namespace

TEST(NestedDissection, PermutationOnEveryKindOfPattern) {
  struct Case {
    const char* name;
    std::function<Pattern()> make;
  };
  const Case cases[] = {
      {"one node", [] { return Symmetric(1, {}); }},
      {"isolated nodes (diagonal matrix)", [] { return Symmetric(3000, {}); }},
      {"long path", [] {
         Edges e;
         for (int i = 0; i + 1 < 5000; ++i) e.push_back({i, i + 1});
         return Symmetric(5000, e);
       }},
      {"grid 70 x 70", [] { return Symmetric(4900, Grid(70, 70)); }},
      {"complete 200 (too shallow to split)", [] { return Symmetric(200, Complete(200)); }},
      {"complete 300", [] { return Symmetric(300, Complete(300)); }},
      {"star of 2000", [] {
         Edges e;
         for (int i = 1; i < 2000; ++i) e.push_back({0, i});
         return Symmetric(2000, e);
       }},
      {"two grids and isolated nodes", [] {
         Edges e = Grid(40, 30);
         const Edges g2 = Grid(25, 50, 1200);
         e.insert(e.end(), g2.begin(), g2.end());
         return Symmetric(1200 + 1250 + 17, e);
       }},
      {"no diagonal stored", [] {
         Edges rc;
         for (const auto& e : Grid(30, 30)) {
           rc.push_back(e);
           rc.push_back({e.second, e.first});
         }
         return FromPairs(900, rc);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pattern p = c.make();
    const std::vector<int> perm = Order(p);
    EXPECT_TRUE(IsPermutation(perm));
    EXPECT_EQ(Order(p), perm);  // deterministic
  }
  NestedDissectionOrdering(0, nullptr, nullptr, nullptr);  // nothing to order
}

TEST(NestedDissection, OrdersThePatternOfAPlusATranspose) {
  // The same graph stored fully, as one triangle only, and with repeated entries.
  const Edges edges = Grid(45, 40);
  const int n = 45 * 40;
  Edges lower, repeated;
  for (int i = 0; i < n; ++i) lower.push_back({i, i});
  for (const auto& e : edges) lower.push_back({std::max(e.first, e.second), std::min(e.first, e.second)});
  repeated = lower;
  for (const auto& e : edges) {
    repeated.push_back(e);
    repeated.push_back(e);
  }
  const std::vector<int> full = Order(Symmetric(n, edges));
  EXPECT_EQ(Order(FromPairs(n, lower)), full);
  EXPECT_EQ(Order(FromPairs(n, repeated)), full);
}

TEST(NestedDissection, LowFillInTheFactorisation) {
  // SuperLU with diagonal pivots on grid Laplacians, with the same solution up to rounding.
  // On a square grid nested dissection fills far less than the natural (banded) order and
  // less than COLAMD; on a long thin strip, where the band is near optimal, it stays close.
  struct Case {
    const char* name;
    int w, h;
    double maxOfNatural, maxOfColamd;  // bounds on the fill ratios
  };
  for (const Case& c : {Case{"square 90 x 90", 90, 90, 0.5, 0.9}, Case{"strip 400 x 12", 400, 12, 0.5, 1.5}}) {
    SCOPED_TRACE(c.name);
    const int n = c.w * c.h;
    const std::vector<double> t = LaplacianTriplets(n, Grid(c.w, c.h));
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = std::cos(0.3 * i);
    std::vector<long long> fill;
    std::vector<std::vector<double>> x;
    for (colperm_t order : {NATURAL, COLAMD, MY_PERMC}) {
      SparseMtx a;
      a.SetSolverOptions({order, 0.0, YES});
      ASSERT_TRUE(a.LoadFEMtx(t.data(), int(t.size() / 3)));
      x.emplace_back(n);
      ASSERT_TRUE(a.LUSolver(b.data(), x.back().data()));
      fill.push_back(a.FactorNonZeros());
    }
    EXPECT_LT(fill[2], c.maxOfNatural * fill[0]) << fill[2] << " vs natural " << fill[0];
    EXPECT_LT(fill[2], c.maxOfColamd * fill[1]) << fill[2] << " vs colamd " << fill[1];
    for (int i = 0; i < n; ++i) ASSERT_NEAR(x[2][i], x[0][i], 1e-10 * (1.0 + std::fabs(x[0][i])));
  }
}
