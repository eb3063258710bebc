// Second-order polynomial interpolation of distances over a face.
//
// The set-up lays the face flat in a planar frame (origin P2, first axis along P0 - P2, second
// axis in the face plane towards V1) and fits c0 + c1 x + c2 y + c3 x y + c4 x^2 + c5 y^2
// through six points: the three vertices and the three apexes of the neighbouring faces, each
// apex placed in the plane by its distance from the shared edge's end point and its angle to the
// face's edges (so on a flat mesh the six points are the true positions). An apex missing on a
// boundary is replaced by the midpoint of the boundary edge with the mean of the edge's two end
// distances, which keeps affine fields exact. A singular fit (six points on one conic) gives
// large coefficients instead of an error. Conventions of (a, b) and (dx, dy): see
// Orv_TriangularInterpolation_Linear.h.
#pragma once

#include "Orv_TriangularInterpolation_ABC.h"
#include "Orv_Vector3D.h"

namespace Orv {

class Orv_TriangularInterpolation_Quadratic : public Orv_TriangularInterpolation_ABC {
 public:
  Orv_TriangularInterpolation_Quadratic();
  ~Orv_TriangularInterpolation_Quadratic() override {}

  // Refits the polynomial to the face's current distances.
  void SetUpTriangularInterpolation(Orv_GeodesicFace& face) override;
  // The polynomial's gradient at (a, b) in the (u0, u1) basis; (0, 0) on a degenerate face
  // (when the edge vectors in the frame span an area of at most 1e-9).
  void ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a,
                       double b, double& dx, double& dy) override;
  double ComputeValue(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a,
                      double b) override;
  int GetType() override { return 1; }

  // Coefficients c0..c5 and the planar frame of the last set-up.
  const double* GetCoefficients() const { return rCoef_; }
  const Orv_Vector3D& GetAxis1() const { return Axis1_; }
  const Orv_Vector3D& GetAxis2() const { return Axis2_; }
  const Orv_Vector3D& GetOrigin() const { return Origin_; }

 protected:
  double rCoef_[6];
  Orv_Vector3D Axis1_;
  Orv_Vector3D Axis2_;
  Orv_Vector3D Origin_;
};

}  // namespace Orv
