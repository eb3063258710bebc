/*
 * Maps the vertices of one mesh onto the surface of another by nearest distance in a k-dimensional
 * embedding. A search picks candidate triangles per from-vertex, ComputeSolution projects the
 * point on each, and the strictly nearest supplies face, barycentric weights and embedded point.
 * Candidates come from a breadth-first descent over to-vertices, from an earlier face map, or from
 * a given vertex map. Embedding arrays are indexed [coordinate][vertex] with coordinates 1 to k,
 * while working vectors and sign factors count from 0. Distances are squared throughout.
 */
#include "ClosestPoint2Triangle.h"

#include <cmath>
#include <limits>
#include <list>

using namespace Orv;

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();

// Squared distance at (s, t) of the triangle's parameter plane.
inline double Quadratic(double s, double t, double a00, double a01, double a11, double b0, double b1,
                        double c) {
  return t * (a01 * s + a11 * t + 2.0 * b1) + s * (a00 * s + a01 * t + 2.0 * b0) + c;
}

// Embedding distance between from-vertex v and to-vertex t (see the header).
inline double EmbeddingDistance(double** fromEF, const double* sign, double** toEF, int k, int v, int t) {
  double d = 0.0;
  for (int i = 1; i <= k; ++i) {
    const double e = sign[i - 1] * fromEF[i][v] - toEF[i][t];
    d += e * e;
  }
  return d;
}

// A bit of 1 keeps a coordinate and a bit of 0 mirrors it (2 * 0 - 1 = -1).
std::vector<double> SignFactors(const int* signBits, int k) {
  std::vector<double> sign(k > 0 ? static_cast<size_t>(k) : 1u, 1.0);
  for (int i = 0; i < k; ++i) sign[i] = 2.0 * static_cast<double>(signBits[i]) - 1.0;
  return sign;
}

// Working vectors of one search, allocated once and reused for every triangle.
struct SearchVectors {
  // p is the query point, c0 to c2 are the corners of the face under test; closest is overwritten
  // by later solves, so the winner is kept in bestClosest.
  Orv_VectorND p, c0, c1, c2, closest, bestClosest;
  explicit SearchVectors(unsigned k) : p(k), c0(k), c1(k), c2(k), closest(k), bestClosest(k) {}
};

void EmbedFromVertex(double** fromEF, const double* sign, int k, int v, Orv_VectorND& p) {
  for (int i = 1; i <= k; ++i) p.SetData(static_cast<unsigned>(i - 1), sign[i - 1] * fromEF[i][v]);
}

void EmbedToVertex(double** toEF, int k, int t, Orv_VectorND& p) {
  for (int i = 1; i <= k; ++i) p.SetData(static_cast<unsigned>(i - 1), toEF[i][t]);
}

// The best candidate of one from-vertex.
struct Candidate {
  double dist = kInfinity;
  int face = -1;
  Orv_Vector3D bary;
};

// Tests face f against the point in sv.p; keeps it in best when strictly closer.
void TestFace(ClosestPoint2Triangle& solver, Orv_Face* f, double** toEF, int k, SearchVectors& sv,
              Candidate& best) {
  EmbedToVertex(toEF, k, static_cast<int>(f->GetVertex(0)->GetID()), sv.c0);
  EmbedToVertex(toEF, k, static_cast<int>(f->GetVertex(1)->GetID()), sv.c1);
  EmbedToVertex(toEF, k, static_cast<int>(f->GetVertex(2)->GetID()), sv.c2);
  Orv_Vector3D b;
  const double d = solver.ComputeSolution(sv.c0, sv.c1, sv.c2, sv.p, sv.closest, b);
  // A NaN distance fails this test, so faces with non-finite coordinates are passed over.
  if (d < best.dist) {
    best.dist = d;
    best.face = static_cast<int>(f->GetID());
    best.bary = b;
    for (int i = 0; i < k; ++i) sv.bestClosest.SetData(static_cast<unsigned>(i), sv.closest.GetData(static_cast<unsigned>(i)));
  }
}

