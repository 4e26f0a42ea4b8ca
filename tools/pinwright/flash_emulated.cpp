// The emulated board as a flash target: its real bootloader in simulated
// time, reached by bytes queued for its UART, reset by a call as DTR would.
#include <deque>

#include "boards/avr/avr_board.h"
#include "tools/pinwright/flash_target.h"
#include "tools/pinwright/link.h"

namespace pwtool {
namespace {

using pwavr::AvrBoard;

class EmulatedFlashLine final : public pwflash::FlashLine {
 public:
  explicit EmulatedFlashLine(AvrBoard& board) : mBoard(board) {}

  bool Write(const uint8_t* bytes, size_t count) override {
    if (mBoard.Crashed()) return false;
    mBoard.Send(std::vector<uint8_t>(bytes, bytes + count));
    return true;
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    // A crashed board's time stands still: it is gone.
    if (mBoard.Crashed() && mPending.empty()) return -1;
    if (mPending.empty()) {
      const pwavr::SimTime span =
          static_cast<pwavr::SimTime>(timeoutMs > 0 ? timeoutMs : 0) * pwavr::kSimMillisecond;
      mBoard.RunUntil([this] { return !mBoard.FromBoard().empty(); }, span);
      for (const pwavr::WireByte& w : mBoard.FromBoard()) mPending.push_back(w.mByte);
      mBoard.ClearWireRecord();
      if (mBoard.Crashed() && mPending.empty()) return -1;
    }
    size_t n = 0;
    while (n < capacity && !mPending.empty()) {
      buffer[n++] = mPending.front();
      mPending.pop_front();
    }
    return static_cast<long>(n);
  }

  bool PulseReset() override {
    mBoard.Reset();
    mPending.clear();
    return true;
  }
  // Bytes in process cross at any speed, as on the sim: link.
  bool SetSpeed(uint32_t) override { return true; }
  uint64_t NowUs() const override { return mBoard.Now() / pwavr::kSimMicrosecond; }
  std::string LostText() const override { return "the emulated board stopped"; }

 private:
  AvrBoard& mBoard;
  std::deque<uint8_t> mPending;
};

}  // namespace

bool OpenEmulatedFlashTarget(const std::string& model, const pwcatalogue::ImageFolders& images,
                             FlashTarget* target, std::string* error) {
  pwavr::AvrBoardModel m = pwavr::AvrBoardModel::kUno;
  if (!pwavr::AvrBoardModelFromName(model, &m)) {
    *error = UnknownBoardText(model);
    return false;
  }
  pwavr::AvrBoardSetup setup;
  setup.mBootloader = true;
  setup.mBlank = true;
  setup.mImages = images;
  std::shared_ptr<AvrBoard> board = AvrBoard::CreateWithSetup(m, setup, error);
  if (!board) return false;
  // The board lives as long as the target's opener, and so beyond the flash
  // for the check that listens on its line.
  target->mOpen = [board](uint32_t, std::string*, int*) -> std::unique_ptr<pwflash::FlashLine> {
    return std::make_unique<EmulatedFlashLine>(*board);
  };
  return true;
}

}  // namespace pwtool
