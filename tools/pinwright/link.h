// Where the standalone host's serial port leads: the emulated board in
// simulated time, or a real transport in wall-clock time. The session waits
// through a link, so the commands read the same on both.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_LINK_H
#define PINWRIGHT_TOOLS_PINWRIGHT_LINK_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/boards.h"
#include "catalogue/images.h"
#include "hostrt/host.h"
#include "serial/transport.h"

namespace pwtool {

// Sees every byte from the board before the plug-in does.
using BoardTap = std::function<void(const uint8_t*, size_t)>;

enum class RunResult { kDone, kTimedOut, kFailed };

// Opens the board's port again after it was lost: the transport, its name
// for the messages in *name; null while the board is not there (yet).
using Reopener = std::function<std::unique_ptr<pwserial::Transport>(std::string* name)>;
// How often a lost port is tried again.
constexpr double kReopenEverySeconds = 0.5;

// What one pin of an emulated board does now.
struct BoardPinEvent {
  int mPin = 0;
  bool mHigh = false;     // its level, when not pulsing
  bool mPulsing = false;  // a timer's PWM, or a servo's pulses
  double mDuty = 0;       // while pulsing: the share of the time it is high, 0 to 1
  double mPeriodUs = 0;   // while pulsing: from one rising edge to the next
};
// "board pin 3: HIGH", "board pin 5: pulsing, duty 50 % at 977 Hz".
std::string BoardPinEventText(const BoardPinEvent& event);

// Whether this build has the emulated boards (sim: ports, `board`).
bool HaveEmulatedBoard();

class Link {
 public:
  virtual ~Link() = default;
  // Joins port `port` of `host` (borrowed until Detach or destruction).
  virtual void Attach(hostrt::Host& host, uint16_t port, BoardTap tap) = 0;
  virtual void Detach() = 0;
  // Lets the link's time pass until `done` holds (looked at after every
  // delivery and at least every few milliseconds) or `seconds` have passed.
  virtual RunResult RunUntil(const std::function<bool()>& done, double seconds) = 0;
  // Seconds of the link's time since it was opened.
  virtual double Now() const = 0;
  virtual bool Simulated() const = 0;
  // From now on the link's time keeps to the wall clock, as a real board's
  // does: an emulated board runs no faster than real time (and a process
  // that was stopped does not race through what it missed). A real link
  // is there already.
  virtual void PaceToWallClock() {}
  // Why RunUntil failed.
  virtual pwserial::LinkStatus Status() const = 0;
  virtual std::string Describe() const = 0;
  // What an emulated board's pins did since the last call, one event per
  // change of a pin; a real board cannot be watched, so nothing.
  virtual std::vector<BoardPinEvent> TakeBoardEvents() { return {}; }

  // From now on a transport that fails is given up and `reopen` tried every
  // kReopenEverySeconds until it gives one, and RunUntil goes on meanwhile
  // instead of failing. While the board is away the host's port stays open
  // and drops what the plug-in writes, as a port whose cable is out. A link
  // whose board cannot go away (the emulated one) has nothing to do.
  virtual void KeepReopening(Reopener reopen) { (void)reopen; }
  // Whether the board is away: its transport failed and is not open again.
  virtual bool Away() const { return false; }
  // How many times the transport has been opened again.
  virtual uint64_t Reopens() const { return 0; }
};

// The catalogue's board names, whether or not this build has the emulator,
// and the error for any other name.
inline bool IsBoardName(const std::string& name) {
  return pwcatalogue::FindBoard(name) != nullptr;
}
// The catalogue's own spelling of a board name given in any case ("uno" for
// "UNO"), for the rooms that look it up by that key; any other name as it is.
inline std::string CatalogueBoardName(const std::string& name) {
  const pwcatalogue::Board* board = pwcatalogue::FindBoard(name);
  return board != nullptr ? board->mName : name;
}
inline std::string UnknownBoardText(const std::string& name) {
  return "unknown board \"" + name + "\" (" + pwcatalogue::BoardNamesText() + ")";
}

// The emulated board ("uno", "nano", "mega") running its StandardFirmata,
// found in `images`; null with *error when the name is unknown, the image is
// missing or this build has no emulated board.
std::unique_ptr<Link> OpenEmulatedLink(const std::string& model,
                                       const pwcatalogue::ImageFolders& images, std::string* error);

// A transport already opened; `name` is what the user gave.
std::unique_ptr<Link> OpenTransportLink(std::unique_ptr<pwserial::Transport> transport,
                                        const std::string& name);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_LINK_H
