// Triangle mesh of the decimation program, with its file readers and writers.
//
// Vertices and triangles live by value in two vectors and refer to each other by index
// (0-based, equal to the element's position). Nothing is ever removed: decimation only
// clears active flags. The polygon object (.obj) reader validates its input and reports
// the first fault as one message line; the writers report whether the file was written.
#pragma once

#include <cstdio>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "triangle.h"
#include "vertex.h"

class Mesh {
 public:
  Mesh() = default;
  // Loads a polygon object file; on failure the mesh stays empty and loadError() says why.
  explicit Mesh(const char* filename);
  Mesh(const Mesh& m);
  Mesh& operator=(const Mesh& m);
  ~Mesh();

  // No range checks: indices must lie inside the vectors.
  vertex& getVertex(int i) { return _verts[static_cast<size_t>(i)]; }
  const vertex& getVertex(int i) const { return _verts[static_cast<size_t>(i)]; }
  triangle& getTri(int i) { return _tris[static_cast<size_t>(i)]; }
  const triangle& getTri(int i) const { return _tris[static_cast<size_t>(i)]; }
  int getNumVerts() const { return static_cast<int>(_verts.size()); }
  // Number of active triangles, counted on each call.
  int getNumTriangles() const;
  // Size of the triangle vector (active or not).
  int getNumTriSlots() const { return static_cast<int>(_tris.size()); }
  // Counts announced by the file last loaded.
  int getNumVertsInFile() const { return _numVerts; }
  int getNumTrianglesInFile() const { return _numTriangles; }

  // Appends a vertex / triangle and sets its index; a triangle is also entered in its
  // corners' triangle and neighbour sets.
  int addVertex(float x, float y, float z);
  int addTriangle(int a, int b, int c);

  // Normal of vertex i: the normalised sum of the normals of the triangles in its triangle set.
  void calcOneVertNormal(unsigned int i);
  void calcVertNormals();

  // Polygon object file input. Both counts are reset and both vectors emptied first.
  // Returns false with a one-line message in loadError() (and, for the path form, the mesh
  // left empty) when the file cannot be opened, is not a polygon object file, or holds
  // malformed data (text where a number belongs, counts beyond the data, indices outside
  // 0..nV-1, non-finite coordinates). Triangles with a repeated corner are dropped.
  bool LoadMincObjFile(const char* filename);
  bool LoadMincObjFile(std::istream& in, const std::string& name);
  const std::string& loadError() const { return _loadError; }

  // Writes the active part of the mesh (vertices used by active triangles, renumbered in
  // ascending order, and the active triangles) as a polygon object file. Recomputes the
  // written vertices' normals. False when the file cannot be written completely.
  bool WriteMincObjFile(const char* filename);
  bool WriteMincObjFile(std::ostream& out);
  // Decimation matrix: (row, input index, weight) as three native doubles per record, rows
  // numbered as the points of WriteMincObjFile. False when the file cannot be written.
  bool WriteDecimationSparseMatrix(const char* filename) const;
  bool WriteDecimationSparseMatrix(std::ostream& out) const;

  // ASCII PLY input (vertex element before face element); false on the first failing step,
  // leaving what was read so far. The mesh is not emptied first.
  bool loadFromFile(const char* filename);
  bool readPlyHeader(FILE*& inFile);
  bool readNumPlyVerts(FILE*& inFile, int& nVerts);
  bool readNumPlyTris(FILE*& inFile, int& nTris);
  bool readPlyVerts(FILE*& inFile);
  bool readPlyTris(FILE*& inFile);
  static void ChangeStrToLower(char* s);

  // Plain text: "x y z" per used vertex, then "a b c" per active triangle (new numbers).
  bool WriteMeshFile(const char* filename) const;
  // The input index of every used vertex as a native 4-byte int, in output point order.
  bool WriteVertexOriginalIndex(const char* filename) const;
  // Bounding box of all vertices, active or not.
  void setMinMax(float* min, float* max) const;
  // Moves and scales the coordinates into a box of side at most 2 centred at the origin.
  void Normalize();
  // Prints the whole mesh to standard output.
  void dump(std::ostream& os) const;
  void dump() const;

 private:
  // Marks the vertices used by active triangles.
  std::vector<char> usedVertices() const;
  void clearAll();

  std::vector<vertex> _verts;
  std::vector<triangle> _tris;
  int _numVerts = 0;
  int _numTriangles = 0;
  std::string _loadError;
};
