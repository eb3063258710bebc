// Whole runs of the three programs as a user or a batch system starts them, one table row per
// case (ProgramRows.h): refusals, failures, memory limits and what each leaves on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ProgramRows.h"

namespace {

using namespace programrows;

const std::string kLongName(300, 'n');

std::vector<Outcome> Outcomes() {
  std::vector<Outcome> rows;
  auto add = [&rows](const Outcome& o) { rows.push_back(o); };

  // ---- outputs that name an input or each other: refused before any work, one line, status 1
  add({"Drumlo output is the input", "Drumlo", {"@h.obj", "2", "0.5", "0.1", "20", "@h.obj"}, 1,
       "The output mesh @h.obj would overwrite the input mesh @h.obj; nothing done.", {"h.obj"}, {}, 1});
  add({"Drumlo output is the input spelled through ./", "Drumlo",
       {"@h.obj", "2", "0.5", "0.1", "20", "@./h.obj"}, 1, "would overwrite the input mesh", {"h.obj"}, {}, 1});
  add({"Drumlo output is the input spelled through a folder and ..", "Drumlo",
       {"@h.obj", "2", "0.5", "0.1", "20", "@sub/../h.obj"}, 1, "would overwrite the input mesh", {"h.obj"}, {}, 1});
  add({"Drumlo output is a hard link to the input", "Drumlo", {"@h.obj", "2", "0.5", "0.1", "20", "@hl.obj"}, 1,
       "would overwrite the input mesh", {"h.obj"}, {}, 1});
  add({"Drumlo surface and matrix share one name", "Drumlo",
       {"@h.obj", "2", "0.5", "0.1", "20", "@s.obj", "@s.obj"}, 1,
       "The decimation matrix @s.obj and the output mesh @s.obj name the same file; nothing done.", {"h.obj"},
       {"s.obj"}, 1});
  add({"Drumlo matrix is a symbolic link to the input", "Drumlo",
       {"@h.obj", "2", "0.5", "0.1", "20", "@o.obj", "@sl.obj"}, 1,
       "The decimation matrix @sl.obj would overwrite the input mesh @h.obj", {"h.obj"}, {"o.obj"}, 1});
  add({"Drumlo may send both outputs to /dev/null", "Drumlo",
       {"@h.obj", "2", "0.5", "0.1", "20", "/dev/null", "/dev/null"}, 0, "", {"h.obj"}, {}, 0});
  // Standard output is a file here (the test's capture): the surface lands there, in place.
  add({"Drumlo writes its surface to /dev/stdout", "Drumlo", {"@h.obj", "2", "0.5", "0.1", "20", "/dev/stdout"}, 0,
       "P  0.3 0.7 0.5 100 1 ", {"h.obj"}});
  add({"Selvar surface output is the source mesh", "Selvar", SelvarArgs(SelvarOutputsWith(4, "@src.obj")), 1,
       "The source-to-target surface output @src.obj would overwrite the source mesh @src.obj",
       {"src.obj", "tgt.obj"}, {"sEF.raw"}, 1});
  add({"Selvar eight outputs of one name", "Selvar",
       SelvarArgs({"@x", "@x", "@x", "@x", "@x", "@x", "@x", "@x"}), 1, "name the same file", {"src.obj"}, {"x"}, 1});
  add({"Selvar weight output is a link to the initial weights", "Selvar",
       SelvarArgs({"@sEF.raw", "@tEF.raw", "@wl.raw", "@tW.raw", "@s2t.obj", "@t2s.obj"}, "@w.raw"), 1,
       "would overwrite the source initial weight file @w.raw", {"w.raw"}, {"sEF.raw"}, 1});
  add({"Selvar map outputs of one name", "Selvar",
       SelvarArgs(SelvarOutputsWith(7, "@s2t.raw")), 1,
       "The target-to-source map output @s2t.raw and the source-to-target map output @s2t.raw name the same file",
       {"src.obj"}, {"s2t.raw", "sEF.raw"}, 1});
  add({"Tovik boundary surface is the surface output", "Tovik", TovikArgs("@vol", "@out.obj", {"0", "0", "@out.obj"}),
       1, "The boundary surface output @out.obj and the surface output @out.obj name the same file; nothing done.",
       {"vol.hdr", "vol.img"}, {"out.obj"}, 1});
  add({"Tovik surface output is a symbolic link to the input image", "Tovik", TovikArgs("@vol", "@sl.img"), 1,
       "would overwrite the input image @vol.img", {"vol.hdr", "vol.img"}, {}, 1});

  // ---- outputs that cannot be created: found before any work, with the system's reason
  add({"Drumlo output in a missing folder is found before the input is read", "Drumlo",
       {"@missing.obj", "2", "0.5", "0.1", "20", "@no/such/o.obj"}, 1,
       "cannot write file@no/such/o.obj: No such file or directory", {}, {}, 1});
  add({"Drumlo output name too long", "Drumlo", {"@h.obj", "2", "0.5", "0.1", "20", "@" + kLongName}, 1,
       ": File name too long", {"h.obj"}, {}, 1});
  add({"Drumlo matrix is a folder", "Drumlo", {"@h.obj", "2", "0.5", "0.1", "20", "@o.obj", "@sub"}, 1,
       "cannot write file@sub: Is a directory", {"h.obj"}, {"o.obj"}, 1});
  add({"Selvar output through a link into a missing folder", "Selvar",
       SelvarArgs(SelvarOutputsWith(0, "@dangling")), 1,
       "Selvar: output file '@dangling' cannot be written: No such file or directory", {}, {"tEF.raw"}, 1});
  add({"Tovik surface name too long", "Tovik", TovikArgs("@vol", "@" + kLongName + ".obj"), 1,
       "Could not write surface file @" + kLongName + ".obj: File name too long; nothing done.", {}, {}, 1});
  add({"Tovik mask name too long", "Tovik", TovikArgs("@vol", "@out.obj", {"0", "0", "@b.obj", "@" + kLongName}), 1,
       "Could not write mask file @" + kLongName + ".hdr: File name too long", {}, {"out.obj", "b.obj"}, 1});

  // ---- input and write failures say which file was tried and why
  add({"Tovik input pair missing", "Tovik", TovikArgs("@nothing", "@out.obj"), 1,
       "Could not read image file @nothing 1\n@nothing.hdr: No such file or directory\n", {}, {"out.obj"}, 2});
  add({"Tovik input header is a folder", "Tovik", TovikArgs("@dir.hdr", "@out.obj"), 1,
       "Could not read image file @dir.hdr 1\n@dir.hdr: Is a directory\n", {}, {"out.obj"}, 2});
  add({"Tovik input with an upper-case extension", "Tovik", TovikArgs("@up.HDR", "@out.obj"), 1,
       "Could not read image file @up.HDR 1\n@up.hdr: No such file or directory\n", {"up.HDR"}, {"out.obj"}, 2});
  add({"Tovik empty input name", "Tovik", TovikArgs("", "@out.obj"), 1,
       "Could not read image file  1\n.hdr: No such file or directory\n", {}, {"out.obj"}, 2});
  add({"Tovik header with a bad vox_offset", "Tovik", TovikArgs("@bad", "@out.obj"), 1,
       "Could not read image file @bad 1\n@bad.hdr: vox_offset -1 is not a whole number of bytes of 0 or more\n",
       {"bad.hdr", "bad.img"}, {"out.obj"}, 2});
  add({"Tovik image shorter than its header says", "Tovik", TovikArgs("@short", "@out.obj"), 1,
       "Could not read image file @short 3\n@short.img: holds 10 bytes, the header @short.hdr announces 1728 voxels of 1 "
       "bytes\n",
       {}, {"out.obj"}, 2});
  add({"Tovik surface written into a full device", "Tovik", TovikArgs("@vol", "/dev/full"), 1,
       "Could not write surface file /dev/full: No space left on device"});
  add({"Tovik mask image written into a full device leaves no header either", "Tovik",
       TovikArgs("@vol", "@out.obj", {"0", "0", "@b.obj", "@mk"}), 1,
       "Could not write mask file @mk 2: No space left on device\n", {"vol.hdr", "vol.img"}, {"mk.hdr", "out.obj"}});
  add({"Drumlo surface written into a full device", "Drumlo", {"@h.obj", "2", "0.5", "0.1", "20", "/dev/full"}, 1,
       "cannot write file/dev/full: No space left on device\n", {"h.obj"}, {}, 1});
  add({"Selvar map written into a full device", "Selvar", SelvarArgs(SelvarOutputsWith(7, "/dev/full")), 1,
       "Selvar: cannot write output file '/dev/full': No space left on device", {"src.obj", "tgt.obj"}});

  // ---- address-space limits: one message and a non-zero status, never a hang or an abort.
  // Normal runs take a few seconds; a run killed by the time bound fails its status.
  // OpenBLAS retried its 128 MiB work buffer forever when the limit left no room for it; the
  // solver layer now reserves it first and fails as its other allocations do (status 255).
  const std::vector<std::string> hippo = {"volumes/aal_hippoL_u8.hdr", "volumes/aal_hippoL_u8.img"};
  add(Outcome{"Tovik under an address-space limit with no room for the BLAS work space", "Tovik",
              {"%volumes/aal_hippoL_u8", "37", "0", "50", "3", "3", "0", "1", "@out.obj"}, 255, "NumEV:50\n", {},
              {"out.obj"}}
          .Limits(150000, 120)
          .Needs(hippo)
          .Stderr("Malloc fails for the BLAS work space. at line"));
  add(Outcome{"Selvar under an address-space limit with no room for the BLAS work space", "Selvar",
              {"%meshes_polyobj/npm_bunny.obj", "%meshes_polyobj/cgal_hand.obj", "-1", "-1", "6", "5", "0.05",
               "1", "1", "@sEF.raw", "@tEF.raw", "@sW.raw", "@tW.raw", "@s2t.obj", "@t2s.obj"},
              255, "", {}, {"sEF.raw", "tEF.raw", "sW.raw", "tW.raw", "s2t.obj", "t2s.obj"}}
          .Limits(140000, 120)
          .Needs({"meshes_polyobj/npm_bunny.obj", "meshes_polyobj/cgal_hand.obj"})
          .Stderr("Malloc fails for the BLAS work space. at line"));
  // Memory that runs out in the programs' own work was an uncaught std::bad_alloc (status 134).
  add(Outcome{"Drumlo runs out of memory reading a large surface", "Drumlo",
              {"@big.obj", "2", "0.1", "0", "1e9", "@o.obj", "@m.raw"}, 1,
              "Out of memory while reading the surface\n", {"big.obj"}, {"o.obj", "m.raw"}, 1}
          .Limits(60000, 120)
          .Prepare([](const std::string& dir) {
            // 360k triangles: well over 60 MB in the decimation's mesh.
            orvtest::MeshRecords m = orvtest::Torus(3.0, 1.0, 600, 300);
            CObjFileWriter writer;
            ASSERT_TRUE(writer.write((dir + "/big.obj").c_str(), m.points, m.points, m.faces));
          }));
  add(Outcome{"Tovik runs out of memory extracting the region of a large volume", "Tovik",
              TovikArgs("@big", "@out.obj"), 1, "Out of memory while extracting the region\n", {}, {"out.obj"}, 1}
          .Limits(170000, 120)
          .Prepare([](const std::string& dir) {
            // 256^3 voxels: 64 MiB as floats and as much again as labels before any work.
            ASSERT_TRUE(orvtest::WriteAnalyzePair(dir + "/big", orvtest::BallVolume(256, 100, 1.0f), 2, false));
          }));

  // ---- requested outputs that are not written: one line says so, and nothing appears
  add({"Tovik mask with sub-pixel resolution", "Tovik",
       {"@vol", "1", "0", "0", "3", "5", "1", "1", "@out.obj", "0", "0", "@b.obj", "@sm"}, 0,
       "The mask output @sm is not written: SmoothedMask needs SubPixelResOption 0.\n", {}, {"sm.hdr", "sm.img"}});
  add({"Selvar source-to-target map without its partner", "Selvar",
       SelvarArgs({"@sEF.raw", "@tEF.raw", "@sW.raw", "@tW.raw", "@s2t.obj", "@t2s.obj", "@s2t.raw"}), 0,
       "Selvar: the map output @s2t.raw is not written: the maps are written only when both S2TMap.raw and "
       "T2SMap.raw are given\n",
       {}, {"s2t.raw"}});

  // ---- Drumlo's numeric arguments
  add({"Drumlo negative ratio", "Drumlo", {"@h.obj", "2", "-0.5", "0.1", "20", "@o.obj"}, 1,
       "Wrong parameter for decimation ratio: -0.5 is below 0\n", {"h.obj"}, {"o.obj"}, 1});
  add({"Drumlo ratio that is not a number", "Drumlo", {"@h.obj", "2", "half", "0.1", "20", "@o.obj"}, 1,
       "Wrong parameter for decimation ratio: half is not a number\n", {"h.obj"}, {"o.obj"}, 1});
  add({"Drumlo minimum angle that is not a number decimates nothing", "Drumlo",
       {"@h.obj", "2", "0.5", "nan", "20", "@o.obj"}, 0, "", {"h.obj"}, {}, 0});
  return rows;
}

}  // namespace

