#include "TovikDriver.h"


#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CObjFileWriter.h"
#include "FixedTopologyFastLevelSet3D.h"
#include "MaskOperations.h"
#include "MeshFrom3DMask.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_OutputFile.h"
#include "Smoothing.h"
#include "VolumeArrays.h"
#include "analyze.h"

using Orv::Orv_Face;
using Orv::Orv_GeodesicMesh;
using Orv::Orv_Vector3D;
using Orv::Orv_Vertex;

namespace {

// Background margin of the padded grid on every side.
const int kPad = 5;
// Voxels closer than this to the grid border never get a positive speed and never start
// inside, so the level set and the repair step stay clear of the border.
const int kBorderBand = 2;

const char* const kUsage[] = {
    "usage:",
    "Tovik.exe input_file[.hdr] Label InitializationOption NumEV SmoothingThreshold "
    "MaximumSmoothingIter SubPixelResOption GenusZeroOption  Output[.obj] "
    "LaplacianSmoothingOption  MorphologyClosingOption  InputMaskBoundary(.obj)  "
    "SmoothedMask(.hdr)",
    "Label: the label of the region in the mask file to generate a mesh",
    "InitializationOption: 0: inside; 1: outside.  ",
    "NumEV: number of eigenfunctions to use for smoothing the mesh. ",
    "SmoothingThreshold(>1): the maximum ratio of area distortion allowed in subspace "
    "projection",
    "MaximumSmoothingIteration(>1): the maximum number of smoothing iterations",
    "SubPixelResOption(1 or 0): the option to achieve sub-pixel resolution",
    "GenusZeroOption (1 or 0): the option to enforce genus zero topology",
    "LaplacianSmoothingOption (1): the option to use Laplacian smoothing instead of subspace "
    "projection to save computational cost",
    "MorphologyClosingOption (1): apply a morpholgy closing operation.",
    "InputMaskBoundary(.obj): the surface reprentation of the input mask.",
    "SmoothedMask(.hdr): output the final mask used to generate the surface. To set this "
    "output, the option SubPixelResOption should be set to zero. ",
};

// A [z][y][x] volume owned by the driver; released row by row when it goes.
template <typename T>
class Volume {
 public:
  Volume() {}
  ~Volume() { Release(); }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  void Allocate(int x, int y, int z, T value) {
    Release();
    data_ = NewVolume3D<T>(x, y, z, value);
    X_ = x;
    Y_ = y;
    Z_ = z;
  }
  // Takes ownership of a volume laid out like NewVolume3D's.
  void Adopt(T*** data, int x, int y, int z) {
    Release();
    data_ = data;
    X_ = x;
    Y_ = y;
    Z_ = z;
  }
  void Release() {
    DeleteVolume3D(data_, Y_, Z_);
    data_ = nullptr;
  }
  T*** Get() const { return data_; }
  T& operator()(int x, int y, int z) const { return data_[z][y][x]; }

