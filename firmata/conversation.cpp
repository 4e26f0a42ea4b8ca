// The conversation with the board: what each message does to the
// connection, and what the connection sends in answer (firmata/conversation.h).
#include "firmata/conversation.h"

#include <string.h>

#include "firmata/constants.h"
#include "firmata/decoder.h"
#include "firmata/firmata.h"
#include "firmata/marshaller.h"

using namespace firmata;

namespace {

// Board bytes become host strings: any byte that is not part of a valid
// UTF-8 sequence (a stray continuation byte, a lead byte without its
// continuations, an overlong form, a surrogate, a code point past U+10FFFF)
// is replaced by '?', in place.
void ReplaceInvalidUtf8(char* text) {
  unsigned char* s = reinterpret_cast<unsigned char*>(text);
  size_t i = 0;
  while (s[i] != 0) {
    const unsigned char c = s[i];
    size_t length = 0;
    uint32_t code = 0;
    uint32_t lowest = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1Fu, lowest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0Fu, lowest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07u, lowest = 0x10000;
    }
    bool valid = length != 0;
    for (size_t k = 1; valid && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        valid = false;  // also stops at the NUL
      } else {
        code = (code << 6) | (s[i + k] & 0x3Fu);
      }
    }
    valid = valid && code >= lowest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (valid) {
      i += length;
    } else {
      s[i++] = '?';
    }
  }
}

// Modes that hold a reading: their pin state is no value of theirs.
bool IsInputPinMode(int mode) {
  return mode == kFirmataModeInput || mode == kFirmataModeAnalog || mode == kFirmataModeEncoder ||
         mode == kFirmataModePullup;
}

// Queries the next present pins in ascending order until the window is full
// or every present pin has been asked.
void SendPinStateQueriesIntoWindow(s_firmata* f) {
  while (f->mExchange.mStateQueriesOutstanding < kPinStateQueryWindow &&
         f->mExchange.mNextStateQueryPin < kFirmataPinCount) {
    const int pin = f->mExchange.mNextStateQueryPin++;
    if (f->mPins[pin].mPresent == 0) continue;
    // A lost query only means its answer never comes; a later answer frees
    // its place in the window.
    (void)SendPinStateQuery(f, pin);
    f->mExchange.mStateQueryOutstanding[pin] = 1;
    ++f->mExchange.mStateQueriesOutstanding;
  }
}

// The board answers queries in the order it reads them, so once `pin` is
// answered no answer will come for a query below it that is still open.
void ReleasePinStateQueriesUpTo(s_firmata* f, int pin) {
  for (int p = 0; p <= pin; ++p) {
    if (f->mExchange.mStateQueryOutstanding[p] == 0) continue;
    f->mExchange.mStateQueryOutstanding[p] = 0;
    --f->mExchange.mStateQueriesOutstanding;
  }
}

// The answer behind the detour's modes is in: the board has taken the pins
// out of their inputs, and the port it sends next (before it reads what
// follows) carries 0 for each. Readings before this answer are dropped. The
// pins become inputs again (SetPinMode leaves a running check as it is);
// from here a 1 is a reading, a 0 only once the board has surely had the
// input mode. A pin whose detour mode was cut waits for the next round.
void EndQuietDetour(s_firmata* f) {
  for (int pin = 0; pin < kFirmataPinCount && f->mReleasePending == 0; ++pin) {
    FirmataPin& p = f->mPins[pin];
    if (p.mQuietCheck != kQuietCheckRunning) continue;
    if (p.mQuietDetour == kQuietDetourUnderway) {
      (void)SetPinMode(f, pin, p.mMode);
      p.mQuietDetour = kQuietDetourReturning;
      UpdatePinReading(f, pin);
    } else if (p.mQuietDetour == kQuietDetourNeeded) {
      p.mQuietCheck = kQuietCheckReady;
      f->mQuiet.mQuietPinsReady = 1;
    }
  }
  f->mQuiet.mQuietCheckStage = kQuietStageFirstOwed;
}

