/*
 * Fits a second-order polynomial to the distances at a face's three vertices and three neighbour
 * apexes, with the neighbours unfolded into the face's plane. Fit yields a frame and six
 * coefficients, and Value and Gradient must receive that same frame, since the coefficients hold
 * only in its coordinates. Both name a point by the weights a of v0 and b of v1, leaving 1 - a - b
 * for v2, and go through PlaneCoordinates to reach the plane.
 */
#include "Orv_QuadraticFaceFit.h"

#include <cmath>

#include "Orv_GeodesicFace.h"
#include "Orv_GeodesicVertex.h"
#include "Orv_Maths.h"

namespace Orv {
namespace QuadraticFaceFit {

// Rounding can push the cosine of nearly parallel vectors just past 1, where acos would return
// not-a-number.
double ClampedAcos(double c) {
  if (c > 1.0) c = 1.0;
  else if (c < -1.0) c = -1.0;
  return std::acos(c);
}

// The double cross product keeps the part of s perpendicular to axis1, so V1 gets a positive
// second coordinate. With P2 = (0,0,0), P0 = (2,0,0), P1 = (1,3,0) the axes are (1,0,0) and
// (0,1,0). P0 and P2 must differ, and P1 must lie off their line.
void ComputeFrame(Orv_GeodesicFace& f, Orv_Vector3D& axis1, Orv_Vector3D& axis2, Orv_Vector3D& origin) {
  const Orv_Vector3D& P0 = f.GetVertex(0)->GetPosition();
  const Orv_Vector3D& P1 = f.GetVertex(1)->GetPosition();
  const Orv_Vector3D& P2 = f.GetVertex(2)->GetPosition();
  const Orv_Vector3D t = P0 - P2;
  const Orv_Vector3D s = P1 - P2;
  axis1 = t / ~t;
  axis2 = (axis1 ^ s) ^ axis1;
  axis2.Normalize();
  origin = P2;
}

void Fit(Orv_GeodesicFace& f, Orv_Vector3D& axis1, Orv_Vector3D& axis2, Orv_Vector3D& origin, double coef[6]) {
  Orv_GeodesicVertex* V[3];
  for (int i = 0; i < 3; ++i) V[i] = static_cast<Orv_GeodesicVertex*>(f.GetVertex(i));
  const Orv_Vector3D& P0 = V[0]->GetPosition();
  const Orv_Vector3D& P1 = V[1]->GetPosition();
  const Orv_Vector3D& P2 = V[2]->GetPosition();
  const double d0 = V[0]->rDistance_, d1 = V[1]->rDistance_, d2 = V[2]->rDistance_;

  // Apex i: the vertex of neighbour i opposite the shared edge (V(i+1), V(i+2)); a missing
  // apex becomes the edge midpoint with the mean distance of the edge's ends.
  Orv_Vector3D Q[3];
  double dq[3];
  for (int i = 0; i < 3; ++i) {
    Orv_GeodesicVertex& e1 = *V[(i + 1) % 3];
    Orv_GeodesicVertex& e2 = *V[(i + 2) % 3];
    Orv_Face* nb = f.GetFaceNeighbor(i);
    Orv_Vertex* apex = nb != nullptr ? nb->GetVertex(e1, e2) : nullptr;
    if (apex != nullptr) {
      Q[i] = apex->GetPosition();
      dq[i] = static_cast<Orv_GeodesicVertex*>(apex)->rDistance_;
    } else {
      Q[i] = (e1.GetPosition() + e2.GetPosition()) * 0.5;
      dq[i] = (e1.rDistance_ + e2.rDistance_) * 0.5;
    }
  }

  const Orv_Vector3D t = P0 - P2, s = P1 - P2, e = P1 - P0;
  const Orv_Vector3D q0 = Q[0] - P2, q1 = Q[1] - P2, q2 = Q[2] - P0;
  const double lt = ~t, ls = ~s, le = ~e, lq0 = ~q0, lq1 = ~q1, lq2 = ~q2;

  ComputeFrame(f, axis1, axis2, origin);

  const double A0 = ClampedAcos((t * s) / (ls * lt));     // at V2, between V0 and V1
  const double A1 = ClampedAcos((s * q0) / (lq0 * ls));   // at V2, between V1 and apex 0
  const double A2 = ClampedAcos((t * q1) / (lq1 * lt));   // at V2, between V0 and apex 1
  // The sign is flipped because t runs from V2 to V0, while the angle at V0 needs the direction
  // back to V2.
  const double A3 = ClampedAcos(-(t * e) / (le * lt));    // at V0, between V2 and V1
  const double A4 = ClampedAcos((e * q2) / (lq2 * le));   // at V0, between V1 and apex 2

  // Each apex keeps its distance and angle to the shared edge but is turned into the plane, on the
  // far side of that edge. For V0 = (1,0), V1 = (0,1), V2 = (0,0) and apex 0 at (-1,1), A0 + A1 is
  // 135 degrees and the point lands at (-1,1) again. The order has to match values below.
  const double points[6][2] = {
      {lt, 0.0},
      {std::cos(A0) * ls, std::sin(A0) * ls},
      {0.0, 0.0},
      {std::cos(A1 + A0) * lq0, std::sin(A1 + A0) * lq0},
      {std::cos(A2) * lq1, -std::sin(A2) * lq1},
      {lt - std::cos(A3 + A4) * lq2, std::sin(A3 + A4) * lq2},
  };
  const double values[6] = {d0, d1, d2, dq[0], dq[1], dq[2]};
  Orv_Maths::Fit2ndOrderPolynomial2D(points, values, coef);
}

void PlaneCoordinates(const Orv_Vector3D& axis1, const Orv_Vector3D& axis2, const Orv_Vector3D& origin,
                      Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a, double b,
                      double& x, double& y) {
  const Orv_Vector3D e0 = v0.GetPosition() - v2.GetPosition();
  const Orv_Vector3D e1 = v1.GetPosition() - v2.GetPosition();
  // This offset is zero when v2 is the vertex Fit used as origin; otherwise it lets the caller
  // name the corners in another order.
  const Orv_Vector3D o = v2.GetPosition() - origin;
  x = o * axis1 + (b * (e1 * axis1) + a * (e0 * axis1));
  y = o * axis2 + (b * (e1 * axis2) + a * (e0 * axis2));
}

double Value(const double coef[6], const Orv_Vector3D& axis1, const Orv_Vector3D& axis2, const Orv_Vector3D& origin,
             Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a, double b) {
  double x, y;
  PlaneCoordinates(axis1, axis2, origin, v0, v1, v2, a, b, x, y);
  // The term order follows the columns of Fit2ndOrderPolynomial2D, xy ahead of the squares; the
  // derivatives in Gradient rely on it too.
  return coef[0] + coef[1] * x + coef[2] * y + coef[3] * x * y + coef[4] * (x * x) + coef[5] * (y * y);
}

void Gradient(const double coef[6], const Orv_Vector3D& axis1, const Orv_Vector3D& axis2, const Orv_Vector3D& origin,
              Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a, double b,
              double& dx, double& dy) {
  double x, y;
  PlaneCoordinates(axis1, axis2, origin, v0, v1, v2, a, b, x, y);
  const double fx = 2 * coef[4] * x + (y * coef[3] + coef[1]);
  const double fy = 2 * coef[5] * y + (x * coef[3] + coef[2]);
  const Orv_Vector3D e0 = v0.GetPosition() - v2.GetPosition();
  const Orv_Vector3D e1 = v1.GetPosition() - v2.GetPosition();
  const double e0x = e0 * axis1, e0y = e0 * axis2, e1x = e1 * axis1, e1y = e1 * axis2;
  // D is the determinant of the two edges in the frame, near zero for a degenerate triangle, which
  // then gets a zero gradient. With e0 = (2,0), e1 = (1,1) and (fx, fy) = (3,1), D is 2 and both
  // edge factors are 1, so dx is 2 and dy about 1.41, the edge lengths.
  const double D = e1y * e0x - e0y * e1x;
  if (std::fabs(D) > 1e-9) {
    // (fx, fy) = alpha e0 + beta e1 in the frame; dx, dy are the components along the unit
    // edge vectors.
    dx = ~e0 * ((fx * e1y - fy * e1x) / D);
    dy = ~e1 * ((fy * e0x - fx * e0y) / D);
  } else {
    dx = 0;
    dy = 0;
  }
}

}  // namespace QuadraticFaceFit
}  // namespace Orv
