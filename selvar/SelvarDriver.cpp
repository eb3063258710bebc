#include "SelvarDriver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>

#include "CObjFileWriter.h"
#include "Orv_OutputFile.h"
#include "ClosestPoint2Triangle.h"
#include "MeshALBEigenOptimization.h"
#include "OptimizationStep.h"
#include "SelvarOrders.h"
#include "SelvarRunState.h"

namespace {

const char* const kUsageArguments =
    " SourceMesh.obj TargetMesh.obj SourceInitW.raw TargetInitW.raw MaxEigenOrder(the number of eigenfunctions "
    "to use)  StartEigenOrder DeltaT NumSteps FinalNumSteps SourceEF.raw TargetEF.raw SourceWeight.raw "
    "TargetWeight.raw S2T.obj T2S.obj [optional] S2TMap.raw T2SMap.raw MoveSourceOnlyFlag";

// The sign search tries 2^StartEigenOrder cases, counted in an int.
const int kLargestStartOrder = 30;
// Spare source eigenpairs above the order: the candidates of the order growth.
const int kSpareEigenpairs = 3;

// Raw double output: complete once Close succeeds, otherwise absent (the name keeps what it
// held before).
class CRawFileWriter {
 public:
  explicit CRawFileWriter(const char* path) { _file.Open(path); }

  void Write(const double* values, std::size_t count) {
    if (count > 0) _file.Write(values, count * sizeof(double));
  }
  // True when every byte reached the file and it took its name.
  bool Close() { return _file.Commit(); }
  const std::string& Error() const { return _file.Error(); }

 private:
  Orv::OutputFile _file;
};

// Image of a vertex: the barycentric combination of the corners of face f of `mesh`.
Orv::Orv_Vector3D ImagePosition(Orv::Orv_GeodesicMesh* mesh, int f, const Orv::Orv_Vector3D& b) {
  Orv::Orv_Face* face = mesh->GetFace(static_cast<unsigned>(f));
  Orv::Orv_Vector3D p(0.0, 0.0, 0.0);
  for (int m = 0; m < 3; ++m) p = p + face->GetVertex(m)->GetPosition() * b[m];
  return p;
}

// The command line, converted once (atoi/atof, as the program always has); the texts are kept
// for the messages that quote them.
struct SelvarOptions {
  std::string sourceMesh, targetMesh;
  std::string sourceWeights, targetWeights;  // "-1" (any text that converts to -1): uniform
  bool sourceUniform = false, targetUniform = false;
  int maxOrder = 0;
  int startOrder = 0;
  std::string startOrderText;
  double deltaT = 0.0;
  std::string deltaTText;
  int numSteps = 0;
  int finalSteps = 0;
  std::string sourceEF, targetEF, sourceWeightOut, targetWeightOut, s2t, t2s;
  bool writeMaps = false;  // 17 or more arguments
  std::string s2tMap, t2sMap;
  std::string loneMap;  // exactly 16 arguments: a map output without its partner, not written
  bool moveSourceOnly = false;  // exactly 18 arguments, the last one 1
};

// The positional arguments (args without the program name); at least 15 of them.
SelvarOptions ConvertArguments(const std::vector<std::string>& a) {
  SelvarOptions o;
  const std::size_t n = a.size();
  o.sourceMesh = a[0];
  o.targetMesh = a[1];
  o.sourceWeights = a[2];
  o.targetWeights = a[3];
  o.sourceUniform = std::atoi(a[2].c_str()) == -1;
  o.targetUniform = std::atoi(a[3].c_str()) == -1;
  o.maxOrder = std::atoi(a[4].c_str());
  o.startOrder = std::atoi(a[5].c_str());
  o.startOrderText = a[5];
  o.deltaT = std::atof(a[6].c_str());
  o.deltaTText = a[6];
  o.numSteps = std::atoi(a[7].c_str());
  o.finalSteps = std::atoi(a[8].c_str());
  o.sourceEF = a[9];
  o.targetEF = a[10];
  o.sourceWeightOut = a[11];
  o.targetWeightOut = a[12];
  o.s2t = a[13];
  o.t2s = a[14];
  o.writeMaps = n >= 17;
  if (o.writeMaps) {
    o.s2tMap = a[15];
    o.t2sMap = a[16];
  }
  if (n == 16) o.loneMap = a[15];
  o.moveSourceOnly = n == 18 && std::atoi(a[17].c_str()) == 1;
  return o;
}

// One run of the program, in named phases: checks of the arguments and the outputs, the two
// surfaces, their weights and first eigen systems, the sign search, the orders with their
// steps and growth, the outputs.
class CSelvarRun {
 public:
  CSelvarRun(const SelvarOptions& options, std::ostream& out, SelvarPhaseTimes* times, bool fullDerivative)
      : _o(options), _out(out), _times(times), _clock(std::chrono::steady_clock::now()) {
    _st.useFullDerivative = fullDerivative;
    _st.out = &out;
  }
  int Run();
  // What the run is doing, for the out-of-memory message ("reading the source surface", ...).
  const char* Phase() const { return _phase; }

