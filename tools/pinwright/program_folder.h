// The folder this program's file lies in, to find what dist/ ships beside it
// (the default flash images in firmware/).
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_PROGRAM_FOLDER_H
#define PINWRIGHT_TOOLS_PINWRIGHT_PROGRAM_FOLDER_H

#include <string>

namespace pwtool {

// The folder with its trailing separator; empty when it cannot be told.
std::string ProgramFolder(const char* argv0);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_PROGRAM_FOLDER_H
