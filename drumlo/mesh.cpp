/*
 * Reads triangle surfaces from polygon object or ASCII PLY text into two index-linked vectors, and
 * writes the active part back as text or raw binary. Either reader appends the vertices first and
 * then passes its triangles to addTriangle, which fills the corners' neighbour sets, so vertex
 * normals are computed only after the last triangle. The writers share usedVertices and number the
 * used vertices in ascending order, which keeps point files, matrix rows and index files in step.
 * Writers given a path go through WriteWholeFile, so a half-written result does not take the final
 * name.
 */
#include "mesh.h"

#include "HugePages.h"
#include "Orv_OutputFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

namespace {

// Cursor over a whole polygon object file held in memory. Tokens are separated by white
// space; a number must fill its whole token.
class TokenScanner {
 public:
  // Keeps bare pointers into the string, so the text must outlive the scanner and stay unmodified
  // while it is in use.
  explicit TokenScanner(const std::string& text)
      : _p(text.data()), _end(text.data() + text.size()) {}

  void skipSpace() {
    while (_p != _end && std::isspace(static_cast<unsigned char>(*_p))) ++_p;
  }
  // Also tells the two kinds of read failure apart: a refused token leaves the cursor in front of
  // it, so a true result after a failed read means the data ran out, and false means malformed
  // text.
  bool atEnd() {
    skipSpace();
    return _p == _end;
  }
  // One character after skipping white space; false at the end.
  bool readChar(char& c) {
    skipSpace();
    if (_p == _end) return false;
    c = *_p++;
    return true;
  }
  bool readFloat(float& v) {
    const char* start = tokenStart();
    if (!start) return false;
    // from_chars also takes "inf" and "nan" as numbers, so success here does not mean the value is
    // finite.
    auto res = std::from_chars(start, _end, v, std::chars_format::general);
    // On a range error from_chars leaves v unset but still returns the end of the number, so v
    // must be filled in here while finishToken can go on as usual.
    if (res.ec == std::errc::result_out_of_range) {
      // Overflow or underflow: keep it as a non-finite / zero value of the token's sign for
      // the caller to judge (as strtof does: -1e39 is -inf, -1e-50 is -0).
      v = looksHuge(start, res.ptr) ? HUGE_VALF : 0.0f;
      if (*start == '-') v = -v;
    } else if (res.ec != std::errc()) {
      return false;
    }
    return finishToken(res.ptr);
  }
  // A count such as "3.0" is refused: parsing stops at the point, and finishToken finds a
  // character there that is not white space.
  bool readInt(long long& v) {
    const char* start = tokenStart();
    if (!start) return false;
    auto res = std::from_chars(start, _end, v);
    if (res.ec != std::errc()) return false;
    return finishToken(res.ptr);
  }
  // The values are thrown away but still parsed, so text inside a skipped block is noticed. A
  // count far beyond the data costs little, since the loop ends at the first missing token.
  bool skipFloats(long long n) {
    float dummy;
    for (long long i = 0; i < n; ++i)
      if (!readFloat(dummy)) return false;
    return true;
  }
  size_t remaining() const { return static_cast<size_t>(_end - _p); }

 private:
  // Start of the next token with a leading '+' dropped (streams accept it, from_chars not).
  const char* tokenStart() {
    skipSpace();
    if (_p == _end) return nullptr;
    const char* s = _p;
    // "+5" is read from the 5, while "+-5" keeps its plus so that from_chars rejects it instead of
    // returning -5.
    if (*s == '+' && s + 1 != _end && *(s + 1) != '-') ++s;
    return s;
  }
  // The number readers move the cursor past a token only here, after the whole token has been
  // accepted. For "1.5abc" the check fails at 'a' and the cursor stays on the 1.
  bool finishToken(const char* after) {
    if (after != _end && !std::isspace(static_cast<unsigned char>(*after))) return false;
    _p = after;
    return true;
  }
  static bool looksHuge(const char* s, const char* e) {
    // An out-of-range mantissa/exponent pair: large when the exponent is not negative.
    const char* x = s;
    while (x != e && *x != 'e' && *x != 'E') ++x;
    return x == e || x + 1 == e || *(x + 1) != '-';
  }