 private:
  T*** data_ = nullptr;
  int X_ = 0;
  int Y_ = 0;
  int Z_ = 0;
};

// Flips one face in place: vertices (A, B, C) -> (B, A, C), neighbours swapped alike so
// that neighbour i stays opposite vertex i. The mesh keeps references to all vertices,
// so no vertex is released here.
void FlipFace(Orv_Face& f) {
  Orv_Vertex* a = f.GetVertex(0);
  Orv_Vertex* b = f.GetVertex(1);
  Orv_Face* na = f.GetFaceNeighbor(0);
  Orv_Face* nb = f.GetFaceNeighbor(1);
  f.SetVertex(*b, 0);
  f.SetVertex(*a, 1);
  f.SetFaceNeighbor(nb, 0);
  f.SetFaceNeighbor(na, 1);
}

// Every triangle lies on one face of the voxel that produced it; it must face away from
// that voxel's centre. Orienting from one start face reaches only that face's connected
// component, and a cavity's surface must face into the cavity, so each face is checked
// against its own voxel.
void OrientFacesAwayFromVoxels(Orv_GeodesicMesh& mesh,
                               const std::vector<TriangleFaceData>& faceVoxels, double dx,
                               double dy, double dz) {
  const unsigned nF = mesh.GetNbrFace();
  for (unsigned i = 0; i < nF && i < faceVoxels.size(); ++i) {
    Orv_Face* f = mesh.GetFace(i);
    const Orv_Vector3D& p0 = f->GetVertex(0)->GetPosition();
    const Orv_Vector3D& p1 = f->GetVertex(1)->GetPosition();
    const Orv_Vector3D& p2 = f->GetVertex(2)->GetPosition();
    const Orv_Vector3D n = (p1 - p0) ^ (p2 - p0);
    const TriangleFaceData& v = faceVoxels[i];
    const Orv_Vector3D centre(v.v[0] * dx, v.v[1] * dy, v.v[2] * dz);
    const Orv_Vector3D out = (p0 + p1 + p2) / 3.0 - centre;
    if (n * out < 0.0) FlipFace(*f);
  }
}

// The command line, converted once (atoi/atof: text that is not a number acts as 0).
struct TovikOptions {
  std::string input;         // input_file
  int label = 0;             // Label
  bool startInside = true;   // InitializationOption 0
  int numEV = 0;             // NumEV
  float threshold = 0.0f;    // SmoothingThreshold, narrowed to single precision
  int maxIter = 0;           // MaximumSmoothingIter
  bool subPixel = false;     // SubPixelResOption 1
  bool genusZero = false;    // GenusZeroOption 1
  std::string output;        // Output
  int laplacian = 0;         // LaplacianSmoothingOption (0 when absent)
  bool closing = false;      // MorphologyClosingOption 1
  bool writeBoundary = false;  // InputMaskBoundary given
  std::string boundary;
  bool writeMask = false;      // SmoothedMask given, with SubPixelResOption 0
  std::string mask;
  std::string unwrittenMask;   // SmoothedMask given with SubPixelResOption not 0: not written
};

// The positional arguments (args without the program name); at least 9 of them.
TovikOptions ConvertArguments(const std::vector<std::string>& positional) {
  const std::vector<std::string>& args = positional;
  TovikOptions o;
  const std::size_t n = args.size();
  o.input = args[0];
  o.label = std::atoi(args[1].c_str());
  o.startInside = std::atoi(args[2].c_str()) == 0;
  o.numEV = std::atoi(args[3].c_str());
  o.threshold = static_cast<float>(std::atof(args[4].c_str()));
  o.maxIter = std::atoi(args[5].c_str());
  o.subPixel = std::atoi(args[6].c_str()) == 1;
  o.genusZero = std::atoi(args[7].c_str()) == 1;
  o.output = args[8];
  if (n >= 10) o.laplacian = std::atoi(args[9].c_str());
  o.closing = n >= 11 && std::atoi(args[10].c_str()) == 1;
  o.writeBoundary = n >= 12;
  if (o.writeBoundary) o.boundary = args[11];
  o.writeMask = n >= 13 && std::atoi(args[6].c_str()) == 0;
  if (o.writeMask) o.mask = args[12];
  if (n >= 13 && !o.writeMask) o.unwrittenMask = args[12];
  return o;
}

// No output may replace the input pair or another output, and every output must be
// creatable; checked before any work, so that a long run does not end in a failed write or
// a lost input. Says what is wrong and returns false.
bool OutputsAreSafe(const TovikOptions& o, std::ostream& out) {
  AnalyzeIOClass names;
  const std::vector<Orv::NamedFile> inputs = {{"input image", names.headername(o.input.c_str())},
                                              {"input image", names.imagename(o.input.c_str())}};
  std::vector<Orv::NamedFile> outputs = {{"surface output", o.output}};
  if (o.writeBoundary) outputs.push_back({"boundary surface output", o.boundary});
  if (o.writeMask) {
    outputs.push_back({"mask output", names.headername(o.mask.c_str())});
    outputs.push_back({"mask output", names.imagename(o.mask.c_str())});
  }
  const std::string collision = Orv::FindOutputCollision(inputs, outputs);
  if (!collision.empty()) {
    out << collision << std::endl;
    return false;
  }
  static const char* const kFileWords[] = {"surface", "boundary surface", "mask", "mask"};
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string problem = Orv::OutputProblem(outputs[i].path);
    if (!problem.empty()) {
      out << "Could not write " << kFileWords[i] << " file " << outputs[i].path << ": " << problem
          << "; nothing done." << std::endl;
      return false;
    }
  }
  return true;
}

