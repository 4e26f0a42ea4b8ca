/*
 * Carries a flasher's serial traffic to an emulated board: Write queues bytes, and Read runs the
 * simulation until output appears, keeping in mPending what the caller's buffer cannot hold.
 */
#include "boards/avr/avr_flash_line.h"

#include <vector>

namespace pwavr {

std::unique_ptr<AvrBoard> CreateInBootloader(AvrBoardModel model,
                                             const pwcatalogue::ImageFolders& images,
                                             std::string* error) {
  AvrBoardSetup setup;
  setup.mBootloader = true;
  setup.mBlank = true;
  setup.mImages = images;
  return AvrBoard::CreateWithSetup(model, setup, error);
}

bool AvrFlashLine::Write(const uint8_t* bytes, size_t count) {
  if (mBoard.Crashed()) return false;
  mBoard.Send(std::vector<uint8_t>(bytes, bytes + count));
  return true;
}

long AvrFlashLine::Read(uint8_t* buffer, size_t capacity, int timeoutMs) {
  // Bytes buffered before a crash are still handed out; the loss is reported once they are
  // drained.
  if (mBoard.Crashed() && mPending.empty()) return -1;
  if (mPending.empty()) {
    const SimTime span = static_cast<SimTime>(timeoutMs > 0 ? timeoutMs : 0) * kSimMillisecond;
    mBoard.RunUntil([this] { return !mBoard.FromBoard().empty(); }, span);
    for (const WireByte& w : mBoard.FromBoard()) mPending.push_back(w.mByte);
    // Without this the next wait would end at once and deliver the same bytes twice.
    mBoard.ClearWireRecord();
    if (mBoard.Crashed() && mPending.empty()) return -1;
  }
  size_t n = 0;
  while (n < capacity && !mPending.empty()) {
    buffer[n++] = mPending.front();
    mPending.pop_front();
  }
  // Zero means the wait ran out on a live board, unlike -1.
  return static_cast<long>(n);
}

bool AvrFlashLine::PulseReset() {
  mBoard.Reset();
  // Output from before the reset must not pass for the restarted board's answer.
  mPending.clear();
  return true;
}

bool AvrFlashLine::SetSpeed(uint32_t) {
  return true;
}

uint64_t AvrFlashLine::NowUs() const {
  return mBoard.Now() / kSimMicrosecond;
}

std::string AvrFlashLine::LostText() const {
  return "the emulated board stopped";
}

}  // namespace pwavr
