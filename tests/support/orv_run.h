// Test helpers: run a built program and capture its output, read and write whole files,
// and locate the scratch and data folders. Header-only; used by every end-to-end test.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvtest {

struct RunResult {
  int status = -1;      // exit status, or 128 + signal when the program was killed
  std::string out;      // standard output
  std::string err;      // standard error
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Names of the temporary files (".partial-" in the name) an output write left in `dir`.
inline std::vector<std::string> PartialFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find(".partial-") != std::string::npos) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

// A fresh scratch folder below the test's ORV_TMP_DIR, named after the running test and
// `tag`. CTest runs the tests of one executable as parallel processes, so two tests that
// pick the same tag still get folders of their own.
inline std::string ScratchDir(const std::string& tag) {
  std::string owner = "notest";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    owner = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : owner)
      if (c == '/') c = '_';
  }
  std::string dir = std::string(ORV_TMP_DIR) + "/" + owner + "/" + tag;
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) return std::string(ORV_TMP_DIR);
  return dir;
}

// Runs `exe` with `args` (no shell), standard input closed, and collects both streams. With
// `uid` >= 0 the program runs as that user (and the group of the same number, no other
// groups), which needs a test that runs as root.
inline RunResult Run(const std::string& exe, const std::vector<std::string>& args, int uid = -1) {
  RunResult r;
  char outName[] = "/tmp/orv_run_out_XXXXXX";
  char errName[] = "/tmp/orv_run_err_XXXXXX";
  int outFd = mkstemp(outName);
  int errFd = mkstemp(errName);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    std::FILE* devnull = std::fopen("/dev/null", "r");
    if (devnull) dup2(fileno(devnull), 0);
    if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
                     setuid(static_cast<uid_t>(uid)) != 0))
      _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus)) r.status = 128 + WTERMSIG(wstatus);
  close(outFd);
  close(errFd);
  r.out = ReadFile(outName);
  r.err = ReadFile(errName);
  unlink(outName);
  unlink(errName);
  return r;
}

// Empty when the tests run as root and the user `uid` can reach each of `paths` (search the
// folders on the way, run or open the last component as `access` mode says); otherwise why
// not, for a skip line.
inline std::string WhyUserCannotRun(int uid, const std::vector<std::pair<std::string, int>>& paths) {
  if (geteuid() != 0) return "the tests do not run as root, so they cannot run a program as another user";
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)
      _exit(2);
    for (const auto& p : paths)
      if (access(p.first.c_str(), p.second) != 0) _exit(3);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return "cannot become user " + std::to_string(uid);
  return "user " + std::to_string(uid) + " cannot reach the build tree";
}

// Path of a file in the shared real-data folder; empty when the folder is absent.
inline std::string SharedData(const std::string& rel) {
  std::string p = std::string(ORV_SHARED_DATA_DIR) + "/" + rel;
  return FileExists(p) ? p : std::string();
}

}  // namespace orvtest
