// MeshLBEigen: cotangent stiffness and consistent mass matrices of real meshes and their
// eigenfunctions, against closed forms and the Laplace-Beltrami spectra of sphere and square.
#include "MeshLBEigen.h"
#include "SpectralBuild.h"
#include "SpectralTestUtil.h"

#include <gtest/gtest.h>

#include <MeshFixtures.h>
#include <orv_run.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#ifndef LB_SUITE
// The suite name is a macro, so a build can define LB_SUITE beforehand and register the same tests
// under a different name.
#define LB_SUITE MeshLBEigen
#endif

using orvtest::MeshRecords;
using solvertest::CaptureOut;

namespace {

// Closed bipyramid: a ring of `k` vertices on the unit circle plus two apices of valence k.
MeshRecords Bipyramid(int k) {
  // Ring vertices take indices 0 to k-1, the upper apex is k and the lower one k+1, which the
  // faces below rely on.
  MeshRecords m;
  for (int i = 0; i < k; ++i)
    m.points.push_back(orvtest::MakePoint(std::cos(2 * M_PI * i / k), std::sin(2 * M_PI * i / k), 0));
  m.points.push_back(orvtest::MakePoint(0, 0, 1));
  m.points.push_back(orvtest::MakePoint(0, 0, -1));
  // The modulo closes the ring: with k = 120 the last pair joins 119 to 0, giving 240 faces. The
  // lower face swaps the two ring vertices, so both faces at a ring edge run along it in opposite
  // directions and the normals all point outward.
  for (int i = 0; i < k; ++i) {
    m.faces.push_back(orvtest::MakeTriangle(i, (i + 1) % k, k));
    m.faces.push_back(orvtest::MakeTriangle((i + 1) % k, i, k + 1));
  }
  return m;
}

// Half the length of the cross product of two edge vectors. Coordinates are converted to double
// before subtracting, so the reference area is computed in double throughout.
double FaceArea(const MeshRecords& m, const TriangleFaceData& t) {
  double u[3], w[3];
  for (int c = 0; c < 3; ++c) {
    u[c] = double(m.points[t.v[1]].p[c]) - m.points[t.v[0]].p[c];
    w[c] = double(m.points[t.v[2]].p[c]) - m.points[t.v[0]].p[c];
  }
  const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// Ordering each pair as (min, max) gives the two faces at an edge the same key, so a shared edge
// counts once. A tetrahedron has 4 * 3 = 12 face sides but yields 6.
int EdgeCount(const MeshRecords& m) {
  std::map<std::pair<int, int>, int> e;
  for (const TriangleFaceData& t : m.faces)
    for (int i = 0; i < 3; ++i) {
      int a = t.v[i], b = t.v[(i + 1) % 3];
      e[{std::min(a, b), std::max(a, b)}] = 1;
    }
  return int(e.size());
}

// lb receives a raw pointer to the mesh, so both are kept together. Members are destroyed in
// reverse order, so lb goes before the mesh it points to; keep the mesh declared first.
struct Solved {
  std::unique_ptr<Orv::Orv_GeodesicMesh> mesh;
  std::unique_ptr<MeshLBEigen> lb;
};

// ASSERT macros cannot be used in a function that returns a value, so a failed mesh build shows up
// only as a null mesh, with an lb that has no matrices. Tests that build unusual meshes should
// check s.mesh themselves.
Solved Build(const MeshRecords& m, double shift = 0.0) {
  Solved s;
  s.mesh = orvtest::BuildMesh(m);
  s.lb.reset(new MeshLBEigen());
  if (s.mesh) {
    s.lb->SetMesh(s.mesh.get());
    EXPECT_TRUE(s.lb->GenFEMtx(shift));
  }
  return s;
}

// Checks M-orthonormality of the computed eigenvectors and the residual of K x = lambda M x.
void CheckEigenpairs(MeshLBEigen& lb, int nev, double tolOrtho) {
  // The ASSERT below leaves only this helper, so a calling test carries on after an orthogonality
  // failure.
  MtxGenEigen& e = lb._mtxEigenSolver;
  const int n = e.Dimension();
  std::vector<std::vector<double>> mx(nev, std::vector<double>(n));
  // M x is computed once per vector because it serves both the residual and the inner products
  // with the other vectors.
  for (int i = 0; i < nev; ++i) e.kv(e.GetEV(i), mx[i].data());
  for (int i = 0; i < nev; ++i) {
    std::vector<double> kx(n);
    e.StiffnessMtx().MtxTimesVec(e.GetEV(i), kx.data());
    double res = 0.0, scale = 0.0;
    for (int r = 0; r < n; ++r) {
      // The residual is the largest entry of K x - lambda M x. It is judged against the largest
      // entry size met, with a floor of 1, so the zero eigenvalue, where K x nearly vanishes, does
      // not demand an impossibly small residual.
      res = std::max(res, std::fabs(kx[r] - e._eigenValues[i] * mx[i][r]));
      scale = std::max(scale, std::fabs(kx[r]) + std::fabs(mx[i][r]));
    }
    EXPECT_LT(res, 1e-8 * std::max(1.0, scale)) << "residual of pair " << i;
    // The inner product is symmetric in i and j, so pairs with j <= i suffice; j == i checks the
    // unit M-norm.
    for (int j = 0; j <= i; ++j) {
      double d = 0.0;
      for (int r = 0; r < n; ++r) d += e.GetEV(j)[r] * mx[i][r];
      ASSERT_NEAR(d, i == j ? 1.0 : 0.0, tolOrtho) << "pairs " << i << ", " << j;
    }
  }
  // Equality is allowed because multiple eigenvalues are expected on symmetric meshes.
  for (int i = 1; i < nev; ++i) EXPECT_LE(e._eigenValues[i - 1], e._eigenValues[i]);
}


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
  // t is now the cosine of the corner, and the cotangent follows as cos / sin. For an equilateral
  // corner t = 0.5, giving 0.5 / sqrt(0.75) = 0.577. There is no clamping, so the reference needs
  // triangles with non-zero edges and corners strictly between 0 and 180 degrees.
  t /= std::sqrt(nu) * std::sqrt(nw);
  return t / std::sqrt(1.0 - t * t);
}

double TriangleArea(const MeshRecords& m, int a, int b, int c) {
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
void ReferenceAssembly(const MeshRecords& m, const std::vector<double>* weights, std::map<Key, double>& K,
               std::map<Key, double>& M) {
  // Entries accumulate, since an inner edge is visited from both of its faces and a vertex from
  // its whole fan. A missing map key starts at 0.0, so the caller should pass empty maps.
  for (const TriangleFaceData& f : m.faces) {
    const int* v = f.v;
    const double A = TriangleArea(m, v[0], v[1], v[2]);
    // The face weight is the mean of its three corner weights. It scales the stiffness only; the
    // mass below stays unweighted.
    const double w =
        weights ? ((*weights)[v[0]] + (*weights)[v[1]] + (*weights)[v[2]]) / 3.0 : 1.0;
    for (int i = 0; i < 3; ++i) {
      const int a = v[i], b = v[(i + 1) % 3], c = v[(i + 2) % 3];
      const double k = -0.5 * w * Cot(m, a, b, c);
      K[{b, c}] += k;
      K[{c, b}] += k;
      // Subtracting the same share from both diagonals keeps every row sum of K at zero, so
      // constant functions stay in its null space.
      K[{b, b}] -= k;
      K[{c, c}] -= k;
      M[{b, c}] += A / 12.0;
      M[{c, b}] += A / 12.0;
      // Over the three corners a face adds 6 * A / 12 + 3 * A / 6 = A, so all entries of M
      // together sum to the surface area.
      M[{a, a}] += A / 6.0;
    }
  }
}

// An irregular open patch: a perturbed grid with one corner cut off (boundary vertices of
// valence 2, 3 and 4, interior ones of valence 6).
MeshRecords IrregularPatch() {
  MeshRecords m = orvtest::SquareGrid(4);
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    // Offsets computed from the index are irregular yet identical on every run. The z offset also
    // bends the patch out of its plane.
    m.points[i].p[0] += float(0.03 * std::sin(3.0 * i));
    m.points[i].p[1] += float(0.025 * std::cos(5.0 * i));
    m.points[i].p[2] = float(0.1 * std::sin(1.7 * i));
  }
  return m;
}

}  // namespace