// When no tested face gave a finite distance: the image is the to-vertex t itself, on one
// of its faces (or, for a vertex in no face, on the first face that holds a finite
// distance, else face 0 corner 0).
void FallbackCandidate(ClosestPoint2Triangle& solver, Orv_GeodesicMesh* toMesh, double** toEF, int k, int t,
                       const double* sign, double** fromEF, int v, SearchVectors& sv, Candidate& best) {
  Orv_Vertex* vt = (t >= 0 && t < static_cast<int>(toMesh->GetNbrVertex())) ? toMesh->GetVertex(static_cast<unsigned>(t)) : nullptr;
  Orv_Face* f = vt ? vt->GetFace() : nullptr;
  if (f) {
    best.face = static_cast<int>(f->GetID());
    const int corner = f->GetEdgeNumber(*vt);
    // The weight is 1 at the vertex's own corner: corner 1 gives (0, 1, 0).
    best.bary = Orv_Vector3D(corner == 0 ? 1.0 : 0.0, corner == 1 ? 1.0 : 0.0, corner == 2 ? 1.0 : 0.0);
    best.dist = EmbeddingDistance(fromEF, sign, toEF, k, v, t);
    EmbedToVertex(toEF, k, t, sv.bestClosest);
    return;
  }
  const unsigned nFaces = toMesh->GetNbrFace();
  // Callers arrive with no face chosen, so best.dist is still infinite and a finite distance is
  // enough to be taken.
  for (unsigned i = 0; i < nFaces; ++i) TestFace(solver, toMesh->GetFace(i), toEF, k, sv, best);
  if (best.face < 0 && nFaces > 0) {
    Orv_Face* f0 = toMesh->GetFace(0);
    best.face = 0;
    best.bary = Orv_Vector3D(1.0, 0.0, 0.0);
    const int c = static_cast<int>(f0->GetVertex(0)->GetID());
    best.dist = EmbeddingDistance(fromEF, sign, toEF, k, v, c);
    EmbedToVertex(toEF, k, c, sv.bestClosest);
  }
}

void RecordCandidate(const Candidate& best, int k, int v, SearchVectors& sv, int* faceMap, double** interp,
                     std::vector<Orv_Vector3D>& bary, double& total) {
  // Appended, not indexed: callers must record vertices in ascending order without gaps so that
  // bary[v] belongs to v.
  bary.push_back(best.bary);
  for (int i = 1; i <= k; ++i) interp[i][v] = sv.bestClosest.GetData(static_cast<unsigned>(i - 1));
  total += best.dist;
  // faceMap[v] held the search's starting index until now and holds a face index from here on.
  faceMap[v] = best.face;
}

// Brute-force nearest to-vertex of from-vertex v (ties keep the earlier vertex).
int BruteForceSeed(double** fromEF, const double* sign, double** toEF, int k, int v, int nT) {
  // When no distance is below infinity the seed stays vertex 0, a valid index as long as nT > 0.
  double best = kInfinity;
  int seed = 0;
  for (int t = 0; t < nT; ++t) {
    const double d = EmbeddingDistance(fromEF, sign, toEF, k, v, t);
    if (d < best) {
      best = d;
      seed = t;
    }
  }
  return seed;
}

}  // namespace

