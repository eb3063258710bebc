// Coarse triangle mesh over a fine Orv_GeodesicMesh, built from geodesic samples of the fine
// mesh (the base vertices).
//
// Typical use:
//   Orv_VoronoiMesh coarse;
//   Orv_VoronoiMesh::AddFurthestPointsIterate(coarse.BaseVertexList_, fine, 100, false, true);
//   coarse.BuildMesh(fine, true);            // dual triangles of the geodesic Voronoi diagram
//   coarse.BuildGeodesicBoundaries(fine);    // fine vertex chains along every coarse edge
//   coarse.BuildGeodesicParametrization(fine);
// FlattenBasePoints needs only the samples.
//
// Sampling is farthest-point sampling with fast marching: every new sample is the fine vertex
// (with an incident face, lowest ID on ties) farthest from the samples taken so far. One march
// from all samples gives every fine vertex its nearest sample as front vertex; each fine face
// whose three corners lie in three different cells gives the coarse triangle of those samples.
//
// Keys: coarse edges and triangles, and fine edges, are keyed on their sorted vertex IDs (an
// edge as (larger, smaller), a triangle as (largest, middle, smallest)), so the keys are unique
// for any mesh size; ordered maps list them by largest ID first. Pair keys of coarse vertices
// use coarse IDs, those of fine vertices fine IDs.
//
// Process-wide state: VoronoiVertexMap_ (base vertex ID -> coarse vertex) and the state of the
// boundary, parametrisation and interpolation callbacks are static members, read by callbacks
// that fast marching calls with a vertex only. One remeshing therefore runs at a time in a
// process. VoronoiVertexMap_ is cleared when a coarse mesh creates its vertices and loses the
// entries of a coarse mesh when that mesh is destroyed, so it never points into a dead mesh.
//
// Progress lines go through the comment output, which drops them unless a stream is set.
#pragma once

#include <array>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Orv_GeodesicMesh.h"
#include "Orv_Mesh.h"
#include "Orv_Vector2D.h"
#include "Orv_VoronoiVertex.h"

namespace Orv {

class Orv_GeodesicPath;
class Orv_MatrixNxP;

class Orv_VoronoiMesh : public Orv_Mesh {
 public:
  // An unordered vertex pair as (larger ID, smaller ID).
  typedef std::pair<unsigned, unsigned> T_EdgeKey;
  // An unordered vertex triple as (largest ID, middle ID, smallest ID).
  typedef std::array<unsigned, 3> T_FaceKey;
  typedef std::list<Orv_GeodesicVertex*> T_VertexList;

  static T_EdgeKey MakeEdgeKey(const Orv_Vertex& a, const Orv_Vertex& b);
  static T_FaceKey MakeFaceKey(const Orv_Vertex& a, const Orv_Vertex& b, const Orv_Vertex& c);

  Orv_VoronoiMesh();
  // Deletes the boundary lists, removes this mesh's entries from VoronoiVertexMap_ and its lists
  // from BoundaryEdgeMap_, then the Orv_Mesh destructor releases the coarse vertices and faces.
  ~Orv_VoronoiMesh() override;
  using Orv_Mesh::operator=;
  Orv_VoronoiMesh(const Orv_VoronoiMesh&) = delete;

  Orv_Vertex* CreateNewVertex() override { return new Orv_VoronoiVertex(); }
  Orv_Face* CreateNewFace() override { return new Orv_Face(); }

  Orv_VoronoiVertex* GetVoronoiVertex(unsigned i) { return static_cast<Orv_VoronoiVertex*>(GetVertex(i)); }

  // ---- Sampling ----

  // Appends one sample to samples (see the file comment). An empty list gets a random vertex
  // that is still far (with bUseRandomStartVertex) or the vertex farthest from it (without).
  // Returns false, with the list unchanged, when no random vertex can be found, when no vertex
  // has a face, or when every vertex is already a sample. Leaves the distances and fronts of
  // the last march and no insertion callback registered.
  static bool AddFurthestPoint(T_VertexList& samples, Orv_GeodesicMesh& mesh, bool bUseRandomStartVertex);
  // nbrPoints calls of AddFurthestPoint (the same samples and the same final state of the
  // fine mesh); returns how many succeeded. After the first march from a sample each call visits
  // only the vertices its march reaches, not the whole mesh. With bUseProgressBar a bar of 40
  // ticks on standard output follows the calls, closed by a line end.
  static int AddFurthestPointsIterate(T_VertexList& samples, Orv_GeodesicMesh& mesh, unsigned nbrPoints,
                                      bool bUseRandomStartVertex, bool bUseProgressBar);
  // ResetGeodesicMesh, every listed vertex a start vertex (list order), then the march.
  static void PerformFastMarching(Orv_GeodesicMesh& mesh, const T_VertexList& starts);
  // Every vertex back to far and the front emptied; distances, fronts and flags stay.
  static void ResetOnlyVertexState(Orv_GeodesicMesh& mesh);
  // The vertex of largest distance among those with an incident face (lowest ID on ties);
  // null when no vertex has a face.
  static Orv_GeodesicVertex* FindMaxVertex(Orv_GeodesicMesh& mesh);
  // The face around v towards its farthest one-ring neighbour; null when no neighbour exists.
  static Orv_Face* FindMaxFace(Orv_GeodesicVertex& v);
  // The coarse vertex standing for v; null when there is none (nothing is inserted).
  static Orv_VoronoiVertex* GetVoronoiFromGeodesic(const Orv_GeodesicVertex& v);

