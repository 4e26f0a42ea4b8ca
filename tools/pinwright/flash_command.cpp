// pinwright flash: StandardFirmata (or any Intel HEX image) through the
// board's own bootloader, checked page by page, then whether the sketch it
// starts answers Firmata, heard on the same open line.
#include <stdio.h>
#include <stdlib.h>

#include "catalogue/boards.h"
#include "catalogue/images.h"
#include "flash/flasher.h"
#include "serial/deadline.h"
#include "serial/port_name.h"
#include "serial/transport.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/flash_check.h"
#include "tools/pinwright/flash_target.h"
#include "tools/pinwright/program_path.h"

namespace pwtool {
namespace {

// How long DTR and RTS stay low for a reset: the reset circuit's capacitor
// needs well under this; avrdude holds them for 250 ms.
constexpr int kResetPulseMs = 100;
// The width of the progress bar, in characters.
constexpr int kBarWidth = 30;

// Adapts a Transport to the FlashLine interface that both FlashImage and CheckSketch work on. It
// owns the transport, so the port stays open as long as the line object lives, and FlashCommand
// relies on this to hear the sketch on the line the flash used. Read and Write share mStatus, from
// which LostText takes its reason.
class TransportFlashLine final : public pwflash::FlashLine {
 public:
  explicit TransportFlashLine(std::unique_ptr<pwserial::Transport> transport)
      : mTransport(std::move(transport)) {}

  bool Write(const uint8_t* bytes, size_t count) override {
    return mTransport->Write(bytes, count, &mStatus);
  }
  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    return mTransport->Read(buffer, capacity, timeoutMs, &mStatus);
  }
  // The result says only whether the lines could be dropped; the outcome of raising them again is
  // ignored.
  bool PulseReset() override {
    if (!mTransport->SetModemLines(false, false)) return false;
    pwserial::SleepMs(kResetPulseMs);
    (void)mTransport->SetModemLines(true, true);
    return true;
  }
  // A refusal goes to a local status, so mStatus keeps what Read and Write left there and LostText
  // cannot give a refused speed as the reason for a lost line.
  bool SetSpeed(uint32_t baud) override {
    pwserial::LinkStatus refused;
    return mTransport->SetSpeed(baud, &refused);
  }
  uint64_t NowUs() const override { return pwserial::MonotonicUs(); }
  std::string LostText() const override {
    return mStatus.mText.empty() ? std::string("the port failed") : mStatus.mText;
  }

