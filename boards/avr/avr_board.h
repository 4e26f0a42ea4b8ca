// An emulated Arduino running a real StandardFirmata image under libsimavr,
// joined to a serial port of the host runtime (or of the checked host that
// tests drive it through).
//
// Ships inside pinwright on Linux (sim: ports and `pinwright board`) and
// serves the conformance tests; never linked into the plug-in, and, since it
// ships, in a namespace of its own (pwavr), not the checker's. Single-threaded.
// Simulated time advances only inside RunFor and RunUntil, which the test
// calls: there are no wall-clock sleeps and no background threads, so a run is
// deterministic for a given image and a given sequence of stimuli.
#ifndef PINWRIGHT_BOARDS_AVR_AVR_BOARD_H
#define PINWRIGHT_BOARDS_AVR_AVR_BOARD_H

#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/boards.h"
#include "catalogue/images.h"
#include "hostrt/host.h"

namespace pwavr {

enum class AvrBoardModel { kUno, kNano, kMega };

// Simulated time in nanoseconds since the board was created.
using SimTime = uint64_t;
constexpr SimTime kSimMicrosecond = 1000u;
constexpr SimTime kSimMillisecond = 1000u * kSimMicrosecond;
constexpr SimTime kSimSecond = 1000u * kSimMillisecond;

// StandardFirmata's line speed, and what one byte (start, 8 data, stop bits)
// costs on that line.
constexpr uint32_t kAvrBoardBaud = 57600;
constexpr SimTime kAvrBoardByteTime = 10u * kSimSecond / kAvrBoardBaud;

// One byte on the wire. Bytes to the board carry the time the UART took them,
// bytes from the board the time the firmware sent them.
struct WireByte {
  SimTime mTime;
  uint8_t mByte;
};

// One level change of a pin.
struct PinEdge {
  SimTime mTime;
  uint8_t mLevel;  // 0 or 1
};

// What a pin does over a window of time, from its edges, or, for a pin that
// a timer's compare output drives in a PWM mode, from the timer's registers.
struct PinWaveform {
  bool mFromTimer = false;
  int mRisingEdges = 0;
  double mDutyCycle = 0.0;    // high time over the whole periods in the window, 0 to 1
  double mPeriodUs = 0.0;     // mean rising-to-rising time
  double mHighPulseUs = 0.0;  // mean width of the complete high pulses
};

// The catalogue's row of the model: its chip, boot section, pins.
const pwcatalogue::Board& AvrBoardOf(AvrBoardModel model);

// How a board is made: which sketch, and whether a bootloader sits in the
// boot section as on a real board.
struct AvrBoardSetup {
  std::string mImagePath;       // the sketch; empty: the model's StandardFirmata
  bool mBlank = false;          // no sketch at all: flash holds only the bootloader
  bool mBootloader = false;     // load the model's bootloader (or mBootloaderPath)
  std::string mBootloaderPath;  // empty: the model's bootloader
  // Where the model's StandardFirmata and bootloader are found
  // (pwcatalogue::FindBoardImage: optiboot, ATmegaBOOT, stk500v2, as
  // scripts/install-deps.sh puts them).
  pwcatalogue::ImageFolders mImages;
};
const char* AvrBoardModelName(AvrBoardModel model);  // "uno", "nano", "mega"
// The model of a name AvrBoardModelName gives; false, *model untouched, for
// any other name.
bool AvrBoardModelFromName(const std::string& name, AvrBoardModel* model);

class AvrBoard final : public hostrt::SerialEndpoint {
 public:
  // Makes the processor, loads the model's image (found from the environment
  // and the build's cache alone) and resets it; simulated time is 0 and
  // nothing has run yet. Returns null, with the reason in *error (when error
  // is not null), when the image is missing or unreadable.
  static std::unique_ptr<AvrBoard> Create(AvrBoardModel model, std::string* error);
  // The same with an explicit image file.
  static std::unique_ptr<AvrBoard> CreateFromImage(AvrBoardModel model,
                                                   const std::string& imagePath,
                                                   std::string* error);
  // The same from a setup: with a bootloader, Reset is an external reset
  // that runs it (it waits for an upload, then starts the sketch), and its
  // flash writes are real, as Flash() shows.
  static std::unique_ptr<AvrBoard> CreateWithSetup(AvrBoardModel model, const AvrBoardSetup& setup,
                                                   std::string* error);
  ~AvrBoard() override;
  AvrBoard(const AvrBoard&) = delete;
  AvrBoard& operator=(const AvrBoard&) = delete;

  AvrBoardModel Model() const { return mModel; }
  bool HasBootloader() const;
  // Whether the processor runs the bootloader now (an upload, or its wait).
  bool InBootSection() const;
  // The whole flash as it stands, erased bytes 0xFF.
  std::vector<uint8_t> Flash() const;
  // Arduino pin numbers 0..DigitalPinCount()-1 can be driven and watched.
  int DigitalPinCount() const;
  int AnalogChannelCount() const;

