// Geodesic paths traced down distance fields held by the vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GeodesicFieldSupport.h"
#include "Orv_GeodesicPath.h"
#include "orv_run.h"

using namespace orvtest;
using Orv::Orv_GeodesicFace;
using Orv::Orv_GeodesicPath;
using Orv::Orv_GeodesicPoint;
using Orv::Orv_GeodesicVertex;
using Orv::Orv_Vector3D;

namespace {

// Up to `count` vertices at a distance from the source in [minDistance, maxDistance], spread
// evenly over the list of candidates in vertex order.
std::vector<unsigned> SpreadStarts(Orv::Orv_GeodesicMesh& m, double minDistance, double maxDistance, size_t count) {
  std::vector<unsigned> candidates;
  for (unsigned i = 0; i < m.GetNbrVertex(); ++i)
    if (GV(m, i)->rDistance_ >= minDistance && GV(m, i)->rDistance_ <= maxDistance) candidates.push_back(i);
  std::vector<unsigned> starts;
  for (size_t k = 0; k < count && !candidates.empty(); ++k) starts.push_back(candidates[k * candidates.size() / count]);
  return starts;
}

struct PathFigures {
  double worst = 0;    // largest relative difference of path length and reference distance
  double longest = 0;  // largest relative excess of a path over its reference (0 when none is longer)
  double mean = 0;     // mean relative difference
  size_t points = 0;
};

// Traces a path from every start: each must end at the source (last point at the source with
// coordinate 1), pass the structural checks and stay within maxPoints points; returns the
// relative length excess over the vertex's true distance (its rDistance_ before tracing).
PathFigures TraceAll(Orv::Orv_GeodesicMesh& m, unsigned source, const std::vector<unsigned>& starts,
                     const std::vector<double>& trueDistance, double edge) {
  PathFigures fig;
  for (unsigned s : starts) {
    SCOPED_TRACE("start " + std::to_string(s));
    Orv_GeodesicPath path;
    const double d = trueDistance[s];
    const unsigned maxPoints = static_cast<unsigned>(6 * d / edge) + 20;
    EXPECT_TRUE(path.ComputePath(*GV(m, s), maxPoints));
    EXPECT_EQ(CheckPathStructure(path), "");
    const Orv_GeodesicPoint* last = path.GetPointList().back();
    EXPECT_EQ(const_cast<Orv_GeodesicPoint*>(last)->GetVertex1(), GV(m, source));
    EXPECT_EQ(last->GetCoord(), 1.0);
    EXPECT_LE(path.GetPointList().size(), maxPoints + 1);
    const double excess = path.GetLength() / d - 1;
    fig.worst = std::max(fig.worst, std::fabs(excess));
    fig.longest = std::max(fig.longest, excess);
    fig.mean += std::fabs(excess);
    fig.points += path.GetPointList().size();
  }
  if (!starts.empty()) fig.mean /= starts.size();
  return fig;
}

std::vector<double> Distances(Orv::Orv_GeodesicMesh& m) {
  std::vector<double> d(m.GetNbrVertex());
  for (unsigned i = 0; i < m.GetNbrVertex(); ++i) d[i] = GV(m, i)->rDistance_;
  return d;
}

}  // namespace

// On the exact planar distance field of a grid with alternating diagonals, paths from 80 starts
// at 10 or more edges reach the source with a length within 0.5% of the straight line, whatever
// the grid's scale: the walk crosses faces of edge 0.05 and of edge 20 alike. The starts lie
// inside the grid: on its straight border the quadratic fit of a face is singular.
TEST(GeodesicPathExactField, FlatGridPathsAreStraightAtEveryScale) {
  const int n = 40;
  const double scales[] = {1.0, 0.05, 20.0};
  for (double scale : scales) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    auto mesh = BuildMesh(Scaled(FlatGrid(n, 1, kAlternatingDiagonals), scale));
    ASSERT_TRUE(mesh);
    const unsigned source = GridIndex(n, 20, 20);
    SetPlanarDistanceField(*mesh, source);
    const std::vector<double> d = Distances(*mesh);
    const std::vector<unsigned> starts = SpreadStarts(*mesh, 10 * scale, 18 * scale, 80);
    ASSERT_EQ(starts.size(), 80u);
    const PathFigures fig = TraceAll(*mesh, source, starts, d, scale);
    EXPECT_LT(fig.worst, 0.005);
    std::printf("flat grid, scale %g: worst excess %.4f%%, mean %.4f%%, %zu points\n", scale, 100 * fig.worst,
                100 * fig.mean, fig.points);
  }
}

