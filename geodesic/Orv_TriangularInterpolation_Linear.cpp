#include "Orv_TriangularInterpolation_Linear.h"

#include "Orv_GeodesicFace.h"
#include "Orv_GeodesicVertex.h"

namespace Orv {

void Orv_TriangularInterpolation_Linear::SetUpTriangularInterpolation(Orv_GeodesicFace& /*face*/) {}

double Orv_TriangularInterpolation_Linear::ComputeValue(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1,
                                                        Orv_GeodesicVertex& v2, double a, double b) {
  return (1 - a - b) * v2.rDistance_ + (b * v1.rDistance_ + a * v0.rDistance_);
}

void Orv_TriangularInterpolation_Linear::ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1,
                                                         Orv_GeodesicVertex& v2, double /*a*/, double /*b*/,
                                                         double& dx, double& dy) {
  Orv_Vector3D u0 = v0.GetPosition() - v2.GetPosition();
  Orv_Vector3D u1 = v1.GetPosition() - v2.GetPosition();
  const double l0 = ~u0;
  const double l1 = ~u1;
  u0.Normalize();
  u1.Normalize();
  const double c = u0 * u1;
  // Slopes along the two edges; the gradient (dx, dy) in the (u0, u1) basis satisfies
  // dx + c dy = g0 and c dx + dy = g1.
  const double g0 = (v0.rDistance_ - v2.rDistance_) / l0;
  const double g1 = (v1.rDistance_ - v2.rDistance_) / l1;
  const double h = 1 / (1 - c * c);
  dx = (g0 - c * g1) * h;
  dy = h * (g1 - c * g0);
}

}  // namespace Orv
