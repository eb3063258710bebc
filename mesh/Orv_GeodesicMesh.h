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
  void Build(std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces,
             const std::vector<PointCoordinateData>* normals);
  void Clear();
  // Grows the marks when vertices or faces were added after Initialize (refinement utilities).
  void EnsureMarks();
};

}  // namespace Orv