// One run of the program, as a list of phases over the run's state. Each phase either lets
// the run go on (an empty result) or ends it with an exit status.
class CTovikRun {
 public:
  CTovikRun(const TovikOptions& options, std::ostream& out, std::vector<TovikStageTime>* stageTimes)
      : o_(options), out_(out), stageTimes_(stageTimes), last_(std::chrono::steady_clock::now()) {}
  int Run();
  // What the run is doing, for the out-of-memory message ("reading the volume", ...).
  const char* Phase() const { return phase_; }

 private:
  using Stop = std::optional<int>;  // the exit status that ends the run, or none to go on

  // The phases, in the order Run calls them.
  Stop ReadVolume();
  Stop ExtractRegion();
  Stop WriteBoundarySurface();
  void PrepareStartShape();
  void FirstReconstruction();
  Stop RepairLoop();
  void Closing();
  Stop FinalSurface();
  Stop WriteMask();
  void ReportEulerNumber();
  Stop WriteOutputSurface();

  // Records the time since the previous mark as the duration of `stage`.
  void Mark(const std::string& stage) {
    const auto now = std::chrono::steady_clock::now();
    if (stageTimes_ != nullptr)
      stageTimes_->push_back({stage, std::chrono::duration<double>(now - last_).count()});
    last_ = now;
  }

  // Rebuilds a mesh from objectMask into the three record vectors; the caller owns it.
  Orv_GeodesicMesh* BuildMesh();
  // Runs one level-set reconstruction from initialLevelSet and speedImage. When the
  // result holds at least one voxel it becomes objectMask and the result is true; an
  // empty result leaves objectMask as it was and gives false.
  bool RunLevelSet(bool firstReconstruction);
  // No voxel within kBorderBand of the grid border may grow or start inside.
  void ClearBorderBand();
  // Moves mesh vertices into input-image coordinates.
  void PlaceVertices(Orv_GeodesicMesh& mesh) const;
  // Spectral smoothing with the eigenfunction count kept within the current mesh. A mesh
  // identical to the one smoothed last (a loop that ends without repair and no closing leaves
  // the final mesh so) takes the remembered result instead of a second eigen solve.
  bool SmoothSpectral(Orv_GeodesicMesh& mesh);
  bool WriteSurface(const char* path, Orv_GeodesicMesh& mesh, const char* what);
  // The start shape of the closing's reconstruction and of a start without an interior block.
  void StartFromBoundingBox();
  // Marks the voxels around every face distorted beyond the threshold for repair.
  void MarkRepairs(const std::vector<double>& ratio);

  const TovikOptions& o_;
  std::ostream& out_;

  AnalyzeIOClass io;
  // The input voxels in their own data type (exact integer labels); after the region is
  // extracted only the mask output uses the array, which it overwrites with the mask.
  AnalyzeVoxels image;
  int dimX = 0, dimY = 0, dimZ = 0;
  int X = 0, Y = 0, Z = 0;
  int offX = 0, offY = 0, offZ = 0;
  float sx = 1.0f, sy = 1.0f, sz = 1.0f;
  int numEV = 0;
  // The bounding box of the region on the working grid.
  int minX = 0, minY = 0, minZ = 0, maxX = -1, maxY = -1, maxZ = -1;

  Volume<int> labelVolume;
  Volume<bool> objectMask;
  Volume<float> initialLevelSet;
  Volume<float> speedImage;
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces;
  std::vector<TriangleFaceData> faceVoxels;
  std::unique_ptr<Orv_GeodesicMesh> mesh;  // the current mesh
  SpectralSmoothingMemo lastSmoothing;

  std::vector<TovikStageTime>* stageTimes_;
  std::chrono::steady_clock::time_point last_;
  const char* phase_ = "checking the arguments";
};

const char* const kEmptyRegion =
    "The level set left no voxel in the object region; keeping the last non-empty mask.";

