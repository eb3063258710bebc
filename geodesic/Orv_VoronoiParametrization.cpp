// Voronoi remesher, second half: geodesic boundaries between base vertices inserted into the
// fine mesh, parameter coordinates of the fine vertices over the coarse triangles, a planar
// embedding of the base vertices, and the interpolation callbacks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Orv_GeodesicPath.h"
#include "Orv_Maths.h"
#include "Orv_MatrixNxP.h"
#include "Orv_Config.h"
#include "Orv_VoronoiMesh.h"

namespace Orv {

namespace {

Orv_GeodesicVertex* AsGeodesic(Orv_Vertex* v) { return static_cast<Orv_GeodesicVertex*>(v); }

// True when a and b share an edge of the mesh.
bool IsEdge(Orv_Vertex& a, Orv_Vertex& b) {
  Orv_Face* left = nullptr;
  Orv_Face* right = nullptr;
  a.GetFaces(b, left, right);
  return left != nullptr || right != nullptr;
}

// The neighbour of both a and b with the shortest detour |a x| + |x b|; null when none.
Orv_GeodesicVertex* CommonNeighbour(Orv_GeodesicVertex& a, Orv_GeodesicVertex& b) {
  Orv_GeodesicVertex* best = nullptr;
  double bestLength = 0;
  for (Orv_VertexIterator it = a.BeginVertexIterator(); it != a.EndVertexIterator(); ++it) {
    Orv_GeodesicVertex* x = AsGeodesic(*it);
    if (x == nullptr || x == &b || !IsEdge(*x, b)) continue;
    const double length = (x->GetPosition() - a.GetPosition()).Norm() + (x->GetPosition() - b.GetPosition()).Norm();
    if (best == nullptr || length < bestLength) {
      best = x;
      bestLength = length;
    }
  }
  return best;
}

// One path point: the edge (u1, u2) and the weight t of u1.
struct EdgePoint {
  Orv_GeodesicVertex* u1;
  Orv_GeodesicVertex* u2;
  double t;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geodesic boundaries

void Orv_VoronoiMesh::BuildGeodesicBoundaries(Orv_GeodesicMesh& mesh) {
  mesh.RegisterForceStopCallbackFunction(FastMarchingCallbackFunction_Boundaries);
  BoundaryEdgeMap_.clear();
  GeodesicBoundaryMap_.clear();
  EdgeLengthMap_.clear();
  for (unsigned i = 0; i < GetNbrVertex(); ++i) {
    Orv_VoronoiVertex* C = GetVoronoiVertex(i);
    if (C == nullptr || C->GetBaseVertex() == nullptr) continue;
    CurrentTargetVertex_.clear();
    pCurrentVoronoiVertex_ = C;
    for (Orv_VertexIterator it = C->BeginVertexIterator(); it != C->EndVertexIterator(); ++it) {
      Orv_VoronoiVertex* N = static_cast<Orv_VoronoiVertex*>(*it);
      if (N == nullptr || N->GetBaseVertex() == nullptr) continue;
      if (GeodesicBoundaryMap_.count(MakeEdgeKey(*C, *N)) != 0) continue;
      if (std::find(CurrentTargetVertex_.begin(), CurrentTargetVertex_.end(), N) != CurrentTargetVertex_.end())
        continue;
      CurrentTargetVertex_.push_back(N);
    }
    // Every coarse vertex gets its march, even when all its edges were traced from their other
    // ends: the march stops once its coarse neighbours' base vertices are frozen.
    mesh.ResetGeodesicMesh();
    Orv_OutputCommentF("Performing Fast Marching.");
    // Stops as soon as the base vertex of every coarse neighbour is frozen.
    mesh.PerformFastMarching(C->GetBaseVertex());
    for (Orv_VoronoiVertex* T : CurrentTargetVertex_) {
      std::unique_ptr<T_VertexList>& L = GeodesicBoundaryMap_[MakeEdgeKey(*C, *T)];
      L.reset(new T_VertexList());
      if (T->GetBaseVertex()->GetDistance() >= 1e9) continue;  // another component: no path
      Orv_OutputCommentF("Computing geodesic path.");
      Orv_GeodesicPath path;
      path.ComputePath(*T->GetBaseVertex(), 5000);
      Orv_GeodesicVertex* source = C->GetBaseVertex();
      // Once the path reaches an edge at the source it lies in the source's one-ring, and the
      // chain closes along that edge. What a path traces beyond (walks that circle the source
      // until the step limit) is dropped instead of being inserted into the fine mesh.
      std::list<Orv_GeodesicPoint*>& points = path.GetPointList();
      for (auto it = points.begin(); it != points.end(); ++it) {
        if (it == points.begin() || ((*it)->GetVertex1() != source && (*it)->GetVertex2() != source)) continue;
        for (auto rest = std::next(it); rest != points.end(); ++rest) delete *rest;
        points.erase(std::next(it), points.end());
        break;
      }
      AddPathToMeshVertex(mesh, path, *L);
      // A path that ends on an edge at the source stops just short of it: the source closes
      // the chain.
      if (!L->empty() && L->back() != source && IsEdge(*L->back(), *source)) {
        BoundaryEdgeMap_.insert(std::make_pair(MakeEdgeKey(*L->back(), *source), L.get()));
        L->push_back(source);
      }
    }
  }
  mesh.RegisterForceStopCallbackFunction(nullptr);
  mesh.ResetGeodesicMesh();
}

void Orv_VoronoiMesh::AddPathToMeshVertex(Orv_GeodesicMesh& mesh, Orv_GeodesicPath& path, T_VertexList& L) {
  // Work on a copy of the points: they are moved onto the halves of the edges split below.
  std::vector<EdgePoint> points;
  for (Orv_GeodesicPoint* p : path.GetPointList()) {
    if (p == nullptr || p->GetVertex1() == nullptr) continue;
    points.push_back(EdgePoint{p->GetVertex1(), p->GetVertex2(), p->GetCoord()});
  }
  Orv_GeodesicVertex* prev = nullptr;
  for (size_t i = 0; i < points.size(); ++i) {
    Orv_GeodesicVertex* u1 = points[i].u1;
    Orv_GeodesicVertex* u2 = points[i].u2;
    const double t = points[i].t;
    Orv_GeodesicVertex* w = nullptr;
    bool created = false;
    if (t > 0.999999999) {
      w = u1;
    } else if (u2 == nullptr) {
      continue;
    } else if (t < 1e-9) {
      w = u2;
    } else {
      // Only a mesh edge can be split; a point off the mesh's edges is left out.
      if (!IsEdge(*u1, *u2)) continue;
      w = AsGeodesic(mesh.InsertVertexInEdge(*u1, *u2, t, created));
    }
    if (created) {
      w->SetDistance((1 - t) * u2->GetDistance() + t * u1->GetDistance());
      w->SetState(u1->GetState());
      w->SetFront(u1->GetFront());
      // Later points on the split edge move onto the half that holds them.
      for (size_t j = i + 1; j < points.size(); ++j) {
        EdgePoint& q = points[j];
        if (q.u1 == u2 && q.u2 == u1) {
          q.u1 = u1;
          q.u2 = u2;
          q.t = 1 - q.t;
        }
        if (q.u1 != u1 || q.u2 != u2) continue;
        if (q.t > t) {
          q.u2 = w;
          q.t = (q.t - t) / (1 - t);
        } else {
          q.u1 = w;
          q.t = t > 1e-9 ? q.t / t : 0;
        }
      }
      // Earlier chains along the split edge take w between its two ends.
      const T_EdgeKey key = MakeEdgeKey(*u1, *u2);
      std::vector<T_VertexList*> split;
      auto range = BoundaryEdgeMap_.equal_range(key);
      for (auto it = range.first; it != range.second; ++it) split.push_back(it->second);
      for (T_VertexList* chain : split) {
        if (chain->empty()) continue;
        for (auto a = chain->begin(), b = std::next(chain->begin()); b != chain->end(); ++a, ++b)
          if ((*a == u1 && *b == u2) || (*a == u2 && *b == u1)) {
            chain->insert(b, w);
            BoundaryEdgeMap_.insert(std::make_pair(MakeEdgeKey(*u1, *w), chain));
            BoundaryEdgeMap_.insert(std::make_pair(MakeEdgeKey(*u2, *w), chain));
            break;
          }
      }
    }
    if (w == prev) continue;
    // Consecutive points are on one face of the mesh as it was when the path was traced; an
    // earlier split of the same path can leave them on two faces that only share a vertex. That
    // vertex (the shorter detour when there are two) keeps the chain one of fine neighbours.
    if (prev != nullptr && !IsEdge(*prev, *w)) {
      Orv_GeodesicVertex* bridge = CommonNeighbour(*prev, *w);
      if (bridge != nullptr) {
        L.push_back(bridge);
        BoundaryEdgeMap_.insert(std::make_pair(MakeEdgeKey(*prev, *bridge), &L));
        prev = bridge;
      }
    }
    L.push_back(w);
    if (prev != nullptr) BoundaryEdgeMap_.insert(std::make_pair(MakeEdgeKey(*prev, *w), &L));
    prev = w;
  }
}

bool Orv_VoronoiMesh::FastMarchingCallbackFunction_Boundaries(Orv_GeodesicVertex&) {
  if (pCurrentVoronoiVertex_ == nullptr) return true;
  for (Orv_VertexIterator it = pCurrentVoronoiVertex_->BeginVertexIterator();
       it != pCurrentVoronoiVertex_->EndVertexIterator(); ++it) {
    Orv_VoronoiVertex* N = static_cast<Orv_VoronoiVertex*>(*it);
    if (N == nullptr || N->GetBaseVertex() == nullptr) continue;
    if (N->GetBaseVertex()->GetState() != Orv_GeodesicVertex::dead) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Parametrisation

void Orv_VoronoiMesh::BuildGeodesicParametrization(Orv_GeodesicMesh& mesh) {
  mesh.RegisterForceStopCallbackFunction(FastMarchingCallbackFunction_Parametrization);
  mesh.ResetParametrizationData();
  for (unsigned i = 0; i < GetNbrVertex(); ++i) {
    Orv_VoronoiVertex* C = GetVoronoiVertex(i);
    if (C == nullptr || C->GetBaseVertex() == nullptr) continue;
    CurrentTargetVertex_.clear();
    pCurrentVoronoiVertex_ = C;
    Orv_OutputCommentF("Performing local fast marching.");
    PerformLocalFastMarching(mesh, *C);
    for (Orv_VertexIterator it = C->BeginVertexIterator(); it != C->EndVertexIterator(); ++it) {
      Orv_VoronoiVertex* N = static_cast<Orv_VoronoiVertex*>(*it);
      if (N == nullptr || N->GetBaseVertex() == nullptr) continue;
      if (N->GetBaseVertex()->GetState() != Orv_GeodesicVertex::dead) continue;
      const double d = N->GetBaseVertex()->GetDistance();
      auto ins = EdgeLengthMap_.insert(std::make_pair(MakeEdgeKey(*C, *N), d));
      if (!ins.second) ins.first->second = std::min(ins.first->second, d);
    }
  }
  Orv_OutputCommentF("Computing geodesic parametrisation.");
  ComputeVertexParameters(mesh);
  pCurrentVoronoiVertex_ = nullptr;
  mesh.RegisterForceStopCallbackFunction(nullptr);
}

void Orv_VoronoiMesh::PerformLocalFastMarching(Orv_GeodesicMesh& mesh, Orv_VoronoiVertex& V) {
  mesh.ResetGeodesicMesh();
  if (V.GetBaseVertex() == nullptr) return;
  // The chains of the edges opposite V bound its star: they become stopping vertices.
  for (Orv_FaceIterator it = V.BeginFaceIterator(); it != V.EndFaceIterator(); ++it) {
    Orv_Face* f = *it;
    if (f == nullptr) continue;
    Orv_Vertex* a = f->GetNextVertex(V);
    Orv_Vertex* b = a != nullptr ? f->GetNextVertex(*a) : nullptr;
    if (b == nullptr) continue;
    auto chain = GeodesicBoundaryMap_.find(MakeEdgeKey(*a, *b));
    if (chain == GeodesicBoundaryMap_.end() || chain->second == nullptr) continue;
    for (Orv_GeodesicVertex* s : *chain->second) s->SetStoppingVertex(true);
  }
  mesh.PerformFastMarching(V.GetBaseVertex());
}

bool Orv_VoronoiMesh::FastMarchingCallbackFunction_Parametrization(Orv_GeodesicVertex& v) {
  if (pCurrentVoronoiVertex_ == nullptr) return false;
  if (v.GetIsStoppingVertex() && v.GetBoundaryReached()) return false;
  v.AddParameterVertex(*pCurrentVoronoiVertex_, v.GetDistance());
  if (v.GetIsStoppingVertex()) v.SetBoundaryReached(true);
  return false;
}

void Orv_VoronoiMesh::ComputeVertexParameters(Orv_GeodesicMesh& mesh) {
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* r = AsGeodesic(mesh.GetVertex(i));
    if (r == nullptr) continue;
    double d[3];
    Orv_VoronoiVertex* p[3];
    for (unsigned k = 0; k < 3; ++k) p[k] = r->GetParameterVertex(k, d[k]);
    if (p[0] == nullptr || p[1] == nullptr || p[2] == nullptr) continue;
    auto l12 = EdgeLengthMap_.find(MakeEdgeKey(*p[1], *p[2]));
    auto l02 = EdgeLengthMap_.find(MakeEdgeKey(*p[0], *p[2]));
    auto l01 = EdgeLengthMap_.find(MakeEdgeKey(*p[0], *p[1]));
    if (l12 == EdgeLengthMap_.end() || l02 == EdgeLengthMap_.end() || l01 == EdgeLengthMap_.end()) {
      r->SetParameterVertex(0.0, 0.0, 0.0);
      continue;
    }
    const double A0 = Orv_Maths::ComputeTriangleArea(l12->second, d[1], d[2]);
    const double A1 = Orv_Maths::ComputeTriangleArea(d[0], l02->second, d[2]);
    const double A2 = Orv_Maths::ComputeTriangleArea(d[0], d[1], l01->second);
    const double S = A0 + A1 + A2;
    // Three collinear distances give no triangle to take coordinates in.
    if (S > 0)
      r->SetParameterVertex(A0 / S, A1 / S, A2 / S);
    else
      r->SetParameterVertex(0.0, 0.0, 0.0);
  }

  for (unsigned i = 0; i < GetNbrVertex(); ++i) {
    Orv_VoronoiVertex* W = GetVoronoiVertex(i);
    if (W == nullptr || W->GetBaseVertex() == nullptr) continue;
    Orv_GeodesicVertex* base = W->GetBaseVertex();
    base->ResetParametrizationData();
    base->AddParameterVertex(*W, 1.0);
    Orv_Face* F = W->GetFace();
    if (F == nullptr) continue;  // no coarse triangle: the base vertex stands for W alone
    Orv_Vertex* W1 = F->GetNextVertex(*W);
    Orv_Vertex* W2 = W1 != nullptr ? F->GetNextVertex(*W1) : nullptr;
    if (W2 == nullptr) continue;
    base->AddParameterVertex(*static_cast<Orv_VoronoiVertex*>(W1), 0.0);
    base->AddParameterVertex(*static_cast<Orv_VoronoiVertex*>(W2), 0.0);
  }

  FaceCenterMap_.clear();
  std::map<T_FaceKey, double> bestError;
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* s = AsGeodesic(mesh.GetVertex(i));
    if (s == nullptr) continue;
    double c[3];
    Orv_VoronoiVertex* p[3];
    for (unsigned k = 0; k < 3; ++k) p[k] = s->GetParameterVertex(k, c[k]);
    if (p[2] == nullptr || p[0] == nullptr || p[1] == nullptr) continue;
    const T_FaceKey key = MakeFaceKey(*p[0], *p[1], *p[2]);
    const double err = std::fabs(c[0] - 1.0 / 3) + std::fabs(c[1] - 1.0 / 3) + std::fabs(c[2] - 1.0 / 3);
    auto best = bestError.insert(std::make_pair(key, 1e9)).first;
    if (err < best->second) {
      best->second = err;
      FaceCenterMap_[key] = s;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Flattening

void Orv_VoronoiMesh::FlattenBasePoints(Orv_GeodesicMesh& mesh, std::map<unsigned, Orv_Vector2D>& points) {
  points.clear();
  // Keep the coarse vertices that the faces hold when they already stand for the samples.
  bool current = GetNbrVertex() == BaseVertexList_.size();
  unsigned idx = 0;
  for (auto it = BaseVertexList_.begin(); current && it != BaseVertexList_.end(); ++it, ++idx) {
    Orv_VoronoiVertex* v = dynamic_cast<Orv_VoronoiVertex*>(GetVertex(idx));
    current = v != nullptr && v->GetBaseVertex() == *it;
  }
  if (!current) CreateVoronoiVertex();
  const unsigned n = GetNbrVertex();
  if (n == 0) return;

  Orv_MatrixNxP D(n, n, -1.0);
  for (unsigned i = 0; i < n; ++i) {
    Orv_OutputCommentF("Computing distance information for vertex %d.", static_cast<int>(i));
    mesh.ResetGeodesicMesh();
    mesh.PerformFastMarching(GetVoronoiVertex(i)->GetBaseVertex());
    for (unsigned j = 0; j < n; ++j) {
      const Orv_GeodesicVertex* b = GetVoronoiVertex(j)->GetBaseVertex();
      // Unreached (another component): no planar embedding of all base vertices exists.
      if (b->GetState() != Orv_GeodesicVertex::dead) return;
      const double d2 = b->GetDistance() * b->GetDistance();
      // Mean of the squared distances measured from both ends.
      const unsigned cells[2][2] = {{i, j}, {j, i}};
      for (const auto& c : cells) {
        const double old = D.GetData(c[0], c[1]);
        D.SetData(c[0], c[1], old < 0 ? d2 : 0.5 * (d2 + old));
      }
    }
  }
  Orv_OutputCommentF("Performing the multidimensional scaling.");
  std::vector<Orv_Vector2D> coords;
  if (!ComputeClassicalScaling(D, coords)) return;
  for (unsigned j = 0; j < n; ++j) points[GetVoronoiVertex(j)->GetBaseVertex()->GetID()] = coords[j];
}

bool Orv_VoronoiMesh::ComputeClassicalScaling(const Orv_MatrixNxP& D2, std::vector<Orv_Vector2D>& coords) {
  coords.clear();
  const unsigned n = D2.GetNbrRows();
  if (n == 0 || D2.GetNbrCols() != n) return false;
  Orv_MatrixNxP J(n, n, -1.0 / n);
  for (unsigned i = 0; i < n; ++i) J.SetData(i, i, 1.0 - 1.0 / n);
  Orv_MatrixNxP B = ((J * D2) * J) * (-0.5);
  // The products round differently on both sides of the diagonal; an exactly symmetric matrix
  // keeps the decomposition on its symmetric path (real eigenvalues, orthonormal vectors).
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = i + 1; j < n; ++j) {
      const double m = 0.5 * (B.GetData(i, j) + B.GetData(j, i));
      B.SetData(i, j, m);
      B.SetData(j, i, m);
    }
  Orv_MatrixNxP V;
  Orv_VectorND ev;
  B.Eigenvalue(V, nullptr, &ev, nullptr);
  double l1 = 0, l2 = 0;
  int i1 = -1, i2 = -1;
  for (unsigned k = 0; k < ev.GetDim(); ++k) {
    const double e = ev.GetData(k);
    if (e >= l1) {
      l2 = l1;
      i2 = i1;
      l1 = e;
      i1 = static_cast<int>(k);
    } else if (e >= l2) {
      l2 = e;
      i2 = static_cast<int>(k);
    }
  }
  if (i1 < 0 || i2 < 0) return false;
  coords.resize(n);
  const double s1 = std::sqrt(l1), s2 = std::sqrt(l2);
  for (unsigned j = 0; j < n; ++j) coords[j] = Orv_Vector2D(s1 * V.GetData(j, i1), s2 * V.GetData(j, i2));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Interpolation support

Orv_VoronoiMesh::Orv_GeodesicInformationDuplicata::Orv_GeodesicInformationDuplicata(Orv_GeodesicVertex& v)
    : rSavedDistance_(v.GetDistance()), pSavedFront_(v.GetFront()) {
  v.SetUserData(this);
}

void Orv_VoronoiMesh::PrepareInterpolation(Orv_GeodesicMesh& mesh) {
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = AsGeodesic(mesh.GetVertex(i));
    if (v != nullptr) new Orv_GeodesicInformationDuplicata(*v);  // owned by v's user data
  }
}

namespace {

Orv_VoronoiMesh::Orv_GeodesicInformationDuplicata* SavedInformation(Orv_GeodesicVertex& v) {
  return dynamic_cast<Orv_VoronoiMesh::Orv_GeodesicInformationDuplicata*>(v.GetUserData());
}

}  // namespace

bool Orv_VoronoiMesh::FastMarchingCallbackFunction_VertexInsersionNN(Orv_GeodesicVertex& v, double d) {
  const Orv_GeodesicInformationDuplicata* info = SavedInformation(v);
  return info == nullptr || d <= info->rSavedDistance_ + 1e-9;
}

bool Orv_VoronoiMesh::FastMarchingCallbackFunction_VertexInsersionRD1(Orv_GeodesicVertex& v, double d) {
  const Orv_GeodesicInformationDuplicata* info = SavedInformation(v);
  if (info != nullptr && info->pSavedFront_ != nullptr && pCurWeights_ != nullptr)
    (*pCurWeights_)[info->pSavedFront_->GetID()] = -1;
  return FastMarchingCallbackFunction_VertexInsersionNN(v, d);
}

bool Orv_VoronoiMesh::FastMarchingCallbackFunction_VertexInsersionRD2(Orv_GeodesicVertex& v, double d) {
  if (pCurWeights_ == nullptr) return true;
  auto it = pCurWeights_->find(v.GetID());
  if (it != pCurWeights_->end() && it->second < 0) {
    it->second = d > 0 ? 1.0 / d : 1e9;
    ++nNbrBaseVertex_RD_;
  }
  return true;
}

bool Orv_VoronoiMesh::FastMarchingCallbackFunction_ForceStopRD(Orv_GeodesicVertex&) {
  if (pCurWeights_ == nullptr) return false;
  return nNbrBaseVertex_RD_ >= static_cast<int>(pCurWeights_->size());
}

}  // namespace Orv
