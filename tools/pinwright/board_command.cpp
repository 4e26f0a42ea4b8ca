// pinwright board: the emulated board on a real port, for any Firmata client,
// paced to the wall clock as a real board runs.
#include <stdio.h>

#include <vector>

#include "boards/avr/avr_board.h"
#include "catalogue/images.h"
#include "serial/deadline.h"
#include "serial/transport.h"
#include "serial/virtual_boards.h"
#include "tools/pinwright/bench_inputs.h"
#include "tools/pinwright/board_stimulus.h"
#include "tools/pinwright/board_watchdog.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/pin_watch.h"
#include "tools/pinwright/session.h"
#include "tools/pinwright/text_fit.h"
#include "tools/pinwright/wall_pace.h"

namespace pwtool {
namespace {

using pwavr::SimTime;

// Client bytes are read only while the board's queue is shorter than this,
// so a flood waits in the OS buffer instead of in memory here.
constexpr size_t kMaxQueued = 1024;

double Seconds(SimTime t) {
  return static_cast<double>(t) / static_cast<double>(pwavr::kSimSecond);
}

// Lines of input taken in one turn of the board's loop: an input that never
// runs dry (a `yes` piped in) must leave the loop time to serve the client
// and to see a stop.
constexpr int kMaxLinesPerTurn = 32;
// A line said again and again is counted, and the count said this often.
constexpr uint64_t kRepeatReportUs = 1000000;

// The board's log on standard output. A line like the one before it is
// counted rather than repeated: a flood of the same input would otherwise
// fill a disk with it.
class BoardLog {
 public:
  void Say(const std::string& text) {
    const uint64_t now = pwserial::MonotonicUs();
    if (text == mLast) {
      ++mRepeats;
      if (now - mRepeatsSince >= kRepeatReportUs) SayRepeats();
      return;
    }
    SayRepeats();
    printf("board: %s\n", text.c_str());
    fflush(stdout);
    mLast = text;
    mRepeatsSince = now;
  }

  // What the log holds back, said before the board's own other lines.
  void SayRepeats() {
    if (mRepeats > 0) {
      printf("board: the line above came %llu more time%s\n",
             static_cast<unsigned long long>(mRepeats), mRepeats == 1 ? "" : "s");
      fflush(stdout);
    }
    mRepeats = 0;
    mRepeatsSince = pwserial::MonotonicUs();
  }

 private:
  std::string mLast;
  uint64_t mRepeats = 0;
  uint64_t mRepeatsSince = 0;
};

// The lines on standard input: each one drives an input or resets the
// board; a line it cannot read is said on the log and the board goes on.
void TakeInputLines(StdinLines& lines, pwavr::AvrBoard& board, BoardWatchdog& watchdog,
                    BoardLog& log) {
  std::string line, error;
  for (int taken = 0; taken < kMaxLinesPerTurn && !StopRequested() && lines.Take(&line); ++taken) {
    BoardStimulus stimulus;
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (!ParseBoardStimulus(line, board, &stimulus, &error)) {
      log.Say("input " + error);
      continue;
    }
    if (stimulus.mKind == StimulusKind::kReset) watchdog.Restarted();
    log.Say(ApplyBoardStimulus(board, stimulus));
  }
}

// The line between the client and the board's UART: bytes cross it only
// when both ends are at one speed. On a real line a client at another
// speed hears garbage and is heard as garbage (a UART's framing takes the
// rest); here nothing gets through, which no client takes for an answer.
// A pseudo-terminal's speed is the one its client set. A TCP connection
// has none, so the TCP board's line is at the speed it was started with,
// as a network-serial bridge's serial side is fixed: the sketch is heard
// at 57600, an Uno's or a Mega's bootloader only at 115200.
class LineSpeed {
 public:
  // `fixed`: the line's own speed, or 0 to read the client's from the port.
  explicit LineSpeed(uint32_t fixed) : mFixed(fixed) {}

