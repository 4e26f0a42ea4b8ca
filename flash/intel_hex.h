// Intel HEX, the format every AVR toolchain writes its flash images in:
// records of data, end of file, and the two kinds of base address.
//
// Tool equipment: never linked into the plug-in.
#ifndef PINWRIGHT_FLASH_INTEL_HEX_H
#define PINWRIGHT_FLASH_INTEL_HEX_H

#include <stdint.h>

#include <string>
#include <vector>

namespace pwflash {

// One image as the chip would hold it: mBytes from address mBase on, with
// any gap between records filled with 0xFF (erased flash).
struct HexImage {
  uint32_t mBase = 0;
  std::vector<uint8_t> mBytes;
  uint32_t End() const { return mBase + static_cast<uint32_t>(mBytes.size()); }
};

// No AVR has more than 256 KiB of flash; an image reaching past this is no
// image for one, and is refused before anything that large is allocated.
constexpr uint32_t kMaxHexAddress = 1u << 20;

// Reads `text` as Intel HEX. False with *error ("line 3: bad checksum") on
// the first record that is not well formed, on data past kMaxHexAddress, on
// two records that write one address, and on a text without an end record
// or without data.
[[nodiscard]] bool ParseIntelHex(const std::string& text, HexImage* image, std::string* error);

// The same from a file; *error names the file. `unreadable` (when not null)
// tells a file that could not be read from one that is not Intel HEX.
[[nodiscard]] bool ReadIntelHexFile(const std::string& path, HexImage* image, std::string* error,
                                    bool* unreadable);

}  // namespace pwflash

#endif  // PINWRIGHT_FLASH_INTEL_HEX_H
