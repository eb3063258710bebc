// Per-vertex curvature estimation from the one-ring.
#include <algorithm>
#include <cmath>

#include "Orv_Face.h"
#include "Orv_Mesh.h"
#include "Orv_Vertex.h"

namespace Orv {

namespace {

// Single-precision angle constants, widened to double.
const double kHalfPi = static_cast<double>(1.57079632679489661923f);
const double kPi = static_cast<double>(3.14159265358979323846f);
const double kTwoPi = static_cast<double>(6.28318530717958647692f);

// Arc cosine of a cosine that rounding may have pushed slightly past +-1.
double SafeAcos(double c) { return std::acos(std::max(-1.0, std::min(1.0, c))); }

// Cotangent of the corner between u and v (both normalised); nothing for a flat corner.
double Cot(Orv_Vector3D u, Orv_Vector3D v) {
  u.Normalize();
  v.Normalize();
  const double c = u * v;
  if (!(c > -1.0 && c < 1.0)) return 0.0;  // flat corner (or rounding past +-1): nothing
  // Cosine over sine, the sine taken from the unit circle; a 60 degree corner has c = 0.5 and
  // yields about 0.577.
  return c / std::sqrt(1.0 - c * c);
}

// Sum of the cotangents of the corners at the left and right vertices of the edge (o, s).
double CotWeight(const Orv_Vector3D& o, const Orv_Vector3D& s, const Orv_Vertex* l, const Orv_Vertex* r) {
  double w = 0;
  if (l != nullptr) w += Cot(o - l->GetPosition(), s - l->GetPosition());
  if (r != nullptr) w += Cot(o - r->GetPosition(), s - r->GetPosition());
  return w;
}

}  // namespace

void Orv_Vertex::BuildCurvatureData() {
  if (pFace_ != nullptr) {
    double area = 0;
    // Must run first: the directions are fitted from the normal, both curvatures and the area it
    // leaves behind.
    ComputeNormalAndCurvature(area);
    ComputeCurvatureDirections(area);
    return;
  }
  Normal_ = Orv_Vector3D(0, 0, 1);
  MinCurvDir_ = Orv_Vector3D(1, 0, 0);
  MaxCurvDir_ = Orv_Vector3D(0, 1, 0);
  rMinCurv_ = 0;
  rMaxCurv_ = 0;
}

// Sums cotangent-weighted edges into Normal_, and takes corner angles and mixed area from the
// right face only. A face is the right face at one position of the walk, so it is counted once
// although it touches two of the edges.
void Orv_Vertex::ComputeNormalAndCurvature(double& area) {
  Normal_.SetZero();
  area = 0;
  double angleSum = 0;
  const Orv_Vector3D& pO = Position_;
  for (Orv_VertexIterator it = BeginVertexIterator(); it != EndVertexIterator(); ++it) {
    const Orv_Vertex* s = *it;
    const Orv_Vertex* l = it.GetLeftVertex();
    const Orv_Vertex* r = it.GetRightVertex();
    const Orv_Vector3D e = s->GetPosition() - pO;
    const double L = e.Norm();
    const Orv_Vector3D eh = e / L;
    double w = 0;
    if (l != nullptr) w += Cot(pO - l->GetPosition(), s->GetPosition() - l->GetPosition());
    if (r != nullptr) {
      Orv_Vector3D a = pO - r->GetPosition();
      Orv_Vector3D b = s->GetPosition() - r->GetPosition();
      const double La = a.Norm(), Lb = b.Norm();
      a /= La;
      b /= Lb;
      const double thetaO = SafeAcos(-(a * eh));
      const double cr = a * b;
      const double thetaR = SafeAcos(cr);
      w += Cot(pO - r->GetPosition(), s->GetPosition() - r->GetPosition());
      angleSum += thetaO;
      if (thetaO < kHalfPi && thetaR < kHalfPi && kPi - thetaO - thetaR < kHalfPi) {
        // No obtuse corner: the Voronoi share, La^2 and L^2 times the cotangents of their opposite
        // corners, over 8. An equilateral triangle of side 1 gives (0.577 + 0.577) / 8 = 0.144, a
        // third of its area.
        area += (La * La / std::tan(kPi - thetaO - thetaR) + cr * L * L / std::sqrt(1 - cr * cr)) * 0.125;
      } else if (thetaO >= kHalfPi) {
        // Obtuse at the origin takes half the triangle's area; obtuse elsewhere takes a quarter.
        area += (eh ^ a).Norm() * L * 0.25 * La;
      } else {
        area += (eh ^ a).Norm() * L * 0.125 * La;
      }
    }
    Normal_ -= e * w;
  }
  const double K = (kTwoPi - angleSum) / area;
  // The summed vector over 2 * area is the mean-curvature normal of length 2H, so dividing by 4 *
  // area leaves length H.
  Normal_ /= 4 * area;
  const double H = Normal_.Norm();
  if (H > 1e-9) {
    const Orv_Vector3D n = Normal_ / H;
    BuildRawNormal();
    // BuildRawNormal overwrites Normal_, hence the saved n. It is turned to the raw normal's side,
    // because the cotangent sum points the other way where the surface is concave.
    Normal_ = (n * Normal_ >= 0) ? n : Orv_Vector3D(-n);
  } else {
    BuildRawNormal();
  }
  rTotalArea_ += area;
  // Rounding can push H * H below K. With H = 1 and K = 0.75, d is 0.5 and the curvatures are 0.5
  // and 1.5.
  const double d = std::sqrt(std::max(0.0, H * H - K));
  rMinCurv_ = H - d;
  rMaxCurv_ = H + d;
}

void Orv_Vertex::ComputeCurvatureDirections(double area) {
  Orv_Vector3D t1 = Normal_ ^ Orv_Vector3D(0, 0, 1);
  // A normal along z has no usable cross product with z, so y serves instead.
  if (t1.Norm() < 1e-9) t1 = Normal_ ^ Orv_Vector3D(0, 1, 0);
  t1 /= t1.Norm();
  const Orv_Vector3D t2 = Normal_ ^ t1;
  double S1 = 0, S2 = 0, S3 = 0, S4 = 0, S5 = 0;
  const double scale = area != 0 ? 0.125 / area : 0.0;  // no weight without an area
  const Orv_Vector3D& pO = Position_;
  for (Orv_VertexIterator it = BeginVertexIterator(); it != EndVertexIterator(); ++it) {
    const Orv_Vertex* s = *it;
    const Orv_Vertex* l = it.GetLeftVertex();
    const Orv_Vertex* r = it.GetRightVertex();
    const Orv_Vector3D e = s->GetPosition() - pO;
    const double L = e.Norm();
    if (L == 0) continue;  // a coincident neighbour carries no direction
    double B = t1 * e, C = t2 * e;
    const double h = std::sqrt(B * B + C * C);
    if (h > 0) {
      B /= h;
      C /= h;
    }
    const double w = CotWeight(pO, s->GetPosition(), l, r);
    const double E = scale * w * L * L;
    // Normal curvature of the circle through both points; on a sphere of radius R with outward
    // normal it is 1 / R.
    const double kappa = -2 * (e * Normal_) / (L * L);
    const double A = kappa - (rMaxCurv_ + rMinCurv_);
    const double D = B * B - C * C;
    S1 += E * D * D;
    S2 += 4 * E * B * B * C * C;
    S3 += 2 * E * B * C * D;
    S4 += E * A * D;
    S5 += 2 * E * A * B * C;
  }
  double a = 0, b = 0;
  const double det = S2 * S1 - S3 * S3;
  if (det != 0) {
    // Cramer's rule on S1 a + S3 b = S4 and S3 a + S2 b = S5; a singular system leaves both at 0.
    a = (S2 * S4 - S3 * S5) / det;
    b = (S1 * S5 - S3 * S4) / det;
  }
  const double c = rMaxCurv_ + rMinCurv_ - a;
  double theta;
  if (std::fabs(c - a) < 1e-9)
    theta = (b != 0) ? kHalfPi : 0.0;
  else
    theta = 0.5 * std::atan(2 * b / (c - a));
  const double ct = std::cos(theta), st = std::sin(theta);
  MinCurvDir_ = t1 * ct - t2 * st;
  MaxCurvDir_ = t1 * st + t2 * ct;
  if (theta != 0) {
    // Eigenvalues belonging to the two rotated directions, compared so that the smaller one ends
    // up in MinCurvDir_.
    const double k1 = (ct * a - st * b) / ct;
    const double k2 = (st * b + ct * c) / ct;
    if (k1 > k2) std::swap(MinCurvDir_, MaxCurvDir_);
  }
}

void Orv_Mesh::BuildCurvatureData() {
  for (Orv_Vertex* v : VertexVector_) v->BuildCurvatureData();
}

}  // namespace Orv
