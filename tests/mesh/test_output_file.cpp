// The output-file unit shared by the three programs: which names are one file, which outputs
// can be created, and the writer that makes an output appear only once it is complete.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Orv_OutputFile.h"
#include "orv_run.h"

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool WriteThrough(const std::string& path, const std::string& bytes) {
  Orv::OutputFile f;
  return f.Open(path) && f.Write(bytes.data(), bytes.size()) && f.Commit();
}

// The names created, removed or renamed in `dir` while `action` runs, each with what
// happened to it ("new.partial-AbC123 created").
std::vector<std::string> NamesTouchedBy(const std::string& dir, const std::function<void()>& action) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::vector<std::string> touched;
  if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    ADD_FAILURE() << "no inotify watch on " << dir;
    action();
    return touched;
  }
  action();
  alignas(inotify_event) char buf[1 << 16];
  for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
      const char* what = (e->mask & IN_CREATE)       ? " created"
                         : (e->mask & IN_DELETE)     ? " removed"
                         : (e->mask & IN_MOVED_FROM) ? " moved away"
                                                     : " moved in";
      touched.push_back(std::string(e->len > 0 ? e->name : "") + what);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(watch);
  return touched;
}

// A folder link `dir`/deep to a folder so deep that the file `name` in it, which is written,
// has a path of exactly `length` bytes.
std::string MakeDeepFile(const std::string& dir, const std::string& name, std::size_t length) {
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) return "";
  std::string deep = real;
  for (;;) {
    const std::size_t remaining = length - deep.size() - 1 - name.size();
    if (remaining == 0) break;
    std::size_t part = remaining - 1 < 200 ? remaining - 1 : 200;
    if (remaining - (part + 1) == 1) --part;
    deep += "/" + std::string(part, 'd');
    if (mkdir(deep.c_str(), 0755) != 0) return "";
  }
  if (symlink(deep.c_str(), (dir + "/deep").c_str()) != 0) return "";
  orvtest::WriteFile(deep + "/" + name, "old");
  return dir + "/deep/" + name;
}

const int kNobody = 65534;