// The second answer of a quiet-port check is in, and the firmware has looked
// at its ports since the first: a checked pin still unreported is low.
void DecideQuietPins(s_firmata* f) {
  for (int pin = 0; pin < kFirmataPinCount && f->mReleasePending == 0; ++pin) {
    FirmataPin& p = f->mPins[pin];
    if (p.mQuietCheck != kQuietCheckRunning) continue;
    p.mQuietCheck = kQuietCheckNone;
    if (!TakesDigitalReadings(p.mMode) || p.mHasReported != 0) continue;
    p.mValue = 0;
    p.mHasReported = 1;
    UpdatePinReading(f, pin);
    Notify(f, pin, 0);
  }
}

// Sends the check's query for mQuietCheckPin and moves to `stage`, which
// waits for its answer.
void SendQuietQuery(s_firmata* f, uint8_t stage) {
  const int pin = f->mQuiet.mQuietCheckPin;
  // Answers come in order: those still owed for the pin come before ours.
  f->mQuiet.mQuietAnswersAhead = f->mPins[pin].mStateAnswersOwed;
  f->mQuiet.mQuietCheckStage = stage;
  (void)SendPinStateQuery(f, pin);
}

// Takes the ready pins into a new check. Those that need the detour (a few
// at a time, the rest wait for the next round) go out of their port's
// inputs first; a pin whose detour mode is cut stays ready.
void StartQuietCheck(s_firmata* f) {
  f->mQuiet.mQuietPinsReady = 0;
  int first = -1;
  int detours = 0;
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    FirmataPin& p = f->mPins[pin];
    if (p.mQuietCheck != kQuietCheckReady) continue;
    if (p.mQuietDetour == kQuietDetourNeeded) {
      if (p.mHasReported != 0) {
        p.mQuietDetour = kQuietDetourNone;  // heard as an input already: in step
      } else if (detours == kQuietDetourBatch) {
        f->mQuiet.mQuietPinsReady = 1;
        continue;
      } else {
        ++detours;
      }
    }
    p.mQuietCheck = kQuietCheckRunning;
    if (first < 0) first = pin;
  }
  if (first < 0) return;
  int detourPin = -1;
  for (int pin = 0; pin < kFirmataPinCount && detours > 0; ++pin) {
    FirmataPin& p = f->mPins[pin];
    if (p.mQuietCheck != kQuietCheckRunning || p.mQuietDetour != kQuietDetourNeeded) continue;
    if (SendQuietDetourMode(f, pin)) {
      p.mQuietDetour = kQuietDetourUnderway;
      UpdatePinReading(f, pin);
      if (detourPin < 0) detourPin = pin;
    } else {
      p.mQuietCheck = kQuietCheckReady;
      f->mQuiet.mQuietPinsReady = 1;
    }
  }
  if (f->mReleasePending != 0) return;
  if (detourPin >= 0) {
    f->mQuiet.mQuietCheckPin = static_cast<uint8_t>(detourPin);
    SendQuietQuery(f, kQuietStageDetourQuery);
    return;
  }
  // Only pins known clear (or none whose detour went out) are left.
  first = -1;
  for (int pin = 0; pin < kFirmataPinCount && first < 0; ++pin) {
    if (f->mPins[pin].mQuietCheck == kQuietCheckRunning) first = pin;
  }
  if (first < 0) return;
  f->mQuiet.mQuietCheckPin = static_cast<uint8_t>(first);
  SendQuietQuery(f, kQuietStageFirstQuery);
}

}  // namespace

