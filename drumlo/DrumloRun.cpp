#include "DrumloRun.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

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

// The command line, converted once.
struct DrumloOptions {
  std::string input;
  PMesh::EdgeCost method = PMesh::SHORTEST_EDGE;
  std::string ratioText;  // as given, for the messages
  double ratio = 0.0;  // as read: the fraction-or-count decision needs every digit
  float minAngle = 0.0f;
  float maxEdgeLen = 0.0f;
  std::string output;
  bool writeMatrix = false;
  std::string matrix;
};

// Converts the positional arguments (at least six) into `o`. A wrong method ends the run with
// status 0, a refused ratio with status 1 (after one message line); none: go on.
std::optional<int> ConvertArguments(const std::vector<std::string>& args, DrumloOptions& o, std::ostream& out) {
  o.input = args[0];
  switch (std::atoi(args[1].c_str())) {
    case 1: o.method = PMesh::SHORTEST_EDGE; break;
    case 2: o.method = PMesh::QUADRIC; break;
    case 3: o.method = PMesh::QUADRIC_AREA_WEIGHTED; break;
    default:
      out << "Wrong parameter for method selection" << std::endl;
      return 0;
  }
  // The ratio must be a number of its own: atof would read "abc" as 0 and "10%" as 10, and
  // a negative ratio would decimate the surface as far as the rules allow.
  o.ratioText = args[2];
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
  o.ratio = ratioValue;
  o.minAngle = static_cast<float>(std::atof(args[3].c_str()));
  o.maxEdgeLen = static_cast<float>(std::atof(args[4].c_str()));
  // Ratios beyond the float range (from about 3.4e38) count as infinite, like "inf" itself;
  // below it, a count beyond the int range is refused next.
  if (!std::isfinite(static_cast<float>(o.ratio))) {
    out << "Wrong parameter for decimation ratio: " << args[2] << " is not a finite number"
        << std::endl;
    return 1;
  }
  int dummy;
  if (o.ratio >= 1.0 && !PMesh::targetTriangleCount(0, o.ratio, dummy)) {
    out << "Wrong parameter for decimation ratio: the target " << args[2]
        << " does not fit an int" << std::endl;
    return 1;
  }
  o.output = args[5];
  o.writeMatrix = args.size() >= 7;
  if (o.writeMatrix) o.matrix = args[6];
  return std::nullopt;
}

// Outputs are checked before the decimation, which can take minutes on a large surface.
bool OutputsAreSafe(const DrumloOptions& o, std::ostream& out) {
  std::vector<Orv::NamedFile> outputs = {{"output mesh", o.output}};
  if (o.writeMatrix) outputs.push_back({"decimation matrix", o.matrix});
  const std::string collision = Orv::FindOutputCollision({{"input mesh", o.input}}, outputs);
  if (!collision.empty()) {
    out << collision << std::endl;
    return false;
  }
  for (const Orv::NamedFile& f : outputs) {
    const std::string problem = Orv::OutputProblem(f.path);
    if (!problem.empty()) {
      out << "cannot write file" << f.path << ": " << problem << std::endl;
      return false;
    }
  }
  return true;
}

// Decimates the input and writes the outputs; `phase` follows what is being done.
int DecimateAndWrite(const DrumloOptions& o, const char*& phase, std::ostream& out) {
  std::unique_ptr<PMesh> pmesh(new PMesh(o.input.c_str(), o.method, o.ratio, o.minAngle, o.maxEdgeLen, &phase));
  if (pmesh->status() == PMesh::LOAD_FAILED) {
    out << pmesh->loadError() << std::endl;
    return 1;
  }
  if (pmesh->status() == PMesh::TARGET_OUT_OF_RANGE) {
    out << "Wrong parameter for decimation ratio: the target triangle count for " << o.ratioText
        << " does not fit an int" << std::endl;
    return 1;
  }
  phase = "writing the surface";
  if (!pmesh->_workMesh.WriteMincObjFile(o.output.c_str())) {
    out << "cannot write file" << o.output << ": " << Orv::LastOutputError() << std::endl;
    return 1;
  }
  phase = "writing the decimation matrix";
  if (o.writeMatrix && !pmesh->_workMesh.WriteDecimationSparseMatrix(o.matrix.c_str())) {
    out << "cannot write file" << o.matrix << ": " << Orv::LastOutputError() << std::endl;
    return 1;
  }
  return 0;
}

// The run on the positional arguments (without the program name), in its phases.
int RunOnArguments(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 6) {
    PrintUsage(out);
    return 0;
  }
  DrumloOptions options;
  if (std::optional<int> stop = ConvertArguments(args, options, out)) return *stop;
  if (!OutputsAreSafe(options, out)) return 1;
  // Nothing here throws but the standard library's allocations: memory that runs out ends
  // the run with one line saying what was being done.
  const char* phase = "reading the surface";
  try {
    return DecimateAndWrite(options, phase, out);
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
