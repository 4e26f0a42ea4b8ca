// After `pinwright flash`: whether the sketch the bootloader has just started
// speaks Firmata, heard on the line the flash used, still open. Nothing is
// reopened, so the board is not reset again and its bootloader does not
// wait a second time: the check costs the sketch's own start.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_FLASH_CHECK_H
#define PINWRIGHT_TOOLS_PINWRIGHT_FLASH_CHECK_H

#include <stdint.h>

#include <functional>
#include <string>

#include "flash/flasher.h"

namespace pwtool {

enum class SketchHeard {
  kFirmata,     // a firmware report came: its name and version are kept
  kNotFirmata,  // none came on a line at the sketch's speed, nor to a query
  kUnheard,     // none came, and the line could not be set to the sketch's speed
  kLost,        // the line failed (its LostText says why)
  kStopped,     // Ctrl-C
};

struct SketchCheck {
  SketchHeard mHeard = SketchHeard::kNotFirmata;
  std::string mFirmwareName;     // "StandardFirmata.ino"
  std::string mFirmwareVersion;  // "v2.4"
  uint64_t mBytes = 0;           // bytes the sketch sent
  bool mAsked = false;           // the firmware query went out
};

// How long a firmware query's answer is waited for, on the line's clock:
// a running Firmata answers within milliseconds.
constexpr int kFirmwareQueryMs = 1000;

// The shortest listen for a sketch's announcement, on the line's clock.
// StandardFirmata blinks its version before it announces itself: measured
// from the last verified page, 1.7 s on the Mega, 1.9 s on the Uno and
// 2.8 s on the Nano, whose bootloader waits out its command timeout before
// it starts the sketch; the rest is room for a slower board or machine. A
// listen that ends sooner would call a Firmata not yet speaking no Firmata.
constexpr int kSketchStartMs = 4000;

// Listens on `line`, open at `lineBaud` (set first to `sketchBaud` when the
// two differ), for `announceMs` of the line's time, or kSketchStartMs when
// that is longer, for the sketch's own announcement, the protocol version
// and firmware report StandardFirmata sends when it starts; when no report
// came, asks once (F0 79 F7).
[[nodiscard]] SketchCheck CheckSketch(pwflash::FlashLine& line, uint32_t lineBaud,
                                      uint32_t sketchBaud, int announceMs,
                                      const std::function<bool()>& stopRequested);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_FLASH_CHECK_H
