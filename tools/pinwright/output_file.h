// Where a command's -o writes: never over one of its inputs, only to a
// regular file (or standard output for "-"), and whole or not at all. The
// text goes to a temporary file beside the target and takes the target's
// name only once all of it is written, so a failure leaves the file as it
// was. The checks are the same everywhere (output_file.cpp, on what each
// OS's file reads of a file); the reading and writing are one file per OS.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_FILE_H
#define PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_FILE_H

#include <string>
#include <vector>

namespace pwtool {

// True when `path` is "-", standard output.
[[nodiscard]] bool IsStandardOutput(const std::string& path);

// Whether -o `path` may be written, checked before any work: false, with a
// one-line reason, when it is the same file (by identity, whatever the
// names) as one of `inputs`, or exists and is not a regular file.
[[nodiscard]] bool CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                                   std::string* problem);

// Writes `text` to `path` (or standard output for "-") as above; false,
// with the reason, when it could not, the file at `path` untouched.
[[nodiscard]] bool WriteOutputFile(const std::string& path, const std::string& text,
                                   std::string* problem);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_FILE_H
