// The table of whole-program runs shared by the program tests: a row names the program, its
// arguments, the exit status, a fragment of the message, and what the run must leave on disk
// (files that keep their bytes, files that must not exist). Every row runs in a fresh folder
// holding the same small inputs, and no row may leave a partial temporary file behind. Rows
// with an address-space limit run the program in a child shell under `ulimit -v`, with a time
// bound far above the normal run.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AnalyzeFixtures.h"
#include "CObjFileWriter.h"
#include "MeshFixtures.h"
#include "orv_run.h"

namespace programrows {

struct Outcome {
  std::string name;
  std::string program;              // "Tovik", "Selvar" or "Drumlo"
  std::vector<std::string> args;    // '@' stands for the row's folder and a slash, '%' for the
                                    // shared data folder and a slash
  int status = 0;
  std::string message;              // a fragment of standard output ('@' as in args); "" : any
  std::vector<std::string> unchanged;  // files of the folder that keep their bytes
  std::vector<std::string> absent;     // files of the folder that must not exist afterwards
  int outputLines = -1;             // exact count of standard output lines; -1: not checked
  long memoryLimitKb = 0;           // > 0: run under `ulimit -v` in a child shell
  int timeLimitSeconds = 0;         // > 0: the run is killed after this long (a hang fails)
  std::vector<std::string> sharedData;  // shared data files the row needs (skipped when absent)
  std::string errMessage;           // a fragment of standard error ('@' as in args); "" : any
  std::function<void(const std::string&)> prepare;  // makes further inputs in the row's folder
  // further checks of the row's folder and run, after the common ones
  std::function<void(const std::string&, const orvtest::RunResult&)> check;
  int runAsUid = -1;                // >= 0: the program runs as this user (tests run as root)
  bool needsRoot = false;           // the row's preparation needs root (skipped otherwise)

