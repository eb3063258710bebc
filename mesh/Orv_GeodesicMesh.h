// The mesh type both surface programs build, traverse and write: an Orv_Mesh of
// Orv_GeodesicVertex / Orv_GeodesicFace elements plus the state of the geodesic computations.
//
// Building: Initialize(points, faces) makes one vertex per point record (ID = index, position
// widened to double, normal (0, 0, 0), texture coordinates (0, 0)) and one face per triangle
// record (corners in record order), then computes the face neighbours. It does NOT orient the
// mesh nor compute normals: callers run ReOrientMesh(*GetFace(0)) and BuildRawNormal() when
// they need them.
//
// Triangle indices are checked: when a record holds an index outside 0..nV-1 the mesh is left
// empty and Initialize returns false. The path forms read a polygon object file; the silent
// forms give an empty mesh for an unreadable or malformed file, InitializeChecked reports why.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "Orv_GeodesicBuild.h"
#include "Orv_GeodesicFace.h"
#include "Orv_GeodesicVertex.h"
#include "Orv_Mesh.h"
#include "Orv_MeshRecords.h"

namespace Orv {

class Orv_GeodesicMesh : public Orv_Mesh {
 public:
  typedef double (*T_WeightCallbackFunction)(Orv_GeodesicVertex& v);
  typedef bool (*T_ForceStopCallbackFunction)(Orv_GeodesicVertex& v);
  typedef void (*T_NewDeadVertexCallbackFunction)(Orv_GeodesicVertex& v);
  typedef bool (*T_VertexInsersionCallbackFunction)(Orv_GeodesicVertex& v, double dist);

  Orv_GeodesicMesh();
  ~Orv_GeodesicMesh() override;
  using Orv_Mesh::operator=;
  // A linked copy of m's elements (Orv_Mesh::operator=) with fresh marks; the geodesic state
  // of m (front, lists, callbacks) is not copied, since it points into m.
  Orv_GeodesicMesh& operator=(const Orv_GeodesicMesh& m);
  Orv_GeodesicMesh(const Orv_GeodesicMesh&) = delete;

  Orv_Vertex* CreateNewVertex() override { return new Orv_GeodesicVertex(); }
  Orv_Face* CreateNewFace() override { return new Orv_GeodesicFace(); }

  using Orv_Mesh::GetRandomVertex;
  // As Orv_Mesh::GetRandomVertex; with onlyFar a vertex whose state is not far is rejected.
  virtual Orv_Vertex* GetRandomVertex(bool onlyFar);

  // Weight 1.0 for every vertex (the default weight callback).
  static double BasicWeightCallback(Orv_GeodesicVertex& v);

  // Builds the mesh from records (see the file comment). Returns false, with the mesh left
  // empty, when a triangle index lies outside 0..points.size()-1.
  bool Initialize(std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces);
  // Reads a polygon object file (silent form); unreadable or malformed files give an empty mesh.
  void Initialize(const char* path);
  // As Initialize(path), but vertex i keeps the file's normal i.
  void InitializeWithNormal(const char* path);
  // Checked form for programs: false with a one-line reason naming the file and the place
  // (the mesh is then empty) when the file is missing, not a polygon object file, truncated,
  // holds text or a negative or oversized count where numbers belong, or an index outside
  // 0..nV-1.
  bool InitializeChecked(const char* path, std::string& error, bool keepNormals = false);

  // v, then the vertices of rings 1..nRings in the order the walks meet them (v itself is met
  // again in ring 2). VertexMarks_ is all false afterwards (and grown to the vertex count when
  // vertices were inserted since Initialize).
  void FindNeighborhood(Orv_Vertex* v, int nRings, std::list<Orv_Vertex*>& out);
  // The right faces at the positions where the vertex walk above appends a vertex.
  void FindNeighborhood(Orv_Vertex* v, int nRings, std::list<Orv_Face*>& out);

