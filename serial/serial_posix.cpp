// Serial devices and the pseudo-terminal board side on Linux and macOS:
// termios, poll and the pty calls.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "serial/io_posix.h"
#include "serial/pty_opens.h"
#include "serial/transport.h"

namespace pwserial {
namespace {

struct BaudRow {
  uint32_t mBaud;
  speed_t mSpeed;
};

// The rates every termios offers by name; an Arduino sketch uses one of these.
const BaudRow sBaudRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

std::string Errno(int code) {
  return strerror(code);
}

// The row of `baud`; null when termios has no name for it.
const BaudRow* FindRate(uint32_t baud) {
  for (const BaudRow& row : sBaudRates) {
    if (row.mBaud == baud) return &row;
  }
  return nullptr;
}

// "baud rate 1000 is not one of 1200 2400 ..."
std::string NotARateText(uint32_t baud) {
  std::string rates;
  for (const BaudRow& row : sBaudRates) rates += " " + std::to_string(row.mBaud);
  return "baud rate " + std::to_string(baud) + " is not one of" + rates;
}

// What to do about a device this user may not open. Its own group
// ("dialout" on Debian and Ubuntu, "uucp" on Arch) is the one to join when
// that group may read and write it. A device owned by group root, or whose
// group may not open it either, needs a udev rule that hands it to such a
// group: joining root would hand out the whole system.
std::string PermissionAdvice(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  const struct group* owner = getgrgid(st.st_gid);
  const std::string group = owner != nullptr && owner->gr_name != nullptr ? owner->gr_name : "";
  const bool groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (st.st_gid != 0 && !group.empty() && groupMayOpen) {
    return " (members of group \"" + group + "\" may open it: sudo usermod -aG " + group +
           " $USER, then log in again)";
  }
  // The serial group this system has, for the rule to name.
  std::string serialGroup = "dialout";
  if (getgrnam("dialout") == nullptr && getgrnam("uucp") != nullptr) serialGroup = "uucp";
  char resolved[PATH_MAX];
  const char* real = realpath(path.c_str(), resolved);
  const char* slash = real != nullptr ? strrchr(real, '/') : nullptr;
  const std::string kernelName = slash != nullptr ? slash + 1 : "ttyACM0";
  char mode[8];
  const int written =
      snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const std::string owned =
      st.st_gid == 0 ? std::string("owned by group root, which no user should join")
      : !groupMayOpen
          ? "its group \"" + (group.empty() ? std::to_string(st.st_gid) : group) +
                "\" may not open it (mode " +
                (written > 0 && static_cast<size_t>(written) < sizeof mode ? mode : "?") + ")"
          : "its group (id " + std::to_string(st.st_gid) + ") has no name on this system";
  return " (" + owned + ": a udev rule can give it to group " + serialGroup +
         ", such as KERNEL==\"" + kernelName + "\", GROUP=\"" + serialGroup +
         "\", MODE=\"0660\" in /etc/udev/rules.d/50-arduino.rules; then sudo usermod -aG " +
         serialGroup + " $USER and log in again)";
}

// Another program holds the port: the kernel refused it (EBUSY), or it
// holds our lock.
std::string BusyText(const std::string& path) {
  return "device busy: " + path + " (another program has it open)";
}

// What a path that is no character device is, for the message.
std::string FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "not a character device";
}

LinkError OpenError(int e) {
  if (e == ENOENT || e == ENXIO || e == ENODEV) return LinkError::kNoSuchDevice;
  if (e == EACCES || e == EPERM) return LinkError::kPermission;
  if (e == EBUSY) return LinkError::kBusy;
  return LinkError::kOther;
}

std::string OpenErrorText(const std::string& path, int e) {
  switch (OpenError(e)) {
    case LinkError::kNoSuchDevice:
      return "no such device: " + path + " (is the board plugged in?)";
    case LinkError::kPermission:
      return "permission denied: " + path + PermissionAdvice(path);
    case LinkError::kBusy:
      return BusyText(path);
    default:
      return "cannot open " + path + ": " + Errno(e);
  }
}

// Waits for `fd` to be readable. 1 readable, 0 timed out, -1 hung up or failed.
int WaitReadable(int fd, int timeoutMs) {
  struct pollfd p = {fd, POLLIN, 0};
  const int n = poll(&p, 1, timeoutMs);
  if (n < 0 && errno == EINTR) return 0;  // a signal: let the caller look at it
  if (n < 0) return -1;
  if (n == 0) return 0;
  if ((p.revents & POLLIN) != 0) return 1;
  return -1;  // POLLHUP, POLLERR, POLLNVAL without data
}

class SerialDevice final : public Transport {
 public:
  // `found` is the device's settings before this program changed them.
  SerialDevice(int fd, std::string path, const struct termios& found)
      : mFd(fd), mPath(std::move(path)), mFound(found) {}
  // The device is left as it was found: the next program on it (a terminal,
  // another Firmata client) must not inherit raw mode with VMIN 0, whose
  // reads end at once, nor the exclusive hold.
  ~SerialDevice() override {
    (void)ioctl(mFd, TIOCNXCL);
    (void)tcsetattr(mFd, TCSANOW, &mFound);
    close(mFd);
  }

