#include "flash/flasher.h"

#include <stdio.h>
#include <string.h>

#include <utility>
#include <vector>

#include "flash/bootloader.h"

namespace pwflash {
namespace {

// How long a try at the bootloader waits for its answer.
constexpr int kSyncTryMs = 250;
// How long to keep trying after a reset: optiboot waits 1.4 s, ATmegaBOOT
// about 1 s, the Mega's bootloader 0.83 s before they start the sketch.
constexpr int kSyncWindowMs = 3000;
// After a first answer, earlier tries may still be answered; the line is
// quiet for this long before the real conversation starts.
constexpr int kQuietMs = 60;

bool SameSignature(const uint8_t a[3], const uint8_t b[3]) {
  return memcmp(a, b, 3) == 0;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// The bootloader that speaks the board's protocol, on `talk`.
std::unique_ptr<Bootloader> MakeBootloader(BootProtocol protocol, Talk& talk) {
  switch (protocol) {
    case BootProtocol::kStk500v1:
      return MakeStk500v1(talk);
    case BootProtocol::kStk500v2:
      return MakeStk500v2(talk);
  }
  return nullptr;
}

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
  std::unique_ptr<Bootloader> boot;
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
    boot = MakeBootloader(board.mProtocol, talk);
    syncStart = line->NowUs();
    const pwserial::Deadline window = pwserial::DeadlineAfterMsFrom(syncStart, kSyncWindowMs);
    line->PulseReset();
    bool answered = false;
    // The window, not a count of tries: on a noisy line a try fails at once.
    while (!answered && !stopped() && !talk.Passed(window)) {
      ++tries;
      const Io io = boot->Sync(kSyncTryMs);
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
      answered = boot->Sync(kAnswerMs) == Io::kDone;
    }
    if (answered) {
      result.mBaud = baud;
      break;
    }
    boot.reset();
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
  uint32_t at = 0;
  const char* doing = "starting";
  auto lost = [&](Io io) {
    const std::string where = Hex(at, 5) + " of " + std::to_string(total) + " bytes";
    if (io == Io::kLost) {
      return Failed(FlashError::kLost, "lost " + port + " while " + doing + " at " + where + ": " +
                                           line->LostText() + "; flash again");
    }
    if (io == Io::kRefused) {
      return Failed(FlashError::kLost, "the bootloader on " + port + " answered " +
                                           boot->Refusal() + " while " + doing + " at " + where +
                                           "; flash again");
    }
    return Failed(FlashError::kLost, "the bootloader on " + port + " stopped answering while " +
                                         doing + " at " + where + "; flash again");
  };
  Io io = boot->EnterProgramming();
  if (io != Io::kDone) return lost(io);
  uint8_t signature[3] = {0, 0, 0};
  io = boot->ReadSignature(signature);
  if (io != Io::kDone) return lost(io);
  if (!SameSignature(signature, board.mSignature)) {
    char sig[16];
    snprintf(sig, sizeof sig, "%02X %02X %02X", signature[0], signature[1], signature[2]);
    const Board* other = pwcatalogue::BoardWithSignature(signature);
    (void)boot->LeaveProgramming();
    return Failed(FlashError::kWrongChip,
                  "the chip on " + port + " is " + pwcatalogue::ChipName(signature) +
                      " (signature " + sig + "), not the " + board.mChip + " of the " +
                      board.mName +
                      (other != nullptr ? std::string("; is it a ") + other->mName + "?" : ""));
  }
  doing = "writing";
  for (at = 0; at < total; at += board.mPageBytes) {
    if (stopped()) return Failed(FlashError::kStopped, "stopped while writing; flash again");
    io = boot->LoadAddress(at);
    if (io == Io::kDone) io = boot->WritePage(flash.data() + at, board.mPageBytes);
    if (io != Io::kDone) return lost(io);
    if (request.mProgress) request.mProgress("writing", at + board.mPageBytes, total);
  }
  doing = "verifying";
  std::vector<uint8_t> page(board.mPageBytes);
  for (at = 0; at < total; at += board.mPageBytes) {
    if (stopped()) return Failed(FlashError::kStopped, "stopped while verifying; flash again");
    io = boot->LoadAddress(at);
    if (io == Io::kDone) io = boot->ReadPage(page.data(), board.mPageBytes);
    if (io != Io::kDone) return lost(io);
    for (uint32_t i = 0; i < board.mPageBytes; ++i) {
      if (page[i] == flash[at + i]) continue;
      (void)boot->LeaveProgramming();
      char text[96];
      snprintf(text, sizeof text, "wrote 0x%02X, read back 0x%02X", flash[at + i], page[i]);
      return Failed(FlashError::kVerify,
                    "verify failed at " + Hex(at + i, 5) + " on " + port + ": " + text);
    }
    if (request.mProgress) request.mProgress("verifying", at + board.mPageBytes, total);
  }
  result.mTransferUs = line->NowUs() - transferStart;
  result.mTransferWireBytes = result.mWireBytes - wireBeforeTransfer;
  // The verify decides: a board that holds the image it was sent has been
  // flashed, whatever its bootloader says to leaving (a reset starts the
  // sketch as well).
  io = boot->LeaveProgramming();
  if (io != Io::kDone) {
    result.mWarning = "the bootloader on " + port +
                      (io == Io::kRefused ? " answered " + boot->Refusal() + " to"
                       : io == Io::kLost  ? " was lost at"
                                          : " did not answer") +
                      " \"leave programming mode\"; the flash holds the verified image, and a "
                      "reset starts it";
  }
  result.mImageBytes = total;
  // The talk is done with; the line stays open for whoever listens next.
  boot.reset();
  conversation.reset();
  result.mLine = std::move(line);
  return result;
}

}  // namespace pwflash