Orv_GeodesicMesh* CTovikRun::BuildMesh() {
  phase_ = "building the surface mesh";
  double dx = sx, dy = sy, dz = sz;
  if (o_.subPixel) {
    dx = 0.5f * sx;
    dy = 0.5f * sy;
    dz = 0.5f * sz;
  }
  CMeshFrom3DMask<bool> builder;
  builder.SetMask(objectMask.Get(), X, Y, Z, true, dx, dy, dz);
  builder.GetMesh2(points, faces, faceVoxels);
  Orv_GeodesicMesh* mesh = new Orv_GeodesicMesh();
  mesh->Initialize(points, faces);
  if (mesh->GetNbrFace() > 0) mesh->ReOrientMesh(*mesh->GetFace(0));
  OrientFacesAwayFromVoxels(*mesh, faceVoxels, dx, dy, dz);
  return mesh;
}

void CTovikRun::ClearBorderBand() {
  float*** speed = speedImage.Get();
  float*** start = initialLevelSet.Get();
  for (int z = 0; z < Z; ++z) {
    const bool zBand = z < kBorderBand || z >= Z - kBorderBand;
    for (int y = 0; y < Y; ++y) {
      const bool band = zBand || y < kBorderBand || y >= Y - kBorderBand;
      for (int x = 0; x < X; ++x) {
        if (band || x < kBorderBand || x >= X - kBorderBand) {
          if (speed[z][y][x] > 0.0f) speed[z][y][x] = -1.0f;
          start[z][y][x] = 1.0f;
        } else {
          x = X - kBorderBand - 1;  // skip the interior part of the row
        }
      }
    }
  }
}

bool CTovikRun::RunLevelSet(bool firstReconstruction) {
  phase_ = "reconstructing the object region";
  ClearBorderBand();
  CFixedTopologyFastLevelSet3D* levelSet = new CFixedTopologyFastLevelSet3D();
  levelSet->Initialize(initialLevelSet.Get(), X, Y, Z, 0.1f);
  if (firstReconstruction) {
    levelSet->SetTopologyFlag(o_.genusZero);
    levelSet->setGaussWin(1.0f, 3, 0.5f, 0.5f);
    out_ << "Reconstructing  the object region:\n";
    levelSet->ComputeGenusZeroSurfaceMultiStage(speedImage.Get(), 8);
    levelSet->ComputeGenusZeroSurface(speedImage.Get());
  } else {
    levelSet->setGaussWin(1.0f, 5, 0.2f, 0.8f);
    levelSet->SetTopologyFlag(o_.genusZero);
    out_ << "Reconstructing the object region:\n";
    levelSet->ComputeGenusZeroSurface(speedImage.Get());
  }
  const int* phi = levelSet->getLevelSetFunction();
  const size_t n = static_cast<size_t>(X) * static_cast<size_t>(Y) * static_cast<size_t>(Z);
  size_t inside = 0;
  if (phi != nullptr) {
    for (size_t i = 0; i < n; ++i) inside += phi[i] < 0 ? 1 : 0;
  }
  if (inside > 0) {
    size_t i = 0;
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x, ++i) objectMask(x, y, z) = phi[i] < 0;
  }
  delete levelSet;
  return inside > 0;
}

void CTovikRun::PlaceVertices(Orv_GeodesicMesh& mesh) const {
  const unsigned nV = mesh.GetNbrVertex();
  for (unsigned i = 0; i < nV; ++i) {
    Orv_Vertex* v = mesh.GetVertex(i);
    Orv_Vector3D p = v->GetPosition();
    if (o_.subPixel) {
      p[0] += static_cast<double>(offX * sx);
      p[1] += static_cast<double>(offY * sy);
      p[2] += static_cast<double>(offZ * sz);
      p[0] -= static_cast<double>(0.25f * sx);
      p[1] -= static_cast<double>(0.25f * sy);
      p[2] -= static_cast<double>(0.25f * sz);
    }
    p[0] -= static_cast<double>(kPad * sx);
    p[1] -= static_cast<double>(kPad * sy);
    p[2] -= static_cast<double>(kPad * sz);
    v->SetPosition(p);
  }
}

bool CTovikRun::SmoothSpectral(Orv_GeodesicMesh& mesh) {
  phase_ = "smoothing the surface";
  int k = numEV;
  const int half = static_cast<int>(mesh.GetNbrVertex() / 2);
  if (half < k) k = half;
  if (SubspaceProjection(&mesh, k, &lastSmoothing)) return true;
  out_ << "Spectral smoothing failed: no eigenfunctions for a mesh of " << mesh.GetNbrVertex() << " vertices with NumEV="
       << k << "; no surface written." << std::endl;
  return false;
}

