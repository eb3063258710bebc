#include "DrumloRun.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "Orv_OutputFile.h"
#include "pmesh.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "usage:\n"
      << "Drumlo input_Mesh[.obj] Method(1,2,or 3) DecimationRatio(0~1) MinAngle(pi) "
         "MaxEdgeLen(mm) output_mesh(.obj) [optional] DecimationMatrix.raw\n"
      << "DecimationRatio: percentage of triangles to keep\n"
      << "Method=1: shortest edge first\n"
      << "Method=2: quadratic error \n"
      << "Method=3: quadratic error * triangle area\n";
}

// Decimates the input and writes the outputs; `phase` follows what is being done.
int DecimateAndWrite(const std::vector<std::string>& args, PMesh::EdgeCost method, float ratio,
                     float minAngle, float maxEdgeLen, const char*& phase, std::ostream& out) {
  std::unique_ptr<PMesh> pmesh(
      new PMesh(args[0].c_str(), method, ratio, minAngle, maxEdgeLen, &phase));
  if (pmesh->status() == PMesh::LOAD_FAILED) {
    out << pmesh->loadError() << std::endl;
    return 1;
  }
  if (pmesh->status() == PMesh::TARGET_OUT_OF_RANGE) {
    out << "Wrong parameter for decimation ratio: the target triangle count for " << args[2]
        << " does not fit an int" << std::endl;
    return 1;
  }
  phase = "writing the surface";
  if (!pmesh->_workMesh.WriteMincObjFile(args[5].c_str())) {
    out << "cannot write file" << args[5] << ": " << Orv::LastOutputError() << std::endl;
    return 1;
  }
  phase = "writing the decimation matrix";
  if (args.size() >= 7 && !pmesh->_workMesh.WriteDecimationSparseMatrix(args[6].c_str())) {
    out << "cannot write file" << args[6] << ": " << Orv::LastOutputError() << std::endl;
    return 1;
  }
  return 0;
}

// The run on the positional arguments (without the program name).
int RunOnArguments(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 6) {
    PrintUsage(out);
    return 0;
  }
  PMesh::EdgeCost method;
  switch (std::atoi(args[1].c_str())) {
    case 1: method = PMesh::SHORTEST_EDGE; break;
    case 2: method = PMesh::QUADRIC; break;
    case 3: method = PMesh::QUADRIC_AREA_WEIGHTED; break;
    default:
      out << "Wrong parameter for method selection" << std::endl;
      return 0;
  }
  // The ratio must be a number of its own: atof would read "abc" as 0 and "10%" as 10, and
  // a negative ratio would decimate the surface as far as the rules allow.
  const char* ratioText = args[2].c_str();
  char* ratioEnd = nullptr;
  const double ratioValue = std::strtod(ratioText, &ratioEnd);
  while (ratioEnd != ratioText && std::isspace(static_cast<unsigned char>(*ratioEnd))) ++ratioEnd;
  if (ratioEnd == ratioText || *ratioEnd != '\0') {
    out << "Wrong parameter for decimation ratio: " << args[2] << " is not a number" << std::endl;
    return 1;
  }
  if (ratioValue < 0.0) {
    out << "Wrong parameter for decimation ratio: " << args[2] << " is below 0" << std::endl;
    return 1;
  }
  const float ratio = static_cast<float>(ratioValue);
  const float minAngle = static_cast<float>(std::atof(args[3].c_str()));
  const float maxEdgeLen = static_cast<float>(std::atof(args[4].c_str()));
  if (!std::isfinite(ratio)) {
    out << "Wrong parameter for decimation ratio: " << args[2] << " is not a finite number"
        << std::endl;
    return 1;
  }
  int dummy;
  if (ratio >= 1.0f && !PMesh::targetTriangleCount(0, ratio, dummy)) {
    out << "Wrong parameter for decimation ratio: the target " << args[2]
        << " does not fit an int" << std::endl;
    return 1;
  }

  // Outputs are checked before the decimation, which can take minutes on a large surface.
  std::vector<Orv::NamedFile> outputs = {{"output mesh", args[5]}};
  if (args.size() >= 7) outputs.push_back({"decimation matrix", args[6]});
  const std::string collision = Orv::FindOutputCollision({{"input mesh", args[0]}}, outputs);
  if (!collision.empty()) {
    out << collision << std::endl;
    return 1;
  }
  for (const Orv::NamedFile& o : outputs) {
    const std::string problem = Orv::OutputProblem(o.path);
    if (!problem.empty()) {
      out << "cannot write file" << o.path << ": " << problem << std::endl;
      return 1;
    }
  }

  // Nothing here throws but the standard library's allocations: memory that runs out ends
  // the run with one line saying what was being done.
  const char* phase = "reading the surface";
  try {
    return DecimateAndWrite(args, method, ratio, minAngle, maxEdgeLen, phase, out);
  } catch (const std::bad_alloc&) {
    out << "Out of memory while " << phase << std::endl;
    return 1;
  }
}

}  // namespace

int RunDrumlo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  (void)err;  // every message of the program goes to `out`
  return RunOnArguments(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()), out);
}
