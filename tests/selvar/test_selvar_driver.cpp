// The Selvar driver in-process: the usage text goes to the error stream passed in, with the
// program name given; refusals and progress go to the output stream.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SelvarDriver.h"
#include "SelvarFixtures.h"
#include "SelvarRunSupport.h"
#include "orv_run.h"

using selvarrun::RunFiles;
using selvarrun::RunSettings;

TEST(SelvarDriver, MessagesGoToTheStreamsPassedIn) {
  const std::string dir = orvtest::ScratchDir("driver_streams");
  selvarrun::WriteMeshFile(dir + "/e.obj", selvartest::EllipsoidBump(1));
  const RunFiles f(dir);
  RunSettings good;
  good.source = good.target = dir + "/e.obj";
  good.maxOrder = good.startOrder = 3;
  good.numSteps = good.finalSteps = 1;
  RunSettings badStart = good;
  badStart.startOrder = 0;
  auto withProgram = [](std::vector<std::string> a) {
    a.insert(a.begin(), "/some/where/Selvar");
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // expected start of the output
    const char* err;  // expected start of the error output
  };
  const Case cases[] = {
      {"usage", withProgram({good.source}), 0, "",
       "Missing Parameters \nUsage: /some/where/Selvar SourceMesh.obj TargetMesh.obj"},
      {"refused order", withProgram(badStart.Args(f)), 1, "Selvar: StartEigenOrder must be at least 1 (given 0)\n",
       ""},
      {"complete run", withProgram(good.Args(f)), 0, "MinCase: ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(RunSelvar(c.args, out, err), c.status) << out.str() << err.str();
    EXPECT_EQ(out.str().rfind(c.out, 0), 0u) << out.str();
    EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
    if (std::string(c.err).empty()) {
      EXPECT_EQ(err.str(), "");
    }
  }
}