  // Insertion callback of the sampling marches: true exactly when d beats v's distance.
  static bool FastMarchingCallbackFunction_VertexInsersion(Orv_GeodesicVertex& v, double d);
  // New-dead-vertex callback (set Orv_GeodesicMesh::NewDeadVertexCallback_ to it, after
  // CreateVoronoiVertex, for a march from all samples): links the coarse vertices of adjacent
  // cells as neighbours while no coarse vertex pair gets more than two common neighbours.
  // Vertices whose front, or whose front's coarse vertex, is missing are ignored.
  static void FastMarchingCallbackFunction_MeshBuilding(Orv_GeodesicVertex& v);
  // True when b has at most two neighbours, other than a, that are also neighbours of a.
  static bool TestManifoldStructure(Orv_VoronoiVertex& a, Orv_VoronoiVertex& b);

  // ---- Dual mesh ----

  // One coarse vertex per entry of BaseVertexList_ (vertex i for entry i), each recorded in
  // VoronoiVertexMap_, which is cleared first. The vertex count becomes the number of samples.
  void CreateVoronoiVertex();
  // CreateVoronoiVertex, the Voronoi diagram of all samples, one coarse face per triple of
  // cells meeting at a fine face (corner order from the first such fine face in ID order;
  // faces numbered by ascending key), face connectivity; with bFixHole the holes are filled and
  // the connectivity rebuilt. Fine faces with an unreached corner are ignored.
  void BuildMesh(Orv_GeodesicMesh& mesh, bool bFixHole);
  // Fills every closed loop of more than two boundary edges with a fan from its first vertex.
  // Each fill triangle runs its edges against the face on the other side of its hole edge, so
  // a filled consistently oriented mesh stays consistently oriented. Triangles with an edge
  // that already has faces on both sides are left out; chains that do not close are dropped.
  // Face connectivity is not rebuilt here (BuildMesh does it).
  void FixHole();

  // ---- Geodesic boundaries and parametrisation (fine mesh refined in place) ----

  // For every coarse edge, the fine geodesic path between its two base vertices, inserted into
  // the fine mesh as vertices: GeodesicBoundaryMap_ holds each chain, from the base vertex of
  // the endpoint with the higher coarse ID to that of the lower one, consecutive entries being
  // distinct fine neighbours. Needs a coarse mesh with connectivity (BuildMesh). Leaves the
  // fine mesh reset and no force-stop callback registered.
  void BuildGeodesicBoundaries(Orv_GeodesicMesh& mesh);
  // Edge lengths, parameter vertices and coordinates of the fine vertices, face centres (after
  // BuildGeodesicBoundaries). Leaves the state of the last local march.
  void BuildGeodesicParametrization(Orv_GeodesicMesh& mesh);
  // March from V's base vertex confined by the boundary chains of the edges opposite V.
  void PerformLocalFastMarching(Orv_GeodesicMesh& mesh, Orv_VoronoiVertex& V);
  // Area coordinates from the stored distances and edge lengths; base vertices get their own
  // coarse vertex with coordinate 1; FaceCenterMap_ rebuilt. A fine vertex whose three areas
  // sum to 0, or whose coarse edges have no length, gets (0, 0, 0); a coarse vertex without a
  // face gives its base vertex only itself, with coordinate 1.
  void ComputeVertexParameters(Orv_GeodesicMesh& mesh);
  // Places the base vertices in the plane by classical scaling of their geodesic distances:
  // points[base vertex ID] = 2-D position. Reuses the coarse vertices when they already stand
  // for BaseVertexList_ in order (after BuildMesh), otherwise creates them. points is left
  // empty when a base vertex is not reached from another (several components) or when fewer
  // than two non-negative eigenvalues exist.
  void FlattenBasePoints(Orv_GeodesicMesh& mesh, std::map<unsigned, Orv_Vector2D>& points);
  // Classical multidimensional scaling of the n x n matrix of squared distances D2:
  // B = -1/2 J D2 J with J = I - 1/n (symmetrised before the eigen-decomposition), coords[i] =
  // (sqrt(l1) v1[i], sqrt(l2) v2[i]) for the two largest non-negative eigenvalues l1 >= l2
  // (equal eigenvalues favour the later index). Returns false, coords empty, when fewer than
  // two non-negative eigenvalues exist.
  static bool ComputeClassicalScaling(const Orv_MatrixNxP& D2, std::vector<Orv_Vector2D>& coords);