  bool Write(const uint8_t* bytes, size_t count, LinkStatus* status) override {
    int error = 0;
    switch (WriteEvery(mFd, Descriptor::kDevice, bytes, count, kWriteStallMs, &error)) {
      case WriteEnd::kWritten:
        return true;
      case WriteEnd::kStalled:
        SetLinkStatus(status, LinkError::kClosed, mPath + " stopped taking bytes");
        return false;
      case WriteEnd::kStopped:
        SetLinkStatus(status, LinkError::kInterrupted, mPath + ": stopped during a write");
        return false;
      case WriteEnd::kFailed:
        break;
    }
    SetLinkStatus(status, LinkError::kClosed, mPath + ": write failed: " + Errno(error));
    return false;
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs, LinkStatus* status) override {
    const int ready = WaitReadable(mFd, timeoutMs);
    if (ready == 0) return 0;
    if (ready > 0) {
      const ssize_t n = read(mFd, buffer, capacity);
      if (n > 0) return static_cast<long>(n);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
      // Readable but nothing to read: end of file, the device is gone.
      SetLinkStatus(status, LinkError::kClosed,
                    mPath + (n == 0 ? ": the device closed" : ": read failed: " + Errno(errno)));
      return -1;
    }
    SetLinkStatus(status, LinkError::kClosed, mPath + ": the device hung up (unplugged?)");
    return -1;
  }

  bool SetModemLines(bool dtr, bool rts) override {
    int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    const bool setOk = set == 0 || ioctl(mFd, TIOCMBIS, &set) == 0;
    const bool clearOk = clear == 0 || ioctl(mFd, TIOCMBIC, &clear) == 0;
    return setOk && clearOk;
  }

  bool SetSpeed(uint32_t baud, LinkStatus* status) override {
    const BaudRow* rate = FindRate(baud);
    if (rate == nullptr) {
      SetLinkStatus(status, LinkError::kBadArgument, NotARateText(baud));
      return false;
    }
    struct termios tio;
    if (tcgetattr(mFd, &tio) != 0) {
      SetLinkStatus(status, LinkError::kClosed, mPath + ": " + Errno(errno));
      return false;
    }
    cfsetispeed(&tio, rate->mSpeed);
    cfsetospeed(&tio, rate->mSpeed);
    // TCSADRAIN: what was written goes out at the speed it was written at.
    if (tcsetattr(mFd, TCSADRAIN, &tio) != 0) {
      SetLinkStatus(
          status, LinkError::kOther,
          "cannot set " + mPath + " to " + std::to_string(baud) + " baud: " + Errno(errno));
      return false;
    }
    return true;
  }