bool CTovikRun::WriteSurface(const char* path, Orv_GeodesicMesh& mesh, const char* what) {
  phase_ = "writing a surface file";
  CObjFileWriter writer;
  if (writer.WriteMesh(path, mesh)) return true;
  const std::string& reason = Orv::LastOutputError();
  out_ << "Could not write " << what << " file " << path << (reason.empty() ? "" : ": ") << reason << std::endl;
  return false;
}

int CTovikRun::Run() {
  if (!OutputsAreSafe(o_, out_)) return 1;
  if (!o_.unwrittenMask.empty())
    out_ << "The mask output " << o_.unwrittenMask << " is not written: SmoothedMask needs SubPixelResOption 0."
         << std::endl;
  if (Stop stop = ReadVolume()) return *stop;
  if (Stop stop = ExtractRegion()) return *stop;
  if (Stop stop = WriteBoundarySurface()) return *stop;
  out_ << "Find Largest Connected Region Done!\n";
  PrepareStartShape();
  FirstReconstruction();
  if (Stop stop = RepairLoop()) return *stop;
  Closing();
  if (Stop stop = FinalSurface()) return *stop;
  if (Stop stop = WriteMask()) return *stop;
  ReportEulerNumber();
  return WriteOutputSurface().value_or(0);
}

// The input pair, with a header whose spacings and dimensions make a usable grid.
CTovikRun::Stop CTovikRun::ReadVolume() {
  phase_ = "reading the volume";
  const char* inputFile = o_.input.c_str();
  const int readResult = io.readVoxels(inputFile, &image, true);
  if (readResult != 0) {
    out_ << "Could not read image file " << inputFile << " " << readResult << std::endl;
    out_ << io.readFailureReason(inputFile, readResult) << std::endl;
    return 1;
  }
  dimX = image.header.dim[1];
  dimY = image.header.dim[2];
  dimZ = image.header.dim[3];
  for (int k = 1; k <= 3; ++k) {
    const float s = image.header.pixdim[k];
    if (!(std::isfinite(s) && s > 0.0f)) {
      out_ << "Bad header in " << io.headername(inputFile) << ": voxel spacing pixdim[" << k << "] = " << s
           << " is not a positive finite number" << std::endl;
      return 1;
    }
    // Vertex positions are float multiples of the spacing over the padded grid: a spacing
    // that takes the grid beyond the float range would give a surface of infinities and NaNs.
    const int n = image.header.dim[k];
    if (n >= 1 && static_cast<double>(s) * (n + 2.0 * kPad) > std::numeric_limits<float>::max()) {
      out_ << "Bad header in " << io.headername(inputFile) << ": voxel spacing pixdim[" << k << "] = " << s
           << " over " << n << " voxels exceeds the float coordinate range" << std::endl;
      return 1;
    }
  }
  if (dimX < 1 || dimY < 1 || dimZ < 1) {
    out_ << "Bad header in " << io.headername(inputFile) << ": image dimensions " << dimX << " x " << dimY
         << " x " << dimZ << " are not all positive" << std::endl;
    return 1;
  }
  Mark("read");
  sx = image.header.pixdim[1];
  sy = image.header.pixdim[2];
  sz = image.header.pixdim[3];
  return {};
}