  const char* _p;
  const char* _end;
};

// Appends a float in the default stream notation (as "%g": six significant digits).
void AppendFloat(std::string& out, float v) {
  // Six significant digits with sign, point and exponent, as in "-1.17549e-38", fit easily, so the
  // conversion cannot run out of room. Output is rounded accordingly: 0.1234567 is written as
  // 0.123457.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  out.append(buf, res.ptr);
}

void AppendInt(std::string& out, long long v) {
  // The longest long long has 20 characters including its sign.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Writes `text` to `out` and reports whether the stream took all of it.
bool Flush(std::ostream& out, std::string& text) {
  // A stream that has failed stays failed, so the result covers earlier writes too. The text is
  // emptied even on failure, which keeps a caller's buffer from growing.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  text.clear();
  return static_cast<bool>(out);
}

// Creates `filename` with the bytes produced by `writer`. The bytes go to a temporary file
// beside it that takes the name only once complete (Orv_OutputFile.h); a failed write leaves
// the name as it was.
template <class Writer>
bool WriteWholeFile(const char* filename, Writer&& writer) {
  Orv::OutputFile file;
  if (!file.Open(filename)) return false;
  if (!writer(file.Stream())) {
    file.Discard();
    return false;
  }
  // Commit can still fail after every byte was accepted, so its result is the one passed on.
  return file.Commit();
}

}  // namespace

// ----------------------------------------------------------------------------------------

Mesh::Mesh(const char* filename) { LoadMincObjFile(filename); }

Mesh::Mesh(const Mesh& m)
    : _verts(m._verts), _tris(m._tris), _numVerts(m._numVerts), _numTriangles(m._numTriangles) {
  // Each triangle records the mesh it belongs to. Without this the copies would still refer to m,
  // and would be left dangling once m is gone. No move operations are declared, so moving a Mesh
  // also copies it and comes through here. The load error text is not copied.
  for (triangle& t : _tris) t.setMesh(this);
}

Mesh& Mesh::operator=(const Mesh& m) {
  if (this != &m) {
    _verts = m._verts;
    _tris = m._tris;
    for (triangle& t : _tris) t.setMesh(this);
    _numVerts = m._numVerts;
    _numTriangles = m._numTriangles;
  }
  return *this;
}

Mesh::~Mesh() {
  _numVerts = 0;
  _numTriangles = 0;
}

int Mesh::getNumTriangles() const {
  int n = 0;
  for (const triangle& t : _tris)
    if (t.isActive()) ++n;
  return n;
}

int Mesh::addVertex(float x, float y, float z) {
  // Taken before the append, so the index equals the new element's position. The append may
  // reallocate the vector, which invalidates references obtained earlier from getVertex.
  int i = getNumVerts();
  _verts.emplace_back(x, y, z);
  _verts.back().setIndex(i);
  return i;
}

// The corners must be distinct indices of vertices already present, since getVertex checks
// nothing. For (4, 7, 9) vertex 4 gains neighbours 7 and 9, vertex 7 gains 9 and 4, and vertex 9
// gains 4 and 7. A repeated corner would make a vertex its own neighbour, which is why the readers
// drop such triangles before calling this.
int Mesh::addTriangle(int a, int b, int c) {
  int i = getNumTriSlots();
  _tris.emplace_back(this, a, b, c);
  _tris.back().setIndex(i);
  const int corners[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    vertex& v = getVertex(corners[k]);
    v.addTriNeighbor(i);
    v.addVertNeighbor(corners[(k + 1) % 3]);
    v.addVertNeighbor(corners[(k + 2) % 3]);
  }
  return i;
}

void Mesh::calcOneVertNormal(unsigned int i) {
  vertex& v = _verts[i];
  Vec3 n;
  // Active flags are not tested here, so a dropped triangle must already have left the vertex's
  // set; PMesh::updateTriangles removes it from the surviving corners for that reason.
  for (int t : v.getTriNeighbors()) n += getTri(t).getNormalVec3();
  n.normalize();
  v.setVertNomal(n);
}

void Mesh::calcVertNormals() {
  for (unsigned int i = 0; i < _verts.size(); ++i) calcOneVertNormal(i);
}

void Mesh::clearAll() {
  _verts.clear();
  _tris.clear();
  _numVerts = 0;
  _numTriangles = 0;
}

// ---------------------------------------------------------------- polygon object input

bool Mesh::LoadMincObjFile(const char* filename) {
  clearAll();
  _loadError.clear();
  struct stat st;
  std::ifstream in;
  // On POSIX systems a directory can often be opened for reading and fails only at the first read,
  // so it is turned away here and reported as a file that cannot be opened.
  if (stat(filename, &st) == 0 && !S_ISDIR(st.st_mode)) in.open(filename, std::ios::binary);
  if (!in.is_open()) {
    _loadError = std::string("cannot open file") + filename;
    return false;
  }
  return LoadMincObjFile(in, filename);
}

bool Mesh::LoadMincObjFile(std::istream& in, const std::string& name) {
  clearAll();
  _loadError.clear();
  // Read through istream::read, which turns a failing device into badbit. Reading stops
  // early once the first non-blank byte is known not to be 'P' (the file is refused below),
  // so that an endless device or pipe that is not an object file is not read forever.
  std::string text;
  {
    char chunk[1 << 16];
    size_t first = 0;
    bool letterSeen = false;
    // The last, short read sets the fail state yet still delivers bytes, hence the test of gcount.
    // A file of 100000 bytes arrives as 65536 and then 34464, and the loop leaves after appending
    // the second part.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      text.append(chunk, static_cast<size_t>(in.gcount()));
      if (!in) break;
      if (letterSeen) continue;
      while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
      // Only blanks so far: read on. The position in `first` is kept between chunks, so leading
      // blanks are scanned once.
      if (first == text.size()) continue;
      if (text[first] != 'P') break;
      letterSeen = true;
    }
  }
  // Tested before any parsing, because a device error part way through would otherwise look like a
  // file that ends too early.
  if (in.bad()) {
    _loadError = "cannot open file" + name + ": read error";
    return false;
  }
  // Every refusal from here on empties the mesh again, including the announced counts, so a caller
  // never sees a partly loaded surface.
  auto fail = [&](const std::string& what) {
    clearAll();
    _loadError = "cannot open file" + name + ": " + what;
    return false;
  };