// Runs `body` in a child process as the user kNobody and returns what it wrote to the given
// descriptor, one answer a line; "" with a reason in `skip` when that cannot be done here.
std::string AsNobody(const std::function<std::string()>& body, std::string& skip) {
  if (geteuid() != 0) {
    skip = "the tests do not run as root";
    return "";
  }
  int fds[2];
  if (pipe(fds) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const std::string answer = body();
    if (write(fds[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) skip = "cannot become user 65534";
  return answer;
}

}  // namespace

TEST(OutputNames, OneFileThroughAnySpellingLinkOrFolder) {
  const std::string d = orvtest::ScratchDir("names");
  orvtest::WriteFile(d + "/a", "a");
  orvtest::WriteFile(d + "/b", "b");
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0777), 0);
  ASSERT_EQ(link((d + "/a").c_str(), (d + "/hard").c_str()), 0);
  ASSERT_EQ(symlink("a", (d + "/soft").c_str()), 0);
  ASSERT_EQ(symlink("sub/new", (d + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("sub", (d + "/subLink").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {d + "/a", d + "/a", true},
      {d + "/a", d + "/./a", true},
      {d + "/a", d + "/sub/../a", true},
      {d + "/a", d + "/hard", true},
      {d + "/a", d + "/soft", true},
      {d + "/a", d + "/b", false},
      // Names of files that do not exist yet: the same place once links and ".." are resolved.
      {d + "/new", d + "/sub/../new", true},
      {d + "/sub/new", d + "/dangling", true},
      {d + "/sub/new", d + "/subLink/new", true},
      {d + "/new", d + "/sub/new", false},
      {d + "/a", d + "/new", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(Orv::SameFile(c.a, c.b), c.same);
    EXPECT_EQ(Orv::SameFile(c.b, c.a), c.same);
  }
}

TEST(OutputNames, CollisionNamesTheFirstPairAndSparesDevicesAndMissingInputs) {
  const std::string d = orvtest::ScratchDir("collide");
  orvtest::WriteFile(d + "/in", "in");
  const std::vector<Orv::NamedFile> inputs = {{"input mesh", d + "/in"}, {"input list", d + "/gone"}};
  struct Case {
    std::vector<Orv::NamedFile> outputs;
    std::string message;
  };
  const Case cases[] = {
      {{{"surface", d + "/out"}, {"matrix", d + "/m"}}, ""},
      {{{"surface", d + "/./in"}}, "The surface " + d + "/./in would overwrite the input mesh " + d + "/in; nothing done."},
      {{{"surface", d + "/out"}, {"matrix", d + "/out"}},
       "The matrix " + d + "/out and the surface " + d + "/out name the same file; nothing done."},
      // An input that does not exist loses nothing; two outputs of its name still collide.
      {{{"surface", d + "/gone"}}, ""},
      {{{"surface", d + "/gone"}, {"matrix", d + "/gone"}}, "name the same file"},
      // Discarding outputs into the same device is fine.
      {{{"surface", "/dev/null"}, {"matrix", "/dev/null"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputs.back().path);
    const std::string got = Orv::FindOutputCollision(inputs, c.outputs);
    if (c.message.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
  }
}

TEST(OutputNames, ProblemsAreFoundWithTheSystemsReasonAndLeaveNothingBehind) {
  const std::string d = orvtest::ScratchDir("problems");
  orvtest::WriteFile(d + "/exists", "old");
  ASSERT_EQ(symlink("no/such/folder/f", (d + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("later", (d + "/toNew").c_str()), 0);
  struct Case {
    std::string path;
    std::string reason;  // "" : writable
  };
  const Case cases[] = {
      {d + "/new", ""},
      {d + "/exists", ""},
      {d + "/toNew", ""},
      {"/dev/null", ""},
      {"", "No such file or directory"},
      {d + "/no/such/f", "No such file or directory"},
      {d, "Is a directory"},
      {d + "/exists/f", "Not a directory"},
      {d + "/dangling", "No such file or directory"},
      {d + "/" + std::string(300, 'n'), "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Orv::OutputProblem(c.path), c.reason);
  }
  // The probe of a name that does not exist removes what it created.
  EXPECT_EQ(FilesIn(d), (std::vector<std::string>{"dangling", "exists", "toNew"}));
  EXPECT_EQ(orvtest::ReadFile(d + "/exists"), "old");
}

// The check probes with the writer's own temporary name, created and removed at once: a file
// under the output's name never appears, and one that is there (another run's finished
// output) is never removed.
TEST(OutputNames, ProbeTouchesOnlyATemporaryNameOfTheWritersForm) {
  const std::string d = orvtest::ScratchDir("probe");
  orvtest::WriteFile(d + "/exists", "finished");
  ASSERT_EQ(symlink("later", (d + "/toNew").c_str()), 0);
  const std::string longName(250, 'l');
  for (const std::string& name : {std::string("new"), std::string("exists"), std::string("toNew"), longName}) {
    SCOPED_TRACE(name.substr(0, 20));
    std::string problem = "not run";
    const std::vector<std::string> touched = NamesTouchedBy(d, [&] { problem = Orv::OutputProblem(d + "/" + name); });
    EXPECT_EQ(problem, "");
    // Where the writer puts its temporary file: a link is followed, a long name shortened.
    std::string stem = name == "toNew" ? "later" : name;
    if (stem.size() + 15 > 255) stem.resize(255 - 15);
    ASSERT_EQ(touched.size(), 2u);
    EXPECT_EQ(touched[0].rfind(stem + ".partial-", 0), 0u) << touched[0];
    EXPECT_EQ(touched[0].size(), stem.size() + std::string(".partial-XXXXXX created").size()) << touched[0];
    EXPECT_EQ(touched[1], touched[0].substr(0, touched[0].size() - 7) + "removed");
  }
  EXPECT_EQ(orvtest::ReadFile(d + "/exists"), "finished");
  EXPECT_EQ(FilesIn(d), (std::vector<std::string>{"exists", "toNew"}));
}

// An existing output is refused before any work when it could not be replaced by a rename:
// the temporary name beside it would exceed the path limit (the writer then fails too), its
// folder is not writable (the writer never falls back to rewriting it in place), or it is
// another user's file in a sticky folder.
TEST(OutputNames, OutputThatCannotBeReplacedByARenameIsRefused) {
  const std::string d = orvtest::ScratchDir("replace");
  // The name fits the path limit with 10 bytes to spare, its temporary name does not.
  const std::string deep = MakeDeepFile(d, "out", PATH_MAX - 11);
  ASSERT_FALSE(deep.empty());
  EXPECT_EQ(Orv::OutputProblem(deep), "the name of its temporary file would be longer than the system allows");
  {
    Orv::OutputFile f;
    EXPECT_FALSE(f.Open(deep));
    EXPECT_EQ(f.Error(), "File name too long");
  }
  EXPECT_EQ(orvtest::ReadFile(deep), "old");
  // A name as long as the folder allows: the temporary name is shortened, both agree.
  const std::string longest = d + "/" + std::string(255, 'l');
  orvtest::WriteFile(longest, "old");
  EXPECT_EQ(Orv::OutputProblem(longest), "");
  EXPECT_TRUE(WriteThrough(longest, "new"));
  EXPECT_EQ(orvtest::ReadFile(longest), "new");

  // As an unprivileged user: `d` belongs to root, st/ is a sticky folder open to all.
  orvtest::WriteFile(d + "/mine", "old");
  ASSERT_EQ(chown((d + "/mine").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(mkdir((d + "/st").c_str(), 0777), 0);
  ASSERT_EQ(chmod((d + "/st").c_str(), 01777), 0);
  orvtest::WriteFile(d + "/st/others", "old");
  ASSERT_EQ(chmod((d + "/st/others").c_str(), 0666), 0);
  orvtest::WriteFile(d + "/st/own", "old");
  ASSERT_EQ(chown((d + "/st/own").c_str(), kNobody, kNobody), 0);
  std::string skip;
  const std::string answers = AsNobody(
      [&] {
        std::string a;
        for (const char* name : {"/mine", "/st/others", "/st/own"}) a += Orv::OutputProblem(d + name) + "\n";
        Orv::OutputFile f;
        a += std::string(f.Open(d + "/mine") ? "opened" : f.Error()) + "\n";
        return a;
      },
      skip);
  if (!skip.empty()) {
    std::printf("skipped the unprivileged cases (%s)\n", skip.c_str());
    return;
  }
  EXPECT_EQ(answers,
            "its folder is not writable, so it cannot be replaced safely\n"
            "it belongs to another user and its folder is sticky, so only that user may replace it\n"
            "\n"
            "Permission denied\n");
  EXPECT_EQ(orvtest::ReadFile(d + "/mine"), "old");
  EXPECT_EQ(FilesIn(d + "/st"), (std::vector<std::string>{"others", "own"}));
}

TEST(OutputFile, AppearsOnlyWhenCommittedAndKeepsTheOldContentOtherwise) {
  const std::string d = orvtest::ScratchDir("commit");
  const std::string out = d + "/out.obj";
  orvtest::WriteFile(out, "old");
  {
    Orv::OutputFile f;
    ASSERT_TRUE(f.Open(out));
    ASSERT_TRUE(f.Write("new content", 11));
    f.Stream() << " and more";
    // Before the commit the name still holds the old file, the data sits in a partial one.
    EXPECT_EQ(orvtest::ReadFile(out), "old");
    const std::vector<std::string> during = FilesIn(d);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0], "out.obj");
    EXPECT_EQ(during[1].rfind("out.obj.partial-", 0), 0u) << during[1];
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_EQ(orvtest::ReadFile(out), "new content and more");
  EXPECT_EQ(FilesIn(d), std::vector<std::string>{"out.obj"});
  {
    Orv::OutputFile f;  // dropped without a commit
    ASSERT_TRUE(f.Open(out));
    ASSERT_TRUE(f.Write("lost", 4));
  }
  EXPECT_EQ(orvtest::ReadFile(out), "new content and more");
  EXPECT_EQ(FilesIn(d), std::vector<std::string>{"out.obj"});
}

TEST(OutputFile, KeepsModesAndLinksAndWritesDevicesInPlace) {
  const std::string d = orvtest::ScratchDir("modes");
  const mode_t mask = umask(022);
  ASSERT_TRUE(WriteThrough(d + "/fresh", "x"));
  EXPECT_EQ(ModeOf(d + "/fresh"), 0644u) << "a new file gets 0666 less the umask";
  orvtest::WriteFile(d + "/kept", "old");
  ASSERT_EQ(chmod((d + "/kept").c_str(), 0600), 0);
  ASSERT_TRUE(WriteThrough(d + "/kept", "new"));
  EXPECT_EQ(ModeOf(d + "/kept"), 0600u) << "a replaced file keeps its mode";
  umask(mask);

  // A symbolic link stays a link; the file it points to is replaced.
  ASSERT_EQ(symlink("kept", (d + "/link").c_str()), 0);
  ASSERT_TRUE(WriteThrough(d + "/link", "through the link"));
  struct stat st;
  ASSERT_EQ(lstat((d + "/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(orvtest::ReadFile(d + "/kept"), "through the link");

  // A name as long as the folder allows still finds room for its temporary file.
  const std::string longName = d + "/" + std::string(250, 'l');
  ASSERT_TRUE(WriteThrough(longName, "long"));
  EXPECT_EQ(orvtest::ReadFile(longName), "long");

  // Devices are written in place and never removed; a full one reports the system's reason.
  EXPECT_TRUE(WriteThrough("/dev/null", "nothing"));
  // So is an open descriptor's name, even when it leads to a regular file.
  {
    const std::string viaFd = d + "/fd";
    orvtest::WriteFile(viaFd, "old");
    std::FILE* f = std::fopen(viaFd.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    const std::string name = "/dev/fd/" + std::to_string(fileno(f));
    EXPECT_TRUE(WriteThrough(name, "through the descriptor"));
    std::fclose(f);
    EXPECT_EQ(orvtest::ReadFile(viaFd), "through the descriptor");
  }
  if (orvtest::FileExists("/dev/full")) {
    Orv::OutputFile f;
    ASSERT_TRUE(f.Open("/dev/full"));
    f.Write("x", 1);
    EXPECT_FALSE(f.Commit());
    EXPECT_EQ(f.Error(), "No space left on device");
    EXPECT_EQ(Orv::LastOutputError(), "No space left on device");
    EXPECT_TRUE(orvtest::FileExists("/dev/full"));
  }
  Orv::OutputFile missing;
  EXPECT_FALSE(missing.Open(d + "/no/such/f"));
  EXPECT_EQ(missing.Error(), "No such file or directory");
}

// Root replacing another user's private file gives the new file that user's owner and group:
// the user can still read it.
TEST(OutputFile, ReplacedFileKeepsItsOwnerGroupAndModeWhenRootWritesIt) {
  if (geteuid() != 0) {
    std::printf("skipped (the tests do not run as root, so no file of another user can be made)\n");
    return;
  }
  const std::string d = orvtest::ScratchDir("owner");
  const std::string out = d + "/private";
  orvtest::WriteFile(out, "old");
  ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(out.c_str(), 0600), 0);
  ASSERT_TRUE(WriteThrough(out, "new"));
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(orvtest::ReadFile(out), "new");
}

TEST(OutputFile, PairTakesBothNamesOrNeither) {
  const std::string d = orvtest::ScratchDir("pair");
  orvtest::WriteFile(d + "/p.hdr", "old header");
  orvtest::WriteFile(d + "/p.img", "old image");
  {
    Orv::OutputFile h, i;
    ASSERT_TRUE(h.Open(d + "/p.hdr"));
    ASSERT_TRUE(i.Open(d + "/p.img"));
    h.Write("new header", 10);
    i.Write("new image", 9);
    ASSERT_TRUE(Orv::OutputFile::CommitTogether(h, i));
  }
  EXPECT_EQ(orvtest::ReadFile(d + "/p.hdr"), "new header");
  EXPECT_EQ(orvtest::ReadFile(d + "/p.img"), "new image");
  if (orvtest::FileExists("/dev/full")) {
    ASSERT_EQ(symlink("/dev/full", (d + "/full.img").c_str()), 0);
    Orv::OutputFile h, i;
    ASSERT_TRUE(h.Open(d + "/p.hdr"));
    ASSERT_TRUE(i.Open(d + "/full.img"));
    h.Write("third header", 12);
    i.Write("x", 1);
    EXPECT_FALSE(Orv::OutputFile::CommitTogether(h, i));
    EXPECT_EQ(orvtest::ReadFile(d + "/p.hdr"), "new header") << "the header waits for its image";
  }
  EXPECT_EQ(FilesIn(d).size(), orvtest::FileExists("/dev/full") ? 3u : 2u);
}

// A terminating signal while an output is being written removes the temporary file, says so
// in one line on standard error and ends the process by that signal; the name keeps its old
// content. From the output check on, the same holds while no temporary file exists.
TEST(OutputFile, SignalDuringWritingLeavesTheOldFileAndNoPartialOne) {
  const std::string d = orvtest::ScratchDir("signal");
  const std::string out = d + "/out.raw", done = d + "/done.raw";
  const std::string errLog = orvtest::ScratchDir("signal_log") + "/err";
  const char* const kUnchanged = "; every output was left as it was.\n";
  const char* const kSomeDone = "; the outputs finished before it are complete, every other one was left as it was.\n";
  struct Case {
    int sig;
    std::string name;
    int stage;  // 0: during the writing; 1: after the check, before any output; 2: after one output
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM", 0}, {SIGINT, "SIGINT", 0},     {SIGHUP, "SIGHUP", 0},
      {SIGXCPU, "SIGXCPU", 0}, {SIGUSR1, "SIGUSR1", 0},   {SIGALRM, "SIGALRM", 0},
      {SIGPIPE, "SIGPIPE", 0}, {SIGRTMIN, "SIGRTMIN", 0}, {SIGRTMIN + 3, "SIGRTMIN+3", 0},
      {SIGXCPU, "SIGXCPU", 1}, {SIGTERM, "SIGTERM", 1},   {SIGXCPU, "SIGXCPU", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " at stage " + std::to_string(c.stage));
    orvtest::WriteFile(out, "old");
    std::remove(done.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
      const int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      signal(c.sig, SIG_DFL);  // as in a program started in the foreground
      if (!Orv::OutputProblem(out).empty()) _exit(3);
      if (c.stage == 2 && !WriteThrough(done, "complete")) _exit(3);
      Orv::OutputFile f;
      if (c.stage == 0) {
        if (!f.Open(out)) _exit(3);
        const std::string block(1 << 20, 'x');
        f.Write(block.data(), block.size());
      }
      raise(c.sig);
      _exit(4);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_EQ(orvtest::ReadFile(errLog),
              "output_file_tests: stopped by signal " + c.name + (c.stage == 2 ? kSomeDone : kUnchanged));
    EXPECT_EQ(orvtest::ReadFile(out), "old");
    EXPECT_EQ(FilesIn(d), c.stage == 2 ? (std::vector<std::string>{"done.raw", "out.raw"})
                                       : std::vector<std::string>{"out.raw"});
  }
}