// The label on the padded grid, its largest 26-connected region, and the mask of that
// region on the working grid (the padded grid, or the doubled crop around the region with
// sub-pixel resolution). An absent label ends the run with status 0.
CTovikRun::Stop CTovikRun::ExtractRegion() {
  phase_ = "extracting the region";
  const char* inputFile = o_.input.c_str();
  // Label volume on the padded grid: -1 on the label, 1 elsewhere.
  const int Xp = dimX + 2 * kPad, Yp = dimY + 2 * kPad, Zp = dimZ + 2 * kPad;
  labelVolume.Allocate(Xp, Yp, Zp, 1);
  // Integer voxels are compared exactly, float voxels after truncation toward zero
  // (AnalyzeVoxels::holdsLabel); the voxel index runs in scan order, x fastest.
  size_t matched = 0;
  size_t i = 0;
  for (int z = 0; z < dimZ; ++z)
    for (int y = 0; y < dimY; ++y)
      for (int x = 0; x < dimX; ++x, ++i) {
        if (image.holdsLabel(i, o_.label)) {
          labelVolume(x + kPad, y + kPad, z + kPad) = -1;
          ++matched;
        }
      }
  if (matched == 0) {
    out_ << "The region with label=" << o_.label << " is empty!" << std::endl;
    return 0;
  }

  FindLargestConnectedRegion(labelVolume.Get(), Xp, Yp, Zp);

  X = Xp;
  Y = Yp;
  Z = Zp;
  // Voxel indices of the working grid are ints. With sub-pixel resolution the working grid
  // is the doubled crop around the region (its box widened by 2 voxels on every side), so
  // only that crop has to fit, however large the padded grid is.
  const long long maxVoxels = std::numeric_limits<int>::max();
  if (o_.subPixel) {
    const VoxelBox box = BoundingBox(labelVolume.Get(), Xp, Yp, Zp, [](int v) { return v == -1; });
    long long crop = 1;
    for (int k = 0; k < 3; ++k) crop *= 2LL * (box.hi[k] - box.lo[k] + 1 + 4);
    if (crop > maxVoxels) {
      out_ << "The region in " << inputFile << " is too large for sub-pixel resolution: " << crop
           << " voxels after doubling" << std::endl;
      return 1;
    }
  } else if (static_cast<long long>(Xp) * Yp * Zp > maxVoxels) {
    out_ << "The volume " << inputFile << " is too large: " << dimX << " x " << dimY << " x " << dimZ << " voxels"
         << std::endl;
    return 1;
  }
  if (o_.subPixel) {
    bool*** up = MaskUpSample(labelVolume.Get(), -1, X, Y, Z, offX, offY, offZ);
    objectMask.Adopt(up, X, Y, Z);
  } else {
    objectMask.Allocate(X, Y, Z, false);
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) objectMask(x, y, z) = labelVolume(x, y, z) == -1;
  }
  // Neither the label volume nor (without the mask output) the voxel values are read again.
  labelVolume.Release();
  if (!o_.writeMask) {
    image.data.reset();
    image.count = 0;
  }
  Mark("region");
  return {};
}

// The raw voxel boundary surface of the region, when asked for.
CTovikRun::Stop CTovikRun::WriteBoundarySurface() {
  if (!o_.writeBoundary) return {};
  std::unique_ptr<Orv_GeodesicMesh> boundary(BuildMesh());
  PlaceVertices(*boundary);
  const bool written = WriteSurface(o_.boundary.c_str(), *boundary, "boundary surface");
  boundary.reset();
  points.clear();
  faces.clear();
  faceVoxels.clear();
  if (!written) return 1;
  Mark("boundary surface");
  return {};
}

// Start values and speeds of the first reconstruction: a 3x3x3 block inside the region (the
// first in scan order), or the region's bounding box.
void CTovikRun::PrepareStartShape() {
  initialLevelSet.Allocate(X, Y, Z, 1.0f);
  speedImage.Allocate(X, Y, Z, -1.0f);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x)
        if (objectMask(x, y, z)) speedImage(x, y, z) = 1.0f;

  const VoxelBox box = BoundingBox(objectMask.Get(), X, Y, Z, [](bool in) { return in; });
  minX = box.lo[0];
  minY = box.lo[1];
  minZ = box.lo[2];
  maxX = box.hi[0];
  maxY = box.hi[1];
  maxZ = box.hi[2];
  bool haveInterior = false;
  int ix = 0, iy = 0, iz = 0;
  for (int z = 1; z < Z - 1 && !haveInterior; ++z)
    for (int y = 1; y < Y - 1 && !haveInterior; ++y)
      for (int x = 1; x < X - 1 && !haveInterior; ++x) {
        if (!objectMask(x, y, z)) continue;
        bool full = true;
        for (int dz = -1; dz <= 1 && full; ++dz)
          for (int dy = -1; dy <= 1 && full; ++dy)
            for (int dx = -1; dx <= 1 && full; ++dx) full = objectMask(x + dx, y + dy, z + dz);
        if (full) {
          haveInterior = true;
          ix = x;
          iy = y;
          iz = z;
        }
      }
  if (haveInterior && o_.startInside) {
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) initialLevelSet(ix + dx, iy + dy, iz + dz) = -1.0f;
  } else {
    StartFromBoundingBox();
  }
}