 private:
  std::unique_ptr<pwserial::Transport> mTransport;
  pwserial::LinkStatus mStatus;
};

// A real port by its name: a serial device or a TCP board.
FlashTarget RealTarget(const Options& options) {
  FlashTarget target;
  // Copied, with the timeout, into the closure below, which may run after `options` is gone.
  const pwserial::PortName port = options.mPort;
  const int timeoutMs = static_cast<int>(options.mTimeoutSeconds * 1000);
  // Nothing is opened here: the port opens only when this closure is called, at the baud its
  // caller passes. On failure it returns null with the reason in `text` and an exit status in
  // `status`.
  target.mOpen = [port, timeoutMs](uint32_t baud, std::string* text,
                                   int* status) -> std::unique_ptr<pwflash::FlashLine> {
    pwserial::LinkStatus linkStatus;
    std::unique_ptr<pwserial::Transport> transport =
        pwserial::OpenPortTransport(port, baud, timeoutMs, &linkStatus);
    if (!transport) {
      *text = linkStatus.mText;
      *status = StatusFor(linkStatus.mError);
      return nullptr;
    }
    return std::make_unique<TransportFlashLine>(std::move(transport));
  };
  return target;
}

ExitStatus StatusForFlash(const pwflash::FlashResult& r) {
  switch (r.mError) {
    case pwflash::FlashError::kNone:
      return kExitOk;
    case pwflash::FlashError::kCannotOpen:
      // The status travels as a plain int, as the open closure writes it, and becomes an
      // ExitStatus again here.
      return static_cast<ExitStatus>(r.mOpenStatus);
    case pwflash::FlashError::kNoAnswer:
      return kExitNoBootloader;
    case pwflash::FlashError::kWrongChip:
      return kExitWrongChip;
    case pwflash::FlashError::kTooLarge:
      return kExitBadImage;
    case pwflash::FlashError::kVerify:
      return kExitVerify;
    case pwflash::FlashError::kLost:
      return kExitLinkLost;
    case pwflash::FlashError::kStopped:
      return kExitInterrupted;
  }
  // Reached only by a value outside the enumerators, as every case above returns.
  return kExitInternal;
}

// The bar on a terminal: redrawn in place, one line per phase.
class ProgressBar {
 public:
  explicit ProgressBar(bool shown) : mShown(shown) {}
  // Ends a line still open on any way out of the scope.
  ~ProgressBar() { End(); }
  // A total of 0 is turned away before the divisions. `phase` is kept as a pointer, not copied, so
  // its text must stay valid until the next Show or End.
  void Show(const char* phase, uint32_t done, uint32_t total) {
    if (!mShown || total == 0) return;
    if (mPhase != nullptr && std::string(mPhase) != phase) End();
    mPhase = phase;
    // Multiplied in 64 bits, since done * 100 would overflow 32 bits from about 43 million bytes.
    // With 16384 of 32256 bytes done, filled is 15 of 30 and percent is 50, both rounded down.
    const int filled = static_cast<int>(static_cast<uint64_t>(done) * kBarWidth / total);
    const int percent = static_cast<int>(static_cast<uint64_t>(done) * 100 / total);
    // Redraws only when the whole percent changes, however often progress is reported; the
    // starting -1 lets 0 % be drawn.
    if (percent == mPercent) return;
    mPercent = percent;
    // The first precision cuts the row of # to `filled`, and the empty string padded to the
    // remaining width keeps the closing bracket in place. The row must therefore be at least
    // kBarWidth characters long.
    fprintf(stderr, "\r%-9s [%.*s%*s] %3d %%  %u/%u bytes", phase, filled,
            "##############################", kBarWidth - filled, "", percent, done, total);
    fflush(stderr);
  }
  // Harmless to call twice: a null mPhase means no line is open. Resetting mPercent lets the next
  // phase draw even if it starts at the percent the last one ended on.
  void End() {
    if (mPhase == nullptr) return;
    fprintf(stderr, "\n");
    mPhase = nullptr;
    mPercent = -1;
  }

 private:
  bool mShown;
  const char* mPhase = nullptr;
  int mPercent = -1;
};

}  // namespace

