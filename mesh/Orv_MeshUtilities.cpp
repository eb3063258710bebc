// General mesh utilities: measures, rigid changes, boundaries, local refinement, normal
// orientation and connected-component walks.
#include <cmath>
#include <deque>
#include <unordered_set>

#include "Orv_Mesh.h"

namespace Orv {

// The two comparisons are independent, so the first vertex can set both bounds. With no vertices
// the box stays inverted, vmin above vmax, which a caller can test for.
void Orv_Mesh::GetBoundingBox(Orv_Vector3D& vmin, Orv_Vector3D& vmax) const {
  vmin = Orv_Vector3D(1e9, 1e9, 1e9);
  vmax = Orv_Vector3D(-1e9, -1e9, -1e9);
  for (const Orv_Vertex* v : VertexVector_) {
    if (v == nullptr) continue;
    for (int k = 0; k < 3; ++k) {
      if (v->GetPosition()[k] < vmin[k]) vmin[k] = v->GetPosition()[k];
      if (v->GetPosition()[k] > vmax[k]) vmax[k] = v->GetPosition()[k];
    }
  }
}

// Compares squared lengths and takes a single root at the end.
double Orv_Mesh::GetBoundingRadius() const {
  double r2 = 0;
  for (const Orv_Vertex* v : VertexVector_)
    if (v != nullptr && v->GetPosition().SquareNorm() > r2) r2 = v->GetPosition().SquareNorm();
  return std::sqrt(r2);
}

Orv_Vector3D Orv_Mesh::GetBarycenter() const {
  Orv_Vector3D sum;
  if (VertexVector_.empty()) return sum;
  for (const Orv_Vertex* v : VertexVector_)
    if (v != nullptr) sum += v->GetPosition();
  // Empty slots count in the divisor: x positions 4 and 8 plus one empty slot give 12 / 3 = 4.
  return sum / static_cast<double>(VertexVector_.size());
}

// Scales about the origin, so a mesh lying off-centre also moves. A negative s mirrors the
// positions while the faces keep their vertex order, which reverses their orientation.
void Orv_Mesh::ScaleVertex(double s) {
  for (Orv_Vertex* v : VertexVector_)
    if (v != nullptr) v->SetPosition(v->GetPosition() * s);
}

void Orv_Mesh::TranslateVertex(const Orv_Vector3D& t) {
  for (Orv_Vertex* v : VertexVector_)
    if (v != nullptr) v->SetPosition(v->GetPosition() + t);
}

// Appends to out without clearing it. If start has no boundary edge, start alone is added.
void Orv_Mesh::ExtractBoundary(Orv_Vertex& start, std::list<Orv_Vertex*>& out,
                               std::map<unsigned, Orv_Vertex*>* visited) {
  Orv_Vertex* cur = &start;
  Orv_Vertex* prev = nullptr;
  // The step limit ends a walk that runs into a loop not containing start and would otherwise
  // circle forever.
  for (size_t steps = 0; steps < VertexVector_.size(); ++steps) {
    out.push_back(cur);
    if (visited != nullptr) (*visited)[cur->GetID()] = cur;
    Orv_Vertex* next = nullptr;
    // Follow a boundary EDGE (a face on one side only): a boundary neighbour reached through
    // an interior edge (a chord such as the diagonal of a square) is not on the loop.
    for (Orv_VertexIterator it = cur->BeginVertexIterator(); it != cur->EndVertexIterator(); ++it) {
      // Excluding prev keeps the walk from turning back. On the first step prev is null, so the
      // iterator's order decides the direction around the loop.
      if (*it != prev && (it.GetLeftFace() == nullptr || it.GetRightFace() == nullptr)) {
        next = *it;
        break;
      }
    }
    prev = cur;
    cur = next;
    // start is not appended a second time, which is why GetPerimeter adds the closing edge itself.
    if (next == nullptr || next == &start) break;
  }
}

void Orv_Mesh::ExtractAllBoundaries(std::list<std::list<Orv_Vertex*> >& out) {
  std::map<unsigned, Orv_Vertex*> visited;
  for (Orv_Vertex* v : VertexVector_) {
    // ExtractBoundary enters each vertex it passes in visited, so the later vertices of a loop do
    // not start it again.
    if (v == nullptr || visited.count(v->GetID()) != 0 || !v->IsBoundaryVertex()) continue;
    out.push_back(std::list<Orv_Vertex*>());
    ExtractBoundary(*v, out.back(), &visited);
  }
}

double Orv_Mesh::GetPerimeter(const std::list<Orv_Vertex*>& loop, bool closed) {
  double sum = 0;
  const Orv_Vertex* prev = nullptr;
  for (const Orv_Vertex* v : loop) {
    if (prev != nullptr) sum += (v->GetPosition() - prev->GetPosition()).Norm();
    prev = v;
  }
  // The size test also protects front() and back() from an empty list. Points (3,0), (0,0), (0,4)
  // give 3 + 4 = 7 open and 12 closed.
  if (closed && loop.size() > 1) sum += (loop.front()->GetPosition() - loop.back()->GetPosition()).Norm();
  return sum;
}

double Orv_Mesh::GetPerimeter(unsigned* nbrBoundaries) {
  std::list<std::list<Orv_Vertex*> > loops;
  ExtractAllBoundaries(loops);
  if (nbrBoundaries != nullptr) *nbrBoundaries = static_cast<unsigned>(loops.size());
  double sum = 0;
  for (const auto& loop : loops) sum += GetPerimeter(loop, true);
  return sum;
}

// Adds one vertex, two faces and three edges, which leaves V - E + F unchanged. X lies in the
// plane of f when a + b + c = 1; weights of 1/3 each give the centroid.
Orv_Vertex* Orv_Mesh::InsertVertexInFace(Orv_Face& f, double a, double b, double c) {
  Orv_Vertex* P = f.GetVertex(0);
  Orv_Vertex* Q = f.GetVertex(1);
  Orv_Vertex* R = f.GetVertex(2);
  // Corners and neighbours are read before anything is rewired, because f is overwritten below.
  Orv_Face* NP = f.GetFaceNeighbor(0);
  Orv_Face* NQ = f.GetFaceNeighbor(1);
  Orv_Face* NR = f.GetFaceNeighbor(2);
  const unsigned nF = GetNbrFace();
  Orv_Face* G = CreateNewFace();
  Orv_Face* H = CreateNewFace();
  SetNbrFace(nF + 2);
  SetFace(nF, G);
  SetFace(nF + 1, H);
  Orv_Vertex* X = CreateNewVertex();
  X->SetPosition(P->GetPosition() * a + Q->GetPosition() * b + R->GetPosition() * c);
  X->BuildRawNormal();  // no face yet: (1, 0, 0)
  const unsigned nV = GetNbrVertex();
  SetNbrVertex(nV + 1);
  SetVertex(nV, X);
  G->SetVertex(*P, *Q, *X);
  H->SetVertex(*X, *Q, *R);
  f.SetVertex(*X, 1);
  X->SetFace(f);
  P->SetFace(f);
  R->SetFace(f);
  // Q is no longer a corner of f, so its incident face must move to G.
  Q->SetFace(*G);
  // The edges (P, Q) and (Q, R) now belong to G and H, so the faces beyond them must be
  // redirected. NQ needs no change because f keeps the edge (P, R).
  if (NR != nullptr) {
    int e = NR->GetEdgeNumber(f);
    if (e >= 0) NR->SetFaceNeighbor(G, e);
  }
  if (NP != nullptr) {
    int e = NP->GetEdgeNumber(f);
    if (e >= 0) NP->SetFaceNeighbor(H, e);
  }
  // Slot i is the face across from vertex i. For G = (P, Q, X) that is H across (Q, X), f across
  // (X, P) and NR across (P, Q).
  G->SetFaceNeighbor(H, &f, NR);
  H->SetFaceNeighbor(NP, &f, G);
  f.SetFaceNeighbor(H, NQ, G);
  return X;
}

Orv_Vertex* Orv_Mesh::InsertVertexInEdge(Orv_Vertex& A, Orv_Vertex& B, double t, bool& isNew) {
  if (t < 1e-9) {
    isNew = false;
    return &B;
  }
  if (t > 0.999999999) {
    isNew = false;
    return &A;
  }
  isNew = true;
  Orv_Vertex* X = CreateNewVertex();
  const unsigned nV = GetNbrVertex();
  SetNbrVertex(nV + 1);
  SetVertex(nV, X);
  // t is the weight of A: with A at x = 0, B at x = 8 and t = 0.25, X lands at 6.
  X->SetPosition(A.GetPosition() * t + B.GetPosition() * (1 - t));
  Orv_Face* left = nullptr;
  Orv_Face* right = nullptr;
  // Must run before the faces are changed, while A and B still share them. On a boundary edge one
  // side is null.
  A.GetFaces(B, left, right);
  if (left != nullptr)
    X->SetFace(*left);
  else if (right != nullptr)
    X->SetFace(*right);
  Orv_Face* made[2] = {nullptr, nullptr};
  int madeW[2] = {0, 0};
  Orv_Face* sides[2] = {left, right};
  for (int s = 0; s < 2; ++s) {
    Orv_Face* F = sides[s];
    if (F == nullptr) continue;
    const int iA = F->GetEdgeNumber(A), iB = F->GetEdgeNumber(B);
    // The three corner numbers add up to 3, so iA = 0 and iB = 2 leave iW = 1 for the vertex
    // opposite the edge.
    const int iW = 3 - iA - iB;
    Orv_Vertex* W = F->GetVertex(iW);
    Orv_Face* G = CreateNewFace();
    const unsigned nF = GetNbrFace();
    SetNbrFace(nF + 1);
    SetFace(nF, G);
    // G repeats F's corner layout with X in place of A, so it keeps F's orientation. F keeps A and
    // gets X in place of B.
    G->SetVertex(*W, iW);
    G->SetVertex(B, iB);
    G->SetVertex(*X, iA);
    Orv_Face* Y = F->GetFaceNeighbor(iA);  // across the edge (B, W)
    G->SetFaceNeighbor(Y, iA);
    G->SetFaceNeighbor(F, iB);
    if (Y != nullptr) {
      int e = Y->GetEdgeNumber(B, *W);
      if (e >= 0) Y->SetFaceNeighbor(G, e);
    }
    // Overwrites the link to Y, which therefore had to be read and passed on to G first.
    F->SetFaceNeighbor(G, iA);
    F->SetVertex(*X, iB);
    // F has lost B, so B's incident face must be one that still holds it.
    B.SetFace(*G);
    made[s] = G;
    madeW[s] = iW;
  }
  // The new faces lie on the B half of the split edge and must be linked across it. The old faces
  // keep their link across the A half, since their iW slots were not touched.
  if (made[0] != nullptr && made[1] != nullptr) {
    made[0]->SetFaceNeighbor(made[1], madeW[0]);
    made[1]->SetFaceNeighbor(made[0], madeW[1]);
  }
  // Comes last so that the normal is built with the new faces and links in place.
  X->BuildRawNormal();
  return X;
}

// Needs every face slot and corner to be set. A vertex is tested against each of its faces in
// turn, so where they disagree the face with the highest index decides.
void Orv_Mesh::ReOrientNormals() {
  for (Orv_Face* f : FaceVector_) {
    const Orv_Vector3D n = f->ComputeNormal();
    for (int k = 0; k < 3; ++k) {
      Orv_Vertex* v = f->GetVertex(k);
      if (v->GetNormal() * n < 0) v->SetNormal(-v->GetNormal());
    }
  }
}

void Orv_Mesh::FlipNormals() {
  for (Orv_Vertex* v : VertexVector_)
    if (v != nullptr) v->SetNormal(-v->GetNormal());
}

// IDs mark what has been reached, so they must be unique within the component. Marking on entry to
// the queue gives each vertex one callback.
void Orv_Mesh::IterateConnectedComponent_Vertex(Orv_Vertex& start, T_VertexCallback callback) {
  std::deque<Orv_Vertex*> queue(1, &start);
  std::unordered_set<unsigned> reached;
  reached.insert(start.GetID());
  while (!queue.empty()) {
    Orv_Vertex* v = queue.front();
    queue.pop_front();
    // Runs before the neighbours are read, so a callback that changes links also changes where the
    // walk goes.
    callback(*v);
    for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
      Orv_Vertex* nb = *it;
      if (nb == nullptr) break;
      if (reached.insert(nb->GetID()).second) queue.push_back(nb);
    }
  }
}

// Spreads across neighbour links, so parts that touch at just a vertex are separate components
// here.
void Orv_Mesh::IterateConnectedComponent_Face(Orv_Face& start, T_FaceCallback callback) {
  std::deque<Orv_Face*> queue(1, &start);
  std::unordered_set<unsigned> reached;
  reached.insert(start.GetID());
  while (!queue.empty()) {
    Orv_Face* f = queue.front();
    queue.pop_front();
    callback(*f);
    for (int k = 0; k < 3; ++k) {
      Orv_Face* nb = f->GetFaceNeighbor(k);
      if (nb != nullptr && reached.insert(nb->GetID()).second) queue.push_back(nb);
    }
  }
}

}  // namespace Orv
