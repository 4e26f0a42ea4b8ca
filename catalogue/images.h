// Where the boards' images are: the StandardFirmata each board runs and the
// bootloader in its boot section. One order for every command and for the
// emulated boards: beside the program, then the folder the environment
// names, then the build's cache. The folders are handed to whoever loads an
// image; nothing sets an environment variable to carry them.
//
// The one file of the catalogue that looks at files and the environment.
#ifndef PINWRIGHT_CATALOGUE_IMAGES_H
#define PINWRIGHT_CATALOGUE_IMAGES_H

#include <string>

#include "catalogue/boards.h"

namespace pwcatalogue {

enum class ImageKind {
  kFirmware,    // <name>-StandardFirmata.hex in firmware/ or $PINWRIGHT_FIRMWARE_DIR
  kBootloader,  // <name>-bootloader.hex in bootloaders/ or $PINWRIGHT_BOOTLOADER_DIR
};

struct ImageFolders {
  // The running program's folder with its trailing separator, where an
  // install and dist/ put firmware/; empty where no program ships images
  // (the tests, the build's own tools).
  std::string mBesideProgram;
};

// The file of `board`'s image: the first folder that holds it, of beside
// the program, the environment variable's, the build's cache. A folder the
// variable names is taken even when the file is missing there, so that the
// error names the user's choice. When no folder holds it: the path beside
// the program if there is a program, else the cache's. Never empty.
std::string FindBoardImage(const ImageFolders& folders, ImageKind kind, const Board& board);

// "PINWRIGHT_FIRMWARE_DIR" or "PINWRIGHT_BOOTLOADER_DIR", for the messages
// that say how to point elsewhere.
const char* ImageVariable(ImageKind kind);

}  // namespace pwcatalogue

#endif  // PINWRIGHT_CATALOGUE_IMAGES_H