  // ---- Fast marching (defined in the geodesic library) ----
  //
  // A march: reset (ResetGeodesicMesh, or ResetGeodesicMeshWithThreshold after a threshold
  // march), register callbacks and set stopping flags, add start vertices (AddStartVertex or
  // through SetUpFastMarching), SetUpFastMarching, then flush or step until a step returns
  // true. Every step freezes the front vertex of smallest distance and updates its neighbours
  // through ComputeVertexDistance; each vertex keeps the start vertex whose front reached it
  // (GetFront) and notes other fronts that met it (GetFrontOverlapInfo).

  // v becomes its own front at distance 0, alive, appended to the front without reordering
  // (SetUpFastMarching orders it).
  void AddStartVertex(Orv_GeodesicVertex& v);
  // AddStartVertex(*v) when v is not null, then the whole front is put in heap order; the march
  // is initialised and not finished.
  void SetUpFastMarching(Orv_GeodesicVertex* v = nullptr);
  // SetUpFastMarching(v), then steps until the march is finished.
  void PerformFastMarching(Orv_GeodesicVertex* v);
  // Steps until the march is finished (setting up first when no set-up ever ran).
  void PerformFastMarchingFlush();
  // As the flush, with the threshold step.
  void PerformFastMarchingFlushWithThreshold();
  // One step; true when the march is finished (empty front, or the force-stop callback said
  // so for the vertex just frozen).
  bool PerformFastMarchingOneStep();
  // One step of the threshold form: the frozen vertex is appended to VisitedVertexList_ and
  // updates its neighbours only when its distance is below rDistanceThreshold_.
  bool PerformFastMarchingOneStepWithThreshold();
  bool IsFastMarchingFinished() const { return bFastMarchingFinished_; }
  // Every vertex reset (ID order), the front emptied; the visited list and flags are kept.
  void ResetGeodesicMesh();
  // The vertices of the visited list reset (list order), the list and the front emptied. The
  // correspondence build also resets the vertices left in the front.
  void ResetGeodesicMeshWithThreshold();
  // Orv_GeodesicVertex::ResetParametrizationData on every vertex.
  void ResetParametrizationData();
  // Callbacks (null switches one off; the weight callback falls back to BasicWeightCallback).
  void RegisterForceStopCallbackFunction(T_ForceStopCallbackFunction f) { ForceStopCallback_ = f; }
  void RegisterVertexInsersionCallbackFunction(T_VertexInsersionCallbackFunction f) { VertexInsersionCallback_ = f; }
  void RegisterNewDeadVertexCallbackFunction(T_NewDeadVertexCallbackFunction f) { NewDeadVertexCallback_ = f; }
  void RegisterWeightCallbackFunction(T_WeightCallbackFunction f) {
    WeightCallback_ = f != nullptr ? f : &Orv_GeodesicMesh::BasicWeightCallback;
  }
  // Radius neighbourhoods on an existing distance field (pass the radius as a float: the int
  // forms above count rings). Vector form: v first, then, by a walk from v, every vertex of
  // distance at most radius (v is listed again when the walk meets it within the radius).
  void FindNeighborhood(Orv_GeodesicVertex* v, float radius, std::vector<Orv_GeodesicVertex*>& out);
  // Face form: the faces around the vertices the walk lists, each once, that have a corner of
  // distance at most radius (the faces around v only when the walk meets v again).
  void FindNeighborhood(Orv_Vertex* v, float radius, std::list<Orv_Face*>& out);
  // ResetGeodesicVertex on the vertex form's list for v and radius, then the front emptied.
  void ResetGeodesicNeighborhood(Orv_GeodesicVertex* v, float radius);
#if ORV_GEODESIC_CORRESPONDENCE_BUILD
  // IDs of the visited vertices (freezing order) and of the front (heap order); both vectors
  // are cleared first. Correspondence build only.
  void GetFastMarchingVisitedRegion(std::vector<int>& visited, std::vector<int>& front);
#endif