void firmata::HandleDigitalPins(s_firmata* f, int port, unsigned bits, unsigned acting) {
  while (acting != 0) {
    const int i = __builtin_ctz(acting);
    const int pin = port * kPinsPerPort + i;
    FirmataPin& p = f->mPins[pin];
    const int32_t v = static_cast<int32_t>((bits >> i) & 1u);
    p.mValue = v;
    p.mHasReported = 1;
    // A 1 from a pin coming back from its quiet-ports detour is the board
    // reading it as an input again: what follows is readings too.
    if (p.mQuietDetour == kQuietDetourReturning) p.mQuietDetour = kQuietDetourNone;
    UpdatePinReading(f, pin);
    Notify(f, pin, v);
    acting = DigitalPinsActing(f, port, bits) & (~0u << (i + 1));
  }
}

void firmata::HandleDigitalMessage(s_firmata* f, const PortLevels& levels) {
  HandleDigitalPins(f, levels.mPort, levels.mLevels,
                    DigitalPinsActing(f, levels.mPort, levels.mLevels));
}

void firmata::HandleAnalogMessage(s_firmata* f, const AnalogReading& reading) {
  const int pin = AnalogReadingPin(f, reading.mChannel, reading.mValue);
  if (pin < 0) return;
  StoreAnalogReading(f, pin, reading.mChannel, reading.mValue);
  Notify(f, pin, reading.mValue);
}

void firmata::HandleAnalogMappingResponse(s_firmata* f, const AnalogMapping& mapping) {
  for (int k = 0; k < mapping.mCount && k < kFirmataPinCount; ++k) {
    f->mPins[k].mAnalogChannel = mapping.mChannels[k];
  }
  UpdateAnalogChannelPins(f);
  f->mExchange.mAnalogMappingReceived = 1;
  NoteMappingAnswer(f);
}

void firmata::HandleCapabilityResponse(s_firmata* f, CapabilityReader& reader) {
  for (FirmataPin& p : f->mPins) {
    p.mPresent = 0;
    memset(p.mSupportedModes, 0, sizeof p.mSupportedModes);
  }
  CapabilityEntry entry;
  while (ReadCapabilityEntry(reader, entry)) {
    if (entry.mItem == CapabilityItem::kPinEnd) continue;
    const int mode = entry.mMode;
    const int pin = entry.mPin;
    if (mode >= kFirmataModeCount || pin >= kFirmataPinCount) continue;
    FirmataPin& p = f->mPins[pin];
    p.mPresent = 1;
    p.mSupportedModes[mode] = 1;
    // A mode right before END_SYSEX has END_SYSEX for its resolution, as it
    // always had: the pin offers the mode, at no resolution a board gives.
    p.mResolutions[mode] = entry.mItem == CapabilityItem::kCutMode ? kEndSysex : entry.mResolution;
  }
  f->mExchange.mCapabilitiesReceived = 1;
  f->mExchange.mPinTableKnown = 1;
  if (f->mExchange.mCapabilityAnswersAwaited > 0) --f->mExchange.mCapabilityAnswersAwaited;
  if (f->mExchange.mCapabilityAnswersAwaited == 0) f->mExchange.mFirmwareQueryBehindAnswer = 0;
  f->mExchange.mAwaitedStatePin = -1;
  for (int p = 0; p < kFirmataPinCount; ++p) {
    if (f->mPins[p].mPresent != 0) f->mExchange.mAwaitedStatePin = p;
  }
  // A new response restarts the queries from the lowest pin. Answers still on
  // their way from an earlier round count for this one, so for a moment more
  // than a window's worth may be in flight.
  ClearPinStateQueries(f);
  f->mExchange.mNextStateQueryPin = 0;
  // What waited for this answer goes first (the modes and values of the pins
  // the board has), so that the state answers report the new modes.
  ReleaseHeldWrites(f, WriteGate::kHeldWhileAnswering);
  SendPinStateQueriesIntoWindow(f);
}