// Checks the board name and reads the image before any port is opened, so a mistake in either
// leaves the board untouched. Once the pages are verified, a sketch that is silent or unheard
// still gives kExitOk; only a lost line or Ctrl-C during the check changes that.
ExitStatus FlashCommand(const Invocation& invocation) {
  const FlashOptions& flash = invocation.mFlash;
  const pwcatalogue::Board* board = pwcatalogue::FindBoard(flash.mModel);
  if (board == nullptr) {
    Complain(UnknownBoardText(flash.mModel));
    return kExitUsage;
  }
  const std::string imagePath =
      flash.mImage.empty() ? pwcatalogue::FindBoardImage(invocation.mOptions.mImages,
                                                         pwcatalogue::ImageKind::kFirmware, *board)
                           : flash.mImage;
  pwflash::HexImage image;
  std::string error;
  bool unreadable = false;
  // `unreadable` separates a file that cannot be read from one whose contents are refused. The
  // hint about the shipped images is added only when the user named no image.
  if (!pwflash::ReadIntelHexFile(imagePath, &image, &error, &unreadable)) {
    Complain(error + (unreadable && flash.mImage.empty()
                          ? " (the StandardFirmata images ship in firmware/ beside pinwright;"
                            " or give --image FILE.hex)"
                          : ""));
    return unreadable ? kExitUnreadable : kExitBadImage;
  }

  Options options = invocation.mOptions;
  FlashTarget target;
  if (options.mPort.mKind == pwserial::PortKind::kEmulated) {
    if (!OpenEmulatedFlashTarget(options.mPort.mBoard, options.mImages, &target, &error)) {
      Complain(error);
      // A known board name that will not open counts as a missing device, an unknown one as a
      // usage error.
      return IsBoardName(options.mPort.mBoard) ? kExitNoDevice : kExitUsage;
    }
  } else {
    target = RealTarget(options);
  }

  ProgressBar bar(IsTerminal(2));
  pwflash::FlashRequest request;
  // The request borrows the image by address and the bar by reference; both are locals that
  // outlive the FlashImage call.
  request.mBoard = board;
  request.mImage = &image;
  request.mPortName = options.mPort.mText;
  request.mOpen = target.mOpen;
  request.mProgress = [&bar](const char* phase, uint32_t done, uint32_t total) {
    bar.Show(phase, done, total);
  };
  request.mStopRequested = [] { return StopRequested(); };
  if (IsTerminal(2)) {
    fprintf(stderr, "pinwright: flashing %s (%u bytes) to the %s on %s...\n", imagePath.c_str(),
            static_cast<unsigned>(image.mBytes.size()), board->mName, options.mPort.mText.c_str());
  }
  const pwflash::FlashResult result = pwflash::FlashImage(request);
  // Closes the bar's line first, so that an error message starts on a line of its own.
  bar.End();
  if (result.mError != pwflash::FlashError::kNone) {
    Complain(result.mText);
    return StatusForFlash(result);
  }
  printf(
      "flash: wrote and verified %u bytes on the %s at %s (%u baud; the bootloader answered in "
      "%.2f s, the pages took %.2f s; %llu bytes on the wire, %llu of them for the pages)\n",
      result.mImageBytes, board->mName, options.mPort.mText.c_str(), result.mBaud,
      static_cast<double>(result.mSyncUs) / 1e6, static_cast<double>(result.mTransferUs) / 1e6,
      static_cast<unsigned long long>(result.mWireBytes),
      static_cast<unsigned long long>(result.mTransferWireBytes));
  // Shows the result before the warning and before the listening, which can take seconds, even
  // when stdout is a pipe.
  fflush(stdout);
  if (!result.mWarning.empty()) Complain("warning: " + result.mWarning);

  // Past this point mLine is not null, which the dereferences below need.
  if (flash.mNoCheck || !result.mLine) return kExitOk;

  // The bootloader has started the sketch on the line still open: heard
  // there, from its own start, without the reset a reopening would give.
  const uint32_t sketchBaud = options.mBaud;
  const std::string& port = options.mPort.mText;
  // A timeout of 2 s arrives as 2000 ms, which CheckSketch raises to kSketchStartMs, 4000.
  const SketchCheck check =
      CheckSketch(*result.mLine, result.mBaud, sketchBaud,
                  static_cast<int>(options.mTimeoutSeconds * 1000), [] { return StopRequested(); });
  switch (check.mHeard) {
    case SketchHeard::kFirmata:
      printf("flash: the board answers: %s %s\n", check.mFirmwareName.c_str(),
             check.mFirmwareVersion.c_str());
      return kExitOk;
    case SketchHeard::kNotFirmata:
      // A flash of another sketch (a Blink) is what was asked for.
      printf("flash: flashed; the sketch does not answer Firmata\n");
      return kExitOk;
    case SketchHeard::kUnheard: {
      // Its bytes may never have crossed the line: no verdict on the sketch.
      const std::string speed = std::to_string(sketchBaud);
      // On TCP the speed has to be changed at the far end, so the advice differs from that for a
      // local port.
      const std::string why =
          options.mPort.mKind == pwserial::PortKind::kTcp
              ? port + " runs at the speed its far end sets, which carried the bootloader's " +
                    std::to_string(result.mBaud) + " baud, and the sketch talks at " + speed +
                    " (set the far end to " + speed + ", then pinwright info --port " + port + ")"
              : port + " could not be set to the sketch's " + speed +
                    " baud (pinwright info --port " + port + " checks it)";
      printf("flash: flashed; the sketch was not heard, perhaps because of the line: %s\n",
             why.c_str());
      return kExitOk;
    }
    case SketchHeard::kLost:
      // The image is already written and verified here; the message says so, though the exit
      // status reports the lost link.
      Complain("flashed, then lost " + port +
               " while listening for the sketch: " + result.mLine->LostText());
      return kExitLinkLost;
    case SketchHeard::kStopped:
      Complain("flashed; stopped while listening for the sketch");
      return kExitInterrupted;
  }
  return kExitInternal;
}

}  // namespace pwtool