  TokenScanner sc(text);
  char letter = 0;
  // Just one character is taken, so the first number may follow the P without a space.
  if (!sc.readChar(letter) || letter != 'P')
    return fail("not a polygon object file (it does not start with P)");

  float f;
  long long header[3];
  for (int i = 0; i < 3; ++i)
    if (!sc.readFloat(f)) return fail("bad surface properties in the header");
  // Only the third of these integers, the point count, is used, but the two before it must parse
  // as integers as well.
  for (int i = 0; i < 3; ++i)
    if (!sc.readInt(header[i])) return fail("bad header: the point count is not an integer");
  long long nV = header[2];
  if (nV < 0 || nV > INT32_MAX) return fail("bad point count " + std::to_string(nV));
  _numVerts = static_cast<int>(nV);

  // Each point needs at least six characters ("0 0 0 "): never reserve beyond the data.
  _verts.reserve(static_cast<size_t>(std::min<long long>(nV, static_cast<long long>(sc.remaining() / 6 + 1))));
  // If the header announces 2000000000 points and 600 characters remain, room for 101 vertices is
  // reserved. No more than that can be parsed from the text, so the vector does not move during
  // the loop and the advice stays on the memory in use.
  AdviseHugePages(_verts.data(), _verts.capacity() * sizeof(vertex));
  for (long long i = 0; i < nV; ++i) {
    float xyz[3];
    for (int k = 0; k < 3; ++k) {
      if (!sc.readFloat(xyz[k])) {
        if (sc.atEnd()) return fail("file ends inside the point block (point " + std::to_string(i) + " of " + std::to_string(nV) + ")");
        return fail("point " + std::to_string(i) + ": text where a number belongs");
      }
      // Catches the infinities that readFloat returns on overflow as well as "inf" and "nan"
      // written out in the file. A coordinate that underflowed passes as zero.
      if (!std::isfinite(xyz[k]))
        return fail("point " + std::to_string(i) + " has a coordinate that is not a finite number");
    }
    addVertex(xyz[0], xyz[1], xyz[2]);
  }
  // Sets up the neighbour lists that WriteDecimationSparseMatrix later writes. The PLY reader does
  // not do this; the PMesh constructor that takes a Mesh does it on its own copy.
  for (vertex& v : _verts) v.InitDecimationNbrVertVec();

