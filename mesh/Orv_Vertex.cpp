/*
 * Carries a mesh vertex's own data and answers questions about the faces and neighbours around it.
 * The neighbour count, face lookup and boundary test run a vertex walk, the raw normal a face
 * walk; both start at the stored incident face. With no incident face a walk begins at its end, so
 * these queries see an empty ring. SetFace must therefore come before them.
 */
#include "Orv_Vertex.h"

#include <cmath>

#include "Orv_Face.h"

namespace Orv {

double Orv_Vertex::rTotalArea_ = 0.0;

Orv_Vertex::Orv_Vertex()
    : Position_(0, 0, 0),
      Normal_(0, 0, 1),
      MinCurvDir_(1, 0, 0),
      MaxCurvDir_(0, 1, 0),
      rMinCurv_(0),
      rMaxCurv_(0),
      rTexU_(0),
      rTexV_(0),
      pFace_(nullptr),
      ID_(0),
      pUserData_(nullptr) {}

Orv_Vertex::~Orv_Vertex() {
  if (pUserData_ != nullptr) Orv_SmartCounter::CheckAndDelete(pUserData_);
  pUserData_ = nullptr;
}

Orv_Vertex& Orv_Vertex::operator=(const Orv_Vertex& v) {
  if (this == &v) return *this;
  Position_ = v.Position_;
  Normal_ = v.Normal_;
  MinCurvDir_ = v.MinCurvDir_;
  MaxCurvDir_ = v.MaxCurvDir_;
  rMinCurv_ = v.rMinCurv_;
  rMaxCurv_ = v.rMaxCurv_;
  rTexU_ = v.rTexU_;
  rTexV_ = v.rTexV_;
  ID_ = v.ID_;
  // The source's face belongs to the source's own fan, so the target has an empty ring until
  // SetFace is called.
  pFace_ = nullptr;
  return *this;
}

void Orv_Vertex::SetUserData(Orv_SmartCounter* data) {
  // Counting the new object before releasing the old one keeps it alive when the same object is
  // set again.
  if (data != nullptr) data->UseIt();
  if (pUserData_ != nullptr) Orv_SmartCounter::CheckAndDelete(pUserData_);
  pUserData_ = data;
}

void Orv_Vertex::BuildRawNormal() {
  Normal_.SetZero();
  int added = 0;
  for (Orv_FaceIterator it = BeginFaceIterator(); it != EndFaceIterator(); ++it) {
    Orv_Face* f = *it;
    const Orv_Vector3D& q0 = f->GetVertex(0)->GetPosition();
    const Orv_Vector3D& q1 = f->GetVertex(1)->GetPosition();
    const Orv_Vector3D& q2 = f->GetVertex(2)->GetPosition();
    Orv_Vector3D e1 = q0 - q1;
    Orv_Vector3D e2 = q0 - q2;
    Orv_Vector3D n = e1 ^ e2;
    n.Normalize();
    e1.Normalize();
    e2.Normalize();
    // Weight: the angle at the face's vertex 0, computed in single precision.
    float c = static_cast<float>(e1 * e2);
    // Keeps acos inside its domain and leaves a collapsed corner a small weight: 0.999 yields
    // about 0.045 rad, -0.999 about 3.097.
    if (c >= 1.0f) c = 0.999f;
    if (c <= -1.0f) c = -0.999f;
    double angle = static_cast<double>(std::acos(c));
    Normal_ += n * angle;
    if (++added == 21) break;
  }
  Normal_.Normalize();
}

unsigned Orv_Vertex::ComputeUniqueId(const Orv_Vertex& a, const Orv_Vertex& b) {
  unsigned x = a.GetID(), y = b.GetID();
  if (x > y) {
    unsigned t = x;
    x = y;
    y = t;
  }
  // IDs 7 and 3 give 3 + 7 * 32768 = 229379 in either order; keys stay distinct while the IDs are
  // below 32768.
  return x + y * 32768u;
}

unsigned Orv_Vertex::ComputeUniqueId(const Orv_Vertex& a, const Orv_Vertex& b, const Orv_Vertex& c) {
  unsigned id[3] = {a.GetID(), b.GetID(), c.GetID()};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2 - i; ++j)
      if (id[j] > id[j + 1]) {
        unsigned t = id[j];
        id[j] = id[j + 1];
        id[j + 1] = t;
      }
  // IDs 5, 2, 9 sort to 2, 5, 9 and give 2 + 5120 + 9437184 = 9442306; IDs below 1024 cannot
  // collide.
  return id[0] + id[1] * 1024u + id[2] * 1048576u;
}

Orv_FaceIterator Orv_Vertex::BeginFaceIterator() {
  if (pFace_ == nullptr) return Orv_FaceIterator();
  return Orv_FaceIterator(pFace_, this, pFace_->GetNextVertex(*this), 0);
}

Orv_VertexIterator Orv_Vertex::BeginVertexIterator() {
  if (pFace_ == nullptr) return Orv_VertexIterator();
  return Orv_VertexIterator(pFace_, this, pFace_->GetNextVertex(*this), nullptr, 0);
}

unsigned Orv_Vertex::GetNumberNeighbor() {
  unsigned n = 0;
  for (Orv_VertexIterator it = BeginVertexIterator(); it != EndVertexIterator(); ++it) ++n;
  return n;
}

void Orv_Vertex::GetFaces(const Orv_Vertex& v, Orv_Face*& left, Orv_Face*& right) {
  left = nullptr;
  right = nullptr;
  for (Orv_VertexIterator it = BeginVertexIterator(); it != EndVertexIterator(); ++it) {
    if (*it == &v) {
      left = it.GetLeftFace();
      right = it.GetRightFace();
      return;
    }
  }
}

bool Orv_Vertex::IsBoundaryVertex() {
  for (Orv_VertexIterator it = BeginVertexIterator(); it != EndVertexIterator(); ++it) {
    if (it.GetLeftFace() == nullptr || it.GetRightFace() == nullptr) return true;
  }
  // Also the answer for a vertex without an incident face, whose walk has no positions.
  return false;
}

}  // namespace Orv