  // ---- Distance update on a triangle (defined in the geodesic library) ----

  // Candidate distance of C through face f with corners A and B (A the nearer one), extending
  // the front of start vertex front; 1e9 when the face offers none. Only corners reached by
  // that front count; an obtuse angle at C is unfolded across the opposite edge when
  // bUseUnfolding_ is set.
  double ComputeVertexDistance(Orv_GeodesicFace& f, Orv_GeodesicVertex& C, Orv_GeodesicVertex& A,
                               Orv_GeodesicVertex& B, Orv_GeodesicVertex& front);
  // Planar two-point update of C from TA and TB, with a = |B - C|, b = |A - C|, the cosine of
  // the angle at C and the weight F; falls back to the shorter one-sided update.
  static double ComputeUpdate_SethianMethod(double TA, double TB, double a, double b, double cosine, double F);
  // Walks across the edge opposite C (at most 50 faces) to a vertex W whose unfolded image
  // makes acute angles with C-A and C-B; returns W with r = |C W| unfolded, cosA and cosB the
  // cosines between C->W and the edges to A and B; null (outputs untouched) when none is found.
  static Orv_GeodesicVertex* UnfoldTriangle(Orv_GeodesicFace& f, Orv_GeodesicVertex& C, Orv_GeodesicVertex& A,
                                            Orv_GeodesicVertex& B, double& r, double& cosA, double& cosB);

  // ---- Triangular interpolation and geodesic paths ----

  // ---- Landmark-curve distances and matching ----

  // ---- Voronoi sampling, dual mesh, boundaries and parametrisation ----

  // Members of the geodesic computations; plain, uncounted pointers to elements of this mesh.
  std::vector<Orv_Vertex*> VisitedVertexList_;
  std::vector<Orv_GeodesicVertex*> FrontHeap_;
  T_WeightCallbackFunction WeightCallback_;
  T_ForceStopCallbackFunction ForceStopCallback_;
  T_NewDeadVertexCallbackFunction NewDeadVertexCallback_;
  T_VertexInsersionCallbackFunction VertexInsersionCallback_;
  bool bFastMarchingInitialized_;
  bool bFastMarchingFinished_;
  int NbrRing_;
  // Size measures and factors of the landmark matching: 1.0 until a caller sets them.
  double rMatchMeasure_;
  double rMatchMeasure600_;
  double rMatchMeasure100_;
  double rMatchFactor600_;
  double rMatchFactor100_;
  std::vector<bool> VertexMarks_;
  std::vector<bool> FaceMarks_;
  std::list<unsigned> MatchQueue_;
  std::vector<std::vector<float> > LandmarkFeatures_;
  std::list<std::vector<Orv_GeodesicVertex*> > LandmarkCurves_;
  // Threshold of the threshold form of fast marching: 1e9 (no limit) until a caller sets it.
  double rDistanceThreshold_;

  // Unfold obtuse triangles in the distance update (true; no program changes it).
  static bool bUseUnfolding_;

 private:
  // The front as a binary heap under CompareVertex (smallest distance first) whose alive
  // vertices know their position (FrontHeapIndex_), so a lowered distance is sifted up in place.
  void FrontPush(Orv_GeodesicVertex* v);
  Orv_GeodesicVertex* FrontPop();
  void FrontDecreased(Orv_GeodesicVertex* v);
  void FrontMakeHeap();
  void FrontSiftUp(size_t i);
  void FrontSiftDown(size_t i);
  // The step shared by the plain and threshold forms.
  bool FastMarchingStep(bool withThreshold);
  // Updates the neighbours of the just frozen vertex p.
  void UpdateNeighbors(Orv_GeodesicVertex& p);

  void Build(std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces,
             const std::vector<PointCoordinateData>* normals);
  void Clear();
  // Grows the marks when vertices or faces were added after Initialize (refinement utilities).
  void EnsureMarks();
};

}  // namespace Orv
