// Interpolation of distances over a face that evaluates the same second-order polynomial as the
// quadratic class (own frame and coefficients) and also stores one gradient per corner,
// estimated from the corner's one-ring (ComputeLocalGradient). The stored corner gradients are
// not read by the value and gradient evaluation. It reports type 1, like the quadratic class.
// Conventions of (a, b) and (dx, dy): see Orv_TriangularInterpolation_Linear.h.
#pragma once

#include "Orv_TriangularInterpolation_ABC.h"
#include "Orv_Vector3D.h"

namespace Orv {

class Orv_GeodesicFace;
class Orv_GeodesicVertex;

class Orv_TriangularInterpolation_Cubic : public Orv_TriangularInterpolation_ABC {
 public:
  Orv_TriangularInterpolation_Cubic();
  ~Orv_TriangularInterpolation_Cubic() override {}

  // As the quadratic set-up: writes the frame and the coefficients (the frame-computed flag is
  // left as it is).
  void SetUpTriangularInterpolation(Orv_GeodesicFace& face) override;
  // As the quadratic gradient, with the same (0, 0) answer on a degenerate face.
  void ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a,
                       double b, double& dx, double& dy) override;
  double ComputeValue(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a,
                      double b) override;
  int GetType() override { return 1; }

  // Computes the planar frame of f once (the first call sets the flag; later calls do nothing).
  void ComputeLocalBasis(Orv_GeodesicFace& f);
  // Stores gradient g (a 3-D vector) in the frame of f as the local gradient of corner v.
  // v must be a vertex of f.
  void SetLocalGradient(Orv_Vector3D& g, Orv_GeodesicFace& f, Orv_GeodesicVertex& v);
  // Estimates the distance gradient at v by least squares over its one-ring and stores it, as a
  // 3-D vector in the plane of each face around v, as the local gradient of corner v of that
  // face. A face without an interpolation object gets a new cubic object; a face holding another
  // kind of object (linear, quadratic: no corner gradients) is left unchanged.
  static void ComputeLocalGradient(Orv_GeodesicVertex& v);

  const double* GetCoefficients() const { return rCoef_; }
  bool IsLocalBasisComputed() const { return bLocalBasisComputed_; }
  // Local gradient of corner k (face vertex order): components along the first and second axis.
  double GetLocalGradient(int k, int component) const { return rLocalGradient_[k][component]; }

 protected:
  double rCoef_[6];
  Orv_Vector3D Axis1_;
  Orv_Vector3D Axis2_;
  Orv_Vector3D Origin_;
  bool bLocalBasisComputed_;
  double rLocalGradient_[3][2];
};

}  // namespace Orv
