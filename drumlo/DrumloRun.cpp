#include "DrumloRun.h"

#include <cmath>
#include <cstdlib>
#include <memory>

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

}  // namespace

int RunDrumlo(const std::vector<std::string>& args, std::ostream& out) {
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
  const float ratio = static_cast<float>(std::atof(args[2].c_str()));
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

  std::unique_ptr<PMesh> pmesh(
      new PMesh(args[0].c_str(), method, ratio, minAngle, maxEdgeLen));
  if (pmesh->status() == PMesh::LOAD_FAILED) {
    out << pmesh->loadError() << std::endl;
    return 1;
  }
  if (pmesh->status() == PMesh::TARGET_OUT_OF_RANGE) {
    out << "Wrong parameter for decimation ratio: the target triangle count for " << args[2]
        << " does not fit an int" << std::endl;
    return 1;
  }
  if (!pmesh->_workMesh.WriteMincObjFile(args[5].c_str())) {
    out << "cannot write file" << args[5] << ": " << Orv::LastOutputError() << std::endl;
    return 1;
  }
  if (args.size() >= 7 && !pmesh->_workMesh.WriteDecimationSparseMatrix(args[6].c_str())) {
    out << "cannot write file" << args[6] << ": " << Orv::LastOutputError() << std::endl;
    return 1;
  }
  return 0;
}