  // The stored normals are only checked for being numbers; calcVertNormals derives new ones from
  // the triangles at the end.
  if (!sc.skipFloats(3 * nV)) {
    if (sc.atEnd()) return fail("file ends inside the normal block");
    return fail("normal block: text where a number belongs");
  }
  long long nF;
  if (!sc.readInt(nF)) {
    if (sc.atEnd()) return fail("file ends before the triangle count");
    return fail("the triangle count is not an integer");
  }
  if (nF < 0 || nF > INT32_MAX) return fail("bad triangle count " + std::to_string(nF));
  _numTriangles = static_cast<int>(nF);
  float flag;
  if (!sc.readFloat(flag)) return fail(sc.atEnd() ? "file ends before the colour block" : "bad colour flag");
  // Flag 2 means one four-number colour per point, and any other value one colour for the whole
  // surface: with 10 points, 40 numbers are skipped or 4.
  if (!sc.skipFloats(flag == 2.0f ? 4 * nV : 4))
    return fail(sc.atEnd() ? "file ends inside the colour block" : "colour block: text where a number belongs");
  // One number per triangle. The values are not used, because the index block below is read as
  // three corners per item.
  if (!sc.skipFloats(nF))
    return fail(sc.atEnd() ? "file ends inside the end-index block" : "end-index block: text where a number belongs");

  // The same bound as for the points: three one-digit indices with their separators take six
  // characters.
  _tris.reserve(static_cast<size_t>(std::min<long long>(nF, static_cast<long long>(sc.remaining() / 6 + 1))));
  AdviseHugePages(_tris.data(), _tris.capacity() * sizeof(triangle));
  for (long long i = 0; i < nF; ++i) {
    long long c[3];
    for (int k = 0; k < 3; ++k) {
      if (!sc.readInt(c[k])) {
        if (sc.atEnd()) return fail("file ends inside the triangle block (triangle " + std::to_string(i) + " of " + std::to_string(nF) + ")");
        return fail("triangle " + std::to_string(i) + ": text where an index belongs");
      }
      // Has to come before addTriangle, which indexes the vertices unchecked. With 100 points, 99
      // passes and 100 is refused.
      if (c[k] < 0 || c[k] >= nV)
        return fail("triangle " + std::to_string(i) + ": index " + std::to_string(c[k]) +
                    " outside 0.." + std::to_string(nV - 1));
    }
    // A triangle with a repeated corner has no area and no well-defined edges: drop it.
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
    // Slots are numbered by what is kept. If one of 10 announced triangles is dropped,
    // getNumTriSlots gives 9 while getNumTrianglesInFile still gives 10.
    addTriangle(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]));
  }
  calcVertNormals();
  return true;
}

// ---------------------------------------------------------------- outputs

