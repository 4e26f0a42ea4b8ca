// The flasher's view of a bootloader: the seven commands a flash needs, one
// implementation per protocol (stk500v1.cpp for optiboot and ATmegaBOOT,
// stk500v2.cpp for the Mega 2560's bootloader), on one counted line.
//
// flash/'s own header: the tool reaches the flasher through flasher.h.
#ifndef PINWRIGHT_FLASH_BOOTLOADER_H
#define PINWRIGHT_FLASH_BOOTLOADER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "flash/flasher.h"
#include "serial/deadline.h"

namespace pwflash {

// How a command ended: answered as the protocol says, answered with a
// failure (Refusal() says which), not answered (in time, or in the
// protocol's shape), or with the line gone.
enum class Io { kDone, kRefused, kTimedOut, kLost };

// How long one answer may take: a page write takes under 5 ms on the chip.
constexpr int kAnswerMs = 1000;

// One conversation with a bootloader on one opened line, in the line's own
// time; every byte both ways is counted into the caller's total.
class Talk {
 public:
  Talk(FlashLine& line, uint64_t* wire) : mLine(line), mWire(*wire) {}

  // A deadline `ms` from now on the line's clock.
  [[nodiscard]] pwserial::Deadline After(int ms) const {
    return pwserial::DeadlineAfterMsFrom(mLine.NowUs(), ms);
  }
  [[nodiscard]] bool Passed(const pwserial::Deadline& deadline) const {
    return pwserial::ExpiredAt(deadline, mLine.NowUs());
  }

  // False when the line is lost.
  [[nodiscard]] bool Send(const uint8_t* bytes, size_t count);
  // Exactly `count` bytes before `deadline`.
  [[nodiscard]] Io ReadExact(uint8_t* out, size_t count, const pwserial::Deadline& deadline);
  // Reads and drops bytes until the line has been quiet for `quietMs` (at
  // most a second); false when the line is lost.
  [[nodiscard]] bool Drain(int quietMs);

 private:
  FlashLine& mLine;
  uint64_t& mWire;
};

class Bootloader {
 public:
  virtual ~Bootloader() = default;
  // Are you there? One try, answered within `timeoutMs`.
  [[nodiscard]] virtual Io Sync(int timeoutMs) = 0;
  [[nodiscard]] virtual Io EnterProgramming() = 0;
  [[nodiscard]] virtual Io ReadSignature(uint8_t signature[3]) = 0;
  // Where the next page goes or comes from, a byte address.
  [[nodiscard]] virtual Io LoadAddress(uint32_t byteAddress) = 0;
  [[nodiscard]] virtual Io WritePage(const uint8_t* data, uint16_t size) = 0;
  [[nodiscard]] virtual Io ReadPage(uint8_t* out, uint16_t size) = 0;
  // The bootloader then starts the sketch.
  [[nodiscard]] virtual Io LeaveProgramming() = 0;
  // What the bootloader answered to the last command it refused, as it
  // follows "answered": "with a failure (status 0xC0)".
  [[nodiscard]] virtual std::string Refusal() const = 0;
};

// The bootloaders, each talking on `talk`, which outlives them.
std::unique_ptr<Bootloader> MakeStk500v1(Talk& talk);
std::unique_ptr<Bootloader> MakeStk500v2(Talk& talk);

}  // namespace pwflash

#endif  // PINWRIGHT_FLASH_BOOTLOADER_H
