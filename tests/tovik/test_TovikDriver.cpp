// The Tovik driver in-process: every message goes to the output stream passed in, none to the
// error stream, and a run ends with the exit status of its phase.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TovikDriver.h"
#include "TovikTestSupport.h"
#include "orv_run.h"

using namespace toviktest;

TEST(TovikDriver, MessagesGoToTheStreamPassedIn) {
  const std::string dir = orvtest::ScratchDir("driver_streams");
  LabelVolume ball(12, 12, 12);
  ball.Paint(Ball(6, 6, 6, 3), 1);
  WriteAnalyze(dir + "/ball", ball);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;  // expected part of the output
  };
  const Case cases[] = {
      {"usage", {"Tovik", dir + "/ball"}, 1, "usage:\nTovik.exe input_file[.hdr] Label"},
      {"empty label", {"Tovik", dir + "/ball", "7", "0", "0", "3", "1", "0", "1", dir + "/out.obj"}, 0,
       "The region with label=7 is empty!\n"},
      {"missing input", {"Tovik", dir + "/none", "1", "0", "0", "3", "1", "0", "1", dir + "/out.obj"}, 1,
       "Could not read image file " },
      {"voxel surface", {"Tovik", dir + "/ball", "1", "0", "0", "3", "1", "0", "1", dir + "/out.obj"}, 0,
       "Find Largest Connected Region Done!\nReconstructing  the object region:\nEuler Number: 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(RunTovik(c.args, out, err), c.status) << out.str();
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");
  }
}
