// STK500v2, as the Mega 2560's bootloader speaks it: each message is framed
// (start, sequence number, size, token, body, XOR checksum) and answered in
// the same frame with the command, a status and the answer's bytes.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "flash/bootloader.h"

namespace pwflash {
namespace {

constexpr uint8_t kMessageStart = 0x1B;         // first byte of every message
constexpr uint8_t kMessageToken = 0x0E;         // after the size
constexpr uint8_t kCmdSignOn = 0x01;            // answered with the programmer's name
constexpr uint8_t kCmdLoadAddress = 0x06;       // word address, four bytes high first
constexpr uint8_t kCmdEnterProgmodeIsp = 0x10;  // begin programming
constexpr uint8_t kCmdLeaveProgmodeIsp =
    0x11;                                      // end programming (the bootloader starts the sketch)
constexpr uint8_t kCmdProgramFlashIsp = 0x13;  // size, mode, delays, commands, polls, data
constexpr uint8_t kCmdReadFlashIsp = 0x14;     // size, command
constexpr uint8_t kCmdReadSignatureIsp = 0x1B;  // one signature byte by index
constexpr uint8_t kStatusCmdOk = 0x00;          // the answer's status
// The ISP parameters an STK500v2 programmer sends for these chips; the
// bootloader reads past them, a real ISP programmer would use them.
constexpr uint8_t kEnterProgmodeParams[] = {200, 100, 25, 32, 0, 0x53, 3, 0xAC, 0x53, 0, 0};
constexpr uint8_t kLeaveProgmodeParams[] = {1, 1};
// Page mode, write the page at the end, 10 ms delay; the ISP opcodes for a
// flash page (load low, write page, read low) and the polling values.
constexpr uint8_t kProgramFlashParams[] = {0xC1, 10, 0x40, 0x4C, 0x20, 0x00, 0x00};
constexpr uint8_t kReadFlashOpcode = 0x20;
constexpr uint8_t kReadSignatureOpcode = 0x30;
// The bootloader's message buffer: a header, a page of 256 and the rest.
constexpr size_t kMaxBody = 300;
// Start, sequence number, size (two bytes), token.
constexpr size_t kHeaderBytes = 5;

class Stk500v2 final : public Bootloader {
 public:
  explicit Stk500v2(Talk& talk) : mTalk(talk) {}

  Io Sync(int timeoutMs) override {
    std::vector<uint8_t> answer;
    return Exchange({kCmdSignOn}, &answer, timeoutMs);
  }

  Io EnterProgramming() override {
    std::vector<uint8_t> body = {kCmdEnterProgmodeIsp};
    body.insert(body.end(), kEnterProgmodeParams,
                kEnterProgmodeParams + sizeof kEnterProgmodeParams);
    std::vector<uint8_t> answer;
    return Exchange(body, &answer, kAnswerMs);
  }

  Io ReadSignature(uint8_t signature[3]) override {
    for (uint8_t i = 0; i < 3; ++i) {
      std::vector<uint8_t> answer;
      const Io io =
          Exchange({kCmdReadSignatureIsp, 4, kReadSignatureOpcode, 0, i, 0}, &answer, kAnswerMs);
      if (io != Io::kDone) return io;
      if (answer.empty()) return Io::kTimedOut;
      signature[i] = answer[0];
    }
    return Io::kDone;
  }

  Io LoadAddress(uint32_t byteAddress) override {
    const uint32_t word = byteAddress / 2;
    std::vector<uint8_t> answer;
    return Exchange(
        {kCmdLoadAddress, static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
         static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)},
        &answer, kAnswerMs);
  }

  Io WritePage(const uint8_t* data, uint16_t size) override {
    std::vector<uint8_t> body = {kCmdProgramFlashIsp, static_cast<uint8_t>(size >> 8),
                                 static_cast<uint8_t>(size & 0xFF)};
    body.insert(body.end(), kProgramFlashParams, kProgramFlashParams + sizeof kProgramFlashParams);
    body.insert(body.end(), data, data + size);
    std::vector<uint8_t> answer;
    return Exchange(body, &answer, kAnswerMs);
  }