 private:
  bool Fail(const std::string& message) {
    _out << message << std::endl;
    return false;
  }
  bool CheckOrders();
  bool CheckOutputPaths();
  bool CheckSizes();
  bool LoadWeights(SelvarSurface& s, bool uniform, const std::string& path);
  bool SetUpEigenSystem(SelvarSurface& s);
  bool GrowOrder();
  bool WriteOutputs(bool lastOrderRanSteps);

  // Adds the time since the last call to `phase` (when phase times are wanted).
  void Lap(double SelvarPhaseTimes::*phase) {
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (_times != nullptr) _times->*phase += std::chrono::duration<double>(now - _clock).count();
    _clock = now;
  }

  const SelvarOptions& _o;
  std::ostream& _out;
  SelvarPhaseTimes* _times;
  std::chrono::steady_clock::time_point _clock;
  SelvarRunState _st;
  CSelvarTable _candidates;
  const char* _phase = "checking the arguments";
};

bool CSelvarRun::CheckOrders() {
  const int M = _st.maxOrder;
  const int k = _st.order;
  std::ostringstream msg;
  if (k < 1)
    msg << "Selvar: StartEigenOrder must be at least 1 (given " << _o.startOrderText << ")";
  else if (k > M)
    msg << "Selvar: StartEigenOrder " << k << " is above MaxEigenOrder " << M;
  else if (k > kLargestStartOrder)
    msg << "Selvar: StartEigenOrder " << k << " is too large: the sign search tries 2^" << k
        << " cases (at most 2^" << kLargestStartOrder << ")";
  else if (!std::isfinite(_o.deltaT) || _o.deltaT < 0)
    // The step size only halves below DeltaT and doubles back up to it: a negative one grows
    // without bound and climbs the energy instead of lowering it.
    msg << "Selvar: DeltaT must be a finite step size of 0 or more (given " << _o.deltaTText << ")";
  else
    return true;
  return Fail(msg.str());
}

bool CSelvarRun::CheckOutputPaths() {
  static const char* const kRoles[] = {"source eigenfunction output", "target eigenfunction output",
                                       "source weight output",      "target weight output",
                                       "source-to-target surface output", "target-to-source surface output",
                                       "source-to-target map output",     "target-to-source map output"};
  std::vector<Orv::NamedFile> inputs = {{"source mesh", _o.sourceMesh}, {"target mesh", _o.targetMesh}};
  if (!_o.sourceUniform) inputs.push_back({"source initial weight file", _o.sourceWeights});
  if (!_o.targetUniform) inputs.push_back({"target initial weight file", _o.targetWeights});
  const std::string paths[] = {_o.sourceEF, _o.targetEF, _o.sourceWeightOut, _o.targetWeightOut,
                               _o.s2t,      _o.t2s,      _o.s2tMap,          _o.t2sMap};
  std::vector<Orv::NamedFile> outputs;
  const int count = _o.writeMaps ? 8 : 6;
  for (int i = 0; i < count; ++i) outputs.push_back({kRoles[i], paths[i]});
  const std::string collision = Orv::FindOutputCollision(inputs, outputs);
  if (!collision.empty()) return Fail("Selvar: " + collision);
  for (const Orv::NamedFile& o : outputs) {
    const std::string problem = Orv::OutputProblem(o.path);
    if (!problem.empty())
      return Fail("Selvar: output file '" + o.path + "' cannot be written: " + problem);
  }
  return true;
}

bool CSelvarRun::CheckSizes() {
  const int M = _st.maxOrder;
  const SelvarSurface* surfaces[2] = {&_st.source, &_st.target};
  for (const SelvarSurface* s : surfaces) {
    // The eigen solver needs more vertices than eigenpairs.
    const long long eigenpairs = static_cast<long long>(M) + 1 + s->extraEigenpairs;
    if (s->n <= eigenpairs) {
      std::ostringstream msg;
      msg << "Selvar: MaxEigenOrder " << M << " needs " << eigenpairs << " eigenpairs of the " << s->name
          << " surface, which has only " << s->n << " vertices (at least " << eigenpairs + 1 << " needed)";
      return Fail(msg.str());
    }
  }
  // The full eigen-derivatives hold a dense vertex-by-vertex block per surface that moves (the
  // products the steps use by default need memory linear in the mesh size).
  const int numSteps = _o.numSteps;
  const int finalSteps = _o.finalSteps;
  const bool anyStep = finalSteps > 0 || (numSteps > 0 && _st.order < M);
  if (anyStep && _st.useFullDerivative) {
    double bytes = 8.0 * static_cast<double>(_st.source.n) * _st.source.n;
    if (!_st.moveSourceOnly) bytes += 8.0 * static_cast<double>(_st.target.n) * _st.target.n;
    // One solve block beside the results, and the factors.
    bytes *= 1.25;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
      const double available = static_cast<double>(pages) * static_cast<double>(pageSize);
      if (bytes > available) {
        std::ostringstream msg;
        msg.precision(3);
        msg << "Selvar: the eigen-derivatives of surfaces of " << _st.source.n << " and " << _st.target.n
            << " vertices need about " << bytes / 1e9 << " GB of memory, more than the " << available / 1e9
            << " GB of this machine";
        return Fail(msg.str());
      }
    }
  }
  return true;
}

