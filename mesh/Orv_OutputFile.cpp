#include "Orv_OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Orv {

namespace {

std::string LastError;

std::string Reason(int error) { return std::strerror(error); }

// Splits at the last slash: "a/b/c" -> ("a/b", "c"), "c" -> (".", "c"), "/c" -> ("/", "c").
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

// The file that data written to `path` reaches: symbolic links on the last component are
// followed (also when they point to a file that does not exist yet).
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) return p;
    const std::string link(buf, static_cast<std::size_t>(n));
    if (!link.empty() && link[0] == '/') {
      p = link;
    } else {
      std::string folder, name;
      SplitPath(p, folder, name);
      p = Join(folder, link);
    }
  }
  return p;
}

// Where a file that does not exist would be created: the real folder and the name.
std::string Location(const std::string& path) {
  std::string folder, name;
  SplitPath(FollowLinks(path), folder, name);
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) != nullptr) return Join(real, name);
  return Join(folder, name);
}

struct FileKey {
  bool exists = false;
  bool special = false;  // a device, pipe or socket: written in place, never replaced
  dev_t dev = 0;
  ino_t ino = 0;
  std::string location;
};

FileKey KeyOf(const std::string& path) {
  FileKey k;
  struct stat st;
  if (!path.empty() && stat(path.c_str(), &st) == 0) {
    k.exists = true;
    k.special = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    k.dev = st.st_dev;
    k.ino = st.st_ino;
  } else {
    k.location = Location(path);
  }
  return k;
}

bool SameKey(const FileKey& a, const FileKey& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.location == b.location;
}

// Names that stand for an already open descriptor (/dev/stdout, /dev/fd/3, /proc/self/fd/1),
// whatever file they lead to: the data must go through that descriptor.
bool WrittenInPlace(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/stderr" || path.rfind("/dev/fd/", 0) == 0 ||
         path.rfind("/proc/", 0) == 0;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// ---------------------------------------------------------------------------------------
// Temporary files that a terminating signal removes before the process ends.

const int kSlots = 16;
const int kSlotPath = PATH_MAX + 32;
char SlotPath[kSlots][kSlotPath];
volatile sig_atomic_t SlotUsed[kSlots];
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

void RemoveTemporariesAndDie(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (SlotUsed[i]) unlink(SlotPath[i]);
  // The handler was installed with SA_RESETHAND: the signal, raised again, now takes its
  // default action as soon as the handler returns.
  raise(sig);
}

// Puts the handler on every signal whose action is the default one. Checked at every new
// temporary file, since the program may have changed an action in between; a signal that
// is ignored or handled elsewhere is left so.
void InstallHandlers() {
  for (int sig : kSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL)
      continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&sa.sa_mask);
    for (int other : kSignals) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

int Remember(const std::string& temp) {
  if (temp.size() >= static_cast<std::size_t>(kSlotPath)) return -1;
  InstallHandlers();
  for (int i = 0; i < kSlots; ++i) {
    if (SlotUsed[i]) continue;
    std::memcpy(SlotPath[i], temp.c_str(), temp.size() + 1);
    SlotUsed[i] = 1;
    return i;
  }
  return -1;
}

void Release(int slot) {
  if (slot >= 0) SlotUsed[slot] = 0;
}

// Holds back the handled signals while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

bool SameFile(const std::string& a, const std::string& b) { return SameKey(KeyOf(a), KeyOf(b)); }

std::string FindOutputCollision(const std::vector<NamedFile>& inputs,
                                const std::vector<NamedFile>& outputs) {
  std::vector<FileKey> outKeys;
  for (const NamedFile& o : outputs) outKeys.push_back(KeyOf(o.path));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outKeys[i].special) continue;
    for (const NamedFile& in : inputs) {
      const FileKey inKey = KeyOf(in.path);
      if (!inKey.exists || !SameKey(inKey, outKeys[i])) continue;
      return "The " + outputs[i].role + " " + outputs[i].path + " would overwrite the " + in.role +
             " " + in.path + "; nothing done.";
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!SameKey(outKeys[j], outKeys[i])) continue;
      return "The " + outputs[i].role + " " + outputs[i].path + " and the " + outputs[j].role + " " +
             outputs[j].path + " name the same file; nothing done.";
    }
  }
  return std::string();
}

std::string OutputProblem(const std::string& path) {
  if (path.empty()) return Reason(ENOENT);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Reason(EISDIR);
    if (access(path.c_str(), W_OK) != 0) return Reason(errno);
    return std::string();
  }
  // Not there yet: create it where the name (or a link that leads nowhere yet) puts it.
  const std::string target = FollowLinks(path);
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Reason(errno);
  close(fd);
  unlink(target.c_str());
  return std::string();
}