void CTovikRun::StartFromBoundingBox() {
  for (int z = minZ; z <= maxZ; ++z)
    for (int y = minY; y <= maxY; ++y)
      for (int x = minX; x <= maxX; ++x) initialLevelSet(x, y, z) = -1.0f;
}

// The first reconstruction and the first mesh.
void CTovikRun::FirstReconstruction() {
  if (!RunLevelSet(true)) out_ << kEmptyRegion << std::endl;
  Mark("level set");
  mesh.reset(BuildMesh());
  Mark("mesh");
}

// Smoothing, and while some face is distorted beyond the threshold (at most MaximumSmoothingIter
// + 1 rounds) a repair of the mask around those faces, a new reconstruction and a new mesh.
CTovikRun::Stop CTovikRun::RepairLoop() {
  numEV = o_.numEV;
  if (numEV <= 0) return {};
  const int half = static_cast<int>(mesh->GetNbrVertex() / 2);
  if (half < numEV) numEV = half;
  out_ << "NumEV:" << numEV << "\n";
  const double thr = static_cast<double>(o_.threshold);
  double maxRatio = static_cast<double>(2.0f * o_.threshold);
  int iter = 0;
  std::vector<double> before, after, ratio;
  while (maxRatio > thr && iter <= o_.maxIter) {
    ++iter;
    const unsigned nF = mesh->GetNbrFace();
    before.assign(nF, 0.0);
    after.assign(nF, 0.0);
    ratio.assign(nF, 0.0);
    for (unsigned f = 0; f < nF; ++f) before[f] = mesh->GetFace(f)->GetArea();
    if (o_.laplacian == 0) {
      if (!SmoothSpectral(*mesh)) return 1;
    } else {
      phase_ = "smoothing the surface";
      LaplacianSmoothing(mesh.get(), numEV);
    }
    Mark("smoothing " + std::to_string(iter));
    // A face that lost all its area (0/0) counts as infinitely distorted.
    maxRatio = -std::numeric_limits<double>::infinity();
    for (unsigned f = 0; f < nF; ++f) {
      after[f] = mesh->GetFace(f)->GetArea();
      double r = before[f] / after[f];
      if (std::isnan(r)) r = std::numeric_limits<double>::infinity();
      ratio[f] = r;
      if (r > maxRatio) maxRatio = r;
    }
    out_ << "Max Area Distortion=" << maxRatio << "\n";
    if (thr > maxRatio) break;

    MarkRepairs(ratio);
    if (!RunLevelSet(false)) {
      out_ << kEmptyRegion << std::endl;
      break;
    }
    Mark("repair level set " + std::to_string(iter));
    mesh.reset();
    mesh.reset(BuildMesh());
    Mark("mesh " + std::to_string(iter));
  }
  return {};
}

// The voxel behind a distorted face leaves the region when at most 13 of its 26 neighbours are
// inside; otherwise its outside face neighbours (clear of the border band) join it.
void CTovikRun::MarkRepairs(const std::vector<double>& ratio) {
  phase_ = "repairing the mask";
  const double thr = static_cast<double>(o_.threshold);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) {
        const bool in = objectMask(x, y, z);
        speedImage(x, y, z) = in ? 1.0f : -1.0f;
        initialLevelSet(x, y, z) = in ? -1.0f : 1.0f;
      }
  static const int kFace[6][3] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const unsigned nF = static_cast<unsigned>(ratio.size());
  for (unsigned f = 0; f < nF; ++f) {
    if (!(ratio[f] > thr)) continue;
    const int vx = faceVoxels[f].v[0], vy = faceVoxels[f].v[1], vz = faceVoxels[f].v[2];
    int inside = 0;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0 && dz == 0) continue;
          const int nx = vx + dx, ny = vy + dy, nz = vz + dz;
          if (nx < 0 || ny < 0 || nz < 0 || nx >= X || ny >= Y || nz >= Z) continue;
          if (objectMask(nx, ny, nz)) ++inside;
        }
    if (inside <= 13) {
      speedImage(vx, vy, vz) = -1.0f;
    } else {
      for (const auto& d : kFace) {
        const int nx = vx + d[0], ny = vy + d[1], nz = vz + d[2];
        if (nx < kBorderBand || ny < kBorderBand || nz < kBorderBand || nx >= X - kBorderBand ||
            ny >= Y - kBorderBand || nz >= Z - kBorderBand)
          continue;
        if (!objectMask(nx, ny, nz)) speedImage(nx, ny, nz) = 1.0f;
      }
    }
  }
}

