#include "tools/pinwright/board_watchdog.h"

#include <stdio.h>

#include "firmata/protocol.h"

namespace pwtool {
namespace {

// Queries whose answer never depends on the board's state.
bool AlwaysAnsweredSysex(uint8_t command) {
  return command == firmata::kReportFirmware || command == firmata::kCapabilityQuery ||
         command == firmata::kAnalogMappingQuery;
}

}  // namespace

void BoardWatchdog::Took(const std::vector<pwavr::WireByte>& bytes) {
  for (const pwavr::WireByte& w : bytes) {
    // The firmware stores every byte of a sysex until its end, a command
    // byte too: a sysex query is owed from its end, and a version query
    // inside a sysex is only data.
    bool query = false;
    if (mInSysex) {
      if (w.mByte == firmata::kEndSysex) {
        mInSysex = false;
        query = mSysexQuery;
      } else if (mPreviousIn == firmata::kStartSysex) {
        mSysexQuery = AlwaysAnsweredSysex(w.mByte);
      }
    } else if (w.mByte == firmata::kStartSysex) {
      mInSysex = true;
      mSysexQuery = false;
    } else {
      query = w.mByte == firmata::kReportVersion;
    }
    // Only the first query of a silence counts: one answer after it shows
    // the firmware still listens, whatever became of the others in a flood.
    if (query && !mOwed) {
      mOwed = true;
      mOwedSince = w.mTime;
    }
    mPreviousIn = w.mByte;
    ++mSinceStart;
    if (mLast.size() < kShownBytes) {
      mLast.push_back(w.mByte);
    } else {
      mLast[mLastNext] = w.mByte;
      mLastNext = (mLastNext + 1) % kShownBytes;
    }
  }
}

void BoardWatchdog::Sent(const std::vector<pwavr::WireByte>& bytes) {
  for (const pwavr::WireByte& w : bytes) {
    // Every answer begins with one of these; analog and digital reports,
    // which a deaf firmware may go on sending, do not count.
    const bool answer = w.mByte == firmata::kReportVersion ||
                        (mPreviousOut == firmata::kStartSysex && w.mByte != firmata::kEndSysex);
    mPreviousOut = w.mByte;
    if (!answer) continue;
    if (mOwed && w.mTime >= mOwedSince) mOwed = false;
  }
}

bool BoardWatchdog::Hung(pwavr::SimTime now) const {
  return mOwed && now > mOwedSince + kHangTime;
}

std::string BoardWatchdog::LastIn() const {
  std::string hex;
  for (size_t i = 0; i < mLast.size(); ++i) {
    char byte[4];
    const int n = snprintf(byte, sizeof byte, "%02X", mLast[(mLastNext + i) % mLast.size()]);
    if (n != 2) continue;
    if (!hex.empty()) hex += ' ';
    hex += byte;
  }
  if (hex.empty()) return "nothing came in since it started";
  return std::to_string(mSinceStart) + " bytes came in since it started, the last " + hex;
}

void BoardWatchdog::Restarted() {
  mOwed = false;
  mPreviousIn = 0;
  mInSysex = false;
  mSysexQuery = false;
  mPreviousOut = 0;
  mSinceStart = 0;
  mLast.clear();
  mLastNext = 0;
}

}  // namespace pwtool
