// Linear interpolation of the three vertex distances over a face.
//
// Conventions of the interpolation family: a point of the face (V0, V1, V2) is given by two
// barycentric coordinates (a, b), the point a P0 + b P1 + (1 - a - b) P2; a gradient is
// returned as (dx, dy), the vector dx u0 + dy u1 with u0 = (P0 - P2) / |P0 - P2| and
// u1 = (P1 - P2) / |P1 - P2| (the unit vectors along the two edges leaving V2, a non-orthogonal
// basis). Callers pass the face's vertices in face order. Distances are the vertices' rDistance_.
#pragma once

#include "Orv_TriangularInterpolation_ABC.h"

namespace Orv {

class Orv_TriangularInterpolation_Linear : public Orv_TriangularInterpolation_ABC {
 public:
  // Nothing to prepare: the value and gradient read the vertex distances directly.
  void SetUpTriangularInterpolation(Orv_GeodesicFace& face) override;
  // Constant over the face; a and b are not used.
  void ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a,
                       double b, double& dx, double& dy) override;
  double ComputeValue(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a,
                      double b) override;
  int GetType() override { return 0; }
};

}  // namespace Orv
