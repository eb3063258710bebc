#include "Orv_TriangularInterpolation_Cubic.h"

#include <cmath>

#include "Orv_GeodesicFace.h"
#include "Orv_GeodesicVertex.h"
#include "Orv_QuadraticFaceFit.h"

namespace Orv {

Orv_TriangularInterpolation_Cubic::Orv_TriangularInterpolation_Cubic() : bLocalBasisComputed_(false) {
  for (int i = 0; i < 6; ++i) rCoef_[i] = 0;
  for (int k = 0; k < 3; ++k) rLocalGradient_[k][0] = rLocalGradient_[k][1] = 0;
}

void Orv_TriangularInterpolation_Cubic::SetUpTriangularInterpolation(Orv_GeodesicFace& face) {
  QuadraticFaceFit::Fit(face, Axis1_, Axis2_, Origin_, rCoef_);
}

double Orv_TriangularInterpolation_Cubic::ComputeValue(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1,
                                                       Orv_GeodesicVertex& v2, double a, double b) {
  return QuadraticFaceFit::Value(rCoef_, Axis1_, Axis2_, Origin_, v0, v1, v2, a, b);
}

void Orv_TriangularInterpolation_Cubic::ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1,
                                                        Orv_GeodesicVertex& v2, double a, double b, double& dx,
                                                        double& dy) {
  // Same degenerate-face guard as the quadratic class: a zero determinant would give inf/NaN.
  QuadraticFaceFit::Gradient(rCoef_, Axis1_, Axis2_, Origin_, v0, v1, v2, a, b, dx, dy);
}

void Orv_TriangularInterpolation_Cubic::ComputeLocalBasis(Orv_GeodesicFace& f) {
  if (bLocalBasisComputed_) return;
  QuadraticFaceFit::ComputeFrame(f, Axis1_, Axis2_, Origin_);
  bLocalBasisComputed_ = true;
}

void Orv_TriangularInterpolation_Cubic::SetLocalGradient(Orv_Vector3D& g, Orv_GeodesicFace& f,
                                                         Orv_GeodesicVertex& v) {
  ComputeLocalBasis(f);
  const int k = f.GetEdgeNumber(v);
  if (k < 0) return;
  rLocalGradient_[k][0] = g * Axis1_;
  rLocalGradient_[k][1] = g * Axis2_;
}

void Orv_TriangularInterpolation_Cubic::ComputeLocalGradient(Orv_GeodesicVertex& v) {
  const Orv_Vector3D& P = v.GetPosition();
  const double dv = v.rDistance_;

  // Total angle swept from the first neighbour to the last (the closing angle back to the first
  // is not included).
  double theta = 0;
  {
    bool first = true;
    Orv_Vector3D prev;
    for (Orv_VertexIterator it = v.BeginVertexIterator(); it != v.EndVertexIterator(); ++it) {
      Orv_Vector3D u = (*it)->GetPosition() - P;
      u.Normalize();
      if (!first) theta += QuadraticFaceFit::ClampedAcos(prev * u);
      prev = u;
      first = false;
    }
  }

  // Least-squares fit of the slopes towards the neighbours, each neighbour placed at the angle
  // ratio swept so far (used directly as an angle in radians).
  double Sxx = 0, Sxy = 0, Syy = 0, Sxs = 0, Sys = 0;
  {
    bool first = true;
    Orv_Vector3D prev;
    double swept = 0;
    for (Orv_VertexIterator it = v.BeginVertexIterator(); it != v.EndVertexIterator(); ++it) {
      Orv_GeodesicVertex* n = static_cast<Orv_GeodesicVertex*>(*it);
      Orv_Vector3D e = n->GetPosition() - P;
      const double len = ~e;
      e.Normalize();
      if (!first) swept += QuadraticFaceFit::ClampedAcos(prev * e);
      prev = e;
      first = false;
      const double slope = (n->rDistance_ - dv) / len;
      const double x = std::cos(swept / theta) * len;
      const double y = std::sin(swept / theta) * len;
      Sxx += x * x;
      Sxy += x * y;
      Syy += y * y;
      Sxs += x * slope;
      Sys += y * slope;
    }
  }
  const double det = Sxx * Syy - Sxy * Sxy;
  const double gx = (Syy * Sxs - Sxy * Sys) / det;
  const double gy = (Sxx * Sys - Sxy * Sxs) / det;

  // Express the planar gradient in each face around v through the face's two edges at v.
  double phi = 0;
  for (Orv_FaceIterator it = v.BeginFaceIterator(); it != v.EndFaceIterator(); ++it) {
    Orv_GeodesicFace* f = static_cast<Orv_GeodesicFace*>(*it);
    Orv_Vector3D uL = it.GetLeftVertex()->GetPosition() - P;
    Orv_Vector3D uR = it.GetRightVertex()->GetPosition() - P;
    uL.Normalize();
    uR.Normalize();
    const double omega = QuadraticFaceFit::ClampedAcos(uL * uR);
    const double sA = std::sin(phi), cA = std::cos(phi);
    const double sB = std::sin(phi + omega), cB = std::cos(phi + omega);
    const double D = sB * cA - cB * sA;
    const double alpha = (sB * gx - cB * gy) / D;
    const double beta = (gy * cA - gx * sA) / D;
    Orv_Vector3D g = uL * alpha + uR * beta;
    if (f->GetTriangularInterpolation() == nullptr) f->SetTriangularInterpolation(*new Orv_TriangularInterpolation_Cubic());
    // Linear and quadratic objects keep no corner gradients: such faces are left as they are.
    Orv_TriangularInterpolation_Cubic* cubic =
        dynamic_cast<Orv_TriangularInterpolation_Cubic*>(f->GetTriangularInterpolation());
    if (cubic != nullptr) cubic->SetLocalGradient(g, *f, v);
    phi += omega;
  }
}

}  // namespace Orv
