// The virtual boards' entries on Linux and macOS: in $XDG_RUNTIME_DIR (per
// user, 0700, gone at logout), or where that is unset in a folder of this
// user's own under $TMPDIR (per user on macOS) or /tmp. A name in a shared
// /tmp is one another user could make first and fill with entries: every
// folder on the way is opened without following a link and checked to be
// this user's and writable by nobody else, and the files are reached only
// through the checked folder's descriptor.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "serial/virtual_boards.h"

namespace pwserial {
namespace {

constexpr char kEntrySuffix[] = ".board";
constexpr size_t kMaxPidDigits = 10;

struct RuntimeBase {
  std::string mPath;
  bool mOwnTemp = false;  // a folder of ours in the temporary folder, made here
};

RuntimeBase FindRuntimeBase() {
  RuntimeBase base;
  // A relative value is to be ignored, as if unset.
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    base.mPath = runtime;
    return base;
  }
  const char* temp = getenv("TMPDIR");
  std::string folder = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  base.mPath = folder + "/pinwright-" + std::to_string(static_cast<unsigned long>(geteuid()));
  base.mOwnTemp = true;
  return base;
}

// Why the folder open as `fd` is not to be trusted; empty when it is.
std::string Distrust(int fd, const std::string& shown) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "cannot look at " + shown + ": " + strerror(errno);
  if (!S_ISDIR(st.st_mode)) return shown + " is not a folder";
  if (st.st_uid != geteuid()) return shown + " is not this user's own";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return shown + " may be written by other users";
  return "";
}

// The folder `name` in `at`, opened and checked; made (0700) when missing
// and `create`. -1 when it cannot be used: *problem says why, and stays
// empty when the folder is only missing.
int OpenFolder(int at, const std::string& name, const std::string& shown, bool follow, bool create,
               std::string* problem) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd = openat(at, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && create) {
    if (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
      *problem = "cannot make " + shown + ": " + strerror(errno);
      return -1;
    }
    fd = openat(at, name.c_str(), flags);
  }
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return -1;
    *problem = e == ELOOP || e == ENOTDIR ? shown + " is a link or not a folder"
                                          : "cannot open " + shown + ": " + strerror(e);
    return -1;
  }
  const std::string distrust = Distrust(fd, shown);
  if (!distrust.empty()) {
    close(fd);
    *problem = distrust;
    return -1;
  }
  return fd;
}

// The boards' folder, every step checked; -1 as OpenFolder.
int OpenBoardsFolder(bool create, std::string* problem) {
  const RuntimeBase base = FindRuntimeBase();
  // The runtime folder is the user's to place (a link is theirs to make);
  // the temporary folder's name is anyone's.
  int fd = OpenFolder(AT_FDCWD, base.mPath, base.mPath, !base.mOwnTemp, create && base.mOwnTemp,
                      problem);
  std::string shown = base.mPath;
  for (const char* step : {"pinwright", "boards"}) {
    if (fd < 0) return -1;
    shown += std::string("/") + step;
    const int next = OpenFolder(fd, step, shown, false, create, problem);
    close(fd);
    fd = next;
  }
  return fd;
}

// "4242.board": the pid of the entry's board, else 0.
long PidOfName(const std::string& name) {
  const size_t suffix = std::char_traits<char>::length(kEntrySuffix);
  if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kEntrySuffix) != 0) {
    return 0;
  }
  const std::string digits = name.substr(0, name.size() - suffix);
  if (digits.size() > kMaxPidDigits || digits[0] == '0') return 0;
  long pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// The entry `name` in the folder, when it is a plain file of this user's
