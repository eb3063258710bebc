// Triangle of the decimation program's mesh model: three vertex indices into its Mesh,
// the unit normal and the plane offset (normal . p + d = 0 on the triangle's plane).
#pragma once

#include <ostream>

#include "vec3.h"

class Mesh;
class vertex;

class triangle {
 public:
  // mp must not be null; the normal and plane offset are computed at once.
  triangle(Mesh* mp, int v1, int v2, int v3);
  // Copies indices, flag, mesh and index; recomputes normal and offset from the positions.
  triangle(const triangle& t);
  // Copies indices, mesh, normal, plane offset, active flag and index.
  triangle& operator=(const triangle& t);
  // Moves keep every field as it is (used when the triangle vector grows).
  triangle(triangle&& t) noexcept = default;
  triangle& operator=(triangle&& t) noexcept = default;
  // Points the triangle at another mesh (used when a whole mesh is copied).
  void setMesh(Mesh* mp) { _mesh = mp; }

  // normal = unitcross(p2 - p1, p3 - p2), d = -(normal . p1).
  void calcNormal();
  // 0.5 * |(p1 - p2) x (p3 - p2)|.
  float calcArea();
  // Replaces the first corner equal to vFrom (tested in corner order) by vTo; the normal is
  // not recomputed. vFrom must differ from vTo and be a corner.
  void changeVertex(int vFrom, int vTo);
  bool hasVertex(int v) const { return _vert1 == v || _vert2 == v || _vert3 == v; }

  void getVerts(int& v1, int& v2, int& v3) const { v1 = _vert1; v2 = _vert2; v3 = _vert3; }
  int getVert1Index() const { return _vert1; }
  int getVert2Index() const { return _vert2; }
  int getVert3Index() const { return _vert3; }
  vertex& getVert1vertex() const;
  vertex& getVert2vertex() const;
  vertex& getVert3vertex() const;
  float* getVert1();
  float* getVert2();
  float* getVert3();

  const Vec3& getNormalVec3() const { return _normal; }
  // A copy of the normal as three floats, valid until the next call.
  float* getNormal();
  float getD() const { return _d; }

  bool isActive() const { return _active; }
  void setActive(bool b) { _active = b; }
  int getIndex() const { return _index; }
  void setIndex(int i) { _index = i; }

  friend std::ostream& operator<<(std::ostream& os, const triangle& t);

 private:
  int _vert1, _vert2, _vert3;
  Vec3 _normal;
  float _arrayNormal[3] = {0.0f, 0.0f, 0.0f};
  float _d = 0.0f;
  bool _active = true;
  Mesh* _mesh;
  int _index = -1;
};

// "vert1: a vert2: b vert3: c Normal: <x, y, z> Active? 1 Index: i"
std::ostream& operator<<(std::ostream& os, const triangle& t);
