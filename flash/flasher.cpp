#include "flash/flasher.h"

#include <stdio.h>
#include <string.h>

#include <vector>

namespace pwflash {
namespace {

// --- STK500v1 (optiboot, ATmegaBOOT) --------------------------------------------
constexpr uint8_t kStkOk = 0x10;             // the command was carried out
constexpr uint8_t kStkInSync = 0x14;         // first byte of every answer
constexpr uint8_t kCrcEop = 0x20;            // ends every command
constexpr uint8_t kStkGetSync = 0x30;        // are you there?
constexpr uint8_t kStkEnterProgmode = 0x50;  // begin programming
constexpr uint8_t kStkLeaveProgmode = 0x51;  // end programming (the bootloader starts the sketch)
constexpr uint8_t kStkLoadAddress = 0x55;    // the next page's word address, low byte first
constexpr uint8_t kStkProgPage = 0x64;       // size (high first), memory type, data
constexpr uint8_t kStkReadPage = 0x74;       // size (high first), memory type
constexpr uint8_t kStkReadSign = 0x75;       // the chip's three signature bytes
constexpr uint8_t kStkMemoryFlash = 'F';     // memory type: flash

// --- STK500v2 (the Mega 2560's bootloader) ----------------------------------------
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
constexpr size_t kMaxV2Body = 300;

// How long one answer may take: a page write takes under 5 ms on the chip.
constexpr int kAnswerMs = 1000;
// How long a try at the bootloader waits for its answer.
constexpr int kSyncTryMs = 250;
// How long to keep trying after a reset: optiboot waits 1.4 s, ATmegaBOOT
// about 1 s, the Mega's bootloader 0.83 s before they start the sketch.
constexpr uint64_t kSyncWindowUs = 3000000;
// After a first answer, earlier tries may still be answered; the line is
// quiet for this long before the real conversation starts.
constexpr int kQuietMs = 60;
// Tries at one rate, at most, whatever the line's clock says.
constexpr int kMaxTriesPerRate = 40;

bool SameSignature(const uint8_t a[3], const uint8_t b[3]) {
  return memcmp(a, b, 3) == 0;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

enum class Io { kDone, kTimedOut, kLost };

// One conversation with a bootloader on one opened line.
class Talk {
 public:
  Talk(FlashLine& line, uint64_t* wire) : mLine(line), mWire(*wire) {}

  bool Send(const uint8_t* bytes, size_t count) {
    mWire += count;
    return mLine.Write(bytes, count);
  }

  // Exactly `count` bytes within `timeoutMs` of the line's time.
  Io ReadExact(uint8_t* out, size_t count, int timeoutMs) {
    const uint64_t end = mLine.NowUs() + static_cast<uint64_t>(timeoutMs) * 1000u;
    size_t got = 0;
    while (got < count) {
      const uint64_t now = mLine.NowUs();
      if (now >= end) return Io::kTimedOut;
      const int left = static_cast<int>((end - now + 999u) / 1000u);
      const long n = mLine.Read(out + got, count - got, left);
      if (n < 0) return Io::kLost;
      got += static_cast<size_t>(n);
      mWire += static_cast<uint64_t>(n);
    }
    return Io::kDone;
  }

  // Reads and drops bytes until the line has been quiet for `quietMs`
  // (at most a second); false when the line is lost.
  bool Drain(int quietMs) {
    const uint64_t end = mLine.NowUs() + 1000000u;
    uint8_t junk[256];
    while (mLine.NowUs() < end) {
      const long n = mLine.Read(junk, sizeof junk, quietMs);
      if (n < 0) return false;
      if (n == 0) return true;
    }
    return true;
  }

  // STK500v1: `command` (its EOP added), then INSYNC, `answerCount` bytes, OK.
  Io V1(const std::vector<uint8_t>& command, uint8_t* answer, size_t answerCount, int timeoutMs) {
    std::vector<uint8_t> bytes = command;
    bytes.push_back(kCrcEop);
    if (!Send(bytes.data(), bytes.size())) return Io::kLost;
    uint8_t frame[2 + 256];
    const Io io = ReadExact(frame, answerCount + 2, timeoutMs);
    if (io != Io::kDone) return io;
    if (frame[0] != kStkInSync || frame[answerCount + 1] != kStkOk) return Io::kTimedOut;
    if (answerCount > 0) memcpy(answer, frame + 1, answerCount);
    return Io::kDone;
  }

  // STK500v2: one message with `body`; the answer's body (after its command
  // and status bytes) into *answer. Answers to earlier messages (other
  // sequence numbers) are passed over.
  Io V2(const std::vector<uint8_t>& body, std::vector<uint8_t>* answer, int timeoutMs) {
    const uint8_t seq = mSeq++;
    std::vector<uint8_t> m = {kMessageStart, seq, static_cast<uint8_t>(body.size() >> 8),
                              static_cast<uint8_t>(body.size() & 0xFF), kMessageToken};
    m.insert(m.end(), body.begin(), body.end());
    uint8_t sum = 0;
    for (uint8_t b : m) sum ^= b;
    m.push_back(sum);
    if (!Send(m.data(), m.size())) return Io::kLost;
    const uint64_t end = mLine.NowUs() + static_cast<uint64_t>(timeoutMs) * 1000u;
    for (;;) {
      const uint64_t now = mLine.NowUs();
      if (now >= end) return Io::kTimedOut;
      const int left = static_cast<int>((end - now + 999u) / 1000u);
      uint8_t head[5];
      Io io = ReadExact(head, 1, left);
      if (io != Io::kDone) return io;
      if (head[0] != kMessageStart) continue;
      io = ReadExact(head + 1, 4, kAnswerMs);
      if (io != Io::kDone) return io;
      const size_t size = (static_cast<size_t>(head[2]) << 8) | head[3];
      if (head[4] != kMessageToken || size < 2 || size > kMaxV2Body) continue;
      std::vector<uint8_t> rest(size + 1);
      io = ReadExact(rest.data(), rest.size(), kAnswerMs);
      if (io != Io::kDone) return io;
      uint8_t check = 0;
      for (uint8_t b : head) check ^= b;
      for (size_t i = 0; i < size; ++i) check ^= rest[i];
      if (check != rest[size] || head[1] != seq) continue;
      if (rest[0] != body[0] || rest[1] != kStatusCmdOk) return Io::kTimedOut;
      answer->assign(rest.begin() + 2, rest.begin() + static_cast<long>(size));
      return Io::kDone;
    }
  }

 private:
  FlashLine& mLine;
  uint64_t& mWire;
  uint8_t mSeq = 1;
};

// The protocol's commands, the same five for both.
class Bootloader {
 public:
  Bootloader(Talk& talk, const Board& board) : mTalk(talk), mBoard(board) {}
  bool V1() const { return mBoard.mProtocol == BootProtocol::kStk500v1; }

  Io Sync(int timeoutMs) {
    if (V1()) return mTalk.V1({kStkGetSync}, nullptr, 0, timeoutMs);
    std::vector<uint8_t> answer;
    return mTalk.V2({kCmdSignOn}, &answer, timeoutMs);
  }

  Io EnterProgramming() {
    if (V1()) return mTalk.V1({kStkEnterProgmode}, nullptr, 0, kAnswerMs);
    std::vector<uint8_t> body = {kCmdEnterProgmodeIsp};
    body.insert(body.end(), kEnterProgmodeParams,
                kEnterProgmodeParams + sizeof kEnterProgmodeParams);
    std::vector<uint8_t> answer;
    return mTalk.V2(body, &answer, kAnswerMs);
  }

  Io ReadSignature(uint8_t signature[3]) {
    if (V1()) return mTalk.V1({kStkReadSign}, signature, 3, kAnswerMs);
    for (uint8_t i = 0; i < 3; ++i) {
      std::vector<uint8_t> answer;
      const Io io =
          mTalk.V2({kCmdReadSignatureIsp, 4, kReadSignatureOpcode, 0, i, 0}, &answer, kAnswerMs);
      if (io != Io::kDone) return io;
      if (answer.empty()) return Io::kTimedOut;
      signature[i] = answer[0];
    }
    return Io::kDone;
  }

  Io LoadAddress(uint32_t byteAddress) {
    const uint32_t word = byteAddress / 2;
    if (V1()) {
      return mTalk.V1({kStkLoadAddress, static_cast<uint8_t>(word & 0xFF),
                       static_cast<uint8_t>((word >> 8) & 0xFF)},
                      nullptr, 0, kAnswerMs);
    }
    std::vector<uint8_t> answer;
    return mTalk.V2(
        {kCmdLoadAddress, static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
         static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)},
        &answer, kAnswerMs);
  }

  Io WritePage(const uint8_t* data, uint16_t size) {
    const uint8_t hi = static_cast<uint8_t>(size >> 8);
    const uint8_t lo = static_cast<uint8_t>(size & 0xFF);
    if (V1()) {
      std::vector<uint8_t> c = {kStkProgPage, hi, lo, kStkMemoryFlash};
      c.insert(c.end(), data, data + size);
      return mTalk.V1(c, nullptr, 0, kAnswerMs);
    }
    std::vector<uint8_t> body = {kCmdProgramFlashIsp, hi, lo};
    body.insert(body.end(), kProgramFlashParams, kProgramFlashParams + sizeof kProgramFlashParams);
    body.insert(body.end(), data, data + size);
    std::vector<uint8_t> answer;
    return mTalk.V2(body, &answer, kAnswerMs);
  }

  Io ReadPage(uint8_t* out, uint16_t size) {
    const uint8_t hi = static_cast<uint8_t>(size >> 8);
    const uint8_t lo = static_cast<uint8_t>(size & 0xFF);
    if (V1()) return mTalk.V1({kStkReadPage, hi, lo, kStkMemoryFlash}, out, size, kAnswerMs);
    std::vector<uint8_t> answer;
    const Io io = mTalk.V2({kCmdReadFlashIsp, hi, lo, kReadFlashOpcode}, &answer, kAnswerMs);
    if (io != Io::kDone) return io;
    // The data, then a closing status byte.
    if (answer.size() != static_cast<size_t>(size) + 1) return Io::kTimedOut;
    memcpy(out, answer.data(), size);
    return Io::kDone;
  }

  Io LeaveProgramming() {
    if (V1()) return mTalk.V1({kStkLeaveProgmode}, nullptr, 0, kAnswerMs);
    std::vector<uint8_t> body = {kCmdLeaveProgmodeIsp};
    body.insert(body.end(), kLeaveProgmodeParams,
                kLeaveProgmodeParams + sizeof kLeaveProgmodeParams);
    std::vector<uint8_t> answer;
    return mTalk.V2(body, &answer, kAnswerMs);
  }

 private:
  Talk& mTalk;
  const Board& mBoard;
};

FlashResult Failed(FlashError error, const std::string& text) {
  FlashResult r;
  r.mError = error;
  r.mText = text;
  return r;
}

std::string RatesText(const Board& board) {
  std::string text;
  for (uint32_t baud : board.mBauds) {
    if (baud == 0) continue;
    if (!text.empty()) text += " and ";
    text += std::to_string(baud);
  }
  return text + " baud";
}

}  // namespace

FlashResult FlashImage(const FlashRequest& request) {
  const Board& board = *request.mBoard;
  const HexImage& image = *request.mImage;
  const std::string& port = request.mPortName;
  auto stopped = [&] { return request.mStopRequested && request.mStopRequested(); };
  if (image.End() > board.mBootStart) {
    return Failed(FlashError::kTooLarge, "the image reaches " + Hex(image.End() - 1, 5) + " (" +
                                             std::to_string(image.End()) + " bytes), past the " +
                                             std::to_string(board.mBootStart) + " bytes the " +
                                             board.mChip + " of the " + board.mName +
                                             " has below its bootloader");
  }
  // Whole pages from address 0: the Mega's bootloader erases page after
  // page from 0 as pages are written, whatever address they go to.
  const uint32_t total =
      (image.End() + board.mPageBytes - 1u) / board.mPageBytes * board.mPageBytes;
  std::vector<uint8_t> flash(total, 0xFF);
  memcpy(flash.data() + image.mBase, image.mBytes.data(), image.mBytes.size());

  FlashResult result;
  int tries = 0;
  std::unique_ptr<FlashLine> line;
  std::unique_ptr<Talk> conversation;
  uint64_t syncStart = 0;
  for (uint32_t baud : board.mBauds) {
    if (baud == 0 || stopped()) continue;
    std::string text;
    int status = 0;
    line = request.mOpen(baud, &text, &status);
    if (!line) {
      FlashResult r = Failed(FlashError::kCannotOpen, text);
      r.mOpenStatus = status;
      return r;
    }
    conversation = std::make_unique<Talk>(*line, &result.mWireBytes);
    Talk& talk = *conversation;
    Bootloader boot(talk, board);
    syncStart = line->NowUs();
    line->PulseReset();
    bool answered = false;
    const int firstTry = tries;
    while (!answered && !stopped() && line->NowUs() - syncStart < kSyncWindowUs &&
           tries - firstTry < kMaxTriesPerRate) {
      ++tries;
      const Io io = boot.Sync(kSyncTryMs);
      if (io == Io::kLost)
        return Failed(FlashError::kLost, "lost " + port + ": " + line->LostText());
      if (io != Io::kDone) {
        if (!talk.Drain(0))
          return Failed(FlashError::kLost, "lost " + port + ": " + line->LostText());
        continue;
      }
      // Earlier tries may be answered late: let them pass, then ask once
      // more on a quiet line.
      if (!talk.Drain(kQuietMs)) {
        return Failed(FlashError::kLost, "lost " + port + ": " + line->LostText());
      }
      answered = boot.Sync(kAnswerMs) == Io::kDone;
    }
    if (answered) {
      result.mBaud = baud;
      break;
    }
    conversation.reset();
    line.reset();
  }
  if (stopped()) return Failed(FlashError::kStopped, "stopped before the bootloader answered");
  if (result.mBaud == 0) {
    return Failed(FlashError::kNoAnswer,
                  "no answer from a bootloader on " + port + " after " + std::to_string(tries) +
                      " tries at " + RatesText(board) + " (the wrong port? a board other than " +
                      "the " + board.mName + "? a board without a bootloader?)");
  }
  const uint64_t transferStart = line->NowUs();
  const uint64_t wireBeforeTransfer = result.mWireBytes;
  result.mSyncUs = transferStart - syncStart;
  Bootloader boot(*conversation, board);
  uint32_t at = 0;
  const char* doing = "starting";
  auto lost = [&](Io io) {
    const std::string where = Hex(at, 5) + " of " + std::to_string(total) + " bytes";
    if (io == Io::kLost) {
      return Failed(FlashError::kLost, "lost " + port + " while " + doing + " at " + where + ": " +
                                           line->LostText() + "; flash again");
    }
    return Failed(FlashError::kLost, "the bootloader on " + port + " stopped answering while " +
                                         doing + " at " + where + "; flash again");
  };
  Io io = boot.EnterProgramming();
  if (io != Io::kDone) return lost(io);
  uint8_t signature[3] = {0, 0, 0};
  io = boot.ReadSignature(signature);
  if (io != Io::kDone) return lost(io);
  if (!SameSignature(signature, board.mSignature)) {
    char sig[16];
    snprintf(sig, sizeof sig, "%02X %02X %02X", signature[0], signature[1], signature[2]);
    const Board* other = pwcatalogue::BoardWithSignature(signature);
    (void)boot.LeaveProgramming();
    return Failed(FlashError::kWrongChip,
                  "the chip on " + port + " is " + pwcatalogue::ChipName(signature) +
                      " (signature " + sig + "), not the " + board.mChip + " of the " +
                      board.mName +
                      (other != nullptr ? std::string("; is it a ") + other->mName + "?" : ""));
  }
  doing = "writing";
  for (at = 0; at < total; at += board.mPageBytes) {
    if (stopped()) return Failed(FlashError::kStopped, "stopped while writing; flash again");
    io = boot.LoadAddress(at);
    if (io == Io::kDone) io = boot.WritePage(flash.data() + at, board.mPageBytes);
    if (io != Io::kDone) return lost(io);
    if (request.mProgress) request.mProgress("writing", at + board.mPageBytes, total);
  }
  doing = "verifying";
  std::vector<uint8_t> page(board.mPageBytes);
  for (at = 0; at < total; at += board.mPageBytes) {
    if (stopped()) return Failed(FlashError::kStopped, "stopped while verifying; flash again");
    io = boot.LoadAddress(at);
    if (io == Io::kDone) io = boot.ReadPage(page.data(), board.mPageBytes);
    if (io != Io::kDone) return lost(io);
    for (uint32_t i = 0; i < board.mPageBytes; ++i) {
      if (page[i] == flash[at + i]) continue;
      (void)boot.LeaveProgramming();
      char text[96];
      snprintf(text, sizeof text, "wrote 0x%02X, read back 0x%02X", flash[at + i], page[i]);
      return Failed(FlashError::kVerify,
                    "verify failed at " + Hex(at + i, 5) + " on " + port + ": " + text);
    }
    if (request.mProgress) request.mProgress("verifying", at + board.mPageBytes, total);
  }
  result.mTransferUs = line->NowUs() - transferStart;
  result.mTransferWireBytes = result.mWireBytes - wireBeforeTransfer;
  doing = "leaving the bootloader";
  at = total;
  io = boot.LeaveProgramming();
  if (io != Io::kDone) return lost(io);
  result.mImageBytes = total;
  return result;
}

}  // namespace pwflash
