// Helpers of the interpolation and path tests: typed element access, distance fields set
// directly on the vertices, scaled and lifted copies of the flat fixtures, and the structural
// checks of a traced path.
#pragma once

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "GeodesicFixtures.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_GeodesicPath.h"

namespace orvtest {

inline Orv::Orv_GeodesicVertex* GV(Orv::Orv_Mesh& m, unsigned i) {
  return static_cast<Orv::Orv_GeodesicVertex*>(m.GetVertex(i));
}
inline Orv::Orv_GeodesicFace* GF(Orv::Orv_Mesh& m, unsigned i) { return static_cast<Orv::Orv_GeodesicFace*>(m.GetFace(i)); }

// Restores the process-wide interpolation type when a test changes it.
struct InterpolationTypeGuard {
  InterpolationTypeGuard() : saved(Orv::Orv_GeodesicFace::TriangulationInterpolationType_) {}
  ~InterpolationTypeGuard() { Orv::Orv_GeodesicFace::TriangulationInterpolationType_ = saved; }
  int saved;
};

// Every vertex gets the value f(position) as its distance, state dead and the given front.
inline void SetField(Orv::Orv_GeodesicMesh& m, const std::function<double(const Orv::Orv_Vector3D&)>& f,
                     Orv::Orv_GeodesicVertex* front = nullptr) {
  for (unsigned i = 0; i < m.GetNbrVertex(); ++i) {
    Orv::Orv_GeodesicVertex* v = GV(m, i);
    v->rDistance_ = f(v->GetPosition());
    v->State_ = Orv::Orv_GeodesicVertex::dead;
    v->pFront_ = front;
  }
}

// The exact distance field of a flat mesh from one of its vertices: the Euclidean distance.
inline void SetPlanarDistanceField(Orv::Orv_GeodesicMesh& m, unsigned source) {
  const Orv::Orv_Vector3D s = GV(m, source)->GetPosition();
  SetField(m, [&s](const Orv::Orv_Vector3D& p) { return ~(p - s); }, GV(m, source));
  GV(m, source)->rDistance_ = 0;
}

// The exact distance field on a sphere of radius r centred at the origin from a vertex: the
// great-circle distance.
inline double GreatCircle(const Orv::Orv_Vector3D& p, const Orv::Orv_Vector3D& s, double r) {
  double c = (p * s) / (~p * ~s);
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  return r * std::acos(c);
}
inline void SetSphereDistanceField(Orv::Orv_GeodesicMesh& m, unsigned source, double r) {
  const Orv::Orv_Vector3D s = GV(m, source)->GetPosition();
  SetField(m, [&s, r](const Orv::Orv_Vector3D& p) { return GreatCircle(p, s, r); }, GV(m, source));
  GV(m, source)->rDistance_ = 0;
}

inline MeshRecords Scaled(MeshRecords m, double s) {
  for (PointCoordinateData& p : m.points)
    for (int k = 0; k < 3; ++k) p.p[k] = static_cast<float>(p.p[k] * s);
  return m;
}

// The flat fixture lifted onto the plane z = 0.5 x (exact in single precision for the grids'
// coordinates), so that faces do not lie in a coordinate plane.
inline MeshRecords Lifted(MeshRecords m) {
  for (PointCoordinateData& p : m.points) p.p[2] = 0.5f * p.p[0];
  return m;
}

inline bool FaceHas(Orv::Orv_Face* f, const Orv::Orv_Vertex* v) {
  return f != nullptr && v != nullptr && (f->GetVertex(0) == v || f->GetVertex(1) == v || f->GetVertex(2) == v);
}

// Structural checks of a traced path; empty when all hold. Every point lies on an edge of the
// face it continues in (a vertex point: its vertex and target both in that face), and every
// point lies on the closed face of the point before it (consecutive points share a face).
inline std::string CheckPathStructure(Orv::Orv_GeodesicPath& path) {
  std::ostringstream err;
  Orv::Orv_GeodesicPoint* prev = nullptr;
  int k = 0;
  for (Orv::Orv_GeodesicPoint* p : path.GetPointList()) {
    if (p->GetVertex1() == nullptr || p->GetVertex2() == nullptr) {
      err << "point " << k << " lacks a vertex";
      return err.str();
    }
    if (p->GetCoord() < 0 || p->GetCoord() > 1) err << "point " << k << " has coordinate " << p->GetCoord() << "; ";
    if (!FaceHas(p->GetCurFace(), p->GetVertex1()) || !FaceHas(p->GetCurFace(), p->GetVertex2()))
      err << "point " << k << " is not on an edge of its face; ";
    if (prev != nullptr) {
      const bool atVertex = p->GetCoord() == 1.0;
      if (!FaceHas(prev->GetCurFace(), p->GetVertex1()) || (!atVertex && !FaceHas(prev->GetCurFace(), p->GetVertex2())))
        err << "points " << k - 1 << " and " << k << " share no face; ";
    }
    prev = p;
    ++k;
  }
  return err.str();
}

}  // namespace orvtest
