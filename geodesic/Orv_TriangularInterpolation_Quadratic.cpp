/*
 * Adapts QuadraticFaceFit to the interpolation interface: set-up stores a frame and six
 * coefficients in the object, and the value and gradient calls evaluate that stored polynomial, so
 * set-up must come first.
 */
#include "Orv_TriangularInterpolation_Quadratic.h"

#include "Orv_GeodesicFace.h"
#include "Orv_GeodesicVertex.h"
#include "Orv_QuadraticFaceFit.h"

namespace Orv {

Orv_TriangularInterpolation_Quadratic::Orv_TriangularInterpolation_Quadratic() {
  // Until the first set-up the polynomial is identically zero.
  for (int i = 0; i < 6; ++i) rCoef_[i] = 0;
}

void Orv_TriangularInterpolation_Quadratic::SetUpTriangularInterpolation(Orv_GeodesicFace& face) {
  // The fit also uses the neighbouring faces' apexes, so a distance changed there leaves these
  // coefficients stale until the next call.
  QuadraticFaceFit::Fit(face, Axis1_, Axis2_, Origin_, rCoef_);
}

double Orv_TriangularInterpolation_Quadratic::ComputeValue(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1,
                                                           Orv_GeodesicVertex& v2, double a, double b) {
  return QuadraticFaceFit::Value(rCoef_, Axis1_, Axis2_, Origin_, v0, v1, v2, a, b);
}

void Orv_TriangularInterpolation_Quadratic::ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1,
                                                            Orv_GeodesicVertex& v2, double a, double b, double& dx,
                                                            double& dy) {
  QuadraticFaceFit::Gradient(rCoef_, Axis1_, Axis2_, Origin_, v0, v1, v2, a, b, dx, dy);
}

}  // namespace Orv