// Minimises Q(s, t) = |V0 + s E0 + t E1 - p|^2 over s >= 0, t >= 0, s + t <= 1. The position of
// the unconstrained minimum picks one of seven regions; outside the triangle the search moves to
// an edge and clamps there. Returns the squared distance; when it returns NaN, closest and bary
// are left untouched.
double ClosestPoint2Triangle::ComputeSolution(Orv_VectorND& V0, Orv_VectorND& V1, Orv_VectorND& V2, Orv_VectorND& p,
                                              Orv_VectorND& closest, Orv_Vector3D& bary) {
  const unsigned n = p.GetDim();
  // D = V0 - p, E0 = V1 - V0, E1 = V2 - V0 and their products, in one pass.
  double a00 = 0.0, a01 = 0.0, a11 = 0.0, b0 = 0.0, b1 = 0.0, c = 0.0;
  for (unsigned i = 0; i < n; ++i) {
    const double v0 = V0.GetData(i);
    const double d = v0 - p.GetData(i);
    const double e0 = V1.GetData(i) - v0;
    const double e1 = V2.GetData(i) - v0;
    a00 += e0 * e0;
    a01 += e0 * e1;
    a11 += e1 * e1;
    b0 += d * e0;
    b1 += d * e1;
    c += d * d;
  }
  if (!std::isfinite(a00) || !std::isfinite(a01) || !std::isfinite(a11) || !std::isfinite(b0) ||
      !std::isfinite(b1) || !std::isfinite(c))
    return std::numeric_limits<double>::quiet_NaN();

  // s and t are still multiplied by det; region 0 alone divides it out, so the tests below compare
  // s + t with det instead of 1.
  double det = std::fabs(a00 * a11 - a01 * a01);
  double s = a01 * b1 - a11 * b0;
  double t = a01 * b0 - a00 * b1;
  double d = 0.0;

  // A triangle whose edges are (nearly) parallel or of zero length has no interior to
  // project on: take the nearest point of its three edges instead.
  const bool degenerate = !(a00 > 0.0) || !(a11 > 0.0) || det <= 1e-12 * a00 * a11;
  if (degenerate) {
    // Edge V0V1 (t = 0), edge V0V2 (s = 0), edge V1V2 (s + t = 1), in that order.
    auto clamp01 = [](double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); };
    double bestD = kInfinity, bestS = 0.0, bestT = 0.0;
    auto consider = [&](double ss, double tt) {
      const double q = Quadratic(ss, tt, a00, a01, a11, b0, b1, c);
      if (q < bestD) {
        bestD = q;
        bestS = ss;
        bestT = tt;
      }
    };
    // Along one edge Q is a parabola whose minimum, here -b0 / a00, is clamped to the edge; a
    // zero-length edge stands for V0.
    consider(a00 > 0.0 ? clamp01(-b0 / a00) : 0.0, 0.0);
    consider(0.0, a11 > 0.0 ? clamp01(-b1 / a11) : 0.0);
    const double a12 = a00 - 2.0 * a01 + a11;          // |V2 - V1|^2
    const double b12 = b1 - b0 + a01 - a00;            // (V1 - p) . (V2 - V1)
    const double u = a12 > 0.0 ? clamp01(-b12 / a12) : 0.0;
    consider(1.0 - u, u);
    s = bestS;
    t = bestT;
    d = bestD;
  } else if (s + t <= det) {
    if (s < 0.0) {
      if (t < 0.0) {  // region 4
        // Beyond corner V0: a negative b0 means Q falls from V0 along edge V0V1, so the answer
        // lies there; otherwise edge V0V2 is searched.
        if (b0 < 0.0) {
          t = 0.0;
          if (-b0 >= a00) {
            s = 1.0;
            d = a00 + 2.0 * b0 + c;
          } else {
            s = -b0 / a00;
            // Q at s = -b0 / a00 shortens to b0 * s + c: a00 = 4, b0 = -2, c = 3 give s = 0.5 and
            // d = 2.
            d = b0 * s + c;
          }
        } else {
          s = 0.0;
          if (b1 >= 0.0) {
            t = 0.0;
            d = c;
          } else if (-b1 >= a11) {
            t = 1.0;
            d = a11 + 2.0 * b1 + c;
          } else {
            t = -b1 / a11;
            d = b1 * t + c;
          }
        }
      } else {  // region 3
        s = 0.0;
        if (b1 >= 0.0) {
          t = 0.0;
          d = c;
        } else if (-b1 >= a11) {
          t = 1.0;
          d = a11 + 2.0 * b1 + c;
        } else {
          t = -b1 / a11;
          d = b1 * t + c;
        }
      }
    } else if (t < 0.0) {  // region 5
      t = 0.0;
      if (b0 >= 0.0) {
        s = 0.0;
        d = c;
      } else if (-b0 >= a00) {
        s = 1.0;
        d = a00 + 2.0 * b0 + c;
      } else {
        s = -b0 / a00;
        d = b0 * s + c;
      }
    } else {  // region 0
      // The projection falls inside the triangle, so the unconstrained minimum is the answer once
      // divided by det.
      const double invDet = 1.0 / det;
      s *= invDet;
      t *= invDet;
      d = Quadratic(s, t, a00, a01, a11, b0, b1, c);
    }
  } else {
    if (s < 0.0) {  // region 2
      // Half the derivatives of Q by s and t at corner V2. tmp1 > tmp0 means Q falls from V2
      // towards V1, so the minimum is on edge V1V2; otherwise it is on edge V0V2.
      const double tmp0 = a01 + b0;
      const double tmp1 = a11 + b1;
      if (tmp1 > tmp0) {
        const double numer = tmp1 - tmp0;
        const double denom = a00 - 2.0 * a01 + a11;
        // s counts from V2, and numer >= denom means the minimum lies at or past V1.
        if (numer >= denom) {
          s = 1.0;
          t = 0.0;
          d = a00 + 2.0 * b0 + c;
        } else {
          s = numer / denom;
          t = 1.0 - s;
          d = Quadratic(s, t, a00, a01, a11, b0, b1, c);
        }
      } else {
        s = 0.0;
        if (tmp1 <= 0.0) {
          t = 1.0;
          d = a11 + 2.0 * b1 + c;
        } else if (b1 >= 0.0) {
          t = 0.0;
          d = c;
        } else {
          t = -b1 / a11;
          d = b1 * t + c;
        }
      }
    } else if (t < 0.0) {  // region 6
      // Region 2 with the roles swapped: half the derivatives by t and s at corner V1, choosing
      // between edges V1V2 and V0V1.
      const double tmp0 = a01 + b1;
      const double tmp1 = a00 + b0;
      if (tmp1 > tmp0) {
        const double numer = tmp1 - tmp0;
        const double denom = a00 - 2.0 * a01 + a11;
        if (numer >= denom) {
          t = 1.0;
          s = 0.0;
          d = a11 + 2.0 * b1 + c;
        } else {
          t = numer / denom;
          s = 1.0 - t;
          d = Quadratic(s, t, a00, a01, a11, b0, b1, c);
        }
      } else {
        t = 0.0;
        if (tmp1 <= 0.0) {
          s = 1.0;
          d = a00 + 2.0 * b0 + c;
        } else if (b0 >= 0.0) {
          s = 0.0;
          d = c;
        } else {
          s = -b0 / a00;
          d = b0 * s + c;
        }
      }
    } else {  // region 1
      // The same slope test from V2 along edge V1V2. For V0 = (0,0), V1 = (1,0), V2 = (0,1) and p
      // = (1,1), numer = 1 and denom = 2, so s = t = 0.5 and d = 0.5.
      const double numer = a11 + b1 - a01 - b0;
      if (numer <= 0.0) {
        s = 0.0;
        t = 1.0;
        d = a11 + 2.0 * b1 + c;
      } else {
        const double denom = a00 - 2.0 * a01 + a11;
        if (numer >= denom) {
          s = 1.0;
          t = 0.0;
          d = a00 + 2.0 * b0 + c;
        } else {
          s = numer / denom;
          t = 1.0 - s;
          d = Quadratic(s, t, a00, a01, a11, b0, b1, c);
        }
      }
    }
  }
  // Products of finite sums can still overflow above; the searches see NaN as not closer and pass
  // over the face.
  if (std::isnan(d)) return d;
  if (!(d > 0.0)) d = 0.0;  // rounding never yields a negative squared distance

  // Weights of V0, V1 and V2 in that order; they sum to 1 up to rounding.
  bary = Orv_Vector3D(1.0 - s - t, s, t);
  // The result goes to storage of its own: vectors that shared closest's storage before the
  // call keep their values (as after assigning a freshly computed vector). Unshared storage
  // of the right length is reused, so a search allocates its vectors only once.
  if (closest.GetDim() != n || closest.IsShared()) closest.Reset(n);
  for (unsigned i = 0; i < n; ++i) {
    const double v0 = V0.GetData(i);
    closest.SetData(i, (v0 + (V1.GetData(i) - v0) * s) + (V2.GetData(i) - v0) * t);
  }
  return d;
}