void firmata::HandlePinStateResponse(s_firmata* f, const PinState& state) {
  const int pin = state.mPin;
  FirmataPin& p = f->mPins[pin];
  const int32_t value = state.mState;
  // The mapping hold's probe only says that the board has read what came
  // before it: writes held behind it may reach the board first, so it is no
  // news of the pin.
  const bool probe = NotePinStateAnswerForMappingHold(f, pin);
  if (p.mStateAnswersOwed > 0) --p.mStateAnswersOwed;
  if (p.mStaleStateAnswers > 0) {
    // Asked before this connection last set the pin's mode: it reports the
    // mode the board had then, which the set has since replaced.
    --p.mStaleStateAnswers;
  } else if (!probe) {
    // A pull-up kept on by its port bit is an INPUT on the board.
    const uint8_t reported = static_cast<uint8_t>(state.mMode);
    const uint8_t mode = p.mPullupByPortBit != 0 && reported == kFirmataModeInput
                             ? static_cast<uint8_t>(kFirmataModePullup)
                             : reported;
    if (mode != kFirmataModePullup) p.mPullupByPortBit = 0;
    if (p.mMode != mode) p.mHasReported = 0;
    p.mMode = mode;
    p.mPortBitClear = TakesDigitalReadings(p.mMode) ? 0 : 1;
    // For an input the state is the firmware's pull-up flag, not a reading;
    // an output's state is the value it drives.
    if (!IsInputPinMode(p.mMode)) p.mValue = value;
    UpdatePinReading(f, pin);
  }
  // An answer for a pin that was not queried (the owner's own query, or one
  // from an abandoned exchange) moves the window on by nothing, nor does
  // the probe (a quiet-port check counts it among the answers ahead).
  if (!probe && f->mExchange.mStateQueryOutstanding[pin] != 0) {
    ReleasePinStateQueriesUpTo(f, pin);
    SendPinStateQueriesIntoWindow(f);
  }
  if (!probe && pin == f->mExchange.mAwaitedStatePin) {
    f->mExchange.mAwaitedStatePin = -1;
    f->mExchange.mPinStatesReceived = 1;
    f->mExchange.mBoardQueryInProgress = 0;
    Notify(f, kFirmataNotifyPinStates, 0);
  }
  const uint8_t stage = f->mQuiet.mQuietCheckStage;
  if (f->mReleasePending != 0 || pin != f->mQuiet.mQuietCheckPin ||
      (stage != kQuietStageFirstQuery && stage != kQuietStageSecondQuery &&
       stage != kQuietStageDetourQuery)) {
    return;
  }
  if (f->mQuiet.mQuietAnswersAhead > 0) {
    --f->mQuiet.mQuietAnswersAhead;  // an earlier query's answer
  } else if (stage == kQuietStageDetourQuery) {
    EndQuietDetour(f);
  } else if (stage == kQuietStageFirstQuery) {
    // The board has had the pins' input modes and has sent the port it saw
    // while they were out of its inputs: from here on their bits are readings.
    for (int q = 0; q < kFirmataPinCount; ++q) {
      FirmataPin& r = f->mPins[q];
      if (r.mQuietCheck != kQuietCheckRunning || r.mQuietDetour != kQuietDetourReturning) continue;
      r.mQuietDetour = kQuietDetourNone;
      UpdatePinReading(f, q);
    }
    f->mQuiet.mQuietCheckStage = kQuietStageSecondOwed;
  } else {
    f->mQuiet.mQuietCheckStage = kQuietStageIdle;
    DecideQuietPins(f);
  }
}

