/*
 * Resolves a triangle's corner indices through its Mesh and caches the resulting plane. The
 * constructors call calcNormal at once, so the mesh must already hold all three vertices. The
 * cached plane doesn't follow later changes to corners or positions; calcNormal has to run again
 * after them.
 */
#include "triangle.h"

#include "DrumloCheck.h"
#include "mesh.h"

triangle::triangle(Mesh* mp, int v1, int v2, int v3)
    : _vert1(v1), _vert2(v2), _vert3(v3), _mesh(mp) {
  DRUMLO_CHECK(mp);
  calcNormal();
}

triangle::triangle(const triangle& t)
    : _vert1(t._vert1), _vert2(t._vert2), _vert3(t._vert3), _active(t._active),
      _mesh(t._mesh), _index(t._index) {
  // Reads positions through the copied mesh pointer, whereas assignment takes over the cached
  // plane without touching the mesh.
  calcNormal();
}

triangle& triangle::operator=(const triangle& t) {
  _vert1 = t._vert1;
  _vert2 = t._vert2;
  _vert3 = t._vert3;
  _mesh = t._mesh;
  _normal = t._normal;
  _d = t._d;
  _active = t._active;
  _index = t._index;
  return *this;
}

void triangle::calcNormal() {
  DRUMLO_CHECK(_mesh);
  const Vec3& p1 = _mesh->getVertex(_vert1).getXYZ();
  const Vec3& p2 = _mesh->getVertex(_vert2).getXYZ();
  const Vec3& p3 = _mesh->getVertex(_vert3).getXYZ();
  // Corners (0,0,2), (1,0,2), (0,1,2) give normal (0,0,1) and _d = -2. Swapping two corners flips
  // both signs.
  _normal = (p2 - p1).unitcross(p3 - p2);
  _d = -_normal.dot(p1);
}

float triangle::calcArea() {
  DRUMLO_CHECK(_mesh);
  const Vec3& p1 = _mesh->getVertex(_vert1).getXYZ();
  const Vec3& p2 = _mesh->getVertex(_vert2).getXYZ();
  const Vec3& p3 = _mesh->getVertex(_vert3).getXYZ();
  return 0.5f * (p1 - p2).cross(p3 - p2).length();
}

void triangle::changeVertex(int vFrom, int vTo) {
  DRUMLO_CHECK(vFrom != vTo);
  DRUMLO_CHECK(vFrom == _vert1 || vFrom == _vert2 || vFrom == _vert3);
  // The final else relies on the membership check above.
  if (_vert1 == vFrom) _vert1 = vTo;
  else if (_vert2 == vFrom) _vert2 = vTo;
  else _vert3 = vTo;
}

vertex& triangle::getVert1vertex() const { return _mesh->getVertex(_vert1); }
vertex& triangle::getVert2vertex() const { return _mesh->getVertex(_vert2); }
vertex& triangle::getVert3vertex() const { return _mesh->getVertex(_vert3); }
// The pointer leads to the vertex's own buffer, so triangles sharing that corner share it, and
// writing there doesn't move the vertex.
float* triangle::getVert1() { return _mesh->getVertex(_vert1).getArrayVerts(); }
float* triangle::getVert2() { return _mesh->getVertex(_vert2).getArrayVerts(); }
float* triangle::getVert3() { return _mesh->getVertex(_vert3).getArrayVerts(); }

float* triangle::getNormal() {
  _arrayNormal[0] = _normal.x;
  _arrayNormal[1] = _normal.y;
  _arrayNormal[2] = _normal.z;
  return _arrayNormal;
}

std::ostream& operator<<(std::ostream& os, const triangle& t) {
  return os << "vert1: " << t._vert1 << " vert2: " << t._vert2 << " vert3: " << t._vert3
            << " Normal: " << t._normal << " Active? " << (t._active ? 1 : 0)
            << " Index: " << t._index;
}
