// The distance update of one vertex through one face: one-sided updates along an edge, the
// planar two-point update over the triangle, and the unfolding of obtuse triangles.
#include <algorithm>
#include <cmath>

#include "Orv_GeodesicMesh.h"
#include "Orv_Vector2D.h"

namespace Orv {

namespace {

inline bool InSegment(double r) { return r >= 0 && r <= 1; }

// The difference q - p of two positions with the norm and normalisation of Orv_Vector3D
// (sum of squares from coordinate 0 up, multiplication by the reciprocal, (1, 0, 0) below
// 1e-9), so the results are those of the vector class to the last bit.
struct Edge {
  double d[3];
  Edge(const Orv_Vector3D& p, const Orv_Vector3D& q) {
    for (int k = 0; k < 3; ++k) d[k] = q[k] - p[k];
  }
  double Length() const { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); }
  // Cosine between e and g given their lengths: the dot product of the normalised vectors.
  static double Cosine(const Edge& e, double le, const Edge& g, double lg) {
    double ue[3], ug[3];
    Unit(e, le, ue);
    Unit(g, lg, ug);
    return ue[0] * ug[0] + ue[1] * ug[1] + ue[2] * ug[2];
  }
  static void Unit(const Edge& e, double len, double u[3]) {
    if (len < 1e-9) {
      u[0] = 1;
      u[1] = u[2] = 0;
      return;
    }
    const double inv = 1.0 / len;
    for (int k = 0; k < 3; ++k) u[k] = e.d[k] * inv;
  }
};

}  // namespace

double Orv_GeodesicMesh::ComputeVertexDistance(Orv_GeodesicFace& f, Orv_GeodesicVertex& C, Orv_GeodesicVertex& A,
                                               Orv_GeodesicVertex& B, Orv_GeodesicVertex& front) {
  const double F = WeightCallback_(C);
  if (A.State_ == Orv_GeodesicVertex::far && B.State_ == Orv_GeodesicVertex::far) return 1e9;

  // Only corners reached by the front being extended count, so fronts never mix.
  const bool countA = A.State_ != Orv_GeodesicVertex::far && A.pFront_ == &front;
  const bool countB = B.State_ != Orv_GeodesicVertex::far && B.pFront_ == &front;
  if (!countA && !countB) return 1e9;
  // This runs for every face around every updated vertex, so the geometry is computed on plain
  // doubles, in the operation order of the vector class, and only as far as it is needed.
  const Edge toA(C.GetPosition(), A.GetPosition());
  const Edge toB(C.GetPosition(), B.GetPosition());
  if (!countA) return F * toB.Length() + B.rDistance_;
  if (!countB) return F * toA.Length() + A.rDistance_;
  const double b = toA.Length();
  const double a = toB.Length();
  const double cosine = Edge::Cosine(toA, b, toB, a);

  if (cosine < 0 && bUseUnfolding_) {
    double r = 0, cosA = 0, cosB = 0;
    Orv_GeodesicVertex* W = UnfoldTriangle(f, C, A, B, r, cosA, cosB);
    // The virtual corner counts whatever its front: only its state is tested.
    if (W != nullptr && W->State_ != Orv_GeodesicVertex::far) {
      const double TW = W->rDistance_;
      return std::min(ComputeUpdate_SethianMethod(A.rDistance_, TW, r, b, cosA, F),
                      ComputeUpdate_SethianMethod(TW, B.rDistance_, a, r, cosB, F));
    }
  }
  return ComputeUpdate_SethianMethod(A.rDistance_, B.rDistance_, a, b, cosine, F);
}