void firmata::HandleFirmwareReport(s_firmata* f, const FirmwareReport& report) {
  // A report that names nothing keeps the name of the last one that did.
  if (report.mNameLength > 0) {
    CopyFirmwareName(report, f->mFirmwareName, kFirmataNameCapacity);
    ReplaceInvalidUtf8(f->mFirmwareName);
  }
  FormatFirmwareVersion(f->mFirmwareVersion, sizeof f->mFirmwareVersion, report.mMajor,
                        report.mMinor);
  // A restart is the board's start-up announcement: its own F9 and then this
  // report, whatever was asked (the queries sent while it booted may be
  // answered yet or lost). A report alone answers someone's query, ours or
  // that of another program on the same port, and changes nothing on the
  // board.
  const bool restarted = f->mExchange.mBoardAnnounced != 0;
  const bool asked = f->mExchange.mFirmwareQueriesOwed > 0;
  f->mExchange.mBoardAnnounced = 0;
  if (asked && !restarted) --f->mExchange.mFirmwareQueriesOwed;
  // The answer to a query asked behind a capability query: the board has
  // read past that query, so its answer has come or never will.
  if (f->mExchange.mFirmwareQueryBehindAnswer != 0) {
    f->mExchange.mFirmwareQueryBehindAnswer = 0;
    f->mExchange.mCapabilityAnswersAwaited = 0;
  }
  // Before 2.4 StandardFirmata sends a port only when its levels change.
  const int major = report.mMajor;
  const int minor = report.mMinor;
  f->mQuiet.mQuietPorts =
      major < kPortsReportedOnSwitchMajor ||
              (major == kPortsReportedOnSwitchMajor && minor < kPortsReportedOnSwitchMinor)
          ? 1
          : 0;
  if (f->mQuiet.mQuietPorts == 0 && f->mQuiet.mQuietCheckStage == kQuietStageIdle) {
    // Pins armed before the board said what it is need no check.
    for (int pin = 0; pin < kFirmataPinCount; ++pin) {
      FirmataPin& p = f->mPins[pin];
      if (p.mQuietCheck == kQuietCheckNone && p.mQuietDetour == kQuietDetourNone) continue;
      p.mQuietCheck = kQuietCheckNone;
      p.mQuietDetour = kQuietDetourNone;
      UpdatePinReading(f, pin);
    }
    f->mQuiet.mQuietPinsReady = 0;
  }
  f->mQuiet.mQuietPortsKnown = 1;
  ResetBoardExchange(f);
  f->mExchange.mFirmwareReceived = 1;
  if (restarted) {
    ++f->mExchange.mBoardRestarts;
    // The board came back with default modes (none of them an input) and
    // reporting off, and it swallowed every query under way: nothing answers
    // those, and any exchange is run again. Set it up again; every pin's next
    // reading is news.
    for (FirmataPin& p : f->mPins) {
      p.mHasReported = 0;
      p.mStateAnswersOwed = 0;
      p.mStaleStateAnswers = 0;
      p.mQuietCheck = kQuietCheckNone;
      p.mQuietDetour = kQuietDetourNone;
      p.mPortBitClear = 1;
    }
    f->mQuiet.mQuietCheckStage = kQuietStageIdle;
    f->mQuiet.mQuietPinsReady = 0;
    f->mExchange.mCapabilityAnswersAwaited = 0;  // the board lost the queries it had
    f->mExchange.mFirmwareQueryBehindAnswer = 0;
    EndMappingHold(f);
    UpdatePinReadings(f);
    if (f->mExchange.mBoardQueryInProgress != 0) f->mExchange.mBoardQueryPending = 1;
    ResendBoardConfiguration(f);
  }
  // The owner writes its output values again from inside the notification
  // of a restart, after the modes and before the reporting switches.
  f->mExchange.mBoardRestarting = restarted ? 1 : 0;
  Notify(f, kFirmataNotifyFirmware, 0);
  f->mExchange.mBoardRestarting = 0;
  if (f->mReleasePending != 0) return;
  if (asked && !restarted) NoteFirmwareReportForMappingHold(f);
  if (f->mReleasePending != 0) return;
  if (restarted) ResendReportingSwitches(f);
  if (f->mExchange.mBoardQueryPending != 0) {
    f->mExchange.mBoardQueryPending = 0;
    // A cut burst is owed and goes out at the next chance; until then the
    // exchange waits, and the owner is told so.
    if (SendBoardQueryBurst(f) == kFirmataWriteFailed) {
      Notify(f, kFirmataNotifyBoardQueryNotSent, 0);
    }
  }
}