std::vector<char> Mesh::usedVertices() const {
  // Indexed by input vertex number. The triangles decide, not the vertices' own active flags, so a
  // vertex without an active triangle is left out of the outputs.
  std::vector<char> used(_verts.size(), 0);
  for (const triangle& t : _tris) {
    if (!t.isActive()) continue;
    used[static_cast<size_t>(t.getVert1Index())] = 1;
    used[static_cast<size_t>(t.getVert2Index())] = 1;
    used[static_cast<size_t>(t.getVert3Index())] = 1;
  }
  return used;
}

bool Mesh::WriteMincObjFile(const char* filename) {
  return WriteWholeFile(filename,
                        [this](std::ostream& out) { return WriteMincObjFile(out); });
}

bool Mesh::WriteMincObjFile(std::ostream& out) {
  std::vector<char> used = usedVertices();
  // Maps input index to output index: with used = 1, 0, 1, 1 it becomes 0, -1, 1, 2. The -1 never
  // reaches the file, since every corner of an active triangle is marked used.
  std::vector<int> newIndex(_verts.size(), -1);
  int nV = 0;
  for (size_t i = 0; i < _verts.size(); ++i)
    if (used[i]) newIndex[i] = nV++;
  // Must equal the number of triangles written in the last block; both go by isActive.
  int nF = getNumTriangles();

  const size_t chunk = 1 << 20;
  std::string buf;
  // The extra room holds what one loop pass can add after the size test, so the buffer need not
  // grow.
  buf.reserve(chunk + 256);
  bool ok = true;
  auto maybeFlush = [&]() {
    // Flush stands first so that it still runs, and empties the buffer, after an earlier failure;
    // ok remembers that failure.
    if (buf.size() >= chunk) ok = Flush(out, buf) && ok;
  };

  // Three real numbers and two integers precede the point count, the layout LoadMincObjFile
  // expects.
  buf += "P  0.3 0.7 0.5 100 1 ";
  AppendInt(buf, nV);
  buf += " \n";
  for (size_t i = 0; i < _verts.size(); ++i) {
    if (!used[i]) continue;
    const Vec3& p = _verts[i].getXYZ();
    AppendFloat(buf, p.x); buf += ' ';
    AppendFloat(buf, p.y); buf += ' ';
    AppendFloat(buf, p.z); buf += " \n";
    maybeFlush();
  }
  for (size_t i = 0; i < _verts.size(); ++i) {
    if (!used[i]) continue;
    // Collapses move vertices, so the stored normals may be out of date. This update is why the
    // method is not const.
    calcOneVertNormal(static_cast<unsigned>(i));
    const Vec3& n = _verts[i].getVertNormal();
    AppendFloat(buf, n.x); buf += ' ';
    AppendFloat(buf, n.y); buf += ' ';
    AppendFloat(buf, n.z); buf += " \n";
    maybeFlush();
  }
  buf += '\n';
  AppendInt(buf, nF);
  // The 2 is the colour flag that announces one colour per point, so exactly nV colour lines must
  // follow.
  buf += " \n2 ";
  for (int i = 0; i < nV; ++i) {
    buf += " 0 0.5 0.75 1 \n";
    maybeFlush();
  }
  buf += '\n';
  int counter = 0;
  for (int i = 1; i <= nF; ++i) {
    // Running end of each triangle in the index list: 3, 6, 9 and so on. The product is formed as
    // long long because 3 * i would overflow an int above 715827882 triangles.
    AppendInt(buf, 3LL * i);
    buf += ' ';
    // Eight numbers to a line is layout only; the reader treats line breaks like any other white
    // space.
    if (++counter == 8) { buf += '\n'; counter = 0; }
    maybeFlush();
  }
  buf += '\n';
  counter = 0;
  for (const triangle& t : _tris) {
    if (!t.isActive()) continue;
    const int c[3] = {t.getVert1Index(), t.getVert2Index(), t.getVert3Index()};
    for (int k = 0; k < 3; ++k) {
      // Corners keep their order, so each triangle keeps its orientation.
      AppendInt(buf, newIndex[static_cast<size_t>(c[k])]);
      buf += ' ';
      if (++counter == 8) { buf += '\n'; counter = 0; }
    }
    maybeFlush();
  }
  buf += '\n';
  ok = Flush(out, buf) && ok;
  // Pushes out what the stream still buffers, so that a late device error shows in the state
  // returned below.
  out.flush();
  return ok && static_cast<bool>(out);
}