bool CSelvarRun::LoadWeights(SelvarSurface& s, bool uniform, const std::string& path) {
  if (uniform) {
    s.weights.assign(static_cast<std::size_t>(s.n), 1.0);
    return true;
  }
  std::string error;
  if (!ReadWeightFile(path.c_str(), s.n, s.weights, error)) return Fail(error);
  return true;
}

bool CSelvarRun::SetUpEigenSystem(SelvarSurface& s) {
  std::string error;
  if (!SetUpSelvarEigenSystem(s, _st.maxOrder, _st.order, _st.maxSolveAttempts, error)) return Fail(error);
  return true;
}

bool CSelvarRun::GrowOrder() {
  std::string error;
  if (!GrowEigenOrder(_st, _candidates, error)) return Fail(error);
  return true;
}

bool CSelvarRun::WriteOutputs(bool lastOrderRanSteps) {
  SelvarSurface& S = _st.source;
  SelvarSurface& T = _st.target;
  const int k = _st.order;

  // Without a step at the last order no map of that order exists yet: map both surfaces now
  // with the tables (which hold the sign and candidate choices). The eigenfunction files then
  // hold the last solve's eigenvectors in the solvers' own order and signs.
  if (!lastOrderRanSteps) {
    double es = 0.0, et = 0.0;
    ComputeBothMaps(_st, es, et);
  }
  S.object->_pMtxEigenSolver->GetAllEV_Weighted(S.phi.Rows());
  T.object->_pMtxEigenSolver->GetAllEV_Weighted(T.phi.Rows());

  SelvarSurface* surfaces[2] = {&S, &T};
  // The weight 1 - s - t of a point on an edge can round to -1e-17: written weights stay in
  // [0, 1] (their sum moves by no more than that rounding).
  for (SelvarSurface* s : surfaces)
    for (Orv::Orv_Vector3D& b : s->bary)
      for (int m = 0; m < 3; ++m) b[m] = std::min(1.0, std::max(0.0, b[m]));

  const char* efPaths[2] = {_o.sourceEF.c_str(), _o.targetEF.c_str()};
  const char* weightPaths[2] = {_o.sourceWeightOut.c_str(), _o.targetWeightOut.c_str()};
  for (int s = 0; s < 2; ++s) {
    CRawFileWriter ef(efPaths[s]);
    for (int i = 1; i <= k; ++i) ef.Write(surfaces[s]->phi.Row(i), static_cast<std::size_t>(surfaces[s]->n));
    if (!ef.Close()) return Fail(std::string("Selvar: cannot write output file '") + efPaths[s] + "': " + ef.Error());
  }
  for (int s = 0; s < 2; ++s) {
    CRawFileWriter w(weightPaths[s]);
    w.Write(surfaces[s]->weights.data(), surfaces[s]->weights.size());
    if (!w.Close()) return Fail(std::string("Selvar: cannot write output file '") + weightPaths[s] + "': " + w.Error());
  }

  // Images of both surfaces, complete before any vertex moves.
  std::vector<Orv::Orv_Vector3D> imagesS(static_cast<std::size_t>(S.n)), imagesT(static_cast<std::size_t>(T.n));
  for (int v = 0; v < S.n; ++v) imagesS[v] = ImagePosition(T.mesh, S.faceMap[v], S.bary[v]);
  for (int v = 0; v < T.n; ++v) imagesT[v] = ImagePosition(S.mesh, T.faceMap[v], T.bary[v]);
  for (int v = 0; v < S.n; ++v) S.mesh->GetVertex(static_cast<unsigned>(v))->SetPosition(imagesS[v]);
  S.mesh->BuildRawNormal();
  for (int v = 0; v < T.n; ++v) T.mesh->GetVertex(static_cast<unsigned>(v))->SetPosition(imagesT[v]);
  T.mesh->BuildRawNormal();

  CObjFileWriter writer;
  if (!writer.WriteMesh(_o.s2t.c_str(), *S.mesh))
    return Fail("Selvar: cannot write output file '" + _o.s2t + "': " + Orv::LastOutputError());
  if (!writer.WriteMesh(_o.t2s.c_str(), *T.mesh))
    return Fail("Selvar: cannot write output file '" + _o.t2s + "': " + Orv::LastOutputError());

  if (_o.writeMaps) {
    const char* mapPaths[2] = {_o.s2tMap.c_str(), _o.t2sMap.c_str()};
    for (int s = 0; s < 2; ++s) {
      CRawFileWriter map(mapPaths[s]);
      const SelvarSurface& from = *surfaces[s];
      for (int v = 0; v < from.n; ++v) {
        const double record[4] = {static_cast<double>(from.faceMap[v]), from.bary[v][0], from.bary[v][1],
                                  from.bary[v][2]};
        map.Write(record, 4);
      }
      if (!map.Close()) return Fail(std::string("Selvar: cannot write output file '") + mapPaths[s] + "': " + map.Error());
    }
  }
  return true;
}

