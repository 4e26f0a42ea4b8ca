// STK500v1, as the Uno's optiboot and the Nano's ATmegaBOOT speak it: a
// command ends with EOP; its answer is INSYNC, the bytes asked for, OK.
#include <string.h>

#include <string>
#include <vector>

#include "flash/bootloader.h"

namespace pwflash {
namespace {

constexpr uint8_t kStkOk = 0x10;             // the command was carried out
constexpr uint8_t kStkFailed = 0x11;         // in place of OK: it was not
constexpr uint8_t kStkInSync = 0x14;         // first byte of every answer
constexpr uint8_t kStkNoSync = 0x15;         // alone, in place of an answer: out of step
constexpr uint8_t kCrcEop = 0x20;            // ends every command
constexpr uint8_t kStkGetSync = 0x30;        // are you there?
constexpr uint8_t kStkEnterProgmode = 0x50;  // begin programming
constexpr uint8_t kStkLeaveProgmode = 0x51;  // end programming (the bootloader starts the sketch)
constexpr uint8_t kStkLoadAddress = 0x55;    // the next page's word address, low byte first
constexpr uint8_t kStkProgPage = 0x64;       // size (high first), memory type, data
constexpr uint8_t kStkReadPage = 0x74;       // size (high first), memory type
constexpr uint8_t kStkReadSign = 0x75;       // the chip's three signature bytes
constexpr uint8_t kStkMemoryFlash = 'F';     // memory type: flash

// The most an answer carries: a page.
constexpr size_t kMaxAnswer = 256;

class Stk500v1 final : public Bootloader {
 public:
  explicit Stk500v1(Talk& talk) : mTalk(talk) {}

  Io Sync(int timeoutMs) override { return Exchange({kStkGetSync}, nullptr, 0, timeoutMs); }

  Io EnterProgramming() override { return Exchange({kStkEnterProgmode}, nullptr, 0, kAnswerMs); }

  Io ReadSignature(uint8_t signature[3]) override {
    return Exchange({kStkReadSign}, signature, 3, kAnswerMs);
  }

  Io LoadAddress(uint32_t byteAddress) override {
    const uint32_t word = byteAddress / 2;
    return Exchange({kStkLoadAddress, static_cast<uint8_t>(word & 0xFF),
                     static_cast<uint8_t>((word >> 8) & 0xFF)},
                    nullptr, 0, kAnswerMs);
  }

  Io WritePage(const uint8_t* data, uint16_t size) override {
    std::vector<uint8_t> c = {kStkProgPage, static_cast<uint8_t>(size >> 8),
                              static_cast<uint8_t>(size & 0xFF), kStkMemoryFlash};
    c.insert(c.end(), data, data + size);
    return Exchange(c, nullptr, 0, kAnswerMs);
  }

  Io ReadPage(uint8_t* out, uint16_t size) override {
    if (size > kMaxAnswer) return Io::kTimedOut;
    return Exchange({kStkReadPage, static_cast<uint8_t>(size >> 8),
                     static_cast<uint8_t>(size & 0xFF), kStkMemoryFlash},
                    out, size, kAnswerMs);
  }

  Io LeaveProgramming() override { return Exchange({kStkLeaveProgmode}, nullptr, 0, kAnswerMs); }

  std::string Refusal() const override { return mRefusal; }

 private:
  // `command` (its EOP added), then INSYNC, `answerCount` bytes, OK.
  Io Exchange(const std::vector<uint8_t>& command, uint8_t* answer, size_t answerCount,
              int timeoutMs) {
    std::vector<uint8_t> bytes = command;
    bytes.push_back(kCrcEop);
    if (!mTalk.Send(bytes.data(), bytes.size())) return Io::kLost;
    uint8_t frame[2 + kMaxAnswer];
    const pwserial::Deadline end = mTalk.After(timeoutMs);
    Io io = mTalk.ReadExact(frame, 1, end);
    if (io != Io::kDone) return io;
    if (frame[0] == kStkNoSync) {
      mRefusal = "that it is out of step (STK_NOSYNC)";
      return Io::kRefused;
    }
    io = mTalk.ReadExact(frame + 1, answerCount + 1, end);
    if (io != Io::kDone) return io;
    if (frame[0] == kStkInSync && frame[answerCount + 1] == kStkFailed) {
      mRefusal = "with a failure (STK_FAILED)";
      return Io::kRefused;
    }
    if (frame[0] != kStkInSync || frame[answerCount + 1] != kStkOk) return Io::kTimedOut;
    if (answerCount > 0) memcpy(answer, frame + 1, answerCount);
    return Io::kDone;
  }

  Talk& mTalk;
  std::string mRefusal;
};

}  // namespace

std::unique_ptr<Bootloader> MakeStk500v1(Talk& talk) {
  return std::make_unique<Stk500v1>(talk);
}

}  // namespace pwflash
