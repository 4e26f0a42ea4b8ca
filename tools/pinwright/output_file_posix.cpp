/*
 * Reads a file's identity with stat, and replaces a file's text by way of a temporary one. Writing
 * first follows links to the real target, then creates the temporary beside it, sets its mode,
 * fills, syncs and closes it, and renames it over the target. A failed step skips the later ones,
 * and the temporary is removed.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/pinwright/output_file.h"
#include "tools/pinwright/output_file_os.h"

namespace pwtool {
namespace {

bool WriteAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text: if 4 of 10 bytes go out, the next call starts at
    // offset 4.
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

FileFacts ReadFileFacts(const std::string& path) {
  FileFacts facts;
  struct stat found;
  if (stat(path.c_str(), &found) != 0) return facts;
  facts.mExists = true;
  facts.mRegular = S_ISREG(found.st_mode);
  facts.mIdentified = true;
  facts.mVolume = static_cast<uint64_t>(found.st_dev);
  facts.mIndex = static_cast<uint64_t>(found.st_ino);
  return facts;
}

bool WriteOutputFile(const std::string& path, const std::string& text, std::string* problem) {
  if (IsStandardOutput(path)) return WriteStandardOutput(text, problem);
  const std::string target = FollowedPath(path);
  struct stat found;
  const bool exists = stat(target.c_str(), &found) == 0;
  if (exists && !S_ISREG(found.st_mode)) {
    *problem = "cannot write " + path + ": not a regular file";
    return false;
  }
  // mkstemp replaces the X's in place. Staying in the target's folder keeps the rename within one
  // file system, where it swaps the name in one step.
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
    // umask can be read only by setting it, so the old value goes straight back. A mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // mkstemp creates the file for its owner alone, hence the fchmod. The sync comes before the
  // rename so that the name never moves to data still unwritten.
  bool ok = fchmod(fd, mode) == 0 && WriteAllTo(fd, text) && fsync(fd) == 0;
  // Saved now because close and unlink may overwrite errno.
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