// within the size limit; its identity in *st for a later removal.
bool ReadEntry(int folder, const std::string& name, std::string* text, struct stat* st) {
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool good = fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_uid == geteuid() &&
              st->st_size <= static_cast<off_t>(kMaxVirtualBoardEntryBytes);
  if (good) {
    char buffer[kMaxVirtualBoardEntryBytes + 1];
    size_t got = 0;
    while (got < sizeof buffer) {
      const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text->assign(buffer, got);
  }
  close(fd);
  return good;
}

// Whether the board's process still runs: a pid the OS gives no process
// (or gives another user's, after it was used again) is gone. On Linux a
// process that is no pinwright took the pid over.
#ifdef __linux__
// Whether the process is a zombie (or being reaped): the state follows the
// last ')' of /proc/PID/stat, as the name before it may hold anything.
bool ProcessIsDead(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* end = strrchr(text, ')');
  if (end == nullptr || end[1] != ' ') return false;
  return end[2] == 'Z' || end[2] == 'X';
}
#endif

bool BoardRuns(long pid) {
  if (pid == static_cast<long>(getpid())) return true;
  if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
#ifdef __linux__
  const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  const int fd = open(comm.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char name[32];
    const ssize_t n = read(fd, name, sizeof name);
    close(fd);
    const char kProgram[] = "pinwright";
    const size_t length = sizeof kProgram - 1;
    if (n >= 0 && (static_cast<size_t>(n) < length || memcmp(name, kProgram, length) != 0)) {
      return false;
    }
  }
  // A board killed outright stays a process until its parent collects it;
  // it serves nothing and its port is gone, so it is not running.
  if (ProcessIsDead(pid)) return false;
#endif
  return true;
}

// Removes `name` when it is still the file that was read (a board that
// took the same pid since may have written its own).
void RemoveIfSame(int folder, const std::string& name, const struct stat& read) {
  struct stat now;
  if (fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == read.st_dev &&
      now.st_ino == read.st_ino) {
    (void)unlinkat(folder, name.c_str(), 0);
  }
}

class PosixEntry : public VirtualBoardEntry {
 public:
  PosixEntry(int folder, std::string name, const struct stat& written)
      : mFolder(folder), mName(std::move(name)), mWritten(written) {}
  ~PosixEntry() override {
    RemoveIfSame(mFolder, mName, mWritten);
    close(mFolder);
  }
  PosixEntry(const PosixEntry&) = delete;
  PosixEntry& operator=(const PosixEntry&) = delete;

 private:
  int mFolder;
  std::string mName;
  struct stat mWritten;
};

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string VirtualBoardsFolder() {
  return FindRuntimeBase().mPath + "/pinwright/boards";
}

std::vector<VirtualBoard> ListVirtualBoards(std::string* problem) {
  std::vector<VirtualBoard> boards;
  std::string refused;
  const int folder = OpenBoardsFolder(false, &refused);
  if (folder < 0) {
    if (problem != nullptr && !refused.empty()) *problem = refused + "; its boards are not read";
    return boards;
  }
  const int listing = dup(folder);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) close(listing);
    close(folder);
    return boards;
  }
  while (const struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const long pid = PidOfName(name);
    if (pid == 0) continue;
    std::string text;
    struct stat st;
    VirtualBoard board;
    if (!ReadEntry(folder, name, &text, &st) || !ParseVirtualBoardEntry(text, &board, nullptr) ||
        board.mPid != pid) {
      continue;
    }
    if (!BoardRuns(pid)) {
      RemoveIfSame(folder, name, st);
      continue;
    }
    boards.push_back(board);
  }
  closedir(dir);
  close(folder);
  std::sort(boards.begin(), boards.end(),
            [](const VirtualBoard& a, const VirtualBoard& b) { return a.mPort < b.mPort; });
  return boards;
}

std::unique_ptr<VirtualBoardEntry> RegisterVirtualBoard(const std::string& model,
                                                        const std::string& port,
                                                        std::string* problem) {
  VirtualBoard board;
  board.mModel = model;
  board.mPort = port;
  board.mPid = static_cast<long>(getpid());
  if (!port.empty() && port[0] != '/' && port.compare(0, 4, "tcp:") != 0) {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) {
      *problem = std::string("cannot tell the current folder: ") + strerror(errno);
      return nullptr;
    }
    board.mPort = std::string(here) + (here[1] == '\0' ? "" : "/") + port;
  }
  const std::string text = VirtualBoardEntryText(board);
  std::string why;
  VirtualBoard check;
  if (!ParseVirtualBoardEntry(text, &check, &why)) {
    *problem = "its entry would hold " + why;
    return nullptr;
  }
  const int folder = OpenBoardsFolder(true, problem);
  if (folder < 0) {
    if (problem->empty()) *problem = "no folder for it";
    return nullptr;
  }
  const std::string name = std::to_string(board.mPid) + kEntrySuffix;
  const std::string temp = "." + name + ".new";
  (void)unlinkat(folder, temp.c_str(), 0);
  const int fd =
      openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat written;
  int e = 0;
  if (fd < 0 || !WriteAll(fd, text) || fstat(fd, &written) != 0) e = errno != 0 ? errno : EIO;
  if (fd >= 0 && close(fd) != 0 && e == 0) e = errno;
  // The rename puts the whole entry in place at once: a reader sees the
  // entry or none, never a part of it.
  if (e == 0 && renameat(folder, temp.c_str(), folder, name.c_str()) != 0) e = errno;
  if (e != 0) {
    *problem = "cannot write " + VirtualBoardsFolder() + "/" + name + ": " + strerror(e);
    (void)unlinkat(folder, temp.c_str(), 0);
    close(folder);
    return nullptr;
  }
  return std::make_unique<PosixEntry>(folder, name, written);
}

}  // namespace pwserial