TEST(LB_SUITE, CotAtVertexCases) {
  MeshRecords m;
  // Height of an equilateral triangle with unit side, so points 0, 1 and 2 give 60 degree corners.
  const double h = std::sqrt(3.0) / 2.0;
  m.points = {orvtest::MakePoint(0, 0, 0), orvtest::MakePoint(1, 0, 0), orvtest::MakePoint(0.5, h, 0),
              orvtest::MakePoint(2, 0, 0), orvtest::MakePoint(-1, 0, 0), orvtest::MakePoint(0, 1, 0)};
  // Only one face exists; points 3 to 5 merely supply positions for the corners tested below.
  m.faces = {orvtest::MakeTriangle(0, 1, 2)};
  auto mesh = orvtest::BuildMesh(m);
  ASSERT_TRUE(mesh);
  auto v = [&](int i) { return mesh->GetVertex(i); };
  struct Case {
    const char* name;
    int a, b, c;
    double expected, tol;
  };
  // The exact cotangent is unbounded at 0 and 180 degrees, so these cases expect a large finite
  // value with the matching sign. The last case passes the same vertex as a and b, where dividing
  // by the edge length would give NaN.
  const Case cases[] = {
      {"equilateral", 0, 1, 2, 1.0 / std::sqrt(3.0), 1e-7},
      {"same direction (0 degrees)", 0, 1, 3, 707.1063, 1e-3},
      {"straight corner", 0, 1, 4, -707.1063, 1e-3},
      {"right angle", 0, 1, 5, 0.0, 1e-12},
      {"zero-length edge stays finite", 0, 0, 1, 707.1063, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = MeshLBEigen::CotAtVertex(v(c.a), v(c.b), v(c.c));
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_NEAR(got, c.expected, c.tol);
  }
}

TEST(LB_SUITE, MatrixIdentitiesOverMeshes) {
  struct Case {
    const char* name;
    MeshRecords m;
  };
  const std::vector<Case> cases = {
      {"tetrahedron", orvtest::Tetrahedron(1.5)}, {"octahedron", orvtest::Octahedron()},
      {"cube", orvtest::Cube()},                  {"icosphere 2", orvtest::Icosphere(2)},
      {"torus", orvtest::Torus(2.0, 0.7, 12, 8)}, {"open square grid", orvtest::SquareGrid(5)},
      {"valence 120", Bipyramid(120)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solved s = Build(c.m);
    ASSERT_TRUE(s.mesh);
    MeshLBEigen& lb = *s.lb;
    const int nV = int(c.m.points.size());
    const int nT = lb.NTriplet();
    // One diagonal entry per vertex plus one entry for each direction of every edge: a tetrahedron
    // has 4 + 2 * 6 = 16.
    EXPECT_EQ(nT, nV + 2 * EdgeCount(c.m));
    const double* K = lb.KTriplets();
    const double* M = lb.MTriplets();
    double area = 0.0;
    for (const auto& f : c.m.faces) area += FaceArea(c.m, f);

    std::map<std::pair<int, int>, double> kmap;
    std::vector<double> rowK(nV, 0.0), rowAbsK(nV, 0.0), rowM(nV, 0.0), fanArea(nV, 0.0);
    double massSum = 0.0;
    for (int e = 0; e < nT; ++e) {
      // A triplet is (column, row, value), with the indices stored as doubles. The sums below are
      // gathered per column, which equals per row once the symmetry check further down holds.
      const int j = int(K[3 * e]), r = int(K[3 * e + 1]);
      // K and M must list the same positions in the same order, because other tests pair their
      // values by triplet index.
      ASSERT_EQ(M[3 * e], K[3 * e]);
      ASSERT_EQ(M[3 * e + 1], K[3 * e + 1]);
      kmap[{j, r}] += K[3 * e + 2];
      rowK[j] += K[3 * e + 2];
      rowAbsK[j] += std::fabs(K[3 * e + 2]);
      rowM[j] += M[3 * e + 2];
      massSum += M[3 * e + 2];
    }
    for (const auto& f : c.m.faces)
      for (int i = 0; i < 3; ++i) fanArea[f.v[i]] += FaceArea(c.m, f);
    // The sum of all mass entries is the integral of 1 over the surface, hence the area.
    EXPECT_NEAR(massSum, area, 1e-12 * area);
    for (int j = 0; j < nV; ++j) {
      // K applied to a constant must vanish. The tolerance follows the sum of absolute values,
      // since that sets the size of the rounding left after cancellation.
      ASSERT_NEAR(rowK[j], 0.0, 1e-12 * rowAbsK[j]) << "row " << j;
      // Each face at a vertex adds A / 6 on the diagonal and A / 12 for each of its two edges
      // there, together A / 3.
      ASSERT_NEAR(rowM[j], fanArea[j] / 3.0, 1e-12 * area) << "row " << j;
    }
    for (const auto& kv : kmap) {
      // The mirrored position must exist as well as agree in value, so a one-sided entry fails
      // too.
      auto t = kmap.find({kv.first.second, kv.first.first});
      ASSERT_TRUE(t != kmap.end());
      ASSERT_NEAR(kv.second, t->second, 1e-12 * std::max(1.0, std::fabs(kv.second)))
          << "entry " << kv.first.first << ", " << kv.first.second;
    }
    // The diagonal comes first in each vertex's group.
    EXPECT_EQ(K[0], 0.0);
    EXPECT_EQ(K[1], 0.0);
  }
}

TEST(LB_SUITE, ShiftAddsMassToStiffness) {
  const MeshRecords m = orvtest::Icosphere(1);
  Solved a = Build(m, 0.0), b = Build(m, 2.5);
  ASSERT_EQ(a.lb->NTriplet(), b.lb->NTriplet());
  for (int e = 0; e < a.lb->NTriplet(); ++e) {
    // The shift may touch only the stiffness values, so the masses must agree bit for bit.
    ASSERT_EQ(a.lb->MTriplets()[3 * e + 2], b.lb->MTriplets()[3 * e + 2]);
    ASSERT_NEAR(b.lb->KTriplets()[3 * e + 2], a.lb->KTriplets()[3 * e + 2] + 2.5 * a.lb->MTriplets()[3 * e + 2], 1e-14);
  }
}

TEST(LB_SUITE, ClosedFormSpectraWithoutZeroPivot) {
  struct Case {
    const char* name;
    MeshRecords m;
    std::vector<double> expected;
  };
  // For edge length 1, K has diagonal 1.732 and off-diagonal -0.577, M has 0.2165 and 0.0722. On
  // vectors that sum to zero this gives 2.309 / 0.1443 = 16; doubling the edge divides it by 4.
  // The lists stop one short of the vertex count, as the solver refuses as many pairs as unknowns.
  const std::vector<Case> cases = {
      // Exact zero pivot when K alone is factored; fine with the shift.
      {"tetrahedron a=1", orvtest::Tetrahedron(1.0), {0, 16, 16}},
      {"tetrahedron a=2", orvtest::Tetrahedron(2.0), {0, 4, 4}},
      {"octahedron", orvtest::Octahedron(), {0, 4, 4, 4, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solved s = Build(c.m);
    const int nev = int(c.expected.size());
    ASSERT_TRUE(s.lb->ComputeEV(nev));
    for (int i = 0; i < nev; ++i) EXPECT_NEAR(s.lb->_mtxEigenSolver._eigenValues[i], c.expected[i], 1e-5) << i;
    CheckEigenpairs(*s.lb, nev, 1e-10);
  }
}

TEST(LB_SUITE, IcosphereApproachesSphericalHarmonics) {
  // Unit sphere: eigenvalue l(l+1) with multiplicity 2l+1, approached from above as the mesh is
  // refined; at 10242 vertices the clusters sit at about 2.0007, 6.0044, 12.015 and 20.04.
  const double at10242[] = {0, 2.00072, 6.00436, 12.0153, 20.0401};
  // The huge start value lets the coarsest level pass, so the comparison only bites from the
  // second level on.
  std::vector<double> prevErr(25, 1e300);
  for (int level : {4, 5}) {
    SCOPED_TRACE(level);
    Solved s = Build(orvtest::Icosphere(level));
    // Vertex count of the subdivided icosahedron: 10 * 4^level + 2, so 2562 at level 4 and 10242
    // at level 5.
    const int nV = 10 * (1 << (2 * level)) + 2;
    const int nev = 25;  // l = 0..4
    ASSERT_TRUE(s.lb->ComputeEV(nev));
    const double* ev = s.lb->_mtxEigenSolver._eigenValues;
    EXPECT_NEAR(ev[0], 0.0, 1e-9);
    // i runs on through the clusters in ascending order: 1 to 3 for l = 1, 4 to 8 for l = 2, 9 to
    // 15 for l = 3 and 16 to 24 for l = 4.
    int i = 1;
    for (int l = 1; l <= 4; ++l) {
      const double exact = l * (l + 1.0);
      for (int k = 0; k < 2 * l + 1; ++k, ++i) {
        EXPECT_GT(ev[i], exact) << "l=" << l << " i=" << i;
        EXPECT_LT(ev[i] - exact, prevErr[i]) << "l=" << l << " i=" << i;
        prevErr[i] = ev[i] - exact;
        if (level == 5) {
          EXPECT_NEAR(ev[i], at10242[l], 2e-4 * exact) << "l=" << l << " i=" << i;
        }
      }
    }
    // Eigenvector 0 is constant.
    const double* v0 = s.lb->GetEV(0);
    for (int r = 1; r < nV; ++r) ASSERT_NEAR(v0[r], v0[0], 1e-9);
    CheckEigenpairs(*s.lb, nev, 1e-10);
  }
}

TEST(LB_SUITE, SquareGridApproachesNeumannSpectrumFromAbove) {
  // Free boundary on [0,1]^2: pi^2 (m^2 + n^2) = 0, 1, 1, 2, 4, 4 times pi^2.
  const double pi2 = M_PI * M_PI;
  // The (m, n) pairs behind these are (0,0); (1,0) and (0,1); (1,1); (2,0) and (0,2).
  const double exact[] = {0, pi2, pi2, 2 * pi2, 4 * pi2, 4 * pi2};
  std::vector<double> prevErr(6, 1e300);
  for (int n : {8, 16, 32}) {
    SCOPED_TRACE(n);
    Solved s = Build(orvtest::SquareGrid(n));
    ASSERT_TRUE(s.lb->ComputeEV(6));
    const double* ev = s.lb->_mtxEigenSolver._eigenValues;
    EXPECT_NEAR(ev[0], 0.0, 1e-9);
    for (int i = 1; i < 6; ++i) {
      const double err = ev[i] - exact[i];
      // Piecewise linear functions on the flat square are a subspace of the admissible ones, and
      // minimising over a subspace cannot go below the true eigenvalue. This relies on the
      // consistent mass matrix; a lumped one would lose the bound.
      EXPECT_GT(err, 0.0) << i;
      EXPECT_LT(err, prevErr[i]) << i;
      prevErr[i] = err;
    }
  }
  // prevErr now holds the errors of the finest grid, so its first non-zero eigenvalue must be
  // within 0.5 percent.
  EXPECT_LT(prevErr[1] / pi2, 5e-3);
}

TEST(LB_SUITE, OrderingSettingsOnSubdividedMesh) {
  // Minimum degree on A^T + A follows the subdivision numbering into heavy fill; ordering a
  // shuffled numbering, COLAMD or nested dissection does not. Every setting gives the same
  // eigenvalues.
  Solved s = Build(orvtest::Icosphere(4));
  struct Opt {
    const char* name;
    SparseMtx::SolverOptions o;
  };
  // The checks below address fill by position in this list, so a new setting belongs at the end or
  // the indices must change with it.
  const Opt opts[] = {{"colamd", {COLAMD, 1.0, NO}},
                      {"mmd", {MMD_AT_PLUS_A, 0.0, YES}},
                      {"shuffled mmd", {MMD_AT_PLUS_A, 0.0, YES, true}},
                      {"nested dissection", {MY_PERMC, 0.0, YES}},
                      {"build default", DefaultSolverOptions()}};
  std::vector<long long> fill;
  std::vector<double> lambda;
  for (const Opt& o : opts) {
    SCOPED_TRACE(o.name);
    MtxGenEigen e;
    e.SetSolverOptions(o.o);
    // Each setting gets a fresh solver but the same triplets, so differences in fill come from the
    // ordering options alone.
    ASSERT_TRUE(e.LoadMatrices(s.lb->KTriplets(), s.lb->NTriplet(), s.lb->MTriplets(), s.lb->NTriplet()));
    ASSERT_TRUE(e.CompEVecs(4));
    fill.push_back(e.ShiftedMtx().FactorNonZeros());
    lambda.push_back(e._eigenValues[3]);
  }
  // At 2562 vertices: about 228k, 447k and 161k non-zeros in L + U (the gap grows with size).
  EXPECT_LT(fill[0], fill[1] * 0.6);
  // With the counts above, half of 447k is about 223k, which leaves 161k a clear margin.
  EXPECT_LT(fill[2], fill[1] * 0.5);
  EXPECT_LT(fill[2], fill[0]);
  // Nested dissection (the build default) holds against all of them.
  EXPECT_LT(fill[3], fill[0] * 0.8);
  EXPECT_LT(fill[3], fill[1] * 0.5);
  // Ties the build default to nested dissection: changing DefaultSolverOptions to another ordering
  // is expected to fail here.
  EXPECT_EQ(fill[4], fill[3]);
  // Ordering changes only the elimination sequence, so the fourth eigenvalue must agree across all
  // settings.
  for (double l : lambda) EXPECT_NEAR(l, lambda[0], 1e-10);
}

TEST(LB_SUITE, WeightedVariantAndFiles) {
  const MeshRecords m = orvtest::Icosphere(1);
  const int nV = int(m.points.size());
  Solved plain = Build(m);
  const std::string dir = orvtest::ScratchDir("lb_weights");
  // A uniform weight w has mean w on every face, so K must come out as w times the plain K while M
  // stays the same. This makes the plain matrices a full reference.
  for (double w : {1.0, 2.0}) {
    SCOPED_TRACE(w);
    std::vector<double> weights(nV, w);
    orvtest::WriteFile(dir + "/w.raw", std::string(reinterpret_cast<const char*>(weights.data()), nV * 8));
    MeshLBEigen lb;
    lb.SetMesh(plain.mesh.get());
    // Assembly must be refused while no weights are loaded; the same object then has to succeed
    // after the load.
    std::string out = CaptureOut([&] { EXPECT_FALSE(lb.GenWeightedFEMtx()); });
    EXPECT_NE(out.find("weights"), std::string::npos);
    ASSERT_TRUE(lb.LoadALBWeight((dir + "/w.raw").c_str()));
    ASSERT_TRUE(lb.GenWeightedFEMtx());
    ASSERT_EQ(lb.NTriplet(), plain.lb->NTriplet());
    for (int e = 0; e < lb.NTriplet(); ++e) {
      ASSERT_NEAR(lb.KTriplets()[3 * e + 2], w * plain.lb->KTriplets()[3 * e + 2], 1e-12);
      ASSERT_EQ(lb.MTriplets()[3 * e + 2], plain.lb->MTriplets()[3 * e + 2]);
    }
    // The stiffness triplets as a sparse triplet file.
    ASSERT_TRUE(lb.SaveQMtx((dir + "/Q.bin").c_str()));
    const std::string bytes = orvtest::ReadFile(dir + "/Q.bin");
    // Three doubles per triplet, 24 bytes, with no header, so the file can be compared directly
    // with the array in memory.
    ASSERT_EQ(bytes.size(), size_t(lb.NTriplet()) * 24);
    EXPECT_EQ(std::memcmp(bytes.data(), lb.KTriplets(), bytes.size()), 0);
  }
  // A weight file shorter than the vertex count is refused.
  orvtest::WriteFile(dir + "/short.raw", std::string(8 * (nV - 1), '\0'));
  MeshLBEigen lb;
  lb.SetMesh(plain.mesh.get());
  std::string out = CaptureOut([&] { EXPECT_FALSE(lb.LoadALBWeight((dir + "/short.raw").c_str())); });
  EXPECT_NE(out.find("the mesh has " + std::to_string(nV) + " vertices"), std::string::npos) << out;
  // A refused file must not leave partial weights behind.
  EXPECT_EQ(lb.Weights(), nullptr);
}

TEST(LB_SUITE, UnusableMeshesAreRefused) {
  // A point used by no face would make both matrices singular.
  MeshRecords m = orvtest::Octahedron();
  // The octahedron uses indices 0 to 5, so the loose point becomes vertex 6, the number expected
  // in the message.
  m.points.push_back(orvtest::MakePoint(3, 3, 3));
  Solved s;
  // The mesh is built directly because Build expects the assembly to succeed, whereas here it must
  // fail.
  s.mesh = orvtest::BuildMesh(m);
  ASSERT_TRUE(s.mesh);
  MeshLBEigen lb;
  lb.SetMesh(s.mesh.get());
  std::string out = CaptureOut([&] { EXPECT_FALSE(lb.GenFEMtx(0.0)); });
  EXPECT_NE(out.find("vertex 6 lies in no face"), std::string::npos) << out;
  // A solve after a refused assembly must fail as well and leave the solver marked unsolved.
  out = CaptureOut([&] { EXPECT_FALSE(lb.ComputeEV(2)); });
  EXPECT_FALSE(lb._mtxEigenSolver._bSolved);

  MeshLBEigen none;
  out = CaptureOut([&] { EXPECT_FALSE(none.GenFEMtx(0.0)); });
  EXPECT_NE(out.find("no mesh"), std::string::npos) << out;
  out = CaptureOut([&] { EXPECT_FALSE(none.SetMesh("/nonexistent/mesh.obj")); });
  EXPECT_NE(out.find("/nonexistent/mesh.obj"), std::string::npos) << out;
}

TEST(LB_SUITE, RealMeshesFromFiles) {
  const std::string data = std::string(ORV_SHARED_DATA_DIR) + "/meshes_polyobj/";
  if (!orvtest::FileExists(data + "cgal_sphere966.obj")) GTEST_SKIP() << "shared data absent";
  struct Case {
    const char* file;
    int nev;
    int zeros;       // leading eigenvalues that must vanish (connected components)
    double scale;    // for the sphere: expected l(l+1) / r^2 clusters
  };
  // For radius 10 the scale is 1 / r^2 = 0.01, so the first clusters sit at 2 * 0.01 = 0.02 and 6
  // * 0.01 = 0.06. A scale of 0 skips the cluster checks.
  const Case cases[] = {
      {"cgal_sphere966.obj", 9, 1, 0.01},  // radius 10
      {"cgal_eight.obj", 6, 1, 0.0},       // genus 2
      {"cgal_head.obj", 6, 1, 0.0},        // open surface
      {"cgal_bones.obj", 30, 26, 0.0},     // 26 closed components
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MeshLBEigen lb;
    ASSERT_TRUE(lb.SetMesh((data + c.file).c_str()));
    lb.GetMesh()->ReOrientMesh(*lb.GetMesh()->GetFace(0));
    ASSERT_TRUE(lb.GenFEMtx(0.0));
    ASSERT_TRUE(lb.ComputeEV(c.nev));
    const double* ev = lb._mtxEigenSolver._eigenValues;
    // Each connected component contributes one zero eigenvalue. Zero is measured against the
    // largest computed eigenvalue, because the meshes differ in size and eigenvalues scale with 1
    // / length^2.
    for (int i = 0; i < c.zeros; ++i) EXPECT_NEAR(ev[i], 0.0, 1e-8 * ev[c.nev - 1]) << i;
    // The next eigenvalue must be clearly non-zero, which pins the number of components exactly:
    // for the bones, indices 0 to 25 vanish and 26 does not.
    EXPECT_GT(ev[c.zeros], 1e-6 * ev[c.nev - 1]);
    if (c.scale > 0.0) {
      for (int i = 1; i <= 3; ++i) EXPECT_NEAR(ev[i], 2 * c.scale, 0.02 * 2 * c.scale) << i;
      for (int i = 4; i <= 8; ++i) EXPECT_NEAR(ev[i], 6 * c.scale, 0.02 * 6 * c.scale) << i;
    }
    CheckEigenpairs(lb, c.nev, 1e-9);
  }
}

// Every stored entry of K and M, position by position, against the face-by-face reference,
// for the plain and the weighted variant (non-uniform weights), on closed and open meshes.
TEST(LB_SUITE, EntriesMatchFaceByFaceAssembly) {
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
    // Weights vary from vertex to vertex, so a wrong corner in the averaging changes the entries;
    // i = 2 gives 0.5 + 0.74 - 0.08 = 1.16. Larger indices can go negative (i = 41 gives -17.95),
    // which does not matter here because entries are only compared and no eigenproblem is solved.
    for (int i = 0; i < nV; ++i) weights[i] = 0.5 + 0.37 * i - 0.01 * i * i * (i % 3);
    for (bool weighted : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (weighted ? " weighted" : " plain"));
      std::unique_ptr<Orv::Orv_GeodesicMesh> mesh = orvtest::BuildMesh(c.m);
      ASSERT_TRUE(mesh);
      MeshLBEigen lb;
      lb.SetMesh(mesh.get());
      if (weighted) {
        // The vector is declared outside this loop and so outlives lb, whether or not the pointer
        // is kept.
        lb.SetALBWeight(weights.data());
        ASSERT_TRUE(lb.GenWeightedFEMtx());
      } else {
        ASSERT_TRUE(lb.GenFEMtx(0.0));
      }
      std::map<Key, double> refK, refM, gotK, gotM;
      ReferenceAssembly(c.m, weighted ? &weights : nullptr, refK, refM);
      for (int e = 0; e < lb.NTriplet(); ++e) {
        const Key k{int(lb.KTriplets()[3 * e]), int(lb.KTriplets()[3 * e + 1])};
        // Values are summed per position, so the comparison does not depend on triplet order.
        gotK[k] += lb.KTriplets()[3 * e + 2];
        gotM[k] += lb.MTriplets()[3 * e + 2];
      }
      // Equal sizes together with finding every reference key below prove that the two patterns
      // match, with no extra entries in K.
      ASSERT_EQ(gotK.size(), refK.size());
      for (const auto& r : refK) {
        auto g = gotK.find(r.first);
        ASSERT_TRUE(g != gotK.end()) << r.first.first << "," << r.first.second;
        EXPECT_NEAR(g->second, r.second, 1e-11 * (1.0 + std::fabs(r.second)))
            << "K " << r.first.first << "," << r.first.second;
        // Both mass maps share the key sets of their stiffness maps, so these lookups do not
        // insert a silent zero. The mass values are filed under K's indices; that M carries the
        // same ones is checked in MatrixIdentitiesOverMeshes.
        EXPECT_NEAR(gotM[r.first], refM[r.first], 1e-14)
            << "M " << r.first.first << "," << r.first.second;
      }
    }
  }
}