// Returns the mean squared distance and fills faceMap, interp and bary per from-vertex. The
// descent can settle in a local minimum, so the image is the nearest point around the vertex it
// found, not necessarily the nearest on the whole mesh.
double ClosestPointInEmbeddingSpace(Orv_GeodesicMesh* fromMesh, double** fromEF, int* signBits,
                                    Orv_GeodesicMesh* toMesh, double** toEF, int* faceMap, double** interp,
                                    std::vector<Orv_Vector3D>& bary, int k, int rings) {
  const int nF = static_cast<int>(fromMesh->GetNbrVertex());
  const int nT = static_cast<int>(toMesh->GetNbrVertex());
  bary.clear();
  if (nF == 0) return 0.0;
  const std::vector<double> sign = SignFactors(signBits, k);
  const double* sg = sign.data();

  // Phases 1 and 2: faceMap holds to-vertex indices. Every component of the from-mesh is
  // seeded by brute force at its lowest vertex, then propagated breadth first; each
  // vertex descends greedily from the result of the vertex that discovered it.
  for (int v = 0; v < nF; ++v) faceMap[v] = -1;
  std::vector<char> marked(static_cast<size_t>(nF), 0);
  // Evaluation stamp per to-vertex: equal to the current from-vertex when its distance
  // is known for that vertex (replaces clearing a distance array per vertex).
  std::vector<int> stamp(static_cast<size_t>(nT), -1);
  std::vector<double> dist(static_cast<size_t>(nT), 0.0);
  std::list<Orv_Vertex*> queue;
  std::list<Orv_Vertex*> ring;
  std::list<int> descent;

  auto discoverNeighbours = [&](Orv_Vertex* v, int start) {
    for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
      Orv_Vertex* e = *it;
      if (!e) continue;
      const int id = static_cast<int>(e->GetID());
      if (marked[id]) continue;
      // Marked on entering the queue, not on leaving it, so a vertex is queued at most once.
      marked[id] = 1;
      queue.push_back(e);
      faceMap[id] = start;
    }
  };

  int nextSeed = 0;
  // Without to-vertices the loop is skipped, faceMap keeps -1 and phase 3 goes to the fallback.
  while (nT > 0) {
    while (nextSeed < nF && marked[nextSeed]) ++nextSeed;
    if (nextSeed >= nF) break;
    const int seedVertex = nextSeed;
    marked[seedVertex] = 1;
    // The full scan already compares the seed with each to-vertex, so the seed needs no descent
    // and is not queued.
    faceMap[seedVertex] = BruteForceSeed(fromEF, sg, toEF, k, seedVertex, nT);
    discoverNeighbours(fromMesh->GetVertex(static_cast<unsigned>(seedVertex)), faceMap[seedVertex]);

    while (!queue.empty()) {
      Orv_Vertex* vv = queue.front();
      queue.pop_front();
      const int v = static_cast<int>(vv->GetID());
      const int start = faceMap[v];
      stamp[start] = v;
      dist[start] = EmbeddingDistance(fromEF, sg, toEF, k, v, start);
      double best = dist[start];
      int bestVertex = start;
      descent.clear();
      descent.push_back(start);
      while (!descent.empty()) {
        const int u = descent.front();
        descent.pop_front();
        if (dist[u] < best) {
          best = dist[u];
          bestVertex = u;
        }
        toMesh->FindNeighborhood(toMesh->GetVertex(static_cast<unsigned>(u)), rings, ring);
        for (Orv_Vertex* w : ring) {
          const int wid = static_cast<int>(w->GetID());
          // Already measured for v; skipping it evaluates a to-vertex at most once per v and makes
          // the descent end.
          if (stamp[wid] == v) continue;
          stamp[wid] = v;
          dist[wid] = EmbeddingDistance(fromEF, sg, toEF, k, v, wid);
          // Compared with u, not with best, so several downhill branches are followed: from 9,
          // neighbours at 7 and 5 are both queued.
          if (dist[wid] < dist[u]) descent.push_back(wid);
        }
      }
      faceMap[v] = bestVertex;
      // Comes after the descent, because the newly found vertices start from bestVertex.
      discoverNeighbours(vv, bestVertex);
    }
  }

  // Phase 3: the closest point among the faces around each vertex found.
  ClosestPoint2Triangle solver;
  SearchVectors sv(static_cast<unsigned>(k > 0 ? k : 0));
  bary.reserve(static_cast<size_t>(nF));
  double total = 0.0;
  for (int v = 0; v < nF; ++v) {
    EmbedFromVertex(fromEF, sg, k, v, sv.p);
    const int t = faceMap[v];
    Candidate best;
    if (t >= 0) {
      Orv_Vertex* vt = toMesh->GetVertex(static_cast<unsigned>(t));
      for (Orv_FaceIterator it = vt->BeginFaceIterator(); it != vt->EndFaceIterator(); ++it)
        TestFace(solver, *it, toEF, k, sv, best);
    }
    if (best.face < 0) FallbackCandidate(solver, toMesh, toEF, k, t, sg, fromEF, v, sv, best);
    RecordCandidate(best, k, v, sv, faceMap, interp, bary, total);
  }
  return total / nF;
}