double Orv_GeodesicMesh::ComputeUpdate_SethianMethod(double TA, double TB, double a, double b, double cosine,
                                                     double F) {
  // t is the distance of C minus TA, a root of q2 t^2 + 2 q1 t + q0 = 0.
  const double u = TB - TA;
  const double s = std::sqrt(1 - cosine * cosine);
  const double q2 = a * a + b * b - 2 * a * b * cosine;
  const double q1 = (a * cosine - b) * b * u;
  const double q0 = (b * b) * ((u * u) - (F * F) * (a * a) * (s * s));
  const double D = q1 * q1 - q2 * q0;

  double t;
  if (!(D >= 0)) {
    t = -1e9;
  } else if (std::fabs(q2) > 1e-9) {
    t = (-q1 - std::sqrt(D)) / q2;
    const double k = (t - u) * b / t;
    if (u > t || a * cosine > k || k > a / cosine) t = (std::sqrt(D) - q1) / q2;
  } else {
    t = q1 == 0 ? -1e9 : -q0 / q1;
  }

  // The update comes from inside the triangle only when its direction lies between the edges.
  const double k = (t - u) * b / t;
  if (t > u && a * cosine < k && k < a / cosine) return t + TA;
  return std::min(F * a + TB, F * b + TA);
}

Orv_GeodesicVertex* Orv_GeodesicMesh::UnfoldTriangle(Orv_GeodesicFace& f, Orv_GeodesicVertex& C, Orv_GeodesicVertex& A,
                                                     Orv_GeodesicVertex& B, double& r, double& cosA, double& cosB) {
  // The plane of the unfolding: C at the origin, A on the x axis, B at the angle of the face.
  const Orv_Vector3D& pc = C.GetPosition();
  Orv_Vector3D toA = A.GetPosition() - pc;
  Orv_Vector3D toB = B.GetPosition() - pc;
  const double b = ~toA;
  const double a = ~toB;
  toA.Normalize();
  toB.Normalize();
  const double cosine = toA * toB;
  const Orv_Vector2D dir(cosine, std::sqrt(1 - cosine * cosine));
  const Orv_Vector2D x(1, 0);
  Orv_Vector2D PA(b, 0);
  Orv_Vector2D PB = dir * a;
  const Orv_Vector2D PA0 = PA;
  const Orv_Vector2D PB0 = PB;

  Orv_GeodesicVertex* pA = &A;
  Orv_GeodesicVertex* pB = &B;
  Orv_Face* g = f.GetFaceNeighbor(C);
  for (int k = 0; k < 50 && g != nullptr; ++k) {
    Orv_GeodesicVertex* W = static_cast<Orv_GeodesicVertex*>(g->GetVertex(*pA, *pB));
    if (W == nullptr) return nullptr;  // the neighbour does not hold the edge: damaged links

    Orv_Vector3D ab = pB->GetPosition() - pA->GetPosition();
    Orv_Vector3D aw = W->GetPosition() - pA->GetPosition();
    const double lB = ~ab;
    const double lW = ~aw;
    ab.Normalize();
    aw.Normalize();
    const double angle = std::acos(std::max(-1.0, std::min(1.0, ab * aw)));

    // The image of W: the edge A->B scaled to |A W| and turned clockwise about A by the angle.
    // (The scaling multiplies by lW, then divides by lB as the vector class does: a zero lB, A
    // and B at one place, leaves the zero vector, so P is PA.)
    const Orv_Vector2D P = PA + Orv_Vector2D(((PB - PA) * lW) / lB).Rotate(-angle);

    const double r1 = (0 - PA * dir) / ((P - PA) * dir);
    const double r2 = (0 - PA * x) / ((P - PA) * x);
    const double r3 = (0 - PB * dir) / ((P - PB) * dir);
    const double r4 = (0 - PB * x) / ((P - PB) * x);

    if (InSegment(r1) && InSegment(r2)) {
      // The image leaves the wedge on A's side: continue across the edge from A to W.
      g = g->GetFaceNeighbor(*pB);
      pB = W;
      PB = P;
    } else if (InSegment(r3) && InSegment(r4)) {
      g = g->GetFaceNeighbor(*pA);
      pA = W;
      PA = P;
    } else {
      const double lP = ~P;
      r = lP;
      cosA = (P * PA0) / (~PA0 * lP);
      cosB = (P * PB0) / (~PB0 * lP);
      return W;
    }
  }
  return nullptr;
}

}  // namespace Orv
