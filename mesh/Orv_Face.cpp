/*
 * Holds a triangle's vertex slots and neighbour links and answers lookups and measurements on
 * them. Slot i stands for a vertex and also for the edge opposite it, so one index from an edge
 * lookup selects both the opposite vertex and the neighbour across the edge. SetVertex takes a
 * reference on each vertex and the destructor gives it back. The measures read the vertex
 * positions on each call, so they follow moved vertices.
 */
#include "Orv_Face.h"

namespace Orv {

Orv_Face::Orv_Face() : ID_(0) {
  for (int i = 0; i < 3; ++i) {
    pVertex_[i] = nullptr;
    pFaceNeighbor_[i] = nullptr;
  }
}

Orv_Face::~Orv_Face() {
  for (int i = 0; i < 3; ++i) {
    if (pVertex_[i] != nullptr) Orv_SmartCounter::CheckAndDelete(pVertex_[i]);
    pVertex_[i] = nullptr;
  }
}

Orv_Face& Orv_Face::operator=(const Orv_Face& f) {
  // The vertex slots stay as they are, so no reference count changes here.
  ID_ = f.ID_;
  return *this;
}

void Orv_Face::SetVertex(Orv_Vertex& v, int i) {
  if (v.GetFace() == nullptr) v.SetFace(*this);
  // Taking the new reference first matters when v is already in slot i: releasing first could drop
  // its last reference and delete it.
  v.UseIt();
  if (pVertex_[i] != nullptr) Orv_SmartCounter::CheckAndDelete(pVertex_[i]);
  pVertex_[i] = &v;
}

void Orv_Face::SetVertex(Orv_Vertex& a, Orv_Vertex& b, Orv_Vertex& c) {
  SetVertex(a, 0);
  SetVertex(b, 1);
  SetVertex(c, 2);
}

Orv_Face* Orv_Face::GetFaceNeighbor(const Orv_Vertex& v) {
  for (int i = 0; i < 3; ++i)
    if (pVertex_[i] == &v) return pFaceNeighbor_[i];
  return nullptr;
}

Orv_Face* Orv_Face::GetFaceNeighbor(const Orv_Vertex& a, const Orv_Vertex& b) {
  int e = GetEdgeNumber(a, b);
  return e < 0 ? nullptr : pFaceNeighbor_[e];
}

Orv_Vertex* Orv_Face::GetVertex(const Orv_Vertex& a, const Orv_Vertex& b) {
  int e = GetEdgeNumber(a, b);
  return e < 0 ? nullptr : pVertex_[e];
}

int Orv_Face::GetEdgeNumber(const Orv_Vertex& a, const Orv_Vertex& b) const {
  for (int k = 0; k < 3; ++k) {
    if (pVertex_[k] == &a) {
      // The result is the slot left over: a in slot 1 and b in slot 2 give (1 + 2) % 3 = 0.
      if (pVertex_[(k + 1) % 3] == &b) return (k + 2) % 3;
      if (pVertex_[(k + 2) % 3] == &b) return (k + 1) % 3;
    }
  }
  return -1;
}

int Orv_Face::GetEdgeNumber(const Orv_Face& f) const {
  for (int i = 0; i < 3; ++i)
    if (pFaceNeighbor_[i] == &f) return i;
  return -1;
}

int Orv_Face::GetEdgeNumber(const Orv_Vertex& v) const {
  for (int i = 0; i < 3; ++i)
    if (pVertex_[i] == &v) return i;
  return -1;
}

Orv_Vertex* Orv_Face::GetNextVertex(const Orv_Vertex& v) {
  for (int k = 0; k < 3; ++k)
    if (pVertex_[k] == &v) return pVertex_[(k + 1) % 3];
  return nullptr;
}

Orv_Float Orv_Face::GetArea() const {
  // The edge measures and the normal below have no such test and need all three slots filled.
  if (pVertex_[0] == nullptr || pVertex_[1] == nullptr || pVertex_[2] == nullptr) return 0;
  const Orv_Vector3D& p0 = pVertex_[0]->GetPosition();
  Orv_Vector3D c = (pVertex_[1]->GetPosition() - p0) ^ (pVertex_[2]->GetPosition() - p0);
  // The cross product's length is the area of the parallelogram: perpendicular sides 3 and 4 give
  // 12, so the area is 6.
  return 0.5 * c.Norm();
}

Orv_Float Orv_Face::GetEdgeSquareNorm() const {
  const Orv_Vector3D& p0 = pVertex_[0]->GetPosition();
  const Orv_Vector3D& p1 = pVertex_[1]->GetPosition();
  const Orv_Vector3D& p2 = pVertex_[2]->GetPosition();
  return (p1 - p0).SquareNorm() + (p2 - p0).SquareNorm() + (p2 - p1).SquareNorm();
}

Orv_Float Orv_Face::GetEdgeLength() const {
  const Orv_Vector3D& p0 = pVertex_[0]->GetPosition();
  const Orv_Vector3D& p1 = pVertex_[1]->GetPosition();
  const Orv_Vector3D& p2 = pVertex_[2]->GetPosition();
  return (p2 - p1).Norm() + (p2 - p0).Norm() + (p1 - p0).Norm();
}

Orv_Vector3D Orv_Face::ComputeNormal() const {
  const Orv_Vector3D& p0 = pVertex_[0]->GetPosition();
  Orv_Vector3D n = (pVertex_[1]->GetPosition() - p0) ^ (pVertex_[2]->GetPosition() - p0);
  n.Normalize();
  return n;
}

}  // namespace Orv