 private:
  int mFd;
  std::string mPath;
  struct termios mFound;
};

// Where a symbolic link leads; empty when `path` is none.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// When a file's inode last changed (a terminal's: when it was made) and when
// its content did (a link's: when it was made), as finely as kept.
struct timespec ChangedAt(const struct stat& st) {
#ifdef __APPLE__
  return st.st_ctimespec;
#else
  return st.st_ctim;
#endif
}

struct timespec ModifiedAt(const struct stat& st) {
#ifdef __APPLE__
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

bool IsNoLaterThan(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// Whether a board may put its link at `linkPath`: nothing is there, or a
// link a board left when it was killed (it leads to a pseudo-terminal,
// named as `ourSlave` is, that no longer exists or is newer than the
// link), which is removed. A link to a live terminal older than it is
// another board's (or a terminal's) and anything else is someone's file:
// both are refused. kNone when free.
LinkError CheckLinkPath(const std::string& linkPath, const std::string& ourSlave,
                        std::string* refusal) {
  struct stat st;
  if (lstat(linkPath.c_str(), &st) != 0) return LinkError::kNone;
  const std::string target = S_ISLNK(st.st_mode) ? LinkTarget(linkPath) : std::string();
  const size_t slash = ourSlave.rfind('/');
  const std::string ptyFolder = slash == std::string::npos ? "" : ourSlave.substr(0, slash + 1);
  const bool ptyLink =
      !target.empty() && !ptyFolder.empty() && target.compare(0, ptyFolder.size(), ptyFolder) == 0;
  if (!ptyLink) {
    *refusal = linkPath + " exists and is not a board's link; choose another --pty path";
    return LinkError::kBadArgument;
  }
  // The terminal it led to may be the one just made for this board, its
  // number given out again: stale as well. So is a terminal made after the
  // link: its number was given out again once the link's board was gone
  // (the lowest free one goes to the next terminal opened anywhere), and a
  // link older than its terminal was not made for it. A board makes its
  // terminal before its link.
  struct stat live;
  if (target != ourSlave && stat(target.c_str(), &live) == 0 &&
      IsNoLaterThan(ChangedAt(live), ModifiedAt(st))) {
    *refusal = linkPath + " is the link of a board that is running (it leads to " + target +
               "); stop that board or choose another --pty path";
    return LinkError::kBusy;
  }
  // Stale: the board that made it is gone, and so is its terminal.
  unlink(linkPath.c_str());
  return LinkError::kNone;
}

class PtyBoardSide final : public BoardSide {
 public:
  PtyBoardSide(int master, std::string link, std::string slave)
      : mMaster(master), mLink(std::move(link)), mSlave(std::move(slave)), mOpens(mSlave) {}
  // Only the link this board made goes: whatever is at the path now (a
  // newer board's link, a file someone put there) stays.
  ~PtyBoardSide() override {
    if (LinkTarget(mLink) == mSlave) unlink(mLink.c_str());
    close(mMaster);
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    struct pollfd p = {mMaster, POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n <= 0) return 0;
    if ((p.revents & POLLIN) != 0 && (p.revents & POLLHUP) == 0) {
      NoteClient(true);
      const ssize_t got = read(mMaster, buffer, capacity);
      return got > 0 ? static_cast<long>(got) : 0;
    }
    if ((p.revents & POLLHUP) != 0) {
      // No client has the terminal open. poll says so at once and keeps
      // saying it, so wait out the time here rather than spin.
      NoteClient(false);
      if (timeoutMs > 0) SleepMs(timeoutMs < kIdleMs ? timeoutMs : kIdleMs);
      return 0;
    }
    NoteClient(true);
    return 0;
  }

  void Write(const uint8_t* bytes, size_t count) override {
    if (!mClient) return;
    // Full (a client that does not read) or gone: the rest is dropped.
    int error = 0;
    (void)WriteEvery(mMaster, Descriptor::kDevice, bytes, count, 0, &error);
  }

  bool TakeOpened() override {
    // An open the hang-up did not show: the last client closed just before.
    if (mOpens.TakeOpened()) mOpened = true;
    // A client that opened and closed between two reads still counts.
    struct pollfd p = {mMaster, 0, 0};
    if (poll(&p, 1, 0) >= 0) {
      NoteClient((p.revents & POLLHUP) == 0);
      mOpens.Seen(mClient);
    }
    const bool opened = mOpened;
    mOpened = false;
    return opened;
  }

  bool TakeLeft() override {
    const bool left = mLeft;
    mLeft = false;
    return left;
  }

  // The master reads the client's terminal settings (Linux gives the
  // slave's on either end), its speed among them.
  uint32_t ClientBaud() const override {
    struct termios tio;
    if (tcgetattr(mMaster, &tio) != 0) return 0;
    const speed_t speed = cfgetospeed(&tio);
    for (const BaudRow& row : sBaudRates) {
      if (row.mSpeed == speed) return row.mBaud;
    }
    return 0;
  }

  bool HasClient() const override { return mClient; }

  std::string Describe() const override { return mLink + " -> " + mSlave; }

 private:
  static constexpr int kIdleMs = 5;
  void NoteClient(bool present) {
    if (present && !mClient) mOpened = true;
    if (!present && mClient) {
      // What the client wrote and the board has not read goes with it, as
      // a closed serial port's bytes in flight do; the next client starts
      // on a quiet line.
      (void)tcflush(mMaster, TCIFLUSH);
      mLeft = true;
    }
    mClient = present;
  }
  int mMaster;
  std::string mLink;
  std::string mSlave;
  bool mClient = false;
  bool mOpened = false;
  bool mLeft = false;
  PtyOpens mOpens;
};

}  // namespace

// steady_clock rather than clock_gettime, which macOS has only from 10.12 on
// (below that libc++ reads mach_absolute_time); on Linux it is CLOCK_MONOTONIC.
uint64_t MonotonicUs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  struct timespec ts = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

std::unique_ptr<Transport> OpenSerialDevice(const std::string& path, uint32_t baud,
                                            LinkStatus* status) {
  const BaudRow* rate = FindRate(baud);
  if (rate == nullptr) {
    SetLinkStatus(status, LinkError::kBadArgument, NotARateText(baud));
    return nullptr;
  }
  // Only a character device can be a serial port. Anything else is refused
  // before it is opened: a FIFO's open would wait for a writer, and a file
  // has no business being opened for writing here.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int e = errno;
    SetLinkStatus(
        status, e == ENOENT || e == ENOTDIR ? LinkError::kNoSuchDevice : LinkError::kOther,
        e == ENOENT || e == ENOTDIR ? "no such device: " + path + " (is the board plugged in?)"
                                    : "cannot open " + path + ": " + Errno(e));
    return nullptr;
  }
  if (!S_ISCHR(st.st_mode)) {
    SetLinkStatus(status, LinkError::kOther,
                  path + " is not a serial device (" + FileKind(st.st_mode) + ")");
    return nullptr;
  }
  // A character device is looked at read-only first (without waiting for
  // carrier, without becoming our controlling terminal) and opened for
  // writing only once it is a terminal; the look stays open until then, so
  // the port is not closed in between (which would drop DTR and restart the
  // board twice).
  const int look = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (look < 0) {
    const int e = errno;
    SetLinkStatus(status, OpenError(e), OpenErrorText(path, e));
    return nullptr;
  }
  struct termios tio;
  if (tcgetattr(look, &tio) != 0) {
    const int e = errno;
    close(look);
    SetLinkStatus(status, LinkError::kOther, path + " is not a serial device (" + Errno(e) + ")");
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int openErrno = errno;
  struct stat opened;
  if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_rdev != st.st_rdev)) {
    // The path was changed under us between the look and the open.
    close(fd);
    close(look);
    SetLinkStatus(status, LinkError::kOther, path + " changed while it was being opened");
    return nullptr;
  }
  close(look);
  if (fd < 0) {
    SetLinkStatus(status, OpenError(openErrno), OpenErrorText(path, openErrno));
    return nullptr;
  }
  // Exclusive: a second program on the same port would steal half the bytes.
  // flock catches another pinwright or a well-behaved terminal program.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    SetLinkStatus(status, LinkError::kBusy, BusyText(path));
    return nullptr;
  }
  if (tcgetattr(fd, &tio) != 0) {
    const int e = errno;
    close(fd);
    SetLinkStatus(status, LinkError::kOther, path + " is not a serial device (" + Errno(e) + ")");
    return nullptr;
  }
  const struct termios found = tio;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, rate->mSpeed);
  cfsetospeed(&tio, rate->mSpeed);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int e = errno;
    (void)tcsetattr(fd, TCSANOW, &found);
    close(fd);
    SetLinkStatus(status, LinkError::kOther, "cannot set " + path + " to raw 8N1: " + Errno(e));
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  // DTR up: the edge restarts an Arduino, which then sends its report by
  // itself. A pseudo-terminal has no modem lines and refuses; that is fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd, TIOCMBIS, &lines);
  tcflush(fd, TCIOFLUSH);
  return std::make_unique<SerialDevice>(fd, path, found);
}