  // Where the firmware's bytes go: host->DeliverSerial(port, ...) from inside
  // RunFor/RunUntil. The host is borrowed and must outlive the attachment;
  // null detaches (bytes are then only recorded).
  void AttachToHost(hostrt::Host* host, uint16_t port);

  // SerialEndpoint: queues the bytes for the UART and accepts them all. Never
  // calls back into the host.
  size_t OnBytesFromHost(const uint8_t* bytes, size_t count) override;
  // Queues bytes as if a host had written them (for tests that talk raw
  // Firmata without the plug-in).
  void Send(const std::vector<uint8_t>& bytes);
  // Drops bytes queued for the UART that it has not taken yet.
  void DropQueuedInput();
  size_t QueuedInput() const { return mInputQueue.size(); }

  // The speed UART 0 is set to now (its UBRR0 and U2X0), in baud: what
  // the bootloader or the sketch chose, 1000000 before either did.
  uint32_t UartBaud() const;

  SimTime Now() const;
  // Runs the processor for `duration` of simulated time. Returns false if the
  // firmware stopped or crashed (the board is then dead until Reset).
  bool RunFor(SimTime duration);
  // Runs until `done` returns true (checked at least every 50 us of simulated
  // time and after each delivery to the host) or `timeout` of simulated time
  // has passed. Returns whether `done` held.
  bool RunUntil(const std::function<bool()>& done, SimTime timeout);
  bool Crashed() const { return mCrashed; }

  // A hardware reset, as the reset button, a brown-out or the USB-serial
  // converter's DTR pulse gives it: the processor restarts from address 0
  // (without a bootloader the sketch starts at once; with one it starts in
  // the boot section, with the external-reset flag set, so it runs)
  // with its registers, receiver and RAM contents as on power-up. Simulated
  // time keeps running (it does not go back to 0), the host attachment and
  // the wire record stay, and the stimuli the test applied (driven inputs,
  // analog millivolts) are applied again, since the outside world does not
  // reset with the board. Bytes queued for the UART and not yet taken are
  // dropped: a real reset loses whatever the receiver had not handed to the
  // sketch, and bytes arriving while it boots are the bootloader's. A crashed
  // board runs again, as a watchdog reset restarts a processor that ran wild.
  void Reset();
  // How many times Reset was called since creation.
  uint64_t ResetCount() const { return mResets; }

  // Everything that crossed the wire since creation (or the last clear).
  const std::vector<WireByte>& ToBoard() const { return mToBoard; }
  const std::vector<WireByte>& FromBoard() const { return mFromBoard; }
  void ClearWireRecord();

  // Stimuli. A channel or pin outside the model's range is ignored.
  void SetAnalogInput(int channel, uint32_t millivolts);
  void DriveDigitalInput(int pin, bool high);

  // Observation of a pin by its Arduino number; out of range reads 0 / empty.
  int DigitalLevel(int pin) const;
  const std::vector<PinEdge>& PinEdges(int pin) const;
  // Whether the firmware made the pin an output while the test drove it
  // (a short against the outside world), since the last ClearPinEdges.
  bool FirmwareDroveDrivenPin(int pin) const;
  void ClearPinEdges();
  // Summarises the pin's edges between `from` and `to`.
  PinWaveform MeasurePin(int pin, SimTime from, SimTime to) const;

  // Internal: called by the simavr hooks.
  void OnUartOutput(uint8_t byte);
  void OnXon() { mXon = true; }
  void OnXoff() { mXon = false; }
  void OnPinLevel(int pin, uint32_t level);

 private:
  struct Impl;
  AvrBoard(AvrBoardModel model, std::unique_ptr<Impl> impl);
  bool Step(SimTime until, const std::function<bool()>* done);
  void FeedUart();
  void FlushToHost();
  void HoldDrivenInputs();

  AvrBoardModel mModel;
  std::unique_ptr<Impl> mImpl;
  hostrt::Host* mHost = nullptr;
  uint16_t mPort = 0;
  bool mXon = true;
  bool mCrashed = false;
  std::deque<uint8_t> mInputQueue;
  std::vector<uint8_t> mPendingToHost;
  std::vector<WireByte> mToBoard;
  std::vector<WireByte> mFromBoard;
  std::vector<std::vector<PinEdge>> mEdges;
  std::vector<int> mLevels;
  std::vector<int> mDriven;                // per pin: -1 not driven, else the level
  std::vector<bool> mDrivenPinTakenOver;   // per pin: made an output while driven
  std::vector<int64_t> mAnalogMillivolts;  // per channel: -1 never set
  uint64_t mCycleBase = 0;                 // cycles run before the last Reset
  uint64_t mResets = 0;
};

}  // namespace pwavr

#endif  // PINWRIGHT_BOARDS_AVR_AVR_BOARD_H