  Io ReadPage(uint8_t* out, uint16_t size) override {
    std::vector<uint8_t> answer;
    const Io io = Exchange({kCmdReadFlashIsp, static_cast<uint8_t>(size >> 8),
                            static_cast<uint8_t>(size & 0xFF), kReadFlashOpcode},
                           &answer, kAnswerMs);
    if (io != Io::kDone) return io;
    // The data, then a closing status byte.
    if (answer.size() != static_cast<size_t>(size) + 1) return Io::kTimedOut;
    memcpy(out, answer.data(), size);
    return Io::kDone;
  }

  Io LeaveProgramming() override {
    std::vector<uint8_t> body = {kCmdLeaveProgmodeIsp};
    body.insert(body.end(), kLeaveProgmodeParams,
                kLeaveProgmodeParams + sizeof kLeaveProgmodeParams);
    std::vector<uint8_t> answer;
    return Exchange(body, &answer, kAnswerMs);
  }

  std::string Refusal() const override { return mRefusal; }

 private:
  // One message with `body`; the answer's body (after its command and
  // status bytes) into *answer. Answers to earlier messages (other sequence
  // numbers) are passed over.
  Io Exchange(const std::vector<uint8_t>& body, std::vector<uint8_t>* answer, int timeoutMs) {
    const uint8_t seq = mSeq++;
    std::vector<uint8_t> m = {kMessageStart, seq, static_cast<uint8_t>(body.size() >> 8),
                              static_cast<uint8_t>(body.size() & 0xFF), kMessageToken};
    m.insert(m.end(), body.begin(), body.end());
    uint8_t sum = 0;
    for (uint8_t b : m) sum ^= b;
    m.push_back(sum);
    if (!mTalk.Send(m.data(), m.size())) return Io::kLost;
    const pwserial::Deadline end = mTalk.After(timeoutMs);
    for (;;) {
      uint8_t head[kHeaderBytes];
      Io io = mTalk.ReadExact(head, 1, end);
      if (io != Io::kDone) return io;
      if (head[0] != kMessageStart) continue;
      io = mTalk.ReadExact(head + 1, kHeaderBytes - 1, mTalk.After(kAnswerMs));
      if (io != Io::kDone) return io;
      const size_t size = (static_cast<size_t>(head[2]) << 8) | head[3];
      if (head[4] != kMessageToken || size < 2 || size > kMaxBody) continue;
      std::vector<uint8_t> rest(size + 1);
      io = mTalk.ReadExact(rest.data(), rest.size(), mTalk.After(kAnswerMs));
      if (io != Io::kDone) return io;
      uint8_t check = 0;
      for (uint8_t b : head) check ^= b;
      for (size_t i = 0; i < size; ++i) check ^= rest[i];
      if (check != rest[size] || head[1] != seq) continue;
      if (rest[0] != body[0] || rest[1] != kStatusCmdOk) {
        char text[64];
        const int n = rest[0] != body[0]
                          ? snprintf(text, sizeof text, "for another command (0x%02X, not 0x%02X)",
                                     rest[0], body[0])
                          : snprintf(text, sizeof text, "with a failure (status 0x%02X)", rest[1]);
        mRefusal = n > 0 && static_cast<size_t>(n) < sizeof text ? text : "with a failure";
        return Io::kRefused;
      }
      answer->assign(rest.begin() + 2, rest.begin() + static_cast<long>(size));
      return Io::kDone;
    }
  }

  Talk& mTalk;
  uint8_t mSeq = 1;
  std::string mRefusal;
};

}  // namespace

std::unique_ptr<Bootloader> MakeStk500v2(Talk& talk) {
  return std::make_unique<Stk500v2>(talk);
}

}  // namespace pwflash