bool Mesh::WriteDecimationSparseMatrix(const char* filename) const {
  return WriteWholeFile(filename,
                        [this](std::ostream& out) { return WriteDecimationSparseMatrix(out); });
}

bool Mesh::WriteDecimationSparseMatrix(std::ostream& out) const {
  std::vector<char> used = usedVertices();
  std::vector<double> buf;
  buf.reserve(3 * 4096);
  bool ok = true;
  auto flush = [&]() {
    out.write(reinterpret_cast<const char*>(buf.data()),
              static_cast<std::streamsize>(buf.size() * sizeof(double)));
    ok = ok && static_cast<bool>(out);
    buf.clear();
  };
  double row = 0.0;
  for (size_t i = 0; i < _verts.size(); ++i) {
    if (!used[i]) continue;
    for (const DecimationNbrVert& e : _verts[i].getDecimationNbrVerts()) {
      buf.push_back(row);
      buf.push_back(static_cast<double>(e._vertIndex));
      buf.push_back(e._weight);
      // Tested after whole records only, so the size is a multiple of three; a full buffer is
      // 12288 doubles, or 98304 bytes.
      if (buf.size() >= 3 * 4096) flush();
    }
    // Advances for every used vertex, even one with an empty list, because row r must describe
    // output point r. If vertices 0 and 2 of three are used, they become rows 0 and 1, while the
    // second column keeps input indices.
    row += 1.0;
  }
  flush();
  out.flush();
  return ok && static_cast<bool>(out);
}

// ---------------------------------------------------------------- PLY input