  [[nodiscard]] bool Carries(const pwserial::BoardSide& side, const pwavr::AvrBoard& board,
                             BoardLog& log) {
    // With nobody on the line nothing crosses it either way, and the
    // terminal's settings are a past client's or the system's defaults:
    // no client's speed to speak of.
    if (!side.HasClient()) return false;
    const uint32_t client = mFixed != 0 ? mFixed : side.ClientBaud();
    if (client == 0) return true;
    const uint32_t uart = board.UartBaud();
    if (Near(client, uart)) return true;
    // Said once per pair of speeds, and only against the sketch's speed:
    // the bootloader's wait after every reset is at its own, as on a board.
    if (Near(uart, pwavr::kAvrBoardBaud) && (client != mSaidClient || uart != mSaidUart)) {
      log.Say("the client's line is at " + std::to_string(client) + " baud, the sketch's at " +
              std::to_string(pwavr::kAvrBoardBaud) + ": nothing gets through");
      mSaidClient = client;
      mSaidUart = uart;
    }
    return false;
  }

 private:
  // The Arduino core's 57600 at 16 MHz is 58824 baud, optiboot's 115200 is
  // 117647: within what a receiver takes (a few per cent), unlike any
  // other standard speed.
  static bool Near(uint32_t a, uint32_t b) {
    const uint64_t x = a, y = b;
    return x * 100 >= y * 95 && x * 100 <= y * 105;
  }
  uint32_t mFixed;
  uint32_t mSaidClient = 0;
  uint32_t mSaidUart = 0;
};

// A copy of pinwright without the bootloaders beside it (nor a build's
// cache) still has a board: its sketch starts at once on every reset, as
// with --no-bootloader, and the log says so once. A blank board is only
// its bootloader, so that one stays an error.
void DropMissingBootloader(pwavr::AvrBoardModel model, pwavr::AvrBoardSetup& setup) {
  if (!setup.mBootloader || setup.mBlank) return;
  const std::string path = pwcatalogue::FindBoardImage(
      setup.mImages, pwcatalogue::ImageKind::kBootloader, pwavr::AvrBoardOf(model));
  FILE* probe = fopen(path.c_str(), "rb");
  if (probe != nullptr) {
    fclose(probe);
    return;
  }
  setup.mBootloader = false;
  printf(
      "board: no bootloader at %s: the board starts its sketch at once (nothing can be "
      "uploaded to it)\n",
      path.c_str());
}

}  // namespace

bool HasVirtualBoard() {
  return true;
}

ExitStatus BoardCommand(const Invocation& invocation) {
  const BoardOptions& options = invocation.mBoard;
  const double forSeconds = invocation.mForSeconds;
  pwavr::AvrBoardModel model = pwavr::AvrBoardModel::kUno;
  if (!pwavr::AvrBoardModelFromName(options.mModel, &model)) {
    Complain(UnknownBoardText(options.mModel));
    return kExitUsage;
  }
  std::string error;
  // As the real board: its bootloader in the boot section, which a reset (a
  // client opening the port, as a real port's DTR pulse) runs first, so any
  // uploader can flash it. With --no-bootloader a reset starts the sketch at
  // once, a second and a half sooner.
  pwavr::AvrBoardSetup setup;
  setup.mBootloader = options.mBootloader || options.mBlank;
  setup.mBlank = options.mBlank;
  setup.mImages = invocation.mOptions.mImages;
  DropMissingBootloader(model, setup);
  std::unique_ptr<pwavr::AvrBoard> board = pwavr::AvrBoard::CreateWithSetup(model, setup, &error);
  if (!board) {
    Complain(error);
    return kExitNoDevice;
  }
  ApplyBenchInputs(*board);
  // Every given input is checked before the port is made.
  for (const std::string& given : options.mInputs) {
    BoardStimulus stimulus;
    if (!ParseBoardStimulus(given, *board, &stimulus, &error) ||
        stimulus.mKind == StimulusKind::kReset) {
      Complain(stimulus.mKind == StimulusKind::kReset && error.empty()
                   ? "\"" + given + "\": reset is for the board's input while it runs"
                   : error);
      return kExitUsage;
    }
    (void)ApplyBoardStimulus(*board, stimulus);
  }
  pwserial::LinkStatus status;
  std::unique_ptr<pwserial::BoardSide> side =
      options.mPtyPath.empty()
          ? pwserial::ListenTcpBoardSide(static_cast<uint16_t>(options.mTcpPort), &status)
          : pwserial::OpenPtyBoardSide(options.mPtyPath, &status);
  if (!side) {
    Complain(status.mText);
    return StatusFor(status.mError);
  }
  // Listed by `pinwright ports` and found by --port auto while it runs,
  // before its first line says it is up; the entry goes with this object,
  // whichever way the board ends.
  std::string unlisted;
  const std::unique_ptr<pwserial::VirtualBoardEntry> listed = pwserial::RegisterVirtualBoard(
      options.mModel, options.mPtyPath.empty() ? side->Describe() : options.mPtyPath, &unlisted);
  if (!listed) printf("board: not listed by pinwright ports: %s\n", unlisted.c_str());
  const uint32_t lineBaud = options.mPtyPath.empty() ? invocation.mOptions.mBaud : 0;
  const std::string lineText =
      lineBaud != 0 ? ", its line at " + std::to_string(lineBaud) + " baud" : std::string();
  printf("board: emulated %s%s on %s%s, paced to real time%s; %s\n", options.mModel.c_str(),
         options.mBlank      ? " (blank: only its bootloader)"
         : setup.mBootloader ? " with its bootloader"
                             : " without a bootloader",
         side->Describe().c_str(), lineText.c_str(),
         options.mResetOnOpen ? ", reset when a client opens it" : "",
         forSeconds >= 0 ? "stops after --for" : "Ctrl-C stops");
  fflush(stdout);

  const pwserial::Deadline end = pwserial::DeadlineAfterSeconds(forSeconds);
  WallPace pace(board->Now());
  SimTime ran = 0;         // simulated time run in RunFor
  uint64_t runWallUs = 0;  // wall time spent in RunFor
  bool warnedBehind = false;
  bool reportedSpeed = false;
  std::vector<uint8_t> buffer(4096);
  StdinLines lines;
  BoardWatchdog watchdog;
  BoardLog log;
  PinWatch pins(*board);
  LineSpeed line(lineBaud);
  constexpr uint64_t kGiveUpLagUs = static_cast<uint64_t>(kPaceGiveUpLag / pwavr::kSimMicrosecond);
  // When the loop last looked at how far behind the board is: a turn runs
  // one short step and waits at most a millisecond, so a gap longer than
  // the lag the board gives up on means the process itself was held.
  uint64_t lastLagCheckUs = pwserial::MonotonicUs();
  while (!StopRequested()) {
    if (pwserial::Expired(end)) break;
    if (side->TakeOpened()) {
      if (options.mResetOnOpen) {
        board->Reset();
        watchdog.Restarted();
      }
      log.Say(std::string("a client opened the port") +
              (options.mResetOnOpen ? "; board reset" : ""));
    }
    if (side->TakeLeft()) board->DropQueuedInput();
    for (int refused = side->TakeRefused(); refused > 0; --refused) {
      log.Say("refused a second client: the board serves one at a time, and one is connected");
    }
    TakeInputLines(lines, *board, watchdog, log);
    const SimTime target = pace.Target();
    const SimTime now = board->Now();
    if (now + kPaceAhead > target) {
      // Ahead of the clock: wait on the port, which also brings the client's bytes.
      const long n =
          board->QueuedInput() < kMaxQueued ? side->Read(buffer.data(), buffer.size(), 1) : 0;
      if (n > 0 && line.Carries(*side, *board, log))
        board->Send(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
      if (n <= 0 && board->QueuedInput() >= kMaxQueued) pwserial::SleepMs(1);
      continue;
    }
    if (board->QueuedInput() < kMaxQueued) {
      const long n = side->Read(buffer.data(), buffer.size(), 0);
      if (n > 0 && line.Carries(*side, *board, log))
        board->Send(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
    }
    const SimTime step = target - now < kPaceMaxStep ? target - now : kPaceMaxStep;
    const uint64_t t0 = pwserial::MonotonicUs();
    const bool running = board->RunFor(step);
    // A step of at most kPaceMaxStep that took longer than the lag the board
    // gives up on was held (stopped while in it, or the machine busy), not
    // slow: counted, it would make a hold early in a run look like an
    // emulation at a few hundredths of real time.
    const uint64_t took = pwserial::MonotonicUs() - t0;
    if (took <= kGiveUpLagUs) runWallUs += took;
    ran += step;
    // What the client's writes do to the pins, one line per change.
    for (const BoardPinEvent& event : pins.LookAfterStart(*board)) log.Say(PinLogText(event));
    watchdog.Took(board->ToBoard());
    watchdog.Sent(board->FromBoard());
    // The watchdog knows Firmata. While the bootloader runs (its wait after
    // a reset, or an upload) there is no firmware to answer, and what came
    // in went to the bootloader: the firmware owes nothing until it starts.
    if (board->InBootSection()) watchdog.Restarted();
    if (!running || watchdog.Hung(board->Now())) {
      // A real board would hang for good; a virtual one that serves a
      // client (perhaps one being tested for just this) comes back.
      log.Say(std::string(running ? "the firmware stopped answering" : "the firmware crashed") +
              " (" + watchdog.LastIn() + "); restarted it, as a watchdog would");
      board->Reset();
      watchdog.Restarted();
    }
    const std::vector<pwavr::WireByte>& out = board->FromBoard();
    if (!out.empty()) {
      std::vector<uint8_t> bytes;
      bytes.reserve(out.size());
      for (const pwavr::WireByte& w : out) bytes.push_back(w.mByte);
      if (line.Carries(*side, *board, log)) side->Write(bytes.data(), bytes.size());
    }
    board->ClearWireRecord();
    const double speed =
        runWallUs > 0 ? Seconds(ran) / (static_cast<double>(runWallUs) / 1e6) : 0.0;
    if (!reportedSpeed && ran >= 3 * pwavr::kSimSecond) {
      log.SayRepeats();
      printf("board: emulation runs at %.2fx real time\n", speed);
      fflush(stdout);
      reportedSpeed = true;
    }
    const SimTime dropped = pace.DropLag(target, board->Now());
    const uint64_t lagCheckUs = pwserial::MonotonicUs();
    const bool held = lagCheckUs - lastLagCheckUs > kGiveUpLagUs;
    lastLagCheckUs = lagCheckUs;
    if (dropped > 0 && (held || speed >= 1.0)) {
      // The process was held (Ctrl-Z, a busy machine), or the emulation
      // keeps up and so cannot be what fell behind. A slow emulation (a
      // sanitizer build, a weak machine) that is also held is told held:
      // its own slowness shows in the speed it reports.
      log.Say(
          Format("held up for %.1f s (stopped, or the machine busy): that time is dropped, "
                 "not run late",
                 Seconds(dropped)));
    } else if (dropped > 0 && !warnedBehind) {
      log.SayRepeats();
      printf("board: warning: the emulation falls behind real time (%.2fx); the board runs slow\n",
             speed);
      fflush(stdout);
      warnedBehind = true;
    }
  }
  log.SayRepeats();
  const double speed = runWallUs > 0 ? Seconds(ran) / (static_cast<double>(runWallUs) / 1e6) : 0.0;
  printf("board: stopped after %.1f s; the emulation ran at %.2fx real time\n", Seconds(ran),
         speed);
  return kExitOk;
}

}  // namespace pwtool