  // Inserts the points of path into the fine mesh (vertex positions, interpolated distances)
  // and appends the vertices reached, in path order and without consecutive repeats, to L.
  // Later points of the path and earlier chains registered in BoundaryEdgeMap_ are moved onto
  // the halves of every edge split, so every chain stays a chain of fine neighbours.
  static void AddPathToMeshVertex(Orv_GeodesicMesh& mesh, Orv_GeodesicPath& path, T_VertexList& L);
  // Force-stop callback of the boundary marches: true once the base vertex of every coarse
  // neighbour of pCurrentVoronoiVertex_ is dead.
  static bool FastMarchingCallbackFunction_Boundaries(Orv_GeodesicVertex& v);
  // Force-stop callback of the local marches: records pCurrentVoronoiVertex_ as a parameter
  // vertex of v (see BuildGeodesicParametrization); never stops the march.
  static bool FastMarchingCallbackFunction_Parametrization(Orv_GeodesicVertex& v);

  // ---- Interpolation support ----

  // Saved distance and front of one fine vertex (its user data after PrepareInterpolation).
  class Orv_GeodesicInformationDuplicata : public Orv_SmartCounter {
   public:
    // Copies v's distance and front and installs itself as v's user data.
    explicit Orv_GeodesicInformationDuplicata(Orv_GeodesicVertex& v);
    ~Orv_GeodesicInformationDuplicata() override {}
    double rSavedDistance_;
    Orv_GeodesicVertex* pSavedFront_;  // not counted
  };

  // Saves every fine vertex's distance and front in its user data.
  static void PrepareInterpolation(Orv_GeodesicMesh& mesh);
  // Insertion callbacks: NN admits v when d is within 1e-9 of its saved distance; RD1 also
  // marks the weight of v's saved front with -1; RD2 turns a marked weight of v into 1/d (1e9
  // for d <= 0), counts it and always admits. Vertices without saved information are admitted
  // (NN, RD1); RD1 and RD2 change nothing while pCurWeights_ is null.
  static bool FastMarchingCallbackFunction_VertexInsersionNN(Orv_GeodesicVertex& v, double d);
  static bool FastMarchingCallbackFunction_VertexInsersionRD1(Orv_GeodesicVertex& v, double d);
  static bool FastMarchingCallbackFunction_VertexInsersionRD2(Orv_GeodesicVertex& v, double d);
  // True once nNbrBaseVertex_RD_ reaches the number of weights (false while pCurWeights_ is null).
  static bool FastMarchingCallbackFunction_ForceStopRD(Orv_GeodesicVertex& v);

  // ---- Members ----

  // The samples in sampling order; after CreateVoronoiVertex coarse vertex i stands for entry i.
  T_VertexList BaseVertexList_;  // not counted
  // Coarse edge -> geodesic distance between its base vertices.
  std::map<T_EdgeKey, double> EdgeLengthMap_;
  // Coarse edge -> its fine boundary chain (owned; the chains of an earlier build are released
  // when a new one starts). Lookups never add entries: a missing key means no boundary.
  std::map<T_EdgeKey, std::unique_ptr<T_VertexList> > GeodesicBoundaryMap_;
  // Coarse triangle -> the fine vertex whose coordinates come nearest to (1/3, 1/3, 1/3).
  std::map<T_FaceKey, Orv_GeodesicVertex*> FaceCenterMap_;

  static std::map<unsigned, Orv_VoronoiVertex*> VoronoiVertexMap_;
  static Orv_VoronoiVertex* pCurrentVoronoiVertex_;
  static std::list<Orv_VoronoiVertex*> CurrentTargetVertex_;
  // Fine edge -> every boundary chain running along it (lists owned by their coarse mesh).
  static std::multimap<T_EdgeKey, T_VertexList*> BoundaryEdgeMap_;
  static std::map<unsigned, double>* pCurWeights_;  // not owned
  static int nNbrBaseVertex_RD_;
};

}  // namespace Orv