std::unique_ptr<BoardSide> OpenPtyBoardSide(const std::string& linkPath, LinkStatus* status) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    const int e = errno;
    if (master >= 0) close(master);
    SetLinkStatus(status, LinkError::kOther,
                  std::string("cannot make a pseudo-terminal: ") + Errno(e));
    return nullptr;
  }
  const char* slave = ptsname(master);
  std::string slavePath = slave != nullptr ? slave : "";
  // Raw from the start: in the default cooked mode the line discipline would
  // echo the firmware's bytes back to it before the client sets raw mode.
  struct termios tio;
  if (tcgetattr(master, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Linux reports a hang-up on the master only once a client has come and
  // gone; before the first open it looks like a client that is there. One
  // open and close here makes "nobody has it open" visible from the start.
  if (!slavePath.empty()) {
    const int probe = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) close(probe);
  }
  std::string refusal;
  const LinkError taken = CheckLinkPath(linkPath, slavePath, &refusal);
  if (taken != LinkError::kNone) {
    close(master);
    SetLinkStatus(status, taken, refusal);
    return nullptr;
  }
  // symlink never replaces: a path taken since the check fails here.
  if (slavePath.empty() || symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
    const int e = errno;
    close(master);
    SetLinkStatus(status, LinkError::kOther,
                  "cannot link " + linkPath + " to the pseudo-terminal: " + Errno(e));
    return nullptr;
  }
  return std::make_unique<PtyBoardSide>(master, linkPath, slavePath);
}

}  // namespace pwserial