int CSelvarRun::Run() {
  _st.moveSourceOnly = _o.moveSourceOnly;
  _st.maxOrder = _o.maxOrder;
  _st.order = _o.startOrder;
  if (!CheckOrders() || !CheckOutputPaths()) return 1;
  if (!_o.loneMap.empty())
    _out << "Selvar: the map output " << _o.loneMap
         << " is not written: the maps are written only when both S2TMap.raw and T2SMap.raw are given" << std::endl;

  // The objects print their own one-line reason naming the file.
  _phase = "reading the source surface";
  if (!LoadSelvarSurface(_st.source, _o.sourceMesh.c_str(), "source", kSpareEigenpairs)) return 1;
  _phase = "reading the target surface";
  if (!LoadSelvarSurface(_st.target, _o.targetMesh.c_str(), "target", 0)) return 1;
  if (!CheckSizes()) return 1;
  _phase = "reading the weights";
  if (!LoadWeights(_st.source, _o.sourceUniform, _o.sourceWeights) ||
      !LoadWeights(_st.target, _o.targetUniform, _o.targetWeights))
    return 1;
  _phase = "solving the first eigen systems";
  if (!SetUpEigenSystem(_st.source) || !SetUpEigenSystem(_st.target)) return 1;

  _st.deltaT = _o.deltaT;
  _st.signBits.assign(static_cast<std::size_t>(_st.maxOrder), 1);
  _candidates.Allocate(_st.maxOrder + 4, _st.source.n);
  _st.source.object->_pMtxEigenSolver->GetAllEV_Weighted(_st.source.phi.Rows());
  _st.target.object->_pMtxEigenSolver->GetAllEV_Weighted(_st.target.phi.Rows());
  Lap(&SelvarPhaseTimes::setUp);

  _phase = "matching the eigenfunction signs";
  SearchFirstSigns(_st);
  Lap(&SelvarPhaseTimes::signSearch);

  bool done = false;
  bool lastOrderRanSteps = false;
  while (!done) {
    const int k = _st.order;
    _out << "Current EigenOrder = " << k << std::endl;
    std::fill(_st.signBits.begin(), _st.signBits.begin() + k, 1);
    const int stepCount = k == _st.maxOrder ? _o.finalSteps : _o.numSteps;
    _st.delta = _st.deltaT;
    _phase = "optimising the weights";
    for (int step = 0; step < stepCount; ++step) {
      if (!RunOptimizationStep(_st, step, stepCount)) return 1;
      if (_times != nullptr) ++_times->stepsRun;
    }
    Lap(&SelvarPhaseTimes::steps);
    if (k == _st.maxOrder) {
      done = true;
      lastOrderRanSteps = stepCount > 0;
    } else {
      _phase = "growing the eigen order";
      if (!GrowOrder()) return 1;
    }
    Lap(&SelvarPhaseTimes::growth);
  }
  _phase = "writing the outputs";
  const bool written = WriteOutputs(lastOrderRanSteps);
  Lap(&SelvarPhaseTimes::outputs);
  return written ? 0 : 1;
}

}  // namespace

