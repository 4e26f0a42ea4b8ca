// What each OS's side of output_file.h reads of a file for the checks
// shared by all (output_file.cpp), and the parts of writing that are the
// same everywhere.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_FILE_OS_H
#define PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_FILE_OS_H

#include <stdint.h>

#include <string>

namespace pwtool {

// A file as the OS finds it at a path, links followed.
struct FileFacts {
  bool mExists = false;      // something is there
  bool mRegular = false;     // and it is a regular file (not a folder or a device)
  bool mIdentified = false;  // mVolume and mIndex were read
  uint64_t mVolume = 0;      // the device or volume that holds it
  uint64_t mIndex = 0;       // its number there: the same file whatever the name
};

// The OS's answer for `path`; one definition per OS.
[[nodiscard]] FileFacts ReadFileFacts(const std::string& path);

// Writes `text` to standard output and flushes it; false, with the reason.
[[nodiscard]] bool WriteStandardOutput(const std::string& text, std::string* problem);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_FILE_OS_H
