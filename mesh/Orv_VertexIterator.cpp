/*
 * Steps through the neighbours of one vertex by crossing from face to face, and looks up what lies
 * on either side of the current edge. A closed fan ends on return to the origin's stored face; an
 * open one runs off its right end, rewinds to the left end and continues up to that face. The walk
 * therefore has to begin at the stored face.
 */
#include "Orv_VertexIterator.h"

#include "Orv_Face.h"
#include "Orv_Vertex.h"

namespace Orv {

Orv_Face* Orv_VertexIterator::GetLeftFace() const {
  if (pDirection_ == nullptr) return nullptr;
  if (pPrevFace_ != nullptr) return pPrevFace_;
  if (pFace_ == nullptr || pOrigin_ == nullptr) return nullptr;
  return pFace_->GetFaceNeighbor(*pDirection_, *pOrigin_);
}

Orv_Vertex* Orv_VertexIterator::GetRightVertex() const {
  if (pFace_ == nullptr || pDirection_ == nullptr || pOrigin_ == nullptr) return nullptr;
  return pFace_->GetVertex(*pDirection_, *pOrigin_);
}

Orv_Vertex* Orv_VertexIterator::GetLeftVertex() {
  if (pDirection_ == nullptr || pOrigin_ == nullptr) return nullptr;
  if (pPrevFace_ == nullptr) {
    // The cached face takes part in equality, so the iterator can now differ from a copy taken
    // before the call.
    pPrevFace_ = GetLeftFace();
    if (pPrevFace_ == nullptr) return nullptr;
  }
  return pPrevFace_->GetVertex(*pDirection_, *pOrigin_);
}

Orv_VertexIterator& Orv_VertexIterator::operator++() {
  if (IncrementCount_ > kMaxWalkSteps || pOrigin_ == nullptr || pDirection_ == nullptr) {
    SetEnd();
    return *this;
  }
  Orv_Face* start = pOrigin_->GetFace();
  if (pFace_ == nullptr) {
    // Extra boundary position: rewind over the left faces to the first face of the fan.
    Orv_Face* f = nullptr;
    Orv_Face* left = pPrevFace_;
    Orv_Vertex* dir = pDirection_;
    for (unsigned steps = 0; left != nullptr; ++steps) {
      if (steps >= kMaxWalkSteps) {
        SetEnd();
        return *this;
      }
      f = left;
      left = f->GetFaceNeighbor(*dir);
      dir = f->GetVertex(*pOrigin_, *dir);
      if (dir == nullptr) {
        SetEnd();
        return *this;
      }
    }
    // With faces F0, F1, F2 from left to right and start F1, the walk does F1, F2, the extra
    // position, then F0. If the fan's first face is the start, nothing is left to visit.
    if (f == nullptr || f == start) {
      SetEnd();
      return *this;
    }
    pFace_ = f;
    pDirection_ = dir;
    pPrevFace_ = nullptr;
    ++IncrementCount_;
    return *this;
  }
  Orv_Face* nb = pFace_->GetFaceNeighbor(*pDirection_);  // across the edge (origin, next)
  if (nb == start) {
    SetEnd();
    return *this;
  }
  Orv_Vertex* next = pFace_->GetVertex(*pOrigin_, *pDirection_);
  if (next == nullptr) {  // the right face does not hold the edge (origin, current): damaged
    SetEnd();
    return *this;
  }
  pPrevFace_ = pFace_;
  pFace_ = nb;
  pDirection_ = next;
  ++IncrementCount_;
  return *this;
}

}  // namespace Orv
