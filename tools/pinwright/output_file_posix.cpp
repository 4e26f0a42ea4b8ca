#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/pinwright/output_file.h"

namespace pwtool {
namespace {

bool WriteAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// The file a link names, so that the link stays a link; `path` itself when
// nothing is there yet.
std::string FollowedPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

}  // namespace

bool IsStandardOutput(const std::string& path) {
  return path == "-";
}

bool CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                     std::string* problem) {
  if (IsStandardOutput(path)) return true;
  struct stat out;
  if (stat(path.c_str(), &out) != 0) return true;  // a new file
  for (const std::string& input : inputs) {
    struct stat in;
    if (!input.empty() && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
      *problem = "-o " + path + " is the input " + input + "; give another file";
      return false;
    }
  }
  if (!S_ISREG(out.st_mode)) {
    *problem = "-o " + path + " is not a regular file; give a file (or - for standard output)";
    return false;
  }
  return true;
}

bool WriteOutputFile(const std::string& path, const std::string& text, std::string* problem) {
  if (IsStandardOutput(path)) {
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
      *problem = std::string("cannot write to standard output: ") + strerror(errno);
      return false;
    }
    return true;
  }
  const std::string target = FollowedPath(path);
  struct stat found;
  const bool exists = stat(target.c_str(), &found) == 0;
  if (exists && !S_ISREG(found.st_mode)) {
    *problem = "cannot write " + path + ": not a regular file";
    return false;
  }
  std::string temporary = target + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) {
    *problem = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  // The file keeps its mode; a new one gets what the umask leaves of 0666.
  mode_t mode = 0;
  if (exists) {
    mode = found.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0 && WriteAllTo(fd, text) && fsync(fd) == 0;
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    *problem = "cannot write " + path + ": " + strerror(e);
  }
  return ok;
}

}  // namespace pwtool
