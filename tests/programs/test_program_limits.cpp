// The three programs under the limits a batch cluster sets: an address-space limit
// (`ulimit -v`) must end a run with one message and a non-zero status, never a hang or an
// abort, and progress written to a redirected standard output must survive a kill.
//
// Every run goes through a child shell that sets the limit and execs the program, under a
// wall-clock bound far above the normal run, so that a hang fails the test instead of
// stalling the suite. Address-space rows are skipped in the sanitizer build, whose shadow
// memory needs far more address space than any such limit allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "AnalyzeFixtures.h"
#include "CObjFileWriter.h"
#include "MeshFixtures.h"
#include "orv_run.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

// Wall-clock bound of one limited run; the normal runs below take a few seconds.
const char* const kTimeBound = "120";
const int kKilledByTimeBound = 128 + 9;

// Runs exe with args in a child shell after `ulimit <limitOption> <value>`, killed after
// kTimeBound seconds.
orvtest::RunResult RunLimited(const std::string& limitOption, const std::string& value,
                              const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-s", "KILL", kTimeBound, "/bin/bash", "-c",
                                  "ulimit " + limitOption + " " + value + " && exec \"$0\" \"$@\"",
                                  exe};
  all.insert(all.end(), args.begin(), args.end());
  return orvtest::Run("/usr/bin/timeout", all);
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const size_t p = t.rfind('\n');
  return p == std::string::npos ? t : t.substr(p + 1);
}

// A closed torus of 2 nu nv triangles as a polygon object file.
bool WriteTorusObj(const std::string& path, int nu, int nv) {
  orvtest::MeshRecords m = orvtest::Torus(3.0, 1.0, nu, nv);
  CObjFileWriter writer;
  return writer.write(path.c_str(), m.points, m.points, m.faces);
}

struct MemoryCase {
  std::string name;
  std::string exe;
  std::vector<std::string> args;  // "@" stands for the scratch folder
  std::string limitKiB;
  std::string input;              // shared data the case needs ("" for generated input)
  std::string lastLinePrefix;     // what the one message starts with ("" = any message)
  std::vector<int> statuses;      // accepted exit statuses
  std::vector<std::string> outputs;  // files that must not be left behind
};

std::string Expand(const std::string& s, const std::string& dir, const std::string& data) {
  std::string r = s;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"@", dir}, {"%", data}}) {
    for (size_t p = r.find(key); p != std::string::npos; p = r.find(key, p + value.size()))
      r.replace(p, key.size(), value);
  }
  return r;
}

}  // namespace