const std::string& LastOutputError() { return LastError; }

// ---------------------------------------------------------------------------------------

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path) {
  Discard();
  path_ = path;
  error_.clear();
  LastError.clear();
  stream_.clear();
  if (path.empty()) {
    Fail(ENOENT);
    return false;
  }
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if ((exists && !S_ISREG(st.st_mode)) || WrittenInPlace(path)) {
    // A device, pipe or the like (also /dev/stdout and /proc/self/fd/N, whatever they lead
    // to): written in place, through the name as given; a folder fails here.
    target_ = path;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      Fail(errno);
      return false;
    }
    return true;
  }
  // The file that receives the data: the existing file the links lead to, or the place where
  // a link that leads nowhere yet (or the name itself) creates it.
  char real[PATH_MAX];
  if (exists && realpath(path.c_str(), real) != nullptr) {
    target_ = real;
  } else {
    target_ = FollowLinks(path);
    exists = stat(target_.c_str(), &st) == 0;
  }
  std::string folder, name;
  SplitPath(target_, folder, name);
  if (name.empty()) {
    Fail(EISDIR);
    return false;
  }
  // The temporary name must fit where the final name fits.
  const std::string suffix = ".partial-XXXXXX";
  long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = 255;
  if (name.size() + suffix.size() > static_cast<std::size_t>(nameMax))
    name.resize(static_cast<std::size_t>(nameMax) - suffix.size());
  std::string temp = Join(folder, name + suffix);
  {
    // A signal between the creation and the registration would leave the file behind.
    SignalsHeld held;
    fd_ = mkostemp(&temp[0], O_CLOEXEC);
    if (fd_ >= 0) {
      temp_ = temp;
      slot_ = Remember(temp_);
    }
  }
  if (fd_ < 0) {
    const int error = errno;
    if (exists && (error == EACCES || error == EPERM)) {
      // A file we may write in a folder we may not: written in place, as before.
      fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd_ >= 0) return true;
    }
    Fail(error);
    return false;
  }
  const mode_t mode = exists ? (st.st_mode & 0777) : NewFileMode();
  if (fchmod(fd_, mode) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t bytes) {
  if (fd_ < 0 || !error_.empty()) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const std::size_t part = bytes < (std::size_t(1) << 30) ? bytes : (std::size_t(1) << 30);
    if (buffer_.sputn(p, static_cast<std::streamsize>(part)) != static_cast<std::streamsize>(part))
      return false;
    p += part;
    bytes -= part;
  }
  return error_.empty();
}

bool OutputFile::WriteRaw(const char* data, std::size_t bytes) {
  if (fd_ < 0 || !error_.empty()) return false;
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, data, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return false;
    }
    if (n == 0) {
      Fail(EIO);
      return false;
    }
    data += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

void OutputFile::Fail(int error) {
  if (error_.empty()) error_ = Reason(error);
  LastError = error_;
}

bool OutputFile::Buffer::Drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  setp(data_, data_ + sizeof data_);
  return n == 0 || owner_.WriteRaw(data_, n);
}

int OutputFile::Buffer::overflow(int c) {
  if (!Drain()) return traits_type::eof();
  if (c != traits_type::eof()) {
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputFile::Buffer::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    std::streamsize room = epptr() - pptr();
    if (room == 0) {
      if (!Drain()) return done;
      room = epptr() - pptr();
    }
    const std::streamsize part = (n - done) < room ? (n - done) : room;
    std::memcpy(pptr(), s + done, static_cast<std::size_t>(part));
    pbump(static_cast<int>(part));
    done += part;
  }
  return done;
}

bool OutputFile::Finish() {
  if (fd_ < 0) {
    if (error_.empty()) Fail(EBADF);
    Discard();
    return false;
  }
  if (!buffer_.Drain() || stream_.bad()) {
    if (error_.empty()) Fail(EIO);
  }
  if (close(fd_) != 0 && error_.empty()) Fail(errno);
  fd_ = -1;
  if (!error_.empty()) {
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::Commit() { return Finish() && CommitRename(); }

bool OutputFile::CommitRename() {
  if (temp_.empty()) return true;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  Release(slot_);
  slot_ = -1;
  temp_.clear();
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  buffer_.Reset();
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  Release(slot_);
  slot_ = -1;
}

bool OutputFile::CommitTogether(OutputFile& first, OutputFile& second) {
  const bool a = first.Finish();
  const bool b = second.Finish();
  if (!a || !b) {
    first.Discard();
    second.Discard();
    return false;
  }
  SignalsHeld held;
  if (!first.CommitRename()) {
    second.Discard();
    return false;
  }
  return second.CommitRename();
}

}  // namespace Orv
