// Every output of the three programs is either as it was before the run or complete, in
// every folder, whatever signal ends the run and whoever owns the file: an output that could
// only be rewritten in place, or whose final rename would fail, is refused before any work;
// the check never creates or removes a file under an output's name; a replaced file keeps its
// owner; and every catchable terminating signal removes the temporary files, says so in one
// line and ends the run by that signal.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "FrozenRuns.h"
#include "ProgramRows.h"

namespace {

using namespace programrows;

const int kNobody = 65534;     // runs the programs in rows about permissions
const int kOtherUser = 65533;  // owns files that kNobody may write but not replace

const char kFolderNotWritable[] = "its folder is not writable, so it cannot be replaced safely";
const char kStickyOthersFile[] =
    "it belongs to another user and its folder is sticky, so only that user may replace it";
const char kTemporaryTooLong[] = "the name of its temporary file would be longer than the system allows";

// The program's arguments with `output` as its first output, and the line that refuses that
// output for `reason` ('@' as in the table).
struct ProgramWithOutput {
  std::string program;
  std::vector<std::string> args;
  std::string refusal;
};

std::vector<ProgramWithOutput> EachProgramWith(const std::string& output, const std::string& reason) {
  return {
      {"Drumlo", {"@h.obj", "2", "0.5", "0.1", "20", output}, "cannot write file" + output + ": " + reason + "\n"},
      {"Tovik", TovikArgs("@vol", output),
       "Could not write surface file " + output + ": " + reason + "; nothing done.\n"},
      {"Selvar", SelvarArgs(SelvarOutputsWith(0, output)),
       "Selvar: output file '" + output + "' cannot be written: " + reason + "\n"},
  };
}

void Give(const std::string& path, int uid, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void WriteOwned(const std::string& path, const std::string& bytes, int uid, mode_t mode) {
  orvtest::WriteFile(path, bytes);
  Give(path, uid, mode);
}

// Makes `dir`/deep a link to a folder so deep that the file `name` in it, which is written,
// has a path of exactly `length` bytes once links are resolved.
void MakeDeepFile(const std::string& dir, const std::string& name, std::size_t length) {
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  std::string deep = real;
  ASSERT_LT(deep.size() + 1 + name.size(), length);
  for (;;) {
    const std::size_t remaining = length - deep.size() - 1 - name.size();  // for "/component"s
    if (remaining == 0) break;
    std::size_t part = remaining - 1 < 200 ? remaining - 1 : 200;
    if (remaining - (part + 1) == 1) --part;  // never leave room for an empty component
    deep += "/" + std::string(part, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  ASSERT_EQ(symlink(deep.c_str(), (dir + "/deep").c_str()), 0);
  orvtest::WriteFile(deep + "/" + name, "old deep output");
  ASSERT_EQ((deep + "/" + name).size(), length);
}

// Watches a row's folder during the run: the programs may create and remove only temporary
// files there; an output's name changes only by the final rename.
int Watch = -1;

void StartWatching(const std::string& dir) {
  Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(Watch, 0);
  ASSERT_GE(inotify_add_watch(Watch, dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM), 0);
}

// The names other than temporary files that were created, removed or renamed away.
std::vector<std::string> NamesTouchedBesidesTheRename() {
  std::vector<std::string> touched;
  alignas(inotify_event) char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(Watch, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
      const std::string name = e->len > 0 ? e->name : "";
      if (name.find(".partial-") == std::string::npos)
        touched.push_back(name + ((e->mask & IN_CREATE) ? " created" : (e->mask & IN_DELETE) ? " removed" : " moved away"));
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(Watch);
  Watch = -1;
  return touched;
}

// Every row also checks that nothing but temporary files was created or removed in its folder.
Outcome Watched(Outcome row) {
  auto prepare = row.prepare;
  auto check = row.check;
  row.prepare = [prepare](const std::string& dir) {
    if (prepare) prepare(dir);
    StartWatching(dir);
  };
  row.check = [check](const std::string& dir, const orvtest::RunResult& r) {
    if (check) check(dir, r);
    EXPECT_EQ(NamesTouchedBesidesTheRename(), std::vector<std::string>());
  };
  return row;
}

void ExpectOwnedBy(const std::string& path, int uid, mode_t mode, const std::string& oldBytes) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(uid)) << path;
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(uid)) << path;
  EXPECT_EQ(st.st_mode & 07777, mode) << path;
  EXPECT_NE(orvtest::ReadFile(path), oldBytes) << path << " was not replaced";
}

std::vector<Outcome> Outcomes() {
  std::vector<Outcome> rows;
  auto add = [&rows](const Outcome& o) { rows.push_back(Watched(o)); };

  // ---- an existing output in a folder its user cannot write: it could only be rewritten in
  // place, which a full disk, a size limit or a signal would leave truncated; refused first.
  // The row's folder belongs to root; the output to the user who runs the program.
  for (const ProgramWithOutput& p : EachProgramWith("@old.out", kFolderNotWritable)) {
    add(Outcome{p.program + " existing output in a folder its user cannot write", p.program, p.args, 1, p.refusal,
                {"old.out"}, {}, 1}
            .AsUser(kNobody)
            .Prepare([](const std::string& dir) { WriteOwned(dir + "/old.out", "old output", kNobody, 0644); }));
  }
  add(Outcome{"Tovik existing mask pair in a folder its user cannot write", "Tovik",
              TovikArgs("@vol", "@w/out.obj", {"0", "0", "@w/b.obj", "@pm"}), 1,
              std::string("Could not write mask file @pm.hdr: ") + kFolderNotWritable + "; nothing done.\n",
              {"pm.hdr", "pm.img"}, {"w/out.obj", "w/b.obj"}, 1}
          .AsUser(kNobody)
          .Prepare([](const std::string& dir) {
            ASSERT_EQ(mkdir((dir + "/w").c_str(), 0777), 0);
            ASSERT_EQ(chmod((dir + "/w").c_str(), 0777), 0);
            WriteOwned(dir + "/pm.hdr", "old header", kNobody, 0644);
            WriteOwned(dir + "/pm.img", "old image", kNobody, 0644);
          }));

  // ---- the early check probes with a temporary name: no file under an output's name
  // appears, and a finished output of the same name (another run's) is never removed.
  for (const ProgramWithOutput& p : EachProgramWith("@new.out", "")) {
    std::vector<std::string> args = p.args;
    args[0] = p.program == "Tovik" ? "@nothing" : "@missing.obj";
    add(Outcome{p.program + " whose input is missing creates no file under a new output's name", p.program, args,
                1, "", {}, {"new.out"}});
  }
  for (const ProgramWithOutput& p : EachProgramWith("@old.out", "")) {
    std::vector<std::string> args = p.args;
    args[0] = p.program == "Tovik" ? "@nothing" : "@missing.obj";
    add(Outcome{p.program + " whose input is missing leaves an existing output of the same name", p.program, args,
                1, "", {"old.out"}}
            .Prepare([](const std::string& dir) { orvtest::WriteFile(dir + "/old.out", "finished output"); }));
  }

  // ---- what the final rename would refuse is found before any work
  for (const ProgramWithOutput& p : EachProgramWith("@st/old.out", kStickyOthersFile)) {
    add(Outcome{p.program + " output that belongs to another user in a sticky folder", p.program, p.args, 1,
                p.refusal, {"st/old.out"}, {}, 1}
            .AsUser(kNobody)
            .Prepare([](const std::string& dir) {
              ASSERT_EQ(mkdir((dir + "/st").c_str(), 0777), 0);
              ASSERT_EQ(chmod((dir + "/st").c_str(), 01777), 0);
              WriteOwned(dir + "/st/old.out", "another user's output", kOtherUser, 0666);
            }));
  }
  // The name fits the path limit, the temporary name beside it does not.
  for (const ProgramWithOutput& p : EachProgramWith("@deep/old.out", kTemporaryTooLong)) {
    add(Outcome{p.program + " output whose temporary name would exceed the path limit", p.program, p.args, 1,
                p.refusal, {"deep/old.out"}, {}, 1}
            .Prepare([](const std::string& dir) { MakeDeepFile(dir, "old.out", PATH_MAX - 11); }));
  }

  // ---- a file root replaces keeps its owner, group and mode (its user can still read it)
  add(Outcome{"Drumlo as root replaces another user's private surface and matrix", "Drumlo",
              {"@h.obj", "2", "0.5", "0.1", "20", "@out.obj", "@m.raw"}, 0, ""}
          .NeedsRoot()
          .Prepare([](const std::string& dir) {
            WriteOwned(dir + "/out.obj", "old", kNobody, 0600);
            WriteOwned(dir + "/m.raw", "old", kNobody, 0640);
          })
          .Check([](const std::string& dir, const orvtest::RunResult&) {
            ExpectOwnedBy(dir + "/out.obj", kNobody, 0600, "old");
            ExpectOwnedBy(dir + "/m.raw", kNobody, 0640, "old");
          }));
  add(Outcome{"Tovik as root replaces another user's private surface and mask pair", "Tovik",
              TovikArgs("@vol", "@out.obj", {"0", "0", "@b.obj", "@pm"}), 0, ""}
          .NeedsRoot()
          .Prepare([](const std::string& dir) {
            for (const char* f : {"out.obj", "pm.hdr", "pm.img"}) WriteOwned(dir + "/" + f, "old", kNobody, 0600);
          })
          .Check([](const std::string& dir, const orvtest::RunResult&) {
            for (const char* f : {"out.obj", "pm.hdr", "pm.img"}) ExpectOwnedBy(dir + "/" + f, kNobody, 0600, "old");
          }));
  add(Outcome{"Selvar as root replaces another user's private eigenfunctions", "Selvar", SelvarArgs(kSelvarOutputs),
              0, ""}
          .NeedsRoot()
          .Prepare([](const std::string& dir) { WriteOwned(dir + "/sEF.raw", "old", kNobody, 0600); })
          .Check([](const std::string& dir, const orvtest::RunResult&) {
            ExpectOwnedBy(dir + "/sEF.raw", kNobody, 0600, "old");
          }));
  return rows;
}

// ---- signals

struct CaughtSignal {
  int sig;
  std::string name;
};

// Every signal whose default action ends the process and that a program may catch. Under the
// address sanitizer SIGSEGV, SIGBUS and SIGFPE are the sanitizer's, and are left out.
std::vector<CaughtSignal> TerminatingSignals() {
  std::vector<CaughtSignal> s = {
      {SIGXCPU, "SIGXCPU"}, {SIGALRM, "SIGALRM"},     {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGTERM, "SIGTERM"},
      {SIGINT, "SIGINT"},   {SIGHUP, "SIGHUP"},       {SIGQUIT, "SIGQUIT"}, {SIGXFSZ, "SIGXFSZ"},
      {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},     {SIGILL, "SIGILL"},   {SIGSYS, "SIGSYS"},
#ifdef SIGSTKFLT
      {SIGSTKFLT, "SIGSTKFLT"},
#endif
      {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},       {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 5, "SIGRTMIN+5"},
      {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
  };
  if (!kSanitizerBuild) {
    s.push_back({SIGSEGV, "SIGSEGV"});
    s.push_back({SIGBUS, "SIGBUS"});
    s.push_back({SIGFPE, "SIGFPE"});
  }
  return s;
}

// A run of `exe` frozen by `freeze` (retried when the run ends first, which a busy machine may
// allow), then sent `sig` and resumed: it must end by that signal with one line on standard
// error, leave `output` with its old bytes and leave no temporary file.
template <class Freeze>
void ExpectStoppedBySignal(const std::string& exe, const std::string& programName, const std::vector<std::string>& args,
                           const std::string& dir, const std::string& output, const CaughtSignal& s, Freeze freeze) {
  SCOPED_TRACE(s.name);
  const std::string log = dir + "/run.log", errLog = dir + "/run.err";
  pid_t pid = -1;
  for (int attempt = 0; attempt < 20 && pid < 0; ++attempt) {
    for (const std::string& f : orvtest::PartialFilesIn(dir)) std::remove((dir + "/" + f).c_str());
    std::remove(log.c_str());  // the freeze must not see the lines of the run before
    std::remove(errLog.c_str());
    orvtest::WriteFile(output, "old output");
    frozenruns::StartOptions options;
    options.outPath = log;
    options.errPath = errLog;
    const pid_t run = frozenruns::Start(exe, args, options);
    if (freeze(run, log)) pid = run;
  }
  ASSERT_GE(pid, 0) << "every run ended before it could be frozen";
  EXPECT_EQ(orvtest::ReadFile(output), "old output");
  kill(pid, s.sig);
  kill(pid, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ", stderr: " << orvtest::ReadFile(errLog);
  EXPECT_EQ(WTERMSIG(status), s.sig);
  EXPECT_EQ(orvtest::ReadFile(errLog), programName + ": stopped by signal " + s.name + "; every output was left as it was.\n");
  EXPECT_EQ(orvtest::ReadFile(output), "old output");
  EXPECT_EQ(orvtest::PartialFilesIn(dir), std::vector<std::string>());
}

}  // namespace

TEST(OutputSafety, EveryRowEndsWithItsStatusMessageAndFiles) {
  for (const Outcome& row : Outcomes()) CheckRow(row);
}

// Drumlo frozen as soon as the temporary file of its large surface appears.
TEST(OutputSafety, EveryTerminatingSignalDuringTheWritingKeepsTheOldOutput) {
  const std::string dir = orvtest::ScratchDir("writing");
  const std::string in = dir + "/big.obj", out = dir + "/out.obj";
  {
    const orvtest::MeshRecords m = orvtest::Icosphere(6);
    std::vector<PointCoordinateData> normals(m.points.size(), orvtest::MakePoint(0, 0, 1));
    CObjFileWriter writer;
    ASSERT_TRUE(writer.write(in.c_str(), m.points, normals, m.faces));
  }
  const std::vector<std::string> args = {in, "1", "1e9", "0", "1e9", out};
  for (const CaughtSignal& s : TerminatingSignals()) {
    ExpectStoppedBySignal(DRUMLO_EXE, "Drumlo", args, dir, out, s, [&](pid_t pid, const std::string&) {
      return frozenruns::FreezeWhenPartialReaches(pid, dir, "out.obj", 0);
    });
  }
}

// Tovik frozen in its level-set work, after its first progress line and before any output.
TEST(OutputSafety, EveryTerminatingSignalDuringTheComputationKeepsTheOldOutput) {
  const std::string dir = orvtest::ScratchDir("computing");
  ASSERT_TRUE(orvtest::WriteAnalyzePair(dir + "/ball", orvtest::BallVolume(40, 15, 1.0f), 2, false));
  const std::string out = dir + "/out.obj";
  const std::vector<std::string> args = TovikArgs(dir + "/ball", out);
  for (const CaughtSignal& s : TerminatingSignals()) {
    ExpectStoppedBySignal(TOVIK_EXE, "Tovik", args, dir, out, s, [&](pid_t pid, const std::string& log) {
      return frozenruns::FreezeWhen(
          pid, [&] { return orvtest::ReadFile(log).find("Find Largest Connected Region Done!") != std::string::npos; },
          [&] { return frozenruns::PartialOf(dir, "out.obj").empty() && orvtest::ReadFile(out) == "old output"; });
    });
  }
}