  Outcome(std::string n, std::string p, std::vector<std::string> a, int st, std::string msg,
          std::vector<std::string> keep = {}, std::vector<std::string> gone = {}, int lines = -1)
      : name(std::move(n)), program(std::move(p)), args(std::move(a)), status(st), message(std::move(msg)),
        unchanged(std::move(keep)), absent(std::move(gone)), outputLines(lines) {}
  // Runs under `ulimit -v kb` and is killed after `seconds` (0: no bound).
  Outcome& Limits(long kb, int seconds) {
    memoryLimitKb = kb;
    timeLimitSeconds = seconds;
    return *this;
  }
  // Needs these files of the shared data folder (relative paths); skipped when one is absent.
  Outcome& Needs(std::vector<std::string> files) {
    sharedData = std::move(files);
    return *this;
  }
  Outcome& Stderr(std::string fragment) {
    errMessage = std::move(fragment);
    return *this;
  }
  Outcome& Prepare(std::function<void(const std::string&)> make) {
    prepare = std::move(make);
    return *this;
  }
  Outcome& Check(std::function<void(const std::string&, const orvtest::RunResult&)> more) {
    check = std::move(more);
    return *this;
  }
  // Runs the program as the user `uid`: root ignores folder permissions, so rows about them
  // run as an unprivileged user. Skipped when the tests do not run as root or that user
  // cannot reach the program or the row's folder.
  Outcome& AsUser(int uid) {
    runAsUid = uid;
    needsRoot = true;
    return *this;
  }
  // Skipped when the tests do not run as root (the preparation gives files to other users).
  Outcome& NeedsRoot() {
    needsRoot = true;
    return *this;
  }
};

// The sanitizer build's shadow memory needs far more address space than any `ulimit -v` row
// allows, so those rows run in the normal build only.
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

// The inputs every row starts from:
//   h.obj        a small closed surface; hl.obj a hard link to it, sl.obj a symbolic link
//   src.obj, tgt.obj  two closed surfaces for Selvar; w.raw uniform weights for src.obj
//   vol.hdr/.img a labelled ball (label 1); up.HDR/up.IMG the same under upper-case names;
//                bad.hdr/.img with a vox_offset of -1; short.hdr/.img with a 10-byte image
//   sub/         an empty folder; dir.hdr/ a folder named like a header
inline void MakeInputs(const std::string& dir) {
  CObjFileWriter writer;
  auto write = [&](const std::string& name, const orvtest::MeshRecords& m) {
    std::vector<PointCoordinateData> normals(m.points.size(), orvtest::MakePoint(0, 0, 1));
    ASSERT_TRUE(writer.write((dir + "/" + name).c_str(), m.points, normals, m.faces)) << name;
  };
  write("h.obj", orvtest::Icosphere(1));
  // Ellipsoids with three different axes: the eigenvalues of a sphere repeat.
  auto ellipsoid = [](double a, double b, double c) {
    orvtest::MeshRecords m = orvtest::Icosphere(2);
    for (PointCoordinateData& p : m.points) {
      p.p[0] = static_cast<float>(p.p[0] * a);
      p.p[1] = static_cast<float>(p.p[1] * b);
      p.p[2] = static_cast<float>(p.p[2] * c);
    }
    return m;
  };
  write("src.obj", ellipsoid(1.0, 1.4, 0.6));
  write("tgt.obj", ellipsoid(1.05, 1.35, 0.62));
  ASSERT_EQ(link((dir + "/h.obj").c_str(), (dir + "/hl.obj").c_str()), 0);
  ASSERT_EQ(symlink("h.obj", (dir + "/sl.obj").c_str()), 0);
  const std::vector<double> w(orvtest::Icosphere(2).points.size(), 1.0);
  orvtest::WriteFile(dir + "/w.raw",
                     std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(double)));
  const orvtest::LabelVolume ball = orvtest::BallVolume(12, 3.5, 1.0f);
  ASSERT_TRUE(orvtest::WriteAnalyzePair(dir + "/vol", ball, 2, false));
  orvtest::WriteFile(dir + "/up.HDR", orvtest::ReadFile(dir + "/vol.hdr"));
  orvtest::WriteFile(dir + "/up.IMG", orvtest::ReadFile(dir + "/vol.img"));
  std::string badOffset = orvtest::ReadFile(dir + "/vol.hdr");
  const float minusOne = -1.0f;
  std::memcpy(&badOffset[108], &minusOne, 4);  // vox_offset
  orvtest::WriteFile(dir + "/bad.hdr", badOffset);
  orvtest::WriteFile(dir + "/bad.img", orvtest::ReadFile(dir + "/vol.img"));
  orvtest::WriteFile(dir + "/short.hdr", orvtest::ReadFile(dir + "/vol.hdr"));
  orvtest::WriteFile(dir + "/short.img", orvtest::ReadFile(dir + "/vol.img").substr(0, 10));
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir + "/dir.hdr").c_str(), 0777), 0);
}