// Morphological closing of the mask and one more reconstruction from its bounding box.
void CTovikRun::Closing() {
  if (!o_.closing) return;
  phase_ = "closing the mask";
  MaskClosing(objectMask.Get(), X, Y, Z);
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) {
        initialLevelSet(x, y, z) = 1.0f;
        speedImage(x, y, z) = objectMask(x, y, z) ? 1.0f : -1.0f;
      }
  StartFromBoundingBox();
  if (!RunLevelSet(false)) out_ << kEmptyRegion << std::endl;
  Mark("closing");
}

// The final mesh, always rebuilt from the final mask, smoothed once more with spectral
// smoothing (with Laplacian smoothing the unsmoothed voxel surface is written).
CTovikRun::Stop CTovikRun::FinalSurface() {
  mesh.reset();
  mesh.reset(BuildMesh());
  Mark("final mesh");
  if (o_.laplacian == 0 && numEV > 0) {
    if (!SmoothSpectral(*mesh)) return 1;
    Mark("final smoothing");
  }
  return {};
}

// The final mask (1 inside, 0 outside), in the input's header, data type and byte order, when
// asked for; it is written from the input's own voxel array, overwritten in place.
CTovikRun::Stop CTovikRun::WriteMask() {
  if (o_.writeMask) {
    phase_ = "writing the mask";
    size_t i = 0;
    for (int z = 0; z < dimZ; ++z)
      for (int y = 0; y < dimY; ++y)
        for (int x = 0; x < dimX; ++x, ++i) image.setValue(i, objectMask(x + kPad, y + kPad, z + kPad) ? 1 : 0);
    const int r = io.writeVoxels(o_.mask.c_str(), &image, true);
    if (r != 0) {
      const std::string& reason = Orv::LastOutputError();
      out_ << "Could not write mask file " << o_.mask << " " << r << (reason.empty() ? "" : ": ") << reason
           << std::endl;
      return 1;
    }
    Mark("mask output");
  }
  objectMask.Release();
  return {};
}

// Euler characteristic F + V - E with E = (sum of one-ring sizes) / 2.
void CTovikRun::ReportEulerNumber() {
  const unsigned nV = mesh->GetNbrVertex();
  const unsigned nF = mesh->GetNbrFace();
  long long ringSum = 0;
  for (unsigned i = 0; i < nV; ++i) ringSum += mesh->GetVertex(i)->GetNumberNeighbor();
  out_ << "Euler Number: " << static_cast<long long>(nF) + static_cast<long long>(nV) - ringSum / 2 << "\n";
}

// The surface in input-image coordinates.
CTovikRun::Stop CTovikRun::WriteOutputSurface() {
  PlaceVertices(*mesh);
  const bool written = WriteSurface(o_.output.c_str(), *mesh, "surface");
  Mark("write");
  if (!written) return 1;
  return {};
}

}  // namespace

int RunTovik(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             std::vector<TovikStageTime>* stageTimes) {
  (void)err;  // every message of the program goes to standard output
  if (args.size() < 10) {
    for (const char* line : kUsage) out << line << "\n";
    out.flush();
    return 1;
  }
  const TovikOptions options = ConvertArguments(std::vector<std::string>(args.begin() + 1, args.end()));
  CTovikRun run(options, out, stageTimes);
  int status;
  // The run's own code throws nothing; the standard library and the sparse factorisation
  // report memory that ran out with std::bad_alloc, which ends the run here with one line
  // instead of an abort (or of a message blaming the input).
  try {
    status = run.Run();
  } catch (const std::bad_alloc&) {
    out << "Out of memory while " << run.Phase() << std::endl;
    status = 1;
  }
  out.flush();
  return status;
}
