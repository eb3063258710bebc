// The one walk that assembles a stiffness and a mass matrix of a mesh as triplets, shared by the
// Laplace-Beltrami matrices and the correspondence program's weighted matrices.
//
// Layout: vertex by vertex in ID order, for vertex j first its diagonal slot (j, j), then one
// slot (j, ID(r)) for each position r of j's vertex walk, in walk order. Stiffness and mass
// use the same slots, so slot e of one and slot e of the other name the same matrix position.
//
// The model's arithmetic lives in a face kernel, called at every walk position with the two
// slots it may change (the row's diagonal and the position's own slot) and each face beside
// the edge (j, r) that exists:
//   void Diagonal(std::size_t slot, unsigned j);                    // the row starts
//   void Neighbour(std::size_t slot, unsigned j, Orv_Vertex* r);    // a walk position
//   void RightFace(std::size_t diag, std::size_t off, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* f);
//   void LeftFace(std::size_t diag, std::size_t off, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* f);
// The right face of a position is called before its left face, and positions come in walk
// order, so a kernel's sums add up in one fixed order.
#pragma once

#include <cstddef>

#include "Orv_Face.h"
#include "Orv_Mesh.h"
#include "Orv_Vertex.h"
#include "Orv_VertexIterator.h"

namespace RingAssembly {

// Number of slots of the layout: for every vertex its walk length plus one.
inline std::size_t CountSlots(Orv::Orv_Mesh& mesh) {
  std::size_t total = 0;
  const unsigned nV = mesh.GetNbrVertex();
  for (unsigned j = 0; j < nV; ++j) {
    Orv::Orv_Vertex* v = mesh.GetVertex(j);
    std::size_t d = 0;
    for (Orv::Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) ++d;
    total += d + 1;
  }
  return total;
}

// Walks every vertex's one-ring once and hands each position to the kernel.
template <class Kernel>
void Walk(Orv::Orv_Mesh& mesh, Kernel& kernel) {
  const unsigned nV = mesh.GetNbrVertex();
  std::size_t b = 0;
  for (unsigned j = 0; j < nV; ++j) {
    Orv::Orv_Vertex* v = mesh.GetVertex(j);
    kernel.Diagonal(b, j);
    std::size_t k = 0;
    for (Orv::Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
      ++k;
      Orv::Orv_Vertex* r = *it;
      kernel.Neighbour(b + k, j, r);
      if (Orv::Orv_Face* R = it.GetRightFace()) kernel.RightFace(b, b + k, v, r, R);
      if (Orv::Orv_Face* L = it.GetLeftFace()) kernel.LeftFace(b, b + k, v, r, L);
    }
    b += k + 1;
  }
}

// Writes the (column, row) pair of every slot into two triplet arrays (three doubles per
// slot); kernels that fill triplet arrays derive from it.
struct TripletPositions {
  double* K;
  double* M;
  void Diagonal(std::size_t slot, unsigned j) {
    K[3 * slot] = M[3 * slot] = j;
    K[3 * slot + 1] = M[3 * slot + 1] = j;
  }
  void Neighbour(std::size_t slot, unsigned j, Orv::Orv_Vertex* r) {
    K[3 * slot] = M[3 * slot] = j;
    K[3 * slot + 1] = M[3 * slot + 1] = r->GetID();
  }
};

}  // namespace RingAssembly