namespace {

// Next white-space separated token; false when the end of the file comes first. The
// character after the token is left in the stream.
bool ReadPlyToken(FILE* f, std::string& tok) {
  tok.clear();
  int c;
  do {
    c = std::getc(f);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  while (c != EOF && !std::isspace(c)) {
    tok.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  // SkipRestOfLine depends on this: if the newline after a line's last token were consumed here,
  // the next line would be skipped whole. A token ended by the end of the file leaves the
  // end-of-file state set, which the callers test with feof.
  if (c != EOF) std::ungetc(c, f);
  return true;
}

bool StartsWith(const std::string& tok, const char* keyword) {
  return tok.compare(0, std::strlen(keyword), keyword) == 0;
}

bool NextLowerToken(FILE* f, std::string& tok) {
  if (!ReadPlyToken(f, tok)) return false;
  Mesh::ChangeStrToLower(&tok[0]);
  return true;
}

// The whole token must be an integer in range: "3.0" and "3x" are refused, as is an empty token.
bool ParseInt(const std::string& tok, long long& v) {
  const char* s = tok.data();
  const char* e = s + tok.size();
  if (s != e && *s == '+') ++s;
  auto res = std::from_chars(s, e, v);
  return res.ec == std::errc() && res.ptr == e;
}

void SkipRestOfLine(FILE* f) {
  int c;
  do {
    c = std::getc(f);
  } while (c != EOF && c != '\n');
}

// Skips tokens until one that starts with "element" has been seen and then one that starts
// with `name`; then reads the count after it.
bool ReadElementCount(FILE* f, const char* name, int& count) {
  std::string tok;
  bool sawElement = false;
  for (;;) {
    // For "element vertex 8 ... element face 12" the first call stops after the 8 and the next one
    // continues from there. The file is never rewound, so the vertex element has to come first.
    if (!NextLowerToken(f, tok)) return false;
    if (sawElement && StartsWith(tok, name)) break;
    if (StartsWith(tok, "element")) sawElement = true;
  }
  long long n;
  if (!ReadPlyToken(f, tok) || !ParseInt(tok, n) || n < 0 || n > INT32_MAX) return false;
  count = static_cast<int>(n);
  return !std::feof(f);
}

}  // namespace

void Mesh::ChangeStrToLower(char* s) {
  // The cast matters: tolower is undefined for negative values, which a plain char can hold for
  // bytes above 127.
  for (; s && *s; ++s) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

bool Mesh::loadFromFile(const char* filename) {
  FILE* f = std::fopen(filename, "rt");
  if (!f) return false;
  // The order is fixed, since the header supplies the counts for both loops and the triangles
  // refer to vertices already stored. The first failure skips the later steps, but the file is
  // still closed.
  bool ok = readPlyHeader(f) && readPlyVerts(f) && readPlyTris(f);
  std::fclose(f);
  if (!ok) return false;
  calcVertNormals();
  return true;
}

bool Mesh::readPlyHeader(FILE*& inFile) {
  std::string tok;
  do {
    if (!NextLowerToken(inFile, tok)) return false;
  } while (!StartsWith(tok, "ply"));
  if (!readNumPlyVerts(inFile, _numVerts)) return false;
  if (!readNumPlyTris(inFile, _numTriangles)) return false;
  do {
    if (!NextLowerToken(inFile, tok)) return false;
  } while (!StartsWith(tok, "end_header"));
  return true;
}

bool Mesh::readNumPlyVerts(FILE*& inFile, int& nVerts) {
  return ReadElementCount(inFile, "vertex", nVerts);
}

bool Mesh::readNumPlyTris(FILE*& inFile, int& nTris) {
  return ReadElementCount(inFile, "face", nTris);
}

bool Mesh::readPlyVerts(FILE*& inFile) {
  std::string tok;
  for (int i = 0; i < _numVerts; ++i) {
    float xyz[3];
    for (int k = 0; k < 3; ++k) {
      if (!ReadPlyToken(inFile, tok)) return false;
      xyz[k] = static_cast<float>(std::atof(tok.c_str()));
    }
    _verts.emplace_back(xyz[0], xyz[1], xyz[2]);
    // Index i equals the position only when the vector was empty before the load, and the triangle
    // corners count from 0 in the same way, so the load must start with an empty mesh.
    _verts.back().setIndex(i);
    if (std::feof(inFile)) return false;
    // Further properties such as colours are passed over, so x, y and z must come first and each
    // vertex needs its own line.
    SkipRestOfLine(inFile);
  }
  return true;
}

bool Mesh::readPlyTris(FILE*& inFile) {
  std::string tok;
  for (int i = 0; i < _numTriangles; ++i) {
    long long n;
    // A face line starts with its corner count: "3 0 1 2" is taken, while "4 0 1 2 3" ends the
    // load.
    if (!ReadPlyToken(inFile, tok) || !ParseInt(tok, n) || n != 3) return false;
    long long c[3];
    for (int k = 0; k < 3; ++k) {
      if (!ReadPlyToken(inFile, tok) || !ParseInt(tok, c[k])) return false;
      // Checked against the stored vertices as well as the announced count, because addTriangle
      // relies on the corners being there.
      if (c[k] < 0 || c[k] >= _numVerts || c[k] >= getNumVerts()) return false;
    }
    // Triangles with a repeated corner are dropped, as in the polygon object reader.
    if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2])
      addTriangle(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]));
    if (std::feof(inFile)) return false;
    SkipRestOfLine(inFile);
  }
  return true;
}

// ---------------------------------------------------------------- side files