// Refines an existing map: on entry faceMap[v] names a to-face, such as the result of the search
// above. That face and the faces sharing a corner with it are tested, with no further descent, so
// a good start matters. An index out of range makes the vertex test every to-face instead.
double ClosestPointInEmbeddingSpaceWithInitialization(Orv_GeodesicMesh* fromMesh, double** fromEF, int* signBits,
                                                      Orv_GeodesicMesh* toMesh, double** toEF, int* faceMap,
                                                      double** interp, std::vector<Orv_Vector3D>& bary, int k) {
  const int nF = static_cast<int>(fromMesh->GetNbrVertex());
  const int nFaces = static_cast<int>(toMesh->GetNbrFace());
  bary.clear();
  if (nF == 0) return 0.0;
  bary.reserve(static_cast<size_t>(nF));
  const std::vector<double> sign = SignFactors(signBits, k);
  const double* sg = sign.data();
  std::vector<int> stamp(static_cast<size_t>(nFaces), -1);
  ClosestPoint2Triangle solver;
  SearchVectors sv(static_cast<unsigned>(k > 0 ? k : 0));
  double total = 0.0;
  for (int v = 0; v < nF; ++v) {
    EmbedFromVertex(fromEF, sg, k, v, sv.p);
    Candidate best;
    const int f0id = faceMap[v];
    if (f0id >= 0 && f0id < nFaces) {
      Orv_Face* f0 = toMesh->GetFace(static_cast<unsigned>(f0id));
      // Stamped before the corner fans are walked, since they can hold this face again.
      stamp[f0id] = v;
      TestFace(solver, f0, toEF, k, sv, best);
      for (int m = 0; m < 3; ++m) {
        Orv_Vertex* corner = f0->GetVertex(m);
        for (Orv_FaceIterator it = corner->BeginFaceIterator(); it != corner->EndFaceIterator(); ++it) {
          Orv_Face* w = *it;
          const int wid = static_cast<int>(w->GetID());
          // v only grows, so a smaller stamp means not yet tested for this vertex; faces shared by
          // two corners are solved once.
          if (stamp[wid] < v) {
            stamp[wid] = v;
            TestFace(solver, w, toEF, k, sv, best);
          }
        }
      }
    } else {
      for (int i = 0; i < nFaces; ++i) TestFace(solver, toMesh->GetFace(static_cast<unsigned>(i)), toEF, k, sv, best);
    }
    if (best.face < 0) {
      const int t = (f0id >= 0 && f0id < nFaces)
                        ? static_cast<int>(toMesh->GetFace(static_cast<unsigned>(f0id))->GetVertex(0)->GetID())
                        : -1;
      FallbackCandidate(solver, toMesh, toEF, k, t, sg, fromEF, v, sv, best);
    }
    RecordCandidate(best, k, v, sv, faceMap, interp, bary, total);
  }
  return total / nF;
}