TEST(ProgramOutcomes, EveryRowEndsWithItsStatusMessageAndFiles) {
  for (const Outcome& row : Outcomes()) CheckRow(row);
}

// Progress lines written to a redirected standard output reach the file as they are written
// (it used to be fully buffered, so a killed run left an empty log): a run killed by its
// CPU-time limit leaves the lines it printed before.
TEST(ProgramOutcomes, ProgressReachesARedirectedLogBeforeAKill) {
  struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;  // '%' and '@' as in the table
    std::vector<std::string> sharedData;
    std::string firstLinePrefix;
    int cpuSeconds;           // inside the run and past its first lines (the run itself takes
                              // several times as long, so a faster build still outlasts it)
    int sanitizerCpuSeconds;  // the same in the much slower sanitizer build
  };
  const Case cases[] = {
      {"Tovik", "Tovik", {"%volumes/aal_hippoL_u8", "37", "0", "200", "3", "3", "0", "1", "@o.obj"},
       {"volumes/aal_hippoL_u8.hdr", "volumes/aal_hippoL_u8.img"}, "Find Largest Connected Region Done!", 1, 2},
      {"Selvar", "Selvar",
       {"%meshes_polyobj/cgal_sphere966.obj", "%meshes_polyobj/cgal_eight.obj", "-1", "-1", "20", "2", "0.05", "4",
        "4", "@sEF.raw", "@tEF.raw", "@sW.raw", "@tW.raw", "@s2t.obj", "@t2s.obj"},
       {"meshes_polyobj/cgal_sphere966.obj", "meshes_polyobj/cgal_eight.obj"}, "MinCase:", 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (SkipWithoutSharedData(c.sharedData, c.name)) continue;
    const std::string dir = orvtest::ScratchDir("progress_" + c.name);
    std::vector<std::string> shellArgs = {
        "-c", "ulimit -t " + std::to_string(kSanitizerBuild ? c.sanitizerCpuSeconds : c.cpuSeconds) +
                  " || exit 99; exec \"$0\" \"$@\"",
        ExePath(c.program)};
    for (const std::string& a : c.args) shellArgs.push_back(Expand(a, dir));
    const orvtest::RunResult r = orvtest::Run("/bin/bash", shellArgs);
    // Killed at the limit: SIGXCPU, or SIGKILL when the soft and hard limits are equal.
    ASSERT_TRUE(r.status == 128 + 24 || r.status == 128 + 9)
        << "status " << r.status << ": the run was expected to outlast its CPU-time limit";
    ASSERT_FALSE(r.out.empty()) << "nothing reached the log before the kill";
    EXPECT_EQ(r.out.rfind(c.firstLinePrefix, 0), 0u) << r.out.substr(0, 200);
  }
}
