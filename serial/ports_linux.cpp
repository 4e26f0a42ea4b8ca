// Serial ports on Linux, from sysfs: every /sys/class/tty entry with a
// device behind it, and for a USB one the IDs and strings of the USB device
// it hangs off (one level up from a ttyACM's interface, two from a ttyUSB's
// port).
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "serial/ports.h"

namespace pwserial {
namespace {

// Levels from a tty's device up to its USB device, at most.
constexpr int kMaxLevelsUp = 4;

std::string SysfsRoot() {
  const char* env = getenv("PINWRIGHT_SYSFS_ROOT");
  return env != nullptr && env[0] != '\0' ? env : "/sys";
}

// The first line of a sysfs attribute; empty when there is none. Only a
// plain file is read, and the open does not wait: a FIFO or a device put
// where an attribute belongs would otherwise block the listing for good.
std::string ReadAttribute(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  char line[256];
  ssize_t got = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = read(fd, line, sizeof line - 1);
  close(fd);
  if (got <= 0) return "";
  std::string value(line, static_cast<size_t>(got));
  value = value.substr(0, value.find('\n'));
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

// A USB ID as sysfs writes it: one to four hex digits ("-1" or "+ab" are
// none, though strtoul would take them).
bool ReadHexId(const std::string& path, uint16_t* id) {
  const std::string text = ReadAttribute(path);
  if (text.empty() || text.size() > 4) return false;
  for (const char c : text) {
    if (isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  *id = static_cast<uint16_t>(strtoul(text.c_str(), nullptr, 16));
  return true;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string LinkName(const std::string& path) {
  const std::string target = RealPath(path);
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

}  // namespace

std::vector<PortInfo> ListSerialPorts() {
  std::vector<PortInfo> ports;
  const std::string root = SysfsRoot();
  const std::string classDir = root + "/class/tty";
  DIR* dir = opendir(classDir.c_str());
  if (dir == nullptr) return ports;
  const std::string devices = RealPath(root + "/devices");
  while (const struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Consoles and pseudo-terminals have no device behind them.
    const std::string device = RealPath(classDir + "/" + name + "/device");
    if (device.empty()) continue;
    // The kernel lists every legacy port the 8250 driver could drive,
    // present or not; those hang off the platform bus.
    if (LinkName(device + "/subsystem") == "platform") continue;
    PortInfo port;
    port.mPort = "/dev/" + name;
    std::string at = device;
    for (int level = 0; level <= kMaxLevelsUp && !at.empty(); ++level) {
      // Inside devices/ itself: "devices-evil/" shares the prefix, not the folder.
      if (!devices.empty() && at != devices &&
          at.compare(0, devices.size() + 1, devices + "/") != 0) {
        break;
      }
      uint16_t vendor = 0;
      uint16_t product = 0;
      if (ReadHexId(at + "/idVendor", &vendor) && ReadHexId(at + "/idProduct", &product)) {
        port.mUsb = true;
        port.mVendorId = vendor;
        port.mProductId = product;
        port.mManufacturer = ReadAttribute(at + "/manufacturer");
        port.mProduct = ReadAttribute(at + "/product");
        port.mSerial = ReadAttribute(at + "/serial");
        break;
      }
      const size_t slash = at.rfind('/');
      at = slash == std::string::npos || slash == 0 ? std::string() : at.substr(0, slash);
    }
    ports.push_back(port);
  }
  closedir(dir);
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return a.mPort < b.mPort; });
  return ports;
}

DeviceHolders FindOtherHolders(const std::string& path) {
  DeviceHolders holders;
  struct stat device;
  if (stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  holders.mKnown = true;
  const long self = static_cast<long>(getpid());
  while (const struct dirent* process = readdir(proc)) {
    char* end = nullptr;
    const long pid = strtol(process->d_name, &end, 10);
    if (end == process->d_name || *end != '\0' || pid == self) continue;
    const std::string folder = std::string("/proc/") + process->d_name;
    DIR* fds = opendir((folder + "/fd").c_str());
    if (fds == nullptr) continue;  // another user's, or gone
    bool holds = false;
    while (const struct dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      struct stat opened;
      if (stat((folder + "/fd/" + fd->d_name).c_str(), &opened) == 0 && S_ISCHR(opened.st_mode) &&
          opened.st_rdev == device.st_rdev) {
        holds = true;
        break;
      }
    }
    closedir(fds);
    if (!holds) continue;
    const std::string name = ReadAttribute(folder + "/comm");
    holders.mPrograms.push_back((name.empty() ? "a program" : name) + " (pid " +
                                std::to_string(pid) + ")");
  }
  closedir(proc);
  std::sort(holders.mPrograms.begin(), holders.mPrograms.end());
  return holders;
}

}  // namespace pwserial
