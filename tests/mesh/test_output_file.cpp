// The output-file unit shared by the three programs: which names are one file, which outputs
// can be created, and the writer that makes an output appear only once it is complete.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A terminating signal while an output is being written removes the temporary file and ends
// the process by that signal; the name keeps its old content.
TEST(OutputFile, SignalDuringWritingLeavesTheOldFileAndNoPartialOne) {
  const std::string d = orvtest::ScratchDir("signal");
  const std::string out = d + "/out.raw";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    orvtest::WriteFile(out, "old");
    const pid_t pid = fork();
    if (pid == 0) {
      signal(sig, SIG_DFL);  // as in a program started in the foreground
      Orv::OutputFile f;
      if (!f.Open(out)) _exit(3);
      const std::string block(1 << 20, 'x');
      f.Write(block.data(), block.size());
      raise(sig);
      _exit(4);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(orvtest::ReadFile(out), "old");
    EXPECT_EQ(FilesIn(d), std::vector<std::string>{"out.raw"});
  }
}
