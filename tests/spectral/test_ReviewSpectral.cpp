// Independent checks of the Laplace-Beltrami assembly and the eigen solver against references
// computed here face by face, with non-uniform weights and irregular meshes.
#include "MeshLBEigen.h"
#include "SpectralTestUtil.h"

#include <gtest/gtest.h>

#include <MeshFixtures.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

using orvtest::MeshRecords;

namespace {

using Key = std::pair<int, int>;  // (column, row)

double Coord(const MeshRecords& m, int v, int c) { return double(m.points[v].p[c]); }

// Cotangent of the corner at a of triangle (a, b, c), from unit edge vectors.
double Cot(const MeshRecords& m, int a, int b, int c) {
  double u[3], w[3], nu = 0, nw = 0;
  for (int i = 0; i < 3; ++i) {
    u[i] = Coord(m, b, i) - Coord(m, a, i);
    w[i] = Coord(m, c, i) - Coord(m, a, i);
    nu += u[i] * u[i];
    nw += w[i] * w[i];
  }
  double t = 0;
  for (int i = 0; i < 3; ++i) t += u[i] * w[i];
  t /= std::sqrt(nu) * std::sqrt(nw);
  return t / std::sqrt(1.0 - t * t);
}

double Area(const MeshRecords& m, int a, int b, int c) {
  double u[3], w[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = Coord(m, b, i) - Coord(m, a, i);
    w[i] = Coord(m, c, i) - Coord(m, a, i);
  }
  const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2],
               z = u[0] * w[1] - u[1] * w[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// Reference stiffness and mass, assembled face by face: edge (b, c) of a face with corner a
// gets -w cot(a) / 2 in K and A / 12 in M; each corner's diagonal gathers A / 6 and the
// negated off-diagonal shares.
void Reference(const MeshRecords& m, const std::vector<double>* weights, std::map<Key, double>& K,
               std::map<Key, double>& M) {
  for (const TriangleFaceData& f : m.faces) {
    const int* v = f.v;
    const double A = Area(m, v[0], v[1], v[2]);
    const double w =
        weights ? ((*weights)[v[0]] + (*weights)[v[1]] + (*weights)[v[2]]) / 3.0 : 1.0;
    for (int i = 0; i < 3; ++i) {
      const int a = v[i], b = v[(i + 1) % 3], c = v[(i + 2) % 3];
      const double k = -0.5 * w * Cot(m, a, b, c);
      K[{b, c}] += k;
      K[{c, b}] += k;
      K[{b, b}] -= k;
      K[{c, c}] -= k;
      M[{b, c}] += A / 12.0;
      M[{c, b}] += A / 12.0;
      M[{a, a}] += A / 6.0;
    }
  }
}

// An irregular open patch: a perturbed grid with one corner cut off (boundary vertices of
// valence 2, 3 and 4, interior ones of valence 6).
MeshRecords IrregularPatch() {
  MeshRecords m = orvtest::SquareGrid(4);
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    m.points[i].p[0] += float(0.03 * std::sin(3.0 * i));
    m.points[i].p[1] += float(0.025 * std::cos(5.0 * i));
    m.points[i].p[2] = float(0.1 * std::sin(1.7 * i));
  }
  return m;
}

}  // namespace

// Every stored entry of K and M, position by position, against the face-by-face reference,
// for the plain and the weighted variant (non-uniform weights), on closed and open meshes.
TEST(ReviewSpectral, EntriesMatchFaceByFaceAssembly) {
  struct Case {
    const char* name;
    MeshRecords m;
  };
  const std::vector<Case> cases = {
      {"icosphere", orvtest::Icosphere(1)},
      {"torus", orvtest::Torus(2.0, 0.6, 9, 7)},
      {"irregular open patch", IrregularPatch()},
  };
  for (const Case& c : cases) {
    const int nV = int(c.m.points.size());
    std::vector<double> weights(nV);
    for (int i = 0; i < nV; ++i) weights[i] = 0.5 + 0.37 * i - 0.01 * i * i * (i % 3);
    for (bool weighted : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (weighted ? " weighted" : " plain"));
      std::unique_ptr<Orv::Orv_GeodesicMesh> mesh = orvtest::BuildMesh(c.m);
      ASSERT_TRUE(mesh);
      MeshLBEigen lb;
      lb.SetMesh(mesh.get());
      if (weighted) {
        lb.SetALBWeight(weights.data());
        ASSERT_TRUE(lb.GenWeightedFEMtx());
      } else {
        ASSERT_TRUE(lb.GenFEMtx(0.0));
      }
      std::map<Key, double> refK, refM, gotK, gotM;
      Reference(c.m, weighted ? &weights : nullptr, refK, refM);
      for (int e = 0; e < lb.NTriplet(); ++e) {
        const Key k{int(lb.KTriplets()[3 * e]), int(lb.KTriplets()[3 * e + 1])};
        gotK[k] += lb.KTriplets()[3 * e + 2];
        gotM[k] += lb.MTriplets()[3 * e + 2];
      }
      ASSERT_EQ(gotK.size(), refK.size());
      for (const auto& r : refK) {
        auto g = gotK.find(r.first);
        ASSERT_TRUE(g != gotK.end()) << r.first.first << "," << r.first.second;
        EXPECT_NEAR(g->second, r.second, 1e-11 * (1.0 + std::fabs(r.second)))
            << "K " << r.first.first << "," << r.first.second;
        EXPECT_NEAR(gotM[r.first], refM[r.first], 1e-14)
            << "M " << r.first.first << "," << r.first.second;
      }
    }
  }
}

// Diagonal K and non-identity M: lambda_i = k_i / m_i, eigenvector e_i / sqrt(m_i). The
// eigenvalues come back ascending whatever the unknowns' order, each with its own eigenvector,
// M-normalised; under the default shift and under an explicit zero shift alike.
TEST(ReviewSpectral, GeneralisedDiagonalProblemOrderAndPairing) {
  const int n = 40;
  std::vector<double> k(n), m(n);
  for (int i = 0; i < n; ++i) {
    m[i] = 0.5 + (i * 7 % 11) * 0.25;
    k[i] = double((i * 17) % n + 1) * m[i];  // lambda_i = (17 i mod 40) + 1, all distinct
  }
  std::vector<double> K, M;
  for (int i = 0; i < n; ++i) {
    K.insert(K.end(), {double(i), double(i), k[i]});
    M.insert(M.end(), {double(i), double(i), m[i]});
  }
  for (double shift : {-1.0, 0.0}) {
    SCOPED_TRACE(shift);
    MtxGenEigen s;
    if (shift >= 0.0) s.SetShift(shift);
    ASSERT_TRUE(s.LoadMatrices(K.data(), n, M.data(), n));
    const int nev = 5;
    ASSERT_TRUE(s.CompEVecs(nev));
    for (int e = 0; e < nev; ++e) {
      EXPECT_NEAR(s._eigenValues[e], e + 1.0, 1e-10);
      const int idx = [&] {
        for (int i = 0; i < n; ++i)
          if ((i * 17) % n == e) return i;
        return -1;
      }();
      const double* x = s.GetEV(e);
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(std::fabs(x[i]), i == idx ? 1.0 / std::sqrt(m[i]) : 0.0, 1e-10)
            << "pair " << e << " entry " << i;
    }
  }
}
