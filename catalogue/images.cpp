#include "catalogue/images.h"

#include <stdio.h>
#include <stdlib.h>

// The build's cache (scripts/install-deps.sh puts the images there); a
// build that has none still finds images beside the program and in the
// environment's folder.
#ifndef PINWRIGHT_FIRMWARE_DIR
#define PINWRIGHT_FIRMWARE_DIR ""
#endif
#ifndef PINWRIGHT_BOOTLOADER_DIR
#define PINWRIGHT_BOOTLOADER_DIR ""
#endif

namespace pwcatalogue {
namespace {

struct KindRow {
  ImageKind mKind;
  const char* mBesideFolder;  // below the program's folder
  const char* mVariable;
  const char* mCache;
  const char* mSuffix;  // after the board's name
};

// clang-format off
const KindRow sKinds[] = {
    // kind                  beside          variable                     cache                      file
    {ImageKind::kFirmware,   "firmware/",    "PINWRIGHT_FIRMWARE_DIR",    PINWRIGHT_FIRMWARE_DIR,    "-StandardFirmata.hex"},
    {ImageKind::kBootloader, "bootloaders/", "PINWRIGHT_BOOTLOADER_DIR",  PINWRIGHT_BOOTLOADER_DIR,  "-bootloader.hex"},
};
// clang-format on

const KindRow& RowOf(ImageKind kind) {
  for (const KindRow& row : sKinds) {
    if (row.mKind == kind) return row;
  }
  return sKinds[0];
}

bool IsFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  fclose(f);
  return true;
}

}  // namespace

std::string FindBoardImage(const ImageFolders& folders, ImageKind kind, const Board& board) {
  const KindRow& row = RowOf(kind);
  const std::string file = std::string(board.mName) + row.mSuffix;
  const std::string beside = folders.mBesideProgram.empty()
                                 ? std::string()
                                 : folders.mBesideProgram + row.mBesideFolder + file;
  if (!beside.empty() && IsFile(beside)) return beside;
  const char* given = getenv(row.mVariable);
  if (given != nullptr && given[0] != '\0') return std::string(given) + "/" + file;
  const std::string cache = row.mCache[0] != '\0' ? std::string(row.mCache) + "/" + file : file;
  if (beside.empty() || IsFile(cache)) return cache;
  return beside;
}

const char* ImageVariable(ImageKind kind) {
  return RowOf(kind).mVariable;
}

}  // namespace pwcatalogue