double MeanEdgeDistortionRatio(Orv::Orv_GeodesicMesh* source, Orv::Orv_GeodesicMesh* target, int* faceMap,
                               std::vector<Orv::Orv_Vector3D>& bary) {
  const unsigned n = source->GetNbrVertex();
  std::vector<Orv::Orv_Vector3D> images(n);
  for (unsigned s = 0; s < n; ++s) images[s] = ImagePosition(target, faceMap[s], bary[s]);
  double maximum = 0.0;
  for (unsigned i = 0; i < n; ++i) {
    Orv::Orv_Vertex* v = source->GetVertex(i);
    for (Orv::Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
      const unsigned e = (*it)->GetID();
      const double ratio = ~(images[i] - images[e]) / ~(v->GetPosition() - (*it)->GetPosition());
      if (ratio > maximum) maximum = ratio;
    }
  }
  return maximum;
}

bool ReadWeights(std::istream& in, const std::string& name, int n, std::vector<double>& weights,
                 std::string& error) {
  const std::size_t expected = static_cast<std::size_t>(n) * sizeof(double);
  std::vector<double> w(static_cast<std::size_t>(n), 0.0);
  in.read(reinterpret_cast<char*>(w.data()), static_cast<std::streamsize>(expected));
  const std::size_t got = static_cast<std::size_t>(in.gcount());
  // Bytes beyond the weights are counted up to a bound only, so that an endless stream
  // (a device such as /dev/zero, a pipe) is refused instead of read forever.
  const std::size_t extraBound = std::max<std::size_t>(expected, std::size_t(1) << 20);
  std::size_t extra = 0;
  if (got == expected) {
    in.ignore(static_cast<std::streamsize>(extraBound) + 1);
    extra = static_cast<std::size_t>(in.gcount());
  }
  if (got != expected || extra != 0) {
    std::ostringstream msg;
    msg << "Selvar: weight file '" << name << "' holds " << (extra > extraBound ? "more than " : "")
        << got + (extra > extraBound ? extraBound : extra) << " bytes, expected " << expected
        << " (8 bytes for each of the " << n << " vertices)";
    error = msg.str();
    return false;
  }
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(w[static_cast<std::size_t>(i)]) || !(w[static_cast<std::size_t>(i)] > 0.0)) {
      std::ostringstream msg;
      msg << "Selvar: weight file '" << name << "': weight " << i << " is " << w[static_cast<std::size_t>(i)]
          << ", weights must be finite and positive";
      error = msg.str();
      return false;
    }
  }
  weights.swap(w);
  return true;
}

bool ReadWeightFile(const char* path, int n, std::vector<double>& weights, std::string& error) {
  struct stat info;
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
    error = std::string("Selvar: weight file '") + path + "' is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("Selvar: cannot open weight file '") + path + "'";
    return false;
  }
  return ReadWeights(in, path, n, weights, error);
}

int RunSelvar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, SelvarPhaseTimes* times,
              bool fullDerivative) {
  if (args.size() < 16) {
    const std::string program = args.empty() ? std::string("Selvar") : args[0];
    err << "Missing Parameters " << std::endl;
    err << "Usage: " << program << kUsageArguments << std::endl;
    err << std::endl;
    return 0;
  }
  const SelvarOptions options = ConvertArguments(std::vector<std::string>(args.begin() + 1, args.end()));
  CSelvarRun run(options, out, times, fullDerivative);
  // The run's own code throws nothing; the standard library and the sparse factorisation
  // report memory that ran out with std::bad_alloc, which ends the run here with one line
  // instead of an abort (or of a message blaming the input).
  try {
    return run.Run();
  } catch (const std::bad_alloc&) {
    out << "Selvar: out of memory while " << run.Phase() << std::endl;
    return 1;
  }
}
