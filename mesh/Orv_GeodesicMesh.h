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
  // of m (front, lists, callbacks) is not copied, since it points into m, and this mesh's own
  // front, visited list, curves and features are emptied, since they point at its old elements.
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

  // ---- Refinement that keeps the per-vertex landmark data in step ----

  // Orv_Mesh's insertions, then the marks grow to the new counts and the new vertex gets one
  // landmark feature per processed curve, interpolated from the corners with the weights of
  // its position (the face weights normalised by their sum). Calls made through an Orv_Mesh
  // reference miss this; the landmark operations then give such vertices the value 1e9 for
  // every curve processed before they existed.
  Orv_Vertex* InsertVertexInFace(Orv_Face& f, double a, double b, double c);
  Orv_Vertex* InsertVertexInEdge(Orv_Vertex& a, Orv_Vertex& b, double t, bool& isNew);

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

  // A landmark curve is a polyline read from a line object file. Processing a curve appends
  // one float to every vertex's LandmarkFeatures_ entry (its geodesic distance to the curve,
  // 1e9 where the march does not reach) and one entry to LandmarkCurves_ (the curve's seed
  // vertices), so feature k and curve entry k always describe the k-th curve processed since
  // the mesh was built. A curve without points (also an unreadable file, a file that is not a
  // line object file or an empty line of a list) appends 1e9 everywhere and an empty entry.
  // On a mesh without vertices the curve operations do nothing.

  // Snaps the polyline to vertices and makes them the start vertices of one march, all of one
  // front (the first seed's), so that the march gives the distance to the curve as a whole.
  // Point 0 snaps to the nearest vertex of the whole mesh (lowest ID on ties); point i to the
  // nearest vertex among the nbrRing rings around the vertex of point i-1 (earlier in the ring
  // list on ties; that vertex again when none is nearer than 1e9). Squared distances are summed
  // in single precision. The seeds, distinct and in first-reached order, are appended to
  // LandmarkCurves_ (empty for no points). The mesh must have been reset (ResetGeodesicMesh).
  void InitializeFastMarchingWithPointSet(std::vector<PointCoordinateData>& points, int nbrRing);
  // Reads the polyline with the line form of CObjFileReader::open; a curve without points is
  // reported with one line naming the path, then processed as such (see above).
  void ComputeGeodesicDistanceToLandmarkCurve(const char* path);
  // Resets the march, seeds from the points with NbrRing_ rings, marches to the end and appends
  // every vertex's distance (as float) to its feature vector.
  void ComputeGeodesicDistanceToLandmarkCurve(std::vector<PointCoordinateData>& points);
  // Processes every line of a text file (one line object file path per line, split at '\n'
  // only, empty lines included) in file order, printing "curve # i" per curve. After curve 0
  // it writes the curve distance file, named the first path followed by "dist.txt": for every
  // face in index order the mean of its three vertex distances (summed in float, times the
  // float nearest 1/3) in the stream's default float notation, each followed by one space, no
  // line break. A list that cannot be opened does nothing; a distance file that cannot be
  // written is reported with one line (the features are appended all the same).
  void ComputeDistanceToAllLandmarkCurves(const char* path);
  // nbrIter Jacobi passes over the current distances: each becomes alpha * S / W + (1 - alpha)
  // * itself, where S and W sum, over the one-ring positions, the neighbour distance times w
  // and w, with w the area of the faces on both sides of the edge to that neighbour (a missing
  // face at a boundary counts 0). A vertex whose W is 0 (no faces) keeps its distance.
  void SmoothingDistanceTransform(double alpha, int nbrIter);

  // Landmark matching between two meshes on which the same curves were processed.
  // Every vertex of this mesh gets a partner vertex of other. The landmark vertices are paired
  // along their curves (vertex i of a curve of nA vertices with vertex floor(i nB / nA) of the
  // other mesh's curve of nB vertices); the pairing then grows over this mesh's one-ring graph:
  // a newly reached vertex takes the best candidate among the NbrRing_ rings around the partner
  // of the vertex that reached it (that partner itself when no candidate qualifies). Vertices
  // that no landmark reaches keep partner 0. The results go to "landmark_match_res.txt" in the
  // current folder (one line "ID partnerID" per curve vertex, curve by curve) and to the two
  // position files (12 bytes per vertex of this mesh: three native floats, the vertex's own
  // position in the first, its partner's in the second).
  // Refused, with one line and no file written, when other holds fewer curves, a curve in use
  // has no vertex, other has no vertex, or a vertex of either mesh has fewer features than
  // vertex 0 of this mesh. A file that cannot be written is reported with one line.
  void ComputeGeodesicMapping(Orv_GeodesicMesh& other, const char* positionPath, const char* partnerPositionPath);
  // One growing pass per region label 100, 1, 2, 3, 5, 6, 600 with the region-by-region
  // search; a vertex keeps the partner of the pass of its own RegionLabel_ (partner 0 for other
  // labels). Writes the three files, then prints "the number of vertices: nV".
  void ComputeGeodesicMappingRegionByRegion(Orv_GeodesicMesh& other, const char* positionPath,
                                            const char* partnerPositionPath);
  // Partner searches over the NbrRing_ rings of other around seed (seed first; the earlier
  // candidate wins ties). The feature count n is that of vertex 0 of this mesh; candidates with
  // fewer features are passed over, and every search returns null when v has fewer, or when
  // no candidate beats the initial bound.
  // Highest cosine similarity of the feature vectors (bound -1).
  Orv_GeodesicVertex* FindBestLocalMatch(Orv_GeodesicVertex* v, Orv_GeodesicVertex* seed, Orv_GeodesicMesh& other);
  // Least sum of (F_other * s - F_this)^2 with s = sqrt(rMatchMeasure_ / other.rMatchMeasure_)
  // (bound 1e6).
  Orv_GeodesicVertex* FindBestLocalMatch2(Orv_GeodesicVertex* v, Orv_GeodesicVertex* seed, Orv_GeodesicMesh& other);
  // As FindBestLocalMatch2 with 0/1 weights per feature chosen by label (and, for labels 600
  // and 100, the scale of those regions). Weight indices at or above n are ignored.
  Orv_GeodesicVertex* FindBestLocalMatchRegionByRegion(Orv_GeodesicVertex* v, Orv_GeodesicVertex* seed,
                                                       Orv_GeodesicMesh& other, int label);
  // As FindBestLocalMatch2 with weights chosen by v's RegionLabel_ and the feature count.
  Orv_GeodesicVertex* FindBestLocalMatchWithRegionLabel(Orv_GeodesicVertex* v, Orv_GeodesicVertex* seed,
                                                        Orv_GeodesicMesh& other);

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
  // Moves v up from position i while its parent is farther, no higher than position top.
  void FrontSiftUp(size_t i, size_t top, Orv_GeodesicVertex* v);
  // Fills the hole at position hole of the first len elements with v, as the standard heap
  // algorithms do.
  void FrontAdjust(size_t hole, size_t len, Orv_GeodesicVertex* v);
  // The step shared by the plain and threshold forms.
  bool FastMarchingStep(bool withThreshold);
  // Updates the neighbours of the just frozen vertex p.
  void UpdateNeighbors(Orv_GeodesicVertex& p);

  void Build(std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces,
             const std::vector<PointCoordinateData>* normals);
  void Clear();
  // Empties every list of element pointers (front, visited list, landmark curves, match
  // queue), as a rebuild must.
  void ForgetElementPointers();
  // Grows the marks when vertices or faces were added after Initialize (refinement utilities).
  void EnsureMarks();
  // One feature vector per vertex slot: slots added without one (insertions through Orv_Mesh)
  // get 1e9 for each feature of vertex 0.
  void EnsureLandmarkStorage();
};

}  // namespace Orv