// On the unit icosphere of level 5 with the exact great-circle field, paths stay within 0.5% of
// the great-circle distance.
TEST(GeodesicPathExactField, IcospherePathsFollowGreatCircles) {
  auto mesh = BuildMesh(Icosphere(5));
  ASSERT_TRUE(mesh);
  const unsigned source = 0;
  const double r = ~GV(*mesh, source)->GetPosition();
  SetSphereDistanceField(*mesh, source, r);
  const std::vector<double> d = Distances(*mesh);
  const double edge = ~(GV(*mesh, source)->GetPosition() -
                        (*GV(*mesh, source)->BeginVertexIterator())->GetPosition());
  const std::vector<unsigned> starts = SpreadStarts(*mesh, 10 * edge, 10.0, 80);
  ASSERT_EQ(starts.size(), 80u);
  const PathFigures fig = TraceAll(*mesh, source, starts, d, edge);
  EXPECT_LT(fig.worst, 0.005);
  std::printf("icosphere 5: worst excess %.4f%%, mean %.4f%%, %zu points\n", 100 * fig.worst, 100 * fig.mean,
              fig.points);
}

// The same paths on distance fields from a fast march: every path still reaches the source, and
// its length stays within 1% of the straight line on the grid (at every scale) and within 1.5% of
// the great circle on the icosphere.
TEST(GeodesicPathMarchedField, PathsOnMarchedFieldsStayCloseToTrueGeodesics) {
  struct Case {
    std::string name;
    MeshRecords records;
    bool sphere;
    double scale;
    double bound;
  };
  const int n = 40;
  const Case cases[] = {
      {"flat grid", FlatGrid(n, 1, kAlternatingDiagonals), false, 1.0, 0.01},
      {"flat grid scaled by 0.05", Scaled(FlatGrid(n, 1, kAlternatingDiagonals), 0.05), false, 0.05, 0.01},
      {"flat grid scaled by 20", Scaled(FlatGrid(n, 1, kAlternatingDiagonals), 20), false, 20.0, 0.01},
      {"icosphere 5", Icosphere(5), true, 1.0, 0.015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = BuildMesh(c.records);
    ASSERT_TRUE(mesh);
    const unsigned source = c.sphere ? 0 : GridIndex(n, 20, 20);
    Orv_GeodesicVertex* s = GV(*mesh, source);
    // True distances first (they choose the starts and measure the paths), then the march.
    double edge;
    if (c.sphere) {
      SetSphereDistanceField(*mesh, source, ~s->GetPosition());
      edge = ~(s->GetPosition() - (*s->BeginVertexIterator())->GetPosition());
    } else {
      SetPlanarDistanceField(*mesh, source);
      edge = c.scale;
    }
    const std::vector<double> d = Distances(*mesh);
    const std::vector<unsigned> starts =
        c.sphere ? SpreadStarts(*mesh, 10 * edge, 10.0, 80) : SpreadStarts(*mesh, 10 * edge, 18 * edge, 80);
    ASSERT_EQ(starts.size(), 80u);
    mesh->ResetGeodesicMesh();
    mesh->PerformFastMarching(s);
    ASSERT_EQ(s->rDistance_, 0.0);
    const PathFigures fig = TraceAll(*mesh, source, starts, d, edge);
    EXPECT_LT(fig.worst, c.bound);
    std::printf("marched %s: worst excess %.4f%%, mean %.4f%%, %zu points\n", c.name.c_str(), 100 * fig.worst,
                100 * fig.mean, fig.points);
  }
}

// The walk's step is the single-precision 0.01 widened to double; faces with edges up to a few
// units keep it, larger faces get a step that grows with their longest edge.
TEST(GeodesicPath, StepIsSinglePrecisionHundredthOnSmallFaces) {
  Orv_GeodesicPath path;
  EXPECT_EQ(path.GetStepSize(), 0.009999999776482582);
  EXPECT_NE(path.GetStepSize(), 0.01);
  auto unit = BuildMesh(FlatGrid(2, 1));
  auto large = BuildMesh(Scaled(FlatGrid(2, 1), 20));
  EXPECT_EQ(path.GetFaceStepSize(*GF(*unit, 0)), path.GetStepSize());
  EXPECT_EQ(path.GetFaceStepSize(*GF(*large, 0)), path.GetStepSize() * (20 * std::sqrt(2.0) / 5));
}

// A start vertex none of whose neighbours is reached has no target: the path reports failure
// and stays empty, and stepping an empty path does nothing.
TEST(GeodesicPath, UnreachedStartReportsFailure) {
  auto mesh = BuildMesh(TwoComponents());
  ASSERT_TRUE(mesh);
  // Distances on the first sphere only; the second stays unreached (1e9).
  for (unsigned i = 0; i < 162; ++i) GV(*mesh, i)->rDistance_ = ~(GV(*mesh, i)->GetPosition() - GV(*mesh, 0)->GetPosition());
  Orv_GeodesicPath path;
  EXPECT_FALSE(path.ComputePath(*GV(*mesh, 170), 100));
  EXPECT_TRUE(path.GetPointList().empty());
  EXPECT_TRUE(path.AddNewPoint());
  EXPECT_TRUE(path.GetPointList().empty());
  // The same path object still works on the reached component.
  EXPECT_TRUE(path.ComputePath(*GV(*mesh, 100), 100));
  EXPECT_EQ(path.GetPointList().back()->GetVertex1(), GV(*mesh, 0));
}

// A path object traced again starts afresh: the faces where its last path ended are forgotten, so
// a path does not depend on the one traced before it.
TEST(GeodesicPath, RestartForgetsThePreviousPathsFaces) {
  auto mesh = BuildMesh(FlatGrid(12, 1, kAlternatingDiagonals));
  ASSERT_TRUE(mesh);
  const unsigned source = GridIndex(12, 6, 6);
  SetPlanarDistanceField(*mesh, source);
  Orv_GeodesicPath reused;
  ASSERT_TRUE(reused.ComputePath(*GV(*mesh, GridIndex(12, 1, 2)), 200));
  ASSERT_NE(reused.GetCurFace(), nullptr);
  ASSERT_TRUE(reused.InitPath(*GV(*mesh, GridIndex(12, 10, 9))));
  EXPECT_EQ(reused.GetPrevFace(), nullptr);
  Orv_GeodesicPath fresh;
  ASSERT_TRUE(fresh.InitPath(*GV(*mesh, GridIndex(12, 10, 9))));
  EXPECT_EQ(reused.GetCurFace(), fresh.GetCurFace());
}

// The first point aims at the neighbour of smallest distance, the first in iterator order on
// ties; ComputePath with nMaxLength 0 steps exactly once.
TEST(GeodesicPath, StartAimsAtFirstNearestNeighbourAndStepsAreBounded) {
  const int n = 4;
  auto mesh = BuildMesh(FlatGrid(n, 1, kAlternatingDiagonals));
  ASSERT_TRUE(mesh);
  Orv_GeodesicVertex& v = *GV(*mesh, GridIndex(n, 2, 2));
  SetField(*mesh, [](const Orv_Vector3D&) { return 5.0; });
  std::vector<Orv_GeodesicVertex*> ring;
  for (Orv::Orv_VertexIterator it = v.BeginVertexIterator(); it != v.EndVertexIterator(); ++it)
    ring.push_back(static_cast<Orv_GeodesicVertex*>(*it));
  ASSERT_GE(ring.size(), 4u);
  ring[1]->rDistance_ = 1.0;
  ring[3]->rDistance_ = 1.0;
  Orv_GeodesicPath path;
  ASSERT_TRUE(path.InitPath(v));
  ASSERT_EQ(path.GetPointList().size(), 1u);
  Orv_GeodesicPoint* p = path.GetPointList().front();
  EXPECT_EQ(p->GetVertex1(), &v);
  EXPECT_EQ(p->GetVertex2(), ring[1]);
  EXPECT_EQ(p->GetCoord(), 1.0);
  EXPECT_TRUE(FaceHas(p->GetCurFace(), ring[1]));

  path.ComputePath(v, 0);
  EXPECT_EQ(path.GetPointList().size(), 2u);
}

namespace {

// One walk face (v, A, B) with a linear field given by its corner distances and a second face:
// across the edge A-B, (A, W, B), or with acrossVA across the edge v-A, (v, W, A). The path
// starts at v; its first point is then re-aimed at edge (v, A) with the given coordinate, so
// that the first step walks inside (v, A, B).
struct OneFaceWalk {
  OneFaceWalk(Orv_Vector3D A, Orv_Vector3D B, Orv_Vector3D W, double dv, double dA, double dB, double coord,
              bool acrossVA = false) {
    MeshRecords m;
    m.points = {MakePoint(0, 0, 0), MakePoint(A[0], A[1], 0), MakePoint(B[0], B[1], 0), MakePoint(W[0], W[1], 0)};
    m.faces = {MakeTriangle(0, 1, 2), acrossVA ? MakeTriangle(0, 3, 1) : MakeTriangle(1, 3, 2)};
    mesh = BuildMesh(m);
    GV(*mesh, 0)->rDistance_ = dv;
    GV(*mesh, 1)->rDistance_ = dA;
    GV(*mesh, 2)->rDistance_ = dB;
    GV(*mesh, 3)->rDistance_ = 50;
    path.InitPath(*GV(*mesh, 0));
    Orv_GeodesicPoint* p = path.GetPointList().front();
    p->SetVertex2(*GV(*mesh, 1));
    p->SetCoord(coord);
  }
  std::unique_ptr<Orv::Orv_GeodesicMesh> mesh;
  Orv_GeodesicPath path;
};

}  // namespace

// The end test of an edge crossing looks at the crossing point's first vertex for a coordinate
// below 0.01: a crossing at coordinate 0.005 of A (so next to B) ends the path when A is a
// source, and not when A has a positive distance, even when B is the source.
TEST(GeodesicPath, CrossingEndTestLooksAtTheFirstVertex) {
  InterpolationTypeGuard guard;
  Orv_GeodesicFace::TriangulationInterpolationType_ = 0;  // linear: the walk goes straight
  struct Case {
    std::string name;
    Orv_Vector3D A;
    double dv, dA, dB;
    bool ends;
  };
  // The field falls along +x; the walk from v = (0, 0) meets edge A-B on the x axis at
  // 0.005 A + 0.995 B with B = (1, -0.05).
  const Case cases[] = {
      {"first vertex a source", Orv_Vector3D(3, 9.95, 0), 3, 0, 2, true},
      {"first vertex positive", Orv_Vector3D(3, 9.95, 0), 3.5, 0.5, 2.5, false},
      {"first vertex positive, second a source", Orv_Vector3D(0.5, 9.95, 0), 2, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Orv_Vector3D B(1, -0.05, 0), W(5, 0, 0);
    OneFaceWalk walk(c.A, B, W, c.dv, c.dA, c.dB, 1.0);
    EXPECT_EQ(walk.path.AddNewPoint(), c.ends);
    ASSERT_EQ(walk.path.GetPointList().size(), 2u);
    Orv_GeodesicPoint* q = walk.path.GetPointList().back();
    EXPECT_EQ(q->GetVertex1(), GV(*walk.mesh, 1));
    EXPECT_EQ(q->GetVertex2(), GV(*walk.mesh, 2));
    EXPECT_NEAR(q->GetCoord(), 0.005, 1e-6);
    EXPECT_EQ(q->GetCurFace(), GF(*walk.mesh, 1));
    EXPECT_NEAR(q->GetPosition()[1], 0.0, 1e-6);
  }
}

// A gradient exactly along one edge direction (one component below 1e-9) does not jump to a
// vertex: the walk steps on and crosses the opposite edge.
TEST(GeodesicPath, GradientAlongAnEdgeKeepsWalking) {
  InterpolationTypeGuard guard;
  Orv_GeodesicFace::TriangulationInterpolationType_ = 0;
  // Face (v, A, B) = ((0,0), (2,0), (0,2)), field 3 + x - y: its gradient is parallel to B->A.
  // From the middle of v-A the walk runs towards (0, 1), the middle of v-B.
  OneFaceWalk walk(Orv_Vector3D(2, 0, 0), Orv_Vector3D(0, 2, 0), Orv_Vector3D(2, 2, 0), 3, 5, 1, 0.5);
  EXPECT_FALSE(walk.path.AddNewPoint());
  ASSERT_EQ(walk.path.GetPointList().size(), 2u);
  Orv_GeodesicPoint* q = walk.path.GetPointList().back();
  EXPECT_EQ(q->GetVertex1(), GV(*walk.mesh, 0));
  EXPECT_EQ(q->GetVertex2(), GV(*walk.mesh, 2));
  EXPECT_NEAR(q->GetCoord(), 0.5, 1e-9);
  EXPECT_GT(walk.path.GetPointList().front()->GetSubPointVector().size(), 90u);
}

// Leaving the face is decided on all three weights: a walk from v whose gradient points out
// through the edge v-A keeps the weights of v and A inside [0, 1] while the third one turns
// negative; it must move into the face across v-A at once instead of walking on outside.
TEST(GeodesicPath, LeavingThroughTheStartEdgeIsSeenOnTheThirdWeight) {
  InterpolationTypeGuard guard;
  Orv_GeodesicFace::TriangulationInterpolationType_ = 0;
  // Face (v, A, B) = ((0,0), (2,0), (0,2)), field 3 - x + 0.8 y: descent (1, -0.8) from v leaves
  // it below the x axis, into (v, W, A).
  OneFaceWalk walk(Orv_Vector3D(2, 0, 0), Orv_Vector3D(0, 2, 0), Orv_Vector3D(1, -2, 0), 3, 1, 4.6, 1.0, true);
  Orv_GeodesicPoint* start = walk.path.GetPointList().front();
  ASSERT_EQ(start->GetVertex2(), GV(*walk.mesh, 1));
  ASSERT_EQ(start->GetCurFace(), GF(*walk.mesh, 0));
  EXPECT_FALSE(walk.path.AddNewPoint());
  ASSERT_EQ(walk.path.GetPointList().size(), 2u);
  Orv_GeodesicPoint* q = walk.path.GetPointList().back();
  EXPECT_EQ(q->GetCurFace(), GF(*walk.mesh, 1));
  EXPECT_EQ(q->GetVertex1(), GV(*walk.mesh, 0));
  EXPECT_EQ(q->GetCoord(), 1.0);
  for (const Orv_Vector3D& w : start->GetSubPointVector()) EXPECT_GE(w[2], 0.0);
  EXPECT_TRUE(start->GetSubPointVector().empty());
}

// A walk that leaves its face over a boundary edge, or back into the face it came from, jumps to
// the corner of smallest distance instead of crossing. The jump ends the path on a source, and
// when the walk started at a vertex (coordinate 1) and the corner's new face is the face just
// left (the walk is stuck); from inside an edge it goes on.
TEST(GeodesicPath, LeavingOverABoundaryOrIntoThePreviousFaceJumpsToTheLowestCorner) {
  InterpolationTypeGuard guard;
  Orv_GeodesicFace::TriangulationInterpolationType_ = 0;
  struct Case {
    std::string name;
    bool faceAcross;  // a face across v-A, which the path is made to have come from
    double coord, dA;
    bool ends;
  };
  // Face (v, A, B) = ((0,0), (2,0), (0,2)) with v at 3 and B at 4.6: the descent leaves it below
  // the x axis, through v-A, and A is the lowest corner.
  const Case cases[] = {
      {"over a boundary from a vertex", false, 1.0, 1, true},
      {"over a boundary from inside the edge", false, 0.5, 1, false},
      {"over a boundary onto a source", false, 0.5, 0, true},
      {"into the previous face from a vertex", true, 1.0, 1, true},
      {"into the previous face from inside the edge", true, 0.5, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneFaceWalk walk(Orv_Vector3D(2, 0, 0), Orv_Vector3D(0, 2, 0), Orv_Vector3D(1, -2, 0), 3, c.dA, 4.6, c.coord,
                     c.faceAcross);
    if (c.faceAcross) {
      // The path comes to v from W, in the face (v, W, A), and turns into (v, A, B).
      ASSERT_TRUE(walk.path.AddVertexToPath(*GV(*walk.mesh, 3)));
      ASSERT_EQ(walk.path.GetCurFace(), GF(*walk.mesh, 1));
      ASSERT_TRUE(walk.path.AddVertexToPath(*GV(*walk.mesh, 0)));
      ASSERT_EQ(walk.path.GetPrevFace(), GF(*walk.mesh, 1));
      walk.path.GetPointList().back()->SetCoord(c.coord);
    }
    Orv_GeodesicPoint* from = walk.path.GetPointList().back();
    ASSERT_EQ(from->GetVertex2(), GV(*walk.mesh, 1));
    ASSERT_EQ(from->GetCurFace(), GF(*walk.mesh, 0));
    const size_t before = walk.path.GetPointList().size();
    EXPECT_EQ(walk.path.AddNewPoint(), c.ends);
    ASSERT_EQ(walk.path.GetPointList().size(), before + 1);
    Orv_GeodesicPoint* q = walk.path.GetPointList().back();
    EXPECT_EQ(q->GetVertex1(), GV(*walk.mesh, 1));
    EXPECT_EQ(q->GetCoord(), 1.0);
    EXPECT_EQ(q->GetCurFace(), GF(*walk.mesh, 0));
  }
}

// A jump whose corner has no reached neighbour ends the walk there, with no point added at that
// corner. Short of a source the path is stranded and ComputePath reports failure; a corner that
// is itself a source ends the path as a jump onto a source does.
TEST(GeodesicPath, JumpOntoACornerWithoutReachedNeighboursEndsThePath) {
  InterpolationTypeGuard guard;
  Orv_GeodesicFace::TriangulationInterpolationType_ = 0;
  struct Case {
    std::string name;
    double dA;  // the lowest corner, the only reached vertex beside the start
    bool reached;
  };
  const Case cases[] = {
      {"a corner that is not a source", 0.5e9, false},
      {"a corner that is a source", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Face (v, A, B) = ((0,0), (2,0), (0,2)) and (A, W, B) across A-B; only A is reached
    // (distance below 1e9). The path from v aims at A, the descent leaves the face below the x
    // axis over the boundary v-A, and the walk jumps to A, whose neighbours v, B and W are all
    // unreached.
    OneFaceWalk walk(Orv_Vector3D(2, 0, 0), Orv_Vector3D(0, 2, 0), Orv_Vector3D(1, -2, 0), 3e9, c.dA, 4.6e9, 1.0);
    GV(*walk.mesh, 3)->rDistance_ = 2e9;
    EXPECT_EQ(walk.path.ComputePath(*GV(*walk.mesh, 0), 100), c.reached);
    ASSERT_EQ(walk.path.GetPointList().size(), 1u);
    EXPECT_EQ(walk.path.GetPointList().front()->GetVertex2(), GV(*walk.mesh, 1));
    EXPECT_EQ(walk.path.GetCurFace(), nullptr);
    EXPECT_TRUE(walk.path.AddNewPoint());
  }
}

// A walk running exactly along the edge it starts from keeps the third weight at 0 only up to
// rounding: whenever 1 - a - b comes out negative the walk has left the face, so every recorded
// position has all three weights in [0, 1], with or without a face across the edge.
TEST(GeodesicPath, WalkAlongTheStartEdgeRecordsNoPositionOutsideTheFace) {
  InterpolationTypeGuard guard;
  Orv_GeodesicFace::TriangulationInterpolationType_ = 0;
  // Face (v, A, B) = ((0,0), (2,0), (0,2)), field 5 - x: the descent runs from the start point
  // on v-A straight towards A.
  for (int across = 0; across < 2; ++across)
    for (int k = 1; k < 200; ++k) {
      const double coord = 0.05 + 0.9 * k / 200.0;
      SCOPED_TRACE("coordinate " + std::to_string(coord) + (across ? ", face across v-A" : ", boundary v-A"));
      OneFaceWalk walk(Orv_Vector3D(2, 0, 0), Orv_Vector3D(0, 2, 0), Orv_Vector3D(1, -2, 0), 5, 3, 5, coord,
                       across == 1);
      walk.path.AddNewPoint();
      for (const Orv_Vector3D& w : walk.path.GetPointList().front()->GetSubPointVector())
        for (int i = 0; i < 3; ++i) {
          EXPECT_GE(w[i], 0.0);
          EXPECT_LE(w[i], 1.0);
        }
      EXPECT_EQ(CheckPathStructure(walk.path), "");
    }
}

// A walk that neither crosses an edge nor meets a source within its 1000 sub-steps jumps to the
// corner of smallest distance; a jump onto a source ends the path with a point at that vertex
// of coordinate 1.
TEST(GeodesicPath, ExhaustedSubStepsJumpToTheLowestCornerAndEndOnASource) {
  InterpolationTypeGuard guard;
  Orv_GeodesicFace::TriangulationInterpolationType_ = 0;
  // Face (v, A, B) = ((0,0), (2,0), (0,2)), field 1e-4 (2 - y): the walk creeps from v along the
  // edge towards B, the source, moving 1e-6 per sub-step.
  OneFaceWalk walk(Orv_Vector3D(2, 0, 0), Orv_Vector3D(0, 2, 0), Orv_Vector3D(2, 2, 0), 2e-4, 2e-4, 0, 1.0);
  Orv_GeodesicPoint* start = walk.path.GetPointList().front();
  start->SetVertex2(*GV(*walk.mesh, 2));  // aimed along v-B
  EXPECT_TRUE(walk.path.AddNewPoint());
  ASSERT_EQ(walk.path.GetPointList().size(), 2u);
  EXPECT_EQ(start->GetSubPointVector().size(), 1000u);
  Orv_GeodesicPoint* q = walk.path.GetPointList().back();
  EXPECT_EQ(q->GetVertex1(), GV(*walk.mesh, 2));
  EXPECT_EQ(q->GetCoord(), 1.0);
}

namespace {

// A polygon object file of the shared data, its positions multiplied by scale; null when the
// shared data is absent.
std::unique_ptr<Orv::Orv_GeodesicMesh> SharedMesh(const std::string& file, double scale) {
  const std::string path = SharedData("meshes_polyobj/" + file);
  if (path.empty()) return nullptr;
  std::unique_ptr<Orv::Orv_GeodesicMesh> mesh(new Orv::Orv_GeodesicMesh());
  std::string error;
  if (!mesh->InitializeChecked(path.c_str(), error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) GV(*mesh, i)->SetPosition(GV(*mesh, i)->GetPosition() * scale);
  return mesh;
}

double MeanEdgeLength(Orv::Orv_GeodesicMesh& m, double& longest) {
  double sum = 0;
  longest = 0;
  unsigned count = 0;
  for (unsigned f = 0; f < m.GetNbrFace(); ++f)
    for (int k = 0; k < 3; ++k) {
      const double l = ~(m.GetFace(f)->GetVertex(k)->GetPosition() - m.GetFace(f)->GetVertex((k + 1) % 3)->GetPosition());
      sum += l;
      longest = std::max(longest, l);
      ++count;
    }
  return sum / count;
}

}  // namespace

// Real surfaces, marched. Every path reaches the source and its length stays near the reference:
// the great circle on the sphere of radius 10, the marched distance on the hand and the bunny
// (the march overestimates, the path is a curve on the surface). Starting at a vertex whose
// steepest descent leaves the faces beside its lowest edge, a walk jumps along that edge, which
// makes a few paths on these irregular meshes a few per cent long. The same sphere scaled by 10
// (millimetre-like units, edges up to 20) gives the same paths as the unscaled one.
TEST(GeodesicPathRealSurfaces, MarchedPathsReachTheSourceAtAnyScale) {
  struct Case {
    const char* file;
    double scale;
    bool sphere;
    double meanBound, worstBound;
  };
  const Case cases[] = {{"cgal_sphere966.obj", 1.0, true, 0.006, 0.06},
                        {"cgal_sphere966.obj", 10.0, true, 0.006, 0.06},
                        {"cgal_hand.obj", 1.0, false, 0.03, 0.10},
                        {"npm_bunny.obj", 1.0, false, 0.025, 0.05}};
  int ran = 0;
  std::vector<double> sphereMeans;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " x" + std::to_string(c.scale));
    auto mesh = SharedMesh(c.file, c.scale);
    if (!mesh) continue;
    ++ran;
    mesh->ReOrientMesh(*mesh->GetFace(0));
    double longest;
    const double edge = MeanEdgeLength(*mesh, longest);
    const unsigned source = 0;
    Orv_GeodesicVertex* s = GV(*mesh, source);
    mesh->PerformFastMarching(s);
    std::vector<double> d = Distances(*mesh);
    if (c.sphere) {
      double r = 0;
      for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) r += ~GV(*mesh, i)->GetPosition();
      r /= mesh->GetNbrVertex();
      for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) d[i] = GreatCircle(GV(*mesh, i)->GetPosition(), s->GetPosition(), r);
    }
    const std::vector<unsigned> starts = SpreadStarts(*mesh, 5 * edge, 1e300, 40);
    ASSERT_EQ(starts.size(), 40u);
    const PathFigures fig = TraceAll(*mesh, source, starts, d, edge);
    EXPECT_LT(fig.mean, c.meanBound);
    EXPECT_LT(fig.worst, c.worstBound);
    if (c.sphere) sphereMeans.push_back(fig.mean);
    std::printf("%s x%g (mean edge %.3g, longest %.3g): worst %.4f%%, longest path +%.4f%%, mean %.4f%%, %zu points\n",
                c.file, c.scale, edge, longest, 100 * fig.worst, 100 * fig.longest, 100 * fig.mean, fig.points);
  }
  if (ran == 0) GTEST_SKIP() << "shared meshes_polyobj data not present";
  if (sphereMeans.size() == 2) {
    EXPECT_NEAR(sphereMeans[1], sphereMeans[0], 1e-4);
  }
}