void firmata::ContinueQuietPortCheck(s_firmata* f) {
  if (f->mQuiet.mQuietPinsReady != 0 || f->mQuiet.mQuietCheckStage == kQuietStageSecondOwed ||
      f->mQuiet.mQuietCheckStage == kQuietStageFirstOwed) {
    RunQuietPortCheck(f);
  }
}

void MarkQuietPinsReportable(s_firmata* f, int port) {
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    FirmataPin& p = f->mPins[pin];
    if (p.mQuietCheck != kQuietCheckArmed) continue;
    if (port >= 0 && pin / kPinsPerPort != port) continue;
    p.mQuietCheck = kQuietCheckReady;
    f->mQuiet.mQuietPinsReady = 1;
  }
  RunQuietPortCheck(f);
}

void RunQuietPortCheck(s_firmata* f) {
  const uint8_t stage = f->mQuiet.mQuietCheckStage;
  if (f->mReleasePending != 0 || stage == kQuietStageFirstQuery ||
      stage == kQuietStageSecondQuery || stage == kQuietStageDetourQuery) {
    return;
  }
  if (stage == kQuietStageIdle && f->mQuiet.mQuietPinsReady == 0) return;
  // Until the board has said what it is, the pins wait.
  if (f->mQuiet.mQuietPortsKnown == 0) return;
  // The queries wait for a quiet line: the firmware's receive ring has room
  // for little beside a capability exchange's state queries, and a query
  // must not overtake an owed mode or switch.
  if (f->mOwed.mOwedAny != 0 || f->mExchange.mBoardQueryPending != 0 ||
      f->mExchange.mBoardQueryInProgress != 0 || f->mExchange.mStateQueriesOutstanding > 0 ||
      f->mExchange.mNextStateQueryPin < kFirmataPinCount) {
    return;
  }
  if (stage == kQuietStageIdle) {
    StartQuietCheck(f);
  } else {
    SendQuietQuery(f,
                   stage == kQuietStageFirstOwed ? kQuietStageFirstQuery : kQuietStageSecondQuery);
  }
}

void firmata::ResetBoardExchange(s_firmata* f) {
  f->mExchange.mFirmwareReceived = 0;
  f->mExchange.mCapabilitiesReceived = 0;
  f->mExchange.mAnalogMappingReceived = 0;
  f->mExchange.mPinStatesReceived = 0;
  f->mExchange.mAwaitedStatePin = -1;
  ClearPinStateQueries(f);
}

void firmata::ClearPinStateQueries(s_firmata* f) {
  // Answers to the queries of an abandoned exchange release nothing.
  f->mExchange.mNextStateQueryPin = kFirmataPinCount;
  f->mExchange.mStateQueriesOutstanding = 0;
  memset(f->mExchange.mStateQueryOutstanding, 0, sizeof f->mExchange.mStateQueryOutstanding);
}

void firmata::NoteFirmwareQueryAsked(s_firmata* f, bool queryBoard) {
  f->mExchange.mBoardQueryPending = queryBoard ? 1 : 0;
  ResetBoardExchange(f);
  if (f->mExchange.mFirmwareQueriesOwed < kFirmwareQueriesOwedLimit) {
    ++f->mExchange.mFirmwareQueriesOwed;
  }
}

void firmata::NoteCapabilityQueryOnBoard(s_firmata* f) {
  ++f->mExchange.mCapabilityAnswersAwaited;
}

void firmata::NoteBoardQueryBurstStarting(s_firmata* f) {
  f->mExchange.mReportingEnabled = 1;
  f->mExchange.mBoardQueryInProgress = 1;
}

int32_t firmata::SuspendCapabilityHold(s_firmata* f) {
  const int32_t awaited = f->mExchange.mCapabilityAnswersAwaited;
  f->mExchange.mCapabilityAnswersAwaited = 0;
  return awaited;
}

void firmata::ResumeCapabilityHold(s_firmata* f, int32_t awaited, bool behind) {
  f->mExchange.mCapabilityAnswersAwaited = awaited;
  if (behind) f->mExchange.mFirmwareQueryBehindAnswer = 1;
}
