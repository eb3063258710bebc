#include "Orv_GeodesicPath.h"

#include <algorithm>
#include <cmath>

namespace Orv {

namespace {

const double kUnreached = 1e9;
const double kSourceDistance = 1e-9;
const double kTinyComponent = 1e-9;

Orv_GeodesicVertex* AsGeodesic(Orv_Vertex* v) { return static_cast<Orv_GeodesicVertex*>(v); }
Orv_GeodesicFace* AsGeodesic(Orv_Face* f) { return static_cast<Orv_GeodesicFace*>(f); }

// The end test of a crossing point of coordinate coord (weight of its first vertex): a
// coordinate below 0.01 looks at the first vertex, one above 0.99 at the second.
bool CrossingEndsPath(const Orv_GeodesicVertex& first, const Orv_GeodesicVertex& second, double coord) {
  return (coord < 0.01 && first.rDistance_ < kSourceDistance) ||
         (coord > 0.99 && second.rDistance_ < kSourceDistance);
}

}  // namespace

Orv_GeodesicPath::Orv_GeodesicPath()
    : pCurFace_(nullptr), pPrevFace_(nullptr), rStepSize_(static_cast<double>(0.01f)), bStranded_(false) {}

Orv_GeodesicPath::~Orv_GeodesicPath() { ResetPath(); }

void Orv_GeodesicPath::ResetPath() {
  for (Orv_GeodesicPoint* p : PointList_) delete p;
  PointList_.clear();
}

bool Orv_GeodesicPath::InitPath(Orv_GeodesicVertex& start) {
  ResetPath();
  // A new path owes nothing to the faces where an earlier path of this object ended (the walk
  // compares the face it would enter with the previous face).
  pCurFace_ = nullptr;
  pPrevFace_ = nullptr;
  bStranded_ = false;
  return AddVertexToPath(start);
}

bool Orv_GeodesicPath::ComputePath(Orv_GeodesicVertex& start, unsigned int nMaxLength) {
  if (!InitPath(start)) return false;
  for (unsigned long i = 0; i <= static_cast<unsigned long>(nMaxLength); ++i)
    if (AddNewPoint()) return !bStranded_;
  return false;
}

bool Orv_GeodesicPath::AddVertexToPath(Orv_GeodesicVertex& v) {
  pPrevFace_ = pCurFace_;
  pCurFace_ = nullptr;
  double best = kUnreached;
  Orv_GeodesicVertex* target = nullptr;
  for (Orv_VertexIterator it = v.BeginVertexIterator(); it != v.EndVertexIterator(); ++it) {
    Orv_GeodesicVertex* n = AsGeodesic(*it);
    if (!(n->rDistance_ < best)) continue;
    best = n->rDistance_;
    target = n;
    Orv_GeodesicVertex* L = AsGeodesic(it.GetLeftVertex());
    Orv_GeodesicVertex* R = AsGeodesic(it.GetRightVertex());
    Orv_Face* face;
    if (L != nullptr && R != nullptr)
      face = L->rDistance_ < R->rDistance_ ? it.GetLeftFace() : it.GetRightFace();
    else if (L != nullptr)
      face = it.GetLeftFace();
    else
      face = it.GetRightFace();
    pCurFace_ = AsGeodesic(face);
  }
  if (target == nullptr) return false;

  Orv_GeodesicPoint* p = new Orv_GeodesicPoint();
  p->SetVertex1(v);
  p->SetVertex2(*target);
  p->SetCoord(1);
  if (pCurFace_ != nullptr) p->SetCurFace(*pCurFace_);
  PointList_.push_back(p);
  return true;
}

double Orv_GeodesicPath::GetFaceStepSize(const Orv_GeodesicFace& f) const {
  double longest = 0;
  for (int i = 0; i < 3; ++i) {
    const Orv_Vector3D e = f.GetVertex(i)->GetPosition() - f.GetVertex((i + 1) % 3)->GetPosition();
    longest = std::max(longest, ~e);
  }
  if (longest <= kReferenceEdgeLength) return rStepSize_;
  return rStepSize_ * (longest / kReferenceEdgeLength);
}

bool Orv_GeodesicPath::CrossEdge(Orv_GeodesicVertex& first, Orv_GeodesicVertex& second, double coord) {
  Orv_GeodesicPoint* q = new Orv_GeodesicPoint();
  q->SetVertex1(first);
  q->SetVertex2(second);
  q->SetCoord(coord);
  PointList_.push_back(q);
  pPrevFace_ = pCurFace_;
  Orv_GeodesicFace* across = AsGeodesic(pCurFace_->GetFaceNeighbor(first, second));
  if (across == nullptr) {
    // A boundary edge: the point stays in this face, the next step walks on from the edge.
    q->SetCurFace(*pCurFace_);
    return false;
  }
  pCurFace_ = across;
  q->SetCurFace(*across);
  return CrossingEndsPath(first, second, coord);
}

bool Orv_GeodesicPath::JumpToVertex(Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, Orv_GeodesicVertex& v3,
                                    Orv_GeodesicPoint& p) {
  Orv_GeodesicVertex* w = &v1;
  if (v2.rDistance_ < w->rDistance_) w = &v2;
  if (v3.rDistance_ < w->rDistance_) w = &v3;
  const double startCoord = p.GetCoord();
  if (!AddVertexToPath(*w)) {
    // No neighbour of w is reached: the walk cannot go on. It ended on a source only when w
    // is one; otherwise it is stranded short of every source.
    if (!(w->rDistance_ < kSourceDistance)) bStranded_ = true;
    return true;
  }
  return w->rDistance_ < kSourceDistance || (pCurFace_ == pPrevFace_ && startCoord > 0.999999999);
}

bool Orv_GeodesicPath::AddNewPoint() {
  if (PointList_.empty() || pCurFace_ == nullptr) return true;
  Orv_GeodesicPoint& p = *PointList_.back();
  Orv_GeodesicVertex* V1 = p.GetVertex1();
  Orv_GeodesicVertex* V2 = p.GetVertex2();
  Orv_GeodesicVertex* V3 = AsGeodesic(pCurFace_->GetVertex(*V1, *V2));
  // The point's edge always belongs to the current face; anything else is damaged connectivity.
  if (V3 == nullptr) return true;

  double a = p.GetCoord();
  double b = 1 - a;
  const double l1 = ~(V1->GetPosition() - V3->GetPosition());
  const double l2 = ~(V2->GetPosition() - V3->GetPosition());

  pCurFace_->SetUpTriangularInterpolation();
  const double step = GetFaceStepSize(*pCurFace_);

  for (int k = 0; k < kMaxSubSteps; ++k) {
    double dx, dy;
    pCurFace_->ComputeGradient(*V1, *V2, *V3, a, b, dx, dy);

    // Crossing V2-V3 (weight of V1 reaching 0).
    if (std::fabs(dx) > kTinyComponent) {
      const double t = l1 * a / dx;
      const double bb = b - t * dy / l2;
      if (t > 0 && t <= step && bb >= 0 && bb <= 1) return CrossEdge(*V2, *V3, bb);
    }
    // Crossing V1-V3 (weight of V2 reaching 0).
    if (std::fabs(dy) > kTinyComponent) {
      const double t = l2 * b / dy;
      const double aa = a - t * dx / l1;
      if (t > 0 && t <= step && aa >= 0 && aa <= 1) return CrossEdge(*V1, *V3, aa);
    }
    // Crossing V1-V2 (weight of V3 reaching 0).
    {
      const double r = dy / l2 + dx / l1;
      const double c = 1 - a - b;
      if (std::fabs(r) > kTinyComponent) {
        const double t = -c / r;
        const double aa = a - t * dx / l1;
        if (t > 0 && t <= step && aa >= 0 && aa <= 1) return CrossEdge(*V1, *V2, aa);
      }
    }
    if (std::fabs(dx) < kTinyComponent && std::fabs(dy) < kTinyComponent) return JumpToVertex(*V1, *V2, *V3, p);

    const double a0 = a;
    a = a - dx * step / l1;
    b = b - dy * step / l2;
    // All three weights decide whether the walk left the face; the third is tested as it is
    // stored, so that no recorded position lies outside the face by a rounding step.
    const double c = 1 - a - b;
    if (a < 0 || a > 1 || b < 0 || b > 1 || c < 0) {
      Orv_GeodesicFace* g = AsGeodesic(pCurFace_->GetFaceNeighbor(*V3));
      if (g != nullptr && g != pPrevFace_) {
        pPrevFace_ = pCurFace_;
        pCurFace_ = g;
        Orv_GeodesicPoint* q = new Orv_GeodesicPoint();
        q->SetVertex1(*V1);
        q->SetVertex2(*V2);
        q->SetCoord(a0);
        q->SetCurFace(*g);
        PointList_.push_back(q);
        return false;
      }
      return JumpToVertex(*V1, *V2, *V3, p);
    }
    p.GetSubPointVector().push_back(Orv_Vector3D(a, b, c));
  }
  return JumpToVertex(*V1, *V2, *V3, p);
}

double Orv_GeodesicPath::GetLength() const {
  double length = 0;
  const Orv_GeodesicPoint* prev = nullptr;
  for (const Orv_GeodesicPoint* q : PointList_) {
    if (prev != nullptr) length += ~(q->GetPosition() - prev->GetPosition());
    prev = q;
  }
  return length;
}

}  // namespace Orv