// Turns a vertex map into points on the to-surface. vertexMap[v] must be a valid to-vertex index,
// since it is used without a range test. The faces around that vertex are compared in the
// embedding and the winner is evaluated in 3D. No sign factors are applied, so both embeddings
// must already agree in sign.
void ClosestPointOnTriangle(Orv_GeodesicMesh* fromMesh, double** fromEF, Orv_GeodesicMesh* toMesh, double** toEF,
                            int* vertexMap, std::vector<Orv_Vector3D>& positions, int k) {
  positions.clear();
  const unsigned nF = fromMesh->GetNbrVertex();
  positions.reserve(nF);
  ClosestPoint2Triangle solver;
  SearchVectors sv(static_cast<unsigned>(k > 0 ? k : 0));
  Orv_Vector3D b;
  for (unsigned v = 0; v < nF; ++v) {
    for (int i = 1; i <= k; ++i) sv.p.SetData(static_cast<unsigned>(i - 1), fromEF[i][v]);
    Orv_Vertex* vt = toMesh->GetVertex(static_cast<unsigned>(vertexMap[v]));
    Orv_Vector3D P = vt->GetPosition();  // when no face gives a finite distance
    double best = kInfinity;
    for (Orv_FaceIterator it = vt->BeginFaceIterator(); it != vt->EndFaceIterator(); ++it) {
      Orv_Face* f = *it;
      EmbedToVertex(toEF, k, static_cast<int>(f->GetVertex(0)->GetID()), sv.c0);
      EmbedToVertex(toEF, k, static_cast<int>(f->GetVertex(1)->GetID()), sv.c1);
      EmbedToVertex(toEF, k, static_cast<int>(f->GetVertex(2)->GetID()), sv.c2);
      const double d = solver.ComputeSolution(sv.c0, sv.c1, sv.c2, sv.p, sv.closest, b);
      if (d < best) {
        best = d;
        Orv_Vector3D q;
        // The weights found in the embedding are applied to the same corners in 3D: (0.5, 0.5, 0)
        // is the midpoint of corners 0 and 1.
        for (int m = 0; m < 3; ++m) q += f->GetVertex(m)->GetPosition() * b[m];
        P = q;
      }
    }
    positions.push_back(P);
  }
}

// Copies to each column of C the nearest column of B for that column of A, by exhaustive search;
// ties keep the lower index. nB must be at least 1, because column 0 is copied when nothing
// compares closer.
void FindClosestPoint(double** A, double** B, double** C, int nA, int nB, int k) {
  for (int i = 0; i < nA; ++i) {
    double best = kInfinity;
    int jBest = 0;
    for (int j = 0; j < nB; ++j) {
      double d = 0.0;
      for (int m = 1; m <= k; ++m) {
        const double e = A[m][i] - B[m][j];
        d += e * e;
      }
      if (d < best) {
        best = d;
        jBest = j;
      }
    }
    // Row 0 is copied too although the distance starts at row 1, so B and C need k + 1 rows.
    for (int m = 0; m <= k; ++m) C[m][i] = B[m][jBest];
  }
}