// Rows: the BLAS work space that cannot be had (OpenBLAS retried its allocation forever),
// and memory that runs out in the programs' own code (an uncaught std::bad_alloc aborted).
TEST(ProgramLimits, AddressSpaceLimitEndsTheRunWithOneMessage) {
  if (kSanitizerBuild) GTEST_SKIP() << "address-space limits do not apply to the sanitizer build";
  const std::string data = std::string(ORV_SHARED_DATA_DIR);
  const MemoryCase cases[] = {
      // The solver layer's allocation failures keep SuperLU's message and status 255; the
      // factorisation may also fail inside SuperLU, which Tovik reports with status 1.
      {"TovikBlasWorkspace", TOVIK_EXE,
       {"%/volumes/aal_hippoL_u8", "37", "0", "50", "3", "3", "0", "1", "@/o.obj"},
       "200000", "volumes/aal_hippoL_u8.img", "", {1, 255}, {"@/o.obj"}},
      {"TovikBlasWorkspaceTighter", TOVIK_EXE,
       {"%/volumes/aal_hippoL_u8", "37", "0", "50", "3", "3", "0", "1", "@/o.obj"},
       "120000", "volumes/aal_hippoL_u8.img", "Malloc fails for the BLAS work space.", {255},
       {"@/o.obj"}},
      {"SelvarBlasWorkspace", SELVAR_EXE,
       {"%/meshes_polyobj/npm_bunny.obj", "%/meshes_polyobj/cgal_hand.obj", "-1", "-1", "6", "5",
        "0.05", "1", "1", "@/sef", "@/tef", "@/sw", "@/tw", "@/s2t.obj", "@/t2s.obj"},
       "150000", "meshes_polyobj/npm_bunny.obj", "", {1, 255},
       {"@/sef", "@/tef", "@/sw", "@/tw", "@/s2t.obj", "@/t2s.obj"}},
      // 360k triangles need well over 60 MB; the program itself fits in far less.
      {"DrumloOutOfMemory", DRUMLO_EXE, {"@/big.obj", "2", "0.1", "0", "1e9", "@/out.obj", "@/m.raw"},
       "60000", "", "Out of memory while ", {1}, {"@/out.obj", "@/m.raw"}},
      // A 256^3 volume is 64 MiB as floats, and as much again as labels, before any work.
      {"TovikOutOfMemory", TOVIK_EXE, {"@/ball", "1", "0", "20", "3", "1", "0", "1", "@/o.obj"},
       "170000", "", "Out of memory while ", {1}, {"@/o.obj"}},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.input.empty() && orvtest::SharedData(c.input).empty()) {
      std::cout << "[  SKIPPED ] " << c.name << ": shared data absent\n";
      continue;
    }
    const std::string dir = orvtest::ScratchDir(c.name);
    if (c.name == "DrumloOutOfMemory") {
      ASSERT_TRUE(WriteTorusObj(dir + "/big.obj", 600, 300));
    } else if (c.name == "TovikOutOfMemory") {
      ASSERT_TRUE(orvtest::WriteAnalyzePair(dir + "/ball", orvtest::BallVolume(256, 100, 1.0f), 2, false));
    }
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(Expand(a, dir, data));
    const orvtest::RunResult r = RunLimited("-v", c.limitKiB, c.exe, args);
    ASSERT_NE(r.status, kKilledByTimeBound) << "the run hung under the limit";
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
        << "status " << r.status << "\n" << r.out << r.err;
    const std::string message = LastLine(r.err.empty() ? r.out : r.err);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.rfind(c.lastLinePrefix, 0), 0u) << message;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    for (const auto& o : c.outputs) EXPECT_FALSE(orvtest::FileExists(Expand(o, dir, data))) << o;
  }
}

// Progress lines written to a redirected standard output reach the file as they are
// written: a run killed by its CPU-time limit leaves the lines it printed before.
TEST(ProgramLimits, ProgressReachesARedirectedLogBeforeAKill) {
  const std::string data = std::string(ORV_SHARED_DATA_DIR);
  struct Case {
    std::string name;
    std::string exe;
    std::vector<std::string> args;
    std::string input;
    std::string firstLinePrefix;
    const char* cpuSeconds;           // inside the run and past its first lines
    const char* sanitizerCpuSeconds;  // the same in the much slower sanitizer build
  };
  const Case cases[] = {
      {"Tovik", TOVIK_EXE,
       {"%/volumes/aal_hippoL_u8", "37", "0", "50", "3", "3", "0", "1", "@/o.obj"},
       "volumes/aal_hippoL_u8.img", "Find Largest Connected Region Done!", "1", "2"},
      {"Selvar", SELVAR_EXE,
       {"%/meshes_polyobj/cgal_sphere966.obj", "%/meshes_polyobj/cgal_eight.obj", "-1", "-1", "20",
        "2", "0.05", "4", "4", "@/sef", "@/tef", "@/sw", "@/tw", "@/s2t.obj", "@/t2s.obj"},
       "meshes_polyobj/cgal_eight.obj", "MinCase:", "1", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (orvtest::SharedData(c.input).empty()) {
      std::cout << "[  SKIPPED ] " << c.name << ": shared data absent\n";
      continue;
    }
    const std::string dir = orvtest::ScratchDir(c.name);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(Expand(a, dir, data));
    const orvtest::RunResult r =
        RunLimited("-t", kSanitizerBuild ? c.sanitizerCpuSeconds : c.cpuSeconds, c.exe, args);
    // Killed at the limit: SIGXCPU, or SIGKILL when the soft and hard limits are equal.
    ASSERT_TRUE(r.status == 128 + 24 || r.status == 128 + 9)
        << "status " << r.status << ": the run was expected to outlast its CPU-time limit";
    ASSERT_FALSE(r.out.empty()) << "nothing reached the log before the kill";
    EXPECT_EQ(r.out.rfind(c.firstLinePrefix, 0), 0u) << r.out.substr(0, 200);
  }
}
