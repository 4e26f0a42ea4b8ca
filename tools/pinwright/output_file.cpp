// The checks of -o every OS shares, on the facts its own side reads.
#include "tools/pinwright/output_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tools/pinwright/output_file_os.h"

namespace pwtool {

bool IsStandardOutput(const std::string& path) {
  return path == "-";
}

bool CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                     std::string* problem) {
  // "-" names no file, so there is nothing to read or compare; only this exact text counts, and
  // "./-" is an ordinary path.
  if (IsStandardOutput(path)) return true;
  const FileFacts out = ReadFileFacts(path);
  if (!out.mExists) return true;  // a new file
  if (out.mIdentified) {
    for (const std::string& input : inputs) {
      if (input.empty()) continue;
      const FileFacts in = ReadFileFacts(input);
      // An index is unique only within its volume, so both numbers must match. "a.txt" and
      // "./a.txt" give the same pair and are refused, as is a link to an input.
      if (in.mIdentified && in.mVolume == out.mVolume && in.mIndex == out.mIndex) {
        *problem = "-o " + path + " is the input " + input + "; give another file";
        return false;
      }
    }
  }
  if (!out.mRegular) {
    *problem = "-o " + path + " is not a regular file; give a file (or - for standard output)";
    return false;
  }
  return true;
}

bool WriteStandardOutput(const std::string& text, std::string* problem) {
  // The flush is part of the check: fwrite may only fill stdio's buffer, and a full disk or closed
  // pipe then shows up in fflush.
  if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
    *problem = std::string("cannot write to standard output: ") + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace pwtool
