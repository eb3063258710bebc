// The Drumlo driver in-process: the messages of the argument checks go to the output stream
// passed in, nothing to the error stream.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DrumloRun.h"
#include "drumlo_fixtures.h"
#include "orv_run.h"

using namespace drumlotest;

// Status 0 is also what the usage text and the wrong method return, so the status alone does not
// tell that a mesh was written. The file check after the loop shows that, and only the decimation
// row is expected to produce the file.
TEST(DrumloRun, MessagesGoToTheStreamPassedIn) {
  const std::string dir = orvtest::ScratchDir("drumlo_streams");
  const std::string in = dir + "/in.obj";
  orvtest::WriteFile(in, ToPolyObj(Icosphere(1)));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;  // the whole output, or its start
  };
  const Case cases[] = {
      {"usage", {"Drumlo", in}, 0, "usage:\nDrumlo input_Mesh[.obj] Method(1,2,or 3)"},
      {"wrong method", {"Drumlo", in, "4", "0.5", "0", "10", dir + "/out.obj"}, 0,
       "Wrong parameter for method selection\n"},
      {"ratio not a number", {"Drumlo", in, "1", "abc", "0", "10", dir + "/out.obj"}, 1,
       "Wrong parameter for decimation ratio: abc is not a number\n"},
      {"output names the input", {"Drumlo", in, "1", "0.5", "0", "10", in}, 1, ""},
      {"decimation", {"Drumlo", in, "2", "0.5", "0", "10", dir + "/out.obj"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(RunDrumlo(c.args, out, err), c.status) << out.str();
    // rfind with position 0 can match only at the start, so this is a prefix test. An empty
    // message matches any output.
    EXPECT_EQ(out.str().rfind(c.message, 0), 0u) << out.str();
    // The row whose output names the input has an empty message, so this is the one check that its
    // refusal is explained.
    if (c.status == 1) {
      EXPECT_NE(out.str(), "");
    }
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_TRUE(orvtest::FileExists(dir + "/out.obj"));
}