inline std::string Expand(const std::string& text, const std::string& dir) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += dir + "/";
    } else if (c == '%') {
      out += std::string(ORV_SHARED_DATA_DIR) + "/";
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string ExePath(const std::string& program) {
  if (program == "Tovik") return TOVIK_EXE;
  if (program == "Selvar") return SELVAR_EXE;
  return DRUMLO_EXE;
}

inline orvtest::RunResult RunRow(const Outcome& row, const std::string& dir) {
  std::vector<std::string> args;
  for (const std::string& a : row.args) args.push_back(Expand(a, dir));
  if (row.memoryLimitKb <= 0 && row.timeLimitSeconds <= 0) return orvtest::Run(ExePath(row.program), args, row.runAsUid);
  // A child shell sets the limits and then becomes the program.
  std::string script;
  if (row.memoryLimitKb > 0) script += "ulimit -v " + std::to_string(row.memoryLimitKb) + " || exit 99; ";
  script += "exec ";
  if (row.timeLimitSeconds > 0) script += "timeout -s KILL " + std::to_string(row.timeLimitSeconds) + " ";
  script += "\"$0\" \"$@\"";
  std::vector<std::string> shellArgs = {"-c", script, ExePath(row.program)};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return orvtest::Run("/bin/bash", shellArgs, row.runAsUid);
}

// The symbolic links a few rows use besides the common inputs.
inline void MakeRowLinks(const std::string& dir) {
  symlink("w.raw", (dir + "/wl.raw").c_str());
  symlink("vol.img", (dir + "/sl.img").c_str());
  symlink("no/such/folder/f", (dir + "/dangling").c_str());
  symlink("/dev/full", (dir + "/mk.img").c_str());
}


// Selvar with the given outputs (6 to 8 of them) after the usual inputs and settings.
inline std::vector<std::string> SelvarArgs(const std::vector<std::string>& outputs,
                                     const std::string& sourceWeights = "-1") {
  std::vector<std::string> a = {"@src.obj", "@tgt.obj", sourceWeights, "-1", "4", "2", "0.05", "2", "2"};
  a.insert(a.end(), outputs.begin(), outputs.end());
  return a;
}

inline const std::vector<std::string> kSelvarOutputs = {"@sEF.raw", "@tEF.raw", "@sW.raw", "@tW.raw",
                                                 "@s2t.obj", "@t2s.obj", "@s2t.raw", "@t2s.raw"};

inline std::vector<std::string> SelvarOutputsWith(int index, const std::string& path) {
  std::vector<std::string> o = kSelvarOutputs;
  o[static_cast<std::size_t>(index)] = path;
  return o;
}

// Tovik on the ball without smoothing, with the given surface output and optional tail.
inline std::vector<std::string> TovikArgs(const std::string& input, const std::string& output,
                                   const std::vector<std::string>& tail = {}) {
  std::vector<std::string> a = {input, "1", "0", "0", "3", "5", "0", "1", output};
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

// True (after a line saying so) when one of the shared data files `files` is absent, so that
// the case `name` is skipped.
inline bool SkipWithoutSharedData(const std::vector<std::string>& files, const std::string& name) {
  for (const std::string& rel : files) {
    if (orvtest::SharedData(rel).empty()) {
      std::printf("skipped (no shared data): %s\n", name.c_str());
      return true;
    }
  }
  return false;
}

// Runs one row in a fresh folder and checks its status, messages and files; a row whose
// shared data is absent, or that sets an address-space limit in the sanitizer build, is
// skipped with a line saying so.
inline void CheckRow(const Outcome& row) {
  SCOPED_TRACE(row.name);
  if (SkipWithoutSharedData(row.sharedData, row.name)) return;
  std::string tag;
  for (char c : row.name) tag += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (row.memoryLimitKb > 0 && kSanitizerBuild) {
    std::printf("skipped (address-space limit in the sanitizer build): %s\n", row.name.c_str());
    return;
  }
  if (row.needsRoot && geteuid() != 0) {
    std::printf("skipped (the tests do not run as root): %s\n", row.name.c_str());
    return;
  }
  const std::string dir = orvtest::ScratchDir(tag);
  if (row.runAsUid >= 0) {
    const std::string why =
        orvtest::WhyUserCannotRun(row.runAsUid, {{ExePath(row.program), X_OK}, {dir, X_OK | R_OK}});
    if (!why.empty()) {
      std::printf("skipped (%s): %s\n", why.c_str(), row.name.c_str());
      return;
    }
  }
  MakeInputs(dir);
  MakeRowLinks(dir);
  if (row.prepare) row.prepare(dir);
  std::map<std::string, std::string> before;
  for (const std::string& f : row.unchanged) before[f] = orvtest::ReadFile(dir + "/" + f);

  const orvtest::RunResult r = RunRow(row, dir);
  const std::string context = "stdout:\n" + r.out + "stderr:\n" + r.err;
  EXPECT_EQ(r.status, row.status) << context;
  if (!row.message.empty()) {
    EXPECT_NE(r.out.find(Expand(row.message, dir)), std::string::npos) << context;
  }
  if (!row.errMessage.empty()) {
    EXPECT_NE(r.err.find(Expand(row.errMessage, dir)), std::string::npos) << context;
  }
  if (row.outputLines >= 0) {
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), row.outputLines) << context;
  }
  for (const auto& f : before) EXPECT_EQ(orvtest::ReadFile(dir + "/" + f.first), f.second) << f.first;
  for (const std::string& f : row.absent) EXPECT_FALSE(orvtest::FileExists(dir + "/" + f)) << f;
  if (row.check) row.check(dir, r);
  EXPECT_EQ(orvtest::PartialFilesIn(dir), std::vector<std::string>());
}

}  // namespace programrows
