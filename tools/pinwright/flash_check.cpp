#include "tools/pinwright/flash_check.h"

#include <algorithm>

#include "firmata/protocol.h"
#include "serial/deadline.h"
#include "tools/pinwright/wire_watch.h"

namespace pwtool {
namespace {

// How long one read waits before Ctrl-C is looked at again.
constexpr int kPollMs = 50;

enum class Listened { kReport, kTimedOut, kLost, kStopped };

// Reads from `line` into `watch` until a firmware report is in or `ms` of
// the line's time have passed.
Listened ListenForReport(pwflash::FlashLine& line, WireWatch& watch, int ms,
                         const std::function<bool()>& stopRequested) {
  const pwserial::Deadline end = pwserial::DeadlineAfterMsFrom(line.NowUs(), ms);
  uint8_t bytes[256];
  while (watch.FirmwareReports() == 0) {
    if (stopRequested && stopRequested()) return Listened::kStopped;
    const int left = pwserial::RemainingMsAt(end, line.NowUs(), kPollMs);
    if (left == 0) return Listened::kTimedOut;
    const long n = line.Read(bytes, sizeof bytes, left);
    if (n < 0) return Listened::kLost;
    watch.FromBoard(bytes, static_cast<size_t>(n));
  }
  return Listened::kReport;
}

}  // namespace

SketchCheck CheckSketch(pwflash::FlashLine& line, uint32_t lineBaud, uint32_t sketchBaud,
                        int announceMs, const std::function<bool()>& stopRequested) {
  SketchCheck check;
  // The sketch talks at its own speed from its first byte: the line is set
  // to it at once, before the sketch is up.
  const bool atSketchSpeed = lineBaud == sketchBaud || line.SetSpeed(sketchBaud);
  WireWatch watch;
  // However short the caller's wait, the sketch gets its start.
  Listened heard =
      ListenForReport(line, watch, std::max(announceMs, kSketchStartMs), stopRequested);
  if (heard == Listened::kTimedOut) {
    // Silent at its start, or its announcement lost: one query, which any
    // Firmata answers with its report.
    static constexpr uint8_t kQuery[] = {firmata::kStartSysex, firmata::kReportFirmware,
                                         firmata::kEndSysex};
    check.mAsked = true;
    heard = line.Write(kQuery, sizeof kQuery)
                ? ListenForReport(line, watch, kFirmwareQueryMs, stopRequested)
                : Listened::kLost;
  }
  check.mBytes = watch.BytesSeen();
  switch (heard) {
    case Listened::kReport:
      check.mHeard = SketchHeard::kFirmata;
      check.mFirmwareName = watch.FirmwareName();
      check.mFirmwareVersion = watch.FirmwareVersion();
      break;
    case Listened::kTimedOut:
      // Not hearing Firmata says something of the sketch only on a line at
      // its speed; at another, its bytes never came across.
      check.mHeard = atSketchSpeed ? SketchHeard::kNotFirmata : SketchHeard::kUnheard;
      break;
    case Listened::kLost:
      check.mHeard = SketchHeard::kLost;
      break;
    case Listened::kStopped:
      check.mHeard = SketchHeard::kStopped;
      break;
  }
  return check;
}

}  // namespace pwtool
