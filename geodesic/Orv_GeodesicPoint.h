// One point of a geodesic path: a position on an edge (V1, V2) given by the weight of V1
// (rCoord_ V1 + (1 - rCoord_) V2; a point at a vertex has that vertex as V1 and coordinate 1),
// the face the path continues in from here, and the positions the walk visited inside that face
// after leaving the point (barycentric weights of the face's walk vertices: of the point's first
// vertex, of its second vertex, of the third vertex of the face).
//
// Ownership: each vertex slot holds one reference (UseIt / CheckAndDelete); the face is a plain
// pointer into the mesh.
#pragma once

#include <vector>

#include "Orv_GeodesicFace.h"
#include "Orv_GeodesicVertex.h"
#include "Orv_Vector3D.h"

namespace Orv {

class Orv_GeodesicPoint {
 public:
  Orv_GeodesicPoint() : pVertex1_(nullptr), pVertex2_(nullptr), rCoord_(0), pCurFace_(nullptr) {}
  // Releases both vertices.
  virtual ~Orv_GeodesicPoint();
  Orv_GeodesicPoint(const Orv_GeodesicPoint&) = delete;
  Orv_GeodesicPoint& operator=(const Orv_GeodesicPoint&) = delete;

  // The new vertex is counted before the old one is released.
  void SetVertex1(Orv_GeodesicVertex& v);
  void SetVertex2(Orv_GeodesicVertex& v);
  Orv_GeodesicVertex* GetVertex1() { return pVertex1_; }
  Orv_GeodesicVertex* GetVertex2() { return pVertex2_; }
  void SetCoord(double c) { rCoord_ = c; }
  double GetCoord() const { return rCoord_; }
  void SetCurFace(Orv_GeodesicFace& f) { pCurFace_ = &f; }
  Orv_GeodesicFace* GetCurFace() { return pCurFace_; }
  std::vector<Orv_Vector3D>& GetSubPointVector() { return SubPointVector_; }

  // The point's position: rCoord_ P1 + (1 - rCoord_) P2 (P1 alone when there is no second vertex).
  Orv_Vector3D GetPosition() const;

 private:
  Orv_GeodesicVertex* pVertex1_;
  Orv_GeodesicVertex* pVertex2_;
  double rCoord_;
  Orv_GeodesicFace* pCurFace_;
  std::vector<Orv_Vector3D> SubPointVector_;
};

}  // namespace Orv
