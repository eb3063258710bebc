// Triangle mesh: arrays of counted vertex and face pointers.
//
// Invariants kept by the operations here: the element in slot i has ID i; neighbour i of a face
// lies across the edge opposite its vertex i (or is null); every vertex of a face has an
// incident face. Every non-null slot holds one reference; the destructor releases all vertex
// slots, then all face slots. Elements are made by the virtual factories so that derived meshes
// fill the same arrays with their own element classes.
//
// BuildConnectivity, ReOrientMesh, FlipOrientation and BuildRawNormal expect every slot to hold
// an element and every face to have three vertices (as after Orv_GeodesicMesh::Initialize).
#pragma once

#include <list>
#include <map>
#include <vector>

#include "Orv_Face.h"
#include "Orv_Vertex.h"

namespace Orv {

class Orv_Mesh {
 public:
  Orv_Mesh();
  virtual ~Orv_Mesh();
  // Makes this mesh a linked copy of m with this mesh's element classes.
  virtual Orv_Mesh& operator=(const Orv_Mesh& m);
  Orv_Mesh(const Orv_Mesh&) = delete;

  // One vertex with an incident face drawn with rand(); null after nV / 10 failed tries.
  virtual Orv_Vertex* GetRandomVertex();
  virtual Orv_Vertex* CreateNewVertex();
  virtual Orv_Face* CreateNewFace();

  unsigned GetNbrVertex() const { return static_cast<unsigned>(VertexVector_.size()); }
  unsigned GetNbrFace() const { return static_cast<unsigned>(FaceVector_.size()); }
  Orv_Vertex* GetVertex(unsigned i) { return VertexVector_[i]; }
  const Orv_Vertex* GetVertex(unsigned i) const { return VertexVector_[i]; }
  Orv_Face* GetFace(unsigned i) { return FaceVector_[i]; }
  const Orv_Face* GetFace(unsigned i) const { return FaceVector_[i]; }
  // Stores v in slot i (which must exist): reference taken and ID set to i, then the old
  // element released. v may be null.
  void SetVertex(unsigned i, Orv_Vertex* v);
  void SetFace(unsigned i, Orv_Face* f);
  // Resize; dropped slots are released in index order, new slots are null.
  void SetNbrVertex(unsigned n);
  void SetNbrFace(unsigned n);
  void AddFace(Orv_Face& f);

  // Face neighbours from the faces' vertex lists, from scratch.
  void BuildConnectivity();
  // Makes every connected component consistently oriented and outward. The start face's
  // component is walked from the start face (which keeps its vertex order unless the whole
  // component is flipped); the other components are walked from their lowest-index face.
  // Every face reached through a neighbour is rewritten with the shared edge's second vertex
  // first. A component is outward when its signed enclosed volume (measured about its own
  // centroid, so independent of where the origin lies) is not negative; otherwise all its faces
  // are flipped. Open components use the same volume about their centroid. A component that
  // is enclosed by an odd number of other closed components bounds a cavity: it is turned to
  // face into its own inside (away from the solid around it), i.e. to a negative volume.
  // Enclosed means: its bounding box lies within the other's and its first face's centroid and
  // its extreme vertices along each axis lie inside the other (generalised winding number);
  // components that merely overlap are not enclosed.
  void ReOrientMesh(Orv_Face& start);
  // (A, B, C) -> (B, A, C) for every face, neighbours kept opposite their vertices.
  void FlipOrientation();
  // Orv_Vertex::BuildRawNormal for every vertex.
  void BuildRawNormal();
  // Total area of the faces whose three vertices are set.
  double GetArea() const;
  // Orv_Vertex::BuildCurvatureData for every vertex.
  void BuildCurvatureData();

  // --- Utilities (empty vertex slots are skipped where noted) ---
  typedef void (*T_VertexCallback)(Orv_Vertex& v);
  typedef void (*T_FaceCallback)(Orv_Face& f);

  // vmin starts at (1e9, 1e9, 1e9), vmax at (-1e9, -1e9, -1e9); lowered / raised per coordinate.
  void GetBoundingBox(Orv_Vector3D& vmin, Orv_Vector3D& vmax) const;
  // Largest distance of a vertex from the origin (0 without vertices).
  double GetBoundingRadius() const;
  // Sum of the positions divided by the number of slots (empty slots count); 0 without slots.
  Orv_Vector3D GetBarycenter() const;
  void ScaleVertex(double s);
  void TranslateVertex(const Orv_Vector3D& t);

  // Appends the boundary loop through start to out (each vertex entered in *visited when
  // given), walking along boundary edges; stops when the loop closes, when no next boundary
  // edge exists, or after as many steps as there are vertex slots.
  void ExtractBoundary(Orv_Vertex& start, std::list<Orv_Vertex*>& out,
                       std::map<unsigned, Orv_Vertex*>* visited = nullptr);
  // One list per boundary loop, found from the boundary vertices in index order.
  void ExtractAllBoundaries(std::list<std::list<Orv_Vertex*> >& out);
  // Sum of consecutive distances, plus last-to-first when closed and more than one vertex.
  static double GetPerimeter(const std::list<Orv_Vertex*>& loop, bool closed);
  // Sum of the closed perimeters of all boundary loops; their number through nbrBoundaries.
  double GetPerimeter(unsigned* nbrBoundaries = nullptr);

  // Splits f = (P, Q, R) around a new vertex at a P + b Q + c R (weights not normalised):
  // G = (P, Q, X) and H = (X, Q, R) are appended, f becomes (P, X, R). Returns X.
  Orv_Vertex* InsertVertexInFace(Orv_Face& f, double a, double b, double c);
  // Splits the edge (A, B) at t A + (1 - t) B and its one or two faces (new faces appended).
  // t < 1e-9 returns B and t > 0.999999999 returns A, with isNew false and nothing changed.
  Orv_Vertex* InsertVertexInEdge(Orv_Vertex& a, Orv_Vertex& b, double t, bool& isNew);

  // Per face in index order: corner normals pointing against the face normal are negated.
  void ReOrientNormals();
  // Every vertex normal negated.
  void FlipNormals();

  // Breadth-first over the vertices (faces) connected to start; callback once per element.
  static void IterateConnectedComponent_Vertex(Orv_Vertex& start, T_VertexCallback callback);
  static void IterateConnectedComponent_Face(Orv_Face& start, T_FaceCallback callback);
  // No effect; kept for interface compatibility.
  void CheckIntegrity() {}

 protected:
  std::vector<Orv_Vertex*> VertexVector_;
  std::vector<Orv_Face*> FaceVector_;
};

}  // namespace Orv