bool Mesh::WriteMeshFile(const char* filename) const {
  return WriteWholeFile(filename, [this](std::ostream& out) {
    std::vector<char> used = usedVertices();
    std::vector<int> newIndex(_verts.size(), -1);
    int n = 0;
    std::string buf;
    for (size_t i = 0; i < _verts.size(); ++i) {
      if (!used[i]) continue;
      // The map is completed before the triangle loop reads it, and the numbering matches that of
      // WriteMincObjFile.
      newIndex[i] = n++;
      const Vec3& p = _verts[i].getXYZ();
      AppendFloat(buf, p.x); buf += ' ';
      AppendFloat(buf, p.y); buf += ' ';
      AppendFloat(buf, p.z); buf += '\n';
    }
    for (const triangle& t : _tris) {
      if (!t.isActive()) continue;
      AppendInt(buf, newIndex[static_cast<size_t>(t.getVert1Index())]); buf += ' ';
      AppendInt(buf, newIndex[static_cast<size_t>(t.getVert2Index())]); buf += ' ';
      AppendInt(buf, newIndex[static_cast<size_t>(t.getVert3Index())]); buf += '\n';
    }
    return Flush(out, buf);
  });
}

bool Mesh::WriteVertexOriginalIndex(const char* filename) const {
  return WriteWholeFile(filename, [this](std::ostream& out) {
    std::vector<char> used = usedVertices();
    std::vector<int32_t> idx;
    // The inverse of the writers' newIndex map: with vertices 0, 2 and 3 used, the file holds 0,
    // 2, 3, and entry r names the input vertex behind output point r.
    for (size_t i = 0; i < _verts.size(); ++i)
      if (used[i]) idx.push_back(static_cast<int32_t>(i));
    out.write(reinterpret_cast<const char*>(idx.data()),
              static_cast<std::streamsize>(idx.size() * sizeof(int32_t)));
    return static_cast<bool>(out);
  });
}

void Mesh::setMinMax(float* min, float* max) const {
  for (int k = 0; k < 3; ++k) {
    min[k] = FLT_MAX;
    // The most negative float is -FLT_MAX; FLT_MIN is the smallest positive normal value and would
    // be wrong for all-negative coordinates. Without vertices, min stays above max.
    max[k] = -FLT_MAX;
  }
  for (const vertex& v : _verts) {
    const float p[3] = {v.getXYZ().x, v.getXYZ().y, v.getXYZ().z};
    for (int k = 0; k < 3; ++k) {
      if (p[k] < min[k]) min[k] = p[k];
      if (p[k] > max[k]) max[k] = p[k];
    }
  }
}

void Mesh::Normalize() {
  float mn[3], mx[3];
  setMinMax(mn, mx);
  float ext[3] = {mx[0] - mn[0], mx[1] - mn[1], mx[2] - mn[2]};
  float big;
  if (ext[0] >= ext[1] && ext[0] >= ext[2]) big = ext[0];
  else if (ext[1] >= ext[0] && ext[1] >= ext[2]) big = ext[1];
  else big = ext[2];
  // One factor for all three axes keeps the proportions. A box from (0,0,0) to (4,2,1) has a
  // largest side of 4, so the scale is 0.5 and the centre (2,1,0.5); x then spans -1 to 1 and y
  // -0.5 to 0.5.
  float scale = 2.0f / big;
  Vec3 centre((mn[0] + mx[0]) * 0.5f, (mn[1] + mx[1]) * 0.5f, (mn[2] + mx[2]) * 0.5f);
  for (vertex& v : _verts) {
    Vec3 p = v.getXYZ() - centre;
    p *= scale;
    v.setVertXYZ(p);
  }
}

void Mesh::dump(std::ostream& os) const {
  os << "*** Mesh Dump ***\n";
  // These two counts are the ones announced by the file, while the loops below list every stored
  // element, inactive ones included, so the numbers can differ.
  os << "# of vertices: " << _numVerts << "\n";
  os << "# of triangles: " << _numTriangles << "\n";
  for (size_t i = 0; i < _verts.size(); ++i)
    os << "\tVertex " << i << ": " << _verts[i] << "\n";
  os << "\n";
  for (size_t i = 0; i < _tris.size(); ++i)
    os << "\tTriangle " << i << ": " << _tris[i] << "\n";
  os << "*** End of Mesh Dump ***\n\n";
}

void Mesh::dump() const { dump(std::cout); }
