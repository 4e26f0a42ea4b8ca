// Every message the engine sends to the board.
#include "firmata/marshaller.h"

#include <stdio.h>
#include <string.h>

#include "firmata/constants.h"
#include "firmata/conversation.h"
#include "firmata/firmata.h"
#include "firmata/shared_levels.h"

namespace firmata {

namespace {

// One SendSerialBytes call; how many of the bytes the host took, 0 to
// `length` (0 when the host has no serial service).
int32_t SendToHost(s_firmata* f, const uint8_t* bytes, int length) {
  OrvelloParameters* ip = f->mHostParams;
  if (ip == nullptr || ip->mCallbacks == nullptr || ip->mCallbacks->SendSerialBytes == nullptr) {
    return 0;
  }
  const int32_t written = ip->mCallbacks->SendSerialBytes(ip, f->mActor, f->mSerialPort,
                                                          static_cast<int32_t>(length), bytes);
  return written < 0 ? 0 : (written > length ? length : written);
}

// The pin the mapping hold's probe asks for: a present pin, one with no
// answer still due when there is one (so that its answer is known at once).
// -1 when the board has listed no pin.
int MappingProbePin(const s_firmata* f) {
  int found = -1;
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const FirmataPin& p = f->mPins[pin];
    // Not the pin whose answer ends a capability exchange or a quiet-port
    // check's step, nor one whose mode or value is owed.
    if (p.mPresent == 0 || pin == f->mExchange.mAwaitedStatePin || f->mOwed.mOwedMode[pin] != 0 ||
        f->mOwed.mOwedValue[pin] != 0 ||
        (f->mQuiet.mQuietCheckStage != kQuietStageIdle && pin == f->mQuiet.mQuietCheckPin)) {
      continue;
    }
    if (p.mStateAnswersOwed == 0) return pin;
    if (found < 0) found = pin;
  }
  return found;
}

// Whether writes wait for the mapping answer: one of `length` bytes would
// go beyond the budget, or one was held already and what follows stays
// behind it. Only while a probe is out or can be sent: with no pin to ask
// for, nothing proves a lost query, and the write goes out as it always
// did. The probe itself never waits.
bool MappingAnswerHolds(const s_firmata* f, int length) {
  const FirmataOwedWrites& o = f->mOwed;
  if (o.mMappingAnswersAwaited == 0 || o.mPassingMappingHold != 0) return false;
  if ((o.mWritesHeld & kHeldOnMappingAnswer) == 0 &&
      o.mBytesBehindMapping + length <= kMappingAnswerBudget) {
    return false;
  }
  return o.mMappingProbePin >= 0 || MappingProbePin(f) >= 0;
}

// Sends the probe for a write the mapping hold takes, unless one is out
// already. True when one is out; a cut probe is owed like any query and
// goes out again as one, its answer taken as news, and the write then goes
// out as it always did.
bool SendMappingProbe(s_firmata* f) {
  if (f->mOwed.mMappingProbePin >= 0) return true;
  const int pin = MappingProbePin(f);
  const uint8_t ahead = f->mPins[pin].mStateAnswersOwed;
  f->mOwed.mPassingMappingHold = 1;
  const int result = SendPinStateQuery(f, pin);
  f->mOwed.mPassingMappingHold = 0;
  if (result != kFirmataOK) return f->mOwed.mMappingProbePin >= 0;
  f->mOwed.mMappingProbePin = pin;
  f->mOwed.mMappingProbeAhead = ahead;
  return true;
}

}  // namespace

WriteGate WriteGateFor(const s_firmata* f, int firstPin, int pinCount, int length) {
  if (pinCount > 0) {
    if (f->mExchange.mPinTableKnown == 0) return WriteGate::kHeldForPinTable;
    bool listed = false;
    for (int pin = firstPin; pin < firstPin + pinCount && !listed; ++pin) {
      listed = f->mPins[pin].mPresent != 0;
    }
    if (!listed) return WriteGate::kPinAbsent;
  }
  if (f->mExchange.mCapabilityAnswersAwaited > 0) return WriteGate::kHeldWhileAnswering;
  if (MappingAnswerHolds(f, length)) return WriteGate::kHeldForMappingAnswer;
  return WriteGate::kOpen;
}

int WriteMessage(s_firmata* f, const uint8_t* bytes, int length, int32_t* taken) {
  if (taken != nullptr) *taken = 0;
  // A connection its owner has released sends nothing more.
  if (f->mReleasePending != 0) return kFirmataWriteFailed;
  // The firmware keeps every byte after START_SYSEX as sysex data until an
  // END_SYSEX, command bytes included: behind a sysex that a cut left open,
  // this message would be swallowed, and the host, having taken it whole,
  // would leave nothing owed. So the sysex is closed first, and while the
  // close does not go out, nothing does.
  if (!CloseCutSysex(f)) return kFirmataWriteFailed;
  // Bytes sent now would land behind the burst's, or behind a mapping
  // query's, beyond what the board's receive ring holds while it writes its
  // answer. The pins' reasons are their writers' to ask, before this.
  const WriteGate gate = WriteGateFor(f, kNoPinWritten, 0, length);
  if (gate == WriteGate::kHeldWhileAnswering ||
      (gate == WriteGate::kHeldForMappingAnswer && SendMappingProbe(f))) {
    if (gate == WriteGate::kHeldForMappingAnswer) f->mOwed.mWritesHeld |= kHeldOnMappingAnswer;
    f->mOwed.mOwedAny = 1;
    return kWriteHeld;
  }
  const int32_t sent = SendToHost(f, bytes, length);
  if (taken != nullptr) *taken = sent;
  if (f->mOwed.mMappingAnswersAwaited > 0) f->mOwed.mBytesBehindMapping += sent;
  if (sent == length) return kFirmataOK;
  // Note how the cut left the board's sysex parser, so that the next write
  // closes it.
  int32_t sinceStart = -1;  // bytes after the open START_SYSEX, -1 when none is open
  for (int32_t i = 0; i < sent; ++i) {
    if (bytes[i] == kStartSysex) {
      sinceStart = 0;
    } else if (bytes[i] == kEndSysex) {
      sinceStart = -1;
    } else if (sinceStart >= 0) {
      ++sinceStart;
    }
  }
  if (sinceStart >= 0) {
    f->mOwed.mBoardSysexOpen = sinceStart == 0 ? kSysexOpenEmpty : kSysexOpenWithCommand;
    f->mOwed.mOwedAny = 1;
  }
  return kFirmataWriteFailed;
}

bool CloseCutSysex(s_firmata* f) {
  if (f->mOwed.mBoardSysexOpen == 0) return true;
  if (f->mReleasePending != 0) return false;
  // With a command stored, END_SYSEX alone ends it as the short form of our
  // own message, which the firmware ignores or answers (when only the
  // END_SYSEX was cut, it is the message itself). With nothing stored the
  // firmware would run whatever command its buffer last held, so an unknown
  // command byte goes first.
  static const uint8_t kCloseEmpty[] = {kUnhandledSysexCommand, kEndSysex};
  static const uint8_t kClose[] = {kEndSysex};
  const bool empty = f->mOwed.mBoardSysexOpen == kSysexOpenEmpty;
  const uint8_t* close = empty ? kCloseEmpty : kClose;
  const int length = empty ? static_cast<int>(sizeof kCloseEmpty) : static_cast<int>(sizeof kClose);
  const int32_t sent = SendToHost(f, close, length);
  if (sent == length) {
    f->mOwed.mBoardSysexOpen = 0;
    return true;
  }
  // Still open; with the unknown command taken, END_SYSEX alone closes it now.
  if (sent > 0) f->mOwed.mBoardSysexOpen = kSysexOpenWithCommand;
  f->mOwed.mOwedAny = 1;
  return false;
}

}  // namespace firmata

using namespace firmata;

namespace {

uint8_t LowSeven(int value) {
  return static_cast<uint8_t>(value & kDataMask);
}
uint8_t HighSeven(int value) {
  return static_cast<uint8_t>((value >> kDataBits) & kDataMask);
}

int SendDigitalPort(s_firmata* f, int port);

// What a write held back (kWriteHeld) reports to its caller: done, since it
// goes out by itself once the board can read it.
int Reported(int result) {
  return result == kWriteHeld ? kFirmataOK : result;
}

// Notes that something is owed. What waits for the first capability answer
// cannot go out before it, so it does not make every message the board
// sends try again (mOwedAny): the answer itself sends it.
void MarkOwed(s_firmata* f, int result) {
  if (result == kWriteHeld && f->mExchange.mPinTableKnown == 0) {
    f->mOwed.mWritesHeld |= kHeldOnPinTable;
  } else {
    f->mOwed.mOwedAny = 1;
  }
}

// Keeps `flag` in step with the write's result: set (and mOwedAny with it)
// when it was cut or held back, cleared when it went out whole. A released
// record owes nothing: its writes fail on purpose.
int Owe(s_firmata* f, int result, uint8_t& flag, uint8_t bit = 1) {
  if ((result == kFirmataWriteFailed || result == kWriteHeld) && f->mReleasePending == 0) {
    flag = static_cast<uint8_t>(flag | bit);
    MarkOwed(f, result);
  } else if (result == kFirmataOK) {
    flag = static_cast<uint8_t>(flag & ~bit);
  }
  return Reported(result);
}

// Writes a message and keeps its owed `flag` in step, as Owe. A cut that
// took all but the closing END_SYSEX owes nothing: that END_SYSEX is the
// close the next write sends first, which completes the message on the
// board; sent again too, it would be answered twice and counted once.
int WriteOwed(s_firmata* f, const uint8_t* bytes, int length, uint8_t& flag, uint8_t bit = 1) {
  int32_t taken = 0;
  const int result = WriteMessage(f, bytes, length, &taken);
  const bool closeCompletes = result == kFirmataWriteFailed && length > 1 && taken == length - 1 &&
                              bytes[length - 1] == kEndSysex &&
                              f->mOwed.mBoardSysexOpen == kSysexOpenWithCommand;
  (void)Owe(f, closeCompletes ? kFirmataOK : result, flag, bit);
  return Reported(result);
}

int SendSysexQuery(s_firmata* f, uint8_t command, uint8_t owedBit) {
  const uint8_t message[] = {kStartSysex, command, kEndSysex};
  return WriteOwed(f, message, static_cast<int>(sizeof message), f->mOwed.mOwedQueries, owedBit);
}

static_assert(kReportableCount == kFirmataPortCount &&
                  kReportableCount == kFirmataAnalogMessageChannels,
              "one owed switch per reportable channel and port");

// Writes, as one message, the reporting switches that `analog` and `digital`
// name per channel and port (0 for none, else the switch's byte plus 1),
// channel i before port i as the board query burst has them. Each switch the
// host does not take whole is owed, each it takes is no longer.
int WriteReportSwitches(s_firmata* f, const uint8_t (&analog)[kReportableCount],
                        const uint8_t (&digital)[kReportableCount]) {
  uint8_t message[kReportingSwitchesLength];
  uint8_t* owed[kReportingSwitchesLength / 2];  // the owed entry of each switch sent
  uint8_t wanted[kReportingSwitchesLength / 2];
  int n = 0;
  int switches = 0;
  for (int i = 0; i < kReportableCount; ++i) {
    const struct {
      uint8_t mCommand;
      uint8_t mWanted;
      uint8_t* mOwed;
    } row[] = {{kReportAnalog, analog[i], &f->mOwed.mOwedAnalogReporting[i]},
               {kReportDigital, digital[i], &f->mOwed.mOwedDigitalReporting[i]}};
    for (const auto& r : row) {
      if (r.mWanted == 0) continue;
      message[n++] = static_cast<uint8_t>(r.mCommand | i);
      message[n++] = static_cast<uint8_t>(r.mWanted - 1);
      owed[switches] = r.mOwed;
      wanted[switches++] = r.mWanted;
    }
  }
  if (n == 0) return kFirmataOK;
  int32_t taken = 0;
  const int result = WriteMessage(f, message, n, &taken);
  bool portOn[kReportableCount] = {};
  for (int k = 0; k < switches; ++k) {
    const int at = kTwoByteMessageLength * k;  // where switch k starts
    const bool whole = at + kTwoByteMessageLength <= taken;
    if (whole) {
      *owed[k] = 0;
      // A port's reporting on the board, as a quiet-ports check needs it.
      const uint8_t command = static_cast<uint8_t>(message[at] & kCommandTypeMask);
      if (command == kReportDigital && wanted[k] == kReportOn + 1) {
        portOn[message[at] & kCommandLowMask] = true;
      }
    } else if (f->mReleasePending == 0) {
      *owed[k] = wanted[k];
      f->mOwed.mOwedAny = 1;
    }
  }
  for (int port = 0; port < kReportableCount; ++port) {
    if (portOn[port]) MarkQuietPinsReportable(f, port);
  }
  return Reported(result);
}

// One byte 0 or 1 after a command that carries its channel or port in the low
// nibble; numbers beyond the nibble would name another command.
int SendReportSwitch(s_firmata* f, uint8_t command, int number, bool enable) {
  if (static_cast<unsigned>(number) >= static_cast<unsigned>(kReportableCount)) {
    return kFirmataBadPin;
  }
  uint8_t analog[kReportableCount] = {};
  uint8_t digital[kReportableCount] = {};
  uint8_t(&switches)[kReportableCount] = command == kReportAnalog ? analog : digital;
  switches[number] = static_cast<uint8_t>((enable ? kReportOn : kReportOff) + 1);
  return WriteReportSwitches(f, analog, digital);
}

// C0+i 01 D0+i 01 for every reportable channel and port, into `out`, which
// holds kReportingSwitchesLength bytes; returns that length.
int PutReportingSwitches(uint8_t* out) {
  int n = 0;
  for (int i = 0; i < kReportableCount; ++i) {
    out[n++] = static_cast<uint8_t>(kReportAnalog | i);
    out[n++] = kReportOn;
    out[n++] = static_cast<uint8_t>(kReportDigital | i);
    out[n++] = kReportOn;
  }
  return n;
}

// The bytes of the firmware query and of a pin state query, owed when cut.
// Counting what is asked is the first sending's; what a short write cut off
// goes out again through these alone. The firmware query is not held for a
// mapping answer: it goes out behind the hold's probe (sent first, as for a
// held write, when none is out), so that its report can settle a probe whose
// answer the board lost.
int WriteFirmwareQuery(s_firmata* f) {
  const bool behindProbe =
      WriteGateFor(f, kNoPinWritten, 0, kSysexFramingLength) == WriteGate::kHeldForMappingAnswer &&
      SendMappingProbe(f);
  f->mOwed.mPassingMappingHold = behindProbe ? 1 : 0;
  const int result = SendSysexQuery(f, kReportFirmware, kOwedFirmwareQuery);
  f->mOwed.mPassingMappingHold = 0;
  // On the board (a close that completes it included).
  if (behindProbe && (f->mOwed.mOwedQueries & kOwedFirmwareQuery) == 0 && f->mReleasePending == 0 &&
      f->mOwed.mFirmwareQueryBehindProbe == 0) {
    f->mOwed.mFirmwareQueryBehindProbe = 1;
    // Every other query asked and not answered yet was asked before it.
    const int32_t owed = f->mExchange.mFirmwareQueriesOwed;
    f->mOwed.mFirmwareReportsAheadOfProbe = owed > 1 ? owed - 1 : 0;
  }
  return result;
}
int WritePinStateQuery(s_firmata* f, int pin) {
  const uint8_t message[] = {kStartSysex, kPinStateQuery, static_cast<uint8_t>(pin), kEndSysex};
  return WriteOwed(f, message, static_cast<int>(sizeof message), f->mOwed.mOwedStateQuery[pin]);
}

}  // namespace

int SendFirmwareReportRequest(s_firmata* f, bool queryBoard) {
  NoteFirmwareQueryAsked(f, queryBoard);
  if (WriteGateFor(f, kNoPinWritten, 0, 0) != WriteGate::kHeldWhileAnswering) {
    return WriteFirmwareQuery(f);
  }
  // Asked while a capability answer is awaited (gen spec pressed during an
  // exchange, or again after one whose answer got lost): three bytes behind
  // the query, and their report, coming after the answer, tells whether
  // the answer is lost.
  const int32_t awaited = SuspendCapabilityHold(f);
  const int result = WriteFirmwareQuery(f);
  ResumeCapabilityHold(f, awaited, result == kFirmataOK);
  return result;
}

int SendAnalogMappingRequest(s_firmata* f) {
  const int result = SendSysexQuery(f, kAnalogMappingQuery, kOwedAnalogMappingQuery);
  // On the board (a close that completes it included), not held: what
  // follows is counted from here. The burst's own query is paced by the
  // capability query behind it.
  if ((f->mOwed.mOwedQueries & kOwedAnalogMappingQuery) == 0 && f->mReleasePending == 0) {
    if (f->mOwed.mMappingAnswersAwaited == 0) f->mOwed.mBytesBehindMapping = 0;
    ++f->mOwed.mMappingAnswersAwaited;
    if (f->mOwed.mMappingProbePin >= 0) ++f->mOwed.mMappingQueriesAfterProbe;
  }
  return result;
}

void firmata::EndMappingHold(s_firmata* f) {
  f->mOwed.mMappingAnswersAwaited = 0;
  f->mOwed.mBytesBehindMapping = 0;
  f->mOwed.mWritesHeld &= static_cast<uint8_t>(~kHeldOnMappingAnswer);
  f->mOwed.mMappingProbePin = -1;
  f->mOwed.mMappingProbeAhead = 0;
  f->mOwed.mMappingQueriesAfterProbe = 0;
  f->mOwed.mFirmwareQueryBehindProbe = 0;
  f->mOwed.mFirmwareReportsAheadOfProbe = 0;
}

void firmata::ReleaseHeldWrites(s_firmata* f, WriteGate ended) {
  FirmataOwedWrites& o = f->mOwed;
  if (ended == WriteGate::kHeldForMappingAnswer) {
    o.mBytesBehindMapping = 0;
    if ((o.mWritesHeld & kHeldOnMappingAnswer) == 0) return;
    o.mWritesHeld &= static_cast<uint8_t>(~kHeldOnMappingAnswer);
  } else if ((o.mWritesHeld & kHeldOnPinTable) != 0) {
    // What waited for the pin table alone is owed like any other write from
    // now on. What waited while the board answered is owed already.
    o.mWritesHeld &= static_cast<uint8_t>(~kHeldOnPinTable);
    o.mOwedAny = 1;
  }
  SendOwedMessages(f);
}

void firmata::NoteMappingAnswer(s_firmata* f) {
  if (f->mOwed.mMappingAnswersAwaited == 0) return;
  // With more queries awaited, the bytes counted stay behind the next one.
  if (--f->mOwed.mMappingAnswersAwaited > 0) return;
  ReleaseHeldWrites(f, WriteGate::kHeldForMappingAnswer);
}

namespace {

// The board has read everything before the probe (its answer came, or the
// answer to a query sent behind it): the mapping queries sent before it are
// answered or lost.
void SettleMappingProbe(s_firmata* f) {
  f->mOwed.mMappingProbePin = -1;
  f->mOwed.mFirmwareQueryBehindProbe = 0;
  f->mOwed.mFirmwareReportsAheadOfProbe = 0;
  if (f->mOwed.mMappingAnswersAwaited > f->mOwed.mMappingQueriesAfterProbe) {
    f->mOwed.mMappingAnswersAwaited = f->mOwed.mMappingQueriesAfterProbe;
  }
  f->mOwed.mMappingQueriesAfterProbe = 0;
  // A hold that goes on sends a new probe with its next held write.
  if (f->mOwed.mMappingAnswersAwaited == 0) {
    ReleaseHeldWrites(f, WriteGate::kHeldForMappingAnswer);
  } else if ((f->mOwed.mWritesHeld & kHeldOnMappingAnswer) != 0) {
    SendOwedMessages(f);
  }
}

}  // namespace

bool firmata::NotePinStateAnswerForMappingHold(s_firmata* f, int pin) {
  if (f->mOwed.mMappingProbePin < 0 || pin != f->mOwed.mMappingProbePin) return false;
  if (f->mOwed.mMappingProbeAhead > 0) {
    --f->mOwed.mMappingProbeAhead;  // an earlier query's answer
    return false;
  }
  SettleMappingProbe(f);
  return true;
}

void firmata::NoteFirmwareReportForMappingHold(s_firmata* f) {
  FirmataOwedWrites& o = f->mOwed;
  if (o.mFirmwareQueryBehindProbe == 0) return;
  if (o.mFirmwareReportsAheadOfProbe > 0) {
    --o.mFirmwareReportsAheadOfProbe;  // an earlier query's report
    return;
  }
  // The answer to the query sent behind the probe: the board has read the
  // probe, whose answer, not come, is lost.
  SettleMappingProbe(f);
}

int SendCapabilitiesRequest(s_firmata* f) {
  const int result = SendSysexQuery(f, kCapabilityQuery, kOwedCapabilityQuery);
  // Not owed: the board has the query (a close that completes it included).
  if ((f->mOwed.mOwedQueries & kOwedCapabilityQuery) == 0 && f->mReleasePending == 0) {
    NoteCapabilityQueryOnBoard(f);
  }
  return result;
}

int SendBoardQueryBurst(s_firmata* f) {
  uint8_t burst[kBoardQueryBurstLength];
  int n = 0;
  burst[n++] = kStartSysex;
  burst[n++] = kAnalogMappingQuery;
  burst[n++] = kEndSysex;
  burst[n++] = kStartSysex;
  burst[n++] = kCapabilityQuery;
  burst[n++] = kEndSysex;
  n += PutReportingSwitches(burst + n);
  NoteBoardQueryBurstStarting(f);
  int32_t taken = 0;
  const int result = WriteMessage(f, burst, n, &taken);
  // Cut before its first query was complete (a close can complete it from
  // its command byte on), the burst is owed whole, as it was sent.
  constexpr int32_t kMappingCompleteAt = 2;     // F0 69, the close's F7 ends it
  constexpr int32_t kCapabilityCompleteAt = 5;  // F0 69 F7 F0 6B
  constexpr int32_t kSwitchesAt = 6;
  if (result == kFirmataOK || taken < kMappingCompleteAt || f->mReleasePending != 0) {
    (void)Owe(f, result, f->mOwed.mOwedQueries, kOwedBoardQueryBurst);
    if (result == kFirmataOK) {
      NoteCapabilityQueryOnBoard(f);
      MarkQuietPinsReportable(f, -1);
    }
    return Reported(result);
  }
  // Cut later, only what the board has not had whole is owed: a query sent
  // again in the burst would be answered twice and counted once (a second
  // capability answer starts the pin state queries over).
  f->mOwed.mOwedQueries = static_cast<uint8_t>(f->mOwed.mOwedQueries & ~kOwedBoardQueryBurst);
  if (taken < kCapabilityCompleteAt) {
    f->mOwed.mOwedQueries |= kOwedCapabilityQuery;
  } else {
    NoteCapabilityQueryOnBoard(f);  // complete on the board, or by the close that goes next
  }
  bool portOn[kReportableCount] = {};
  for (int i = 0; i < kReportableCount; ++i) {
    const int32_t analogEnd = kSwitchesAt + 4 * i + 2;
    if (taken < analogEnd) f->mOwed.mOwedAnalogReporting[i] = kReportOn + 1;
    if (taken < analogEnd + 2) {
      f->mOwed.mOwedDigitalReporting[i] = kReportOn + 1;
    } else {
      portOn[i] = true;
    }
  }
  f->mOwed.mOwedAny = 1;
  for (int port = 0; port < kReportableCount; ++port) {
    if (portOn[port]) MarkQuietPinsReportable(f, port);
  }
  return result;
}

int SendPinStateQuery(s_firmata* f, int pin) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  FirmataPin& p = f->mPins[pin];
  if (p.mStateAnswersOwed < kStateAnswersOwedLimit) ++p.mStateAnswersOwed;
  return WritePinStateQuery(f, pin);
}

int SetPinMode(s_firmata* f, int pin, int mode) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  const uint8_t modeByte = static_cast<uint8_t>(mode);  // the low 8 bits
  FirmataPin& p = f->mPins[pin];
  // A pin in another mode has no output level for anyone to keep.
  if (modeByte != kFirmataModeOutput) ForgetSharedLevel(f, pin);
  const bool changed = p.mMode != modeByte;
  // What the pin held in its old mode is no reading of the new one.
  if (changed) p.mHasReported = 0;
  p.mMode = modeByte;
  // Answers to the queries already on their way report the old mode.
  p.mStaleStateAnswers = p.mStateAnswersOwed;
  p.mModeSent = 1;
  // On a board with quiet ports a pin that turns input waits for the check
  // that tells a low level from silence: every time it turns input from
  // another mode, and when it is already an input that this connection has
  // not heard (set up before it). A board that reports its ports when their
  // reporting goes on needs none.
  const bool quiet = f->mQuiet.mQuietPorts != 0 || f->mQuiet.mQuietPortsKnown == 0;
  if (!TakesDigitalReadings(modeByte)) {
    p.mQuietCheck = kQuietCheckNone;
    p.mQuietDetour = kQuietDetourNone;
    // Out of its port's inputs: the port the board sends next carries 0
    // for the pin.
    p.mPortBitClear = 1;
  } else if (quiet && p.mQuietCheck != kQuietCheckRunning &&
             (changed || (p.mHasReported == 0 && p.mQuietCheck == kQuietCheckNone))) {
    // Whether the last port the board sent carries 0 for the pin is known
    // only when the board was seen holding it in another mode; otherwise
    // the detour makes it so.
    p.mQuietDetour = p.mPortBitClear != 0 ? kQuietDetourNone : kQuietDetourNeeded;
    p.mPortBitClear = 0;
    p.mQuietCheck = kQuietCheckArmed;
  }
  UpdatePinReading(f, pin);
  p.mPullupByPortBit = 0;
  const WriteGate gate = WriteGateFor(f, pin, 1, kThreeByteMessageLength);
  if (gate == WriteGate::kPinAbsent) {
    // Nothing reaches the board, now or after a restart.
    f->mOwed.mOwedMode[pin] = 0;
    p.mModeSent = 0;
    p.mQuietCheck = kQuietCheckNone;
    p.mQuietDetour = kQuietDetourNone;
    return kFirmataPinAbsent;
  }
  const bool pinTableKnown = gate != WriteGate::kHeldForPinTable;
  const bool pullupByPortBit =
      pinTableKnown && modeByte == kFirmataModePullup && p.mSupportedModes[kFirmataModePullup] == 0;
  const uint8_t sent = pullupByPortBit ? static_cast<uint8_t>(kFirmataModeInput) : modeByte;
  const uint8_t message[] = {kSetPinMode, static_cast<uint8_t>(pin), sent};
  const int result =
      pinTableKnown ? WriteMessage(f, message, static_cast<int>(sizeof message)) : kWriteHeld;
  if (result == kFirmataOK) {
    f->mOwed.mOwedMode[pin] = 0;
  } else if (f->mReleasePending == 0) {
    const uint8_t owed = result == kWriteHeld ? kOwedModeHeld : kOwedModeCut;
    f->mOwed.mOwedMode[pin] = static_cast<uint8_t>(f->mOwed.mOwedMode[pin] | owed);
    MarkOwed(f, result);
  }
  // The pull-up once the INPUT mode is on the board: a 1 for a pin still
  // in OUTPUT mode would drive it high.
  if (result == kFirmataOK && pullupByPortBit) {
    p.mPullupByPortBit = 1;
    (void)SendDigitalPort(f, pin / kPinsPerPort);
  }
  return Reported(result);
}

bool firmata::SendQuietDetourMode(s_firmata* f, int pin) {
  if (!IsValidPin(pin)) return false;
  const uint8_t message[] = {kSetPinMode, static_cast<uint8_t>(pin), kQuietDetourMode};
  return WriteMessage(f, message, static_cast<int>(sizeof message)) == kFirmataOK;
}

int AnalogWrite(s_firmata* f, int pin, int value) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  f->mPins[pin].mValue = value;
  f->mPins[pin].mValueWritten = 1;
  UpdatePinReading(f, pin);
  const WriteGate gate = WriteGateFor(f, pin, 1, kThreeByteMessageLength);
  if (gate == WriteGate::kPinAbsent) {
    f->mOwed.mOwedValue[pin] = 0;
    return kFirmataPinAbsent;
  }
  if (gate == WriteGate::kHeldForPinTable) return Owe(f, kWriteHeld, f->mOwed.mOwedValue[pin]);
  if (pin < kAnalogMessagePinCount) {
    const uint8_t message[] = {static_cast<uint8_t>(kAnalogMessage | pin), LowSeven(value),
                               HighSeven(value)};
    return Owe(f, WriteMessage(f, message, static_cast<int>(sizeof message)),
               f->mOwed.mOwedValue[pin]);
  }
  // E0 can only name pins 0 to 15; higher pins go by EXTENDED_ANALOG, the
  // same 14 bits, so every pin gets the same width.
  const uint8_t message[] = {kStartSysex,     kExtendedAnalog,  static_cast<uint8_t>(pin),
                             LowSeven(value), HighSeven(value), kEndSysex};
  return WriteOwed(f, message, static_cast<int>(sizeof message), f->mOwed.mOwedValue[pin]);
}

namespace {

// The pin's bit in its port message: the last written value of an OUTPUT
// pin, and the 1 that keeps the pull-up of a PULLUP pin on a board without
// that mode on.
bool PortMessageBit(const FirmataPin& p) {
  return (p.mMode == kFirmataModeOutput && p.mValue != 0) || p.mPullupByPortBit != 0;
}

// A pin whose level the connection decides itself, and for which its port
// message is owed: an output it wrote, or a pull-up kept on by its bit.
bool CarriedByPortMessage(const FirmataPin& p) {
  return (p.mMode == kFirmataModeOutput && p.mValueWritten != 0) || p.mPullupByPortBit != 0;
}

// The levels the connection gives pins of `port` itself, with those pins in
// `decided` (CarriedByPortMessage).
int OwnPortLevels(const s_firmata* f, int port, int& decided) {
  int bits = 0;
  decided = 0;
  for (int i = 0; i < kPinsPerPort; ++i) {
    const FirmataPin& p = f->mPins[port * kPinsPerPort + i];
    if (!CarriedByPortMessage(p)) continue;
    decided |= 1 << i;
    if (PortMessageBit(p)) bits |= 1 << i;
  }
  return bits;
}

// The message sets the whole port. Its own outputs get their last written
// values and its pull-ups their 1; every other pin keeps the level another
// actor on the same host serial port last wrote to it as an output, and else
// gets 0: StandardFirmata takes a 1 for an INPUT pin as "switch its pull-up
// on", and the reading an input last reported, or the level the board once
// said an output had, is no wish to have one. Only pins the capability
// answer listed get a bit; before the first answer the message waits.
int SendDigitalPort(s_firmata* f, int port) {
  int decided = 0;
  int bits = OwnPortLevels(f, port, decided);
  bits |= SharedPortLevels(f, port) & ~decided;
  const WriteGate gate =
      WriteGateFor(f, port * kPinsPerPort, kPinsPerPort, kThreeByteMessageLength);
  int result = kWriteHeld;  // before the first capability answer
  if (gate != WriteGate::kHeldForPinTable) {
    int listed = 0;  // the port's pins on the board
    for (int i = 0; i < kPinsPerPort; ++i) {
      if (f->mPins[port * kPinsPerPort + i].mPresent != 0) listed |= 1 << i;
    }
    bits &= listed;
    decided &= listed;
    const uint8_t message[] = {static_cast<uint8_t>(kDigitalMessage | port), LowSeven(bits),
                               HighSeven(bits)};
    result = gate == WriteGate::kPinAbsent
                 ? kFirmataPinAbsent
                 : WriteMessage(f, message, static_cast<int>(sizeof message));
  }
  // What this connection wrote is what the others on the port keep; a cut
  // or held message goes out again as it was (it is owed), so it counts as
  // written.
  if (result != kFirmataPinAbsent) {
    RecordPortLevels(f, port, static_cast<uint8_t>(decided), static_cast<uint8_t>(bits));
  }
  // The message carries every pin of the port: all of them are owed, or
  // none.
  for (int i = 0; i < kPinsPerPort; ++i) {
    const int pin = port * kPinsPerPort + i;
    if (result == kFirmataPinAbsent) {
      f->mOwed.mOwedValue[pin] = 0;
    } else if (CarriedByPortMessage(f->mPins[pin])) {
      (void)Owe(f, result, f->mOwed.mOwedValue[pin]);
    }
  }
  return Reported(result);
}

}  // namespace

void StageDigitalOutputs(s_firmata* f, const uint8_t (&levels)[kFirmataPinCount]) {
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    if (levels[pin] == kFirmataNotStaged) continue;
    f->mPins[pin].mValue = levels[pin];
    f->mPins[pin].mValueWritten = 1;
    UpdatePinReading(f, pin);
  }
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    FirmataPin& p = f->mPins[pin];
    if (levels[pin] != kFirmataNotStaged || p.mMode != kFirmataModeOutput || p.mValueWritten == 0) {
      continue;
    }
    p.mValueWritten = 0;
    // Its port message is no longer this connection's to send again.
    f->mOwed.mOwedValue[pin] = 0;
    ReleaseSharedLevel(f, pin);
  }
}

int DigitalWrite(s_firmata* f, int pin, int value) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  f->mPins[pin].mValue = value;
  f->mPins[pin].mValueWritten = 1;
  UpdatePinReading(f, pin);
  if (WriteGateFor(f, pin, 1, kThreeByteMessageLength) == WriteGate::kPinAbsent) {
    f->mOwed.mOwedValue[pin] = 0;
    return kFirmataPinAbsent;
  }
  return SendDigitalPort(f, pin / kPinsPerPort);
}

void SendOwedMessages(s_firmata* f) {
  if (f->mOwed.mOwedAny == 0 || f->mReleasePending != 0) return;
  // Set again by whatever is cut again.
  f->mOwed.mOwedAny = 0;
  // While the close of an open sysex is cut, whatever followed it would be
  // cut too: everything stays owed. So it does while the board is busy with
  // a capability answer, whose arrival sends it.
  if (!CloseCutSysex(f)) return;
  if (WriteGateFor(f, kNoPinWritten, 0, 0) == WriteGate::kHeldWhileAnswering) {
    f->mOwed.mOwedAny = 1;
    return;
  }
  if ((f->mOwed.mOwedQueries & kOwedFirmwareQuery) != 0) (void)WriteFirmwareQuery(f);
  if ((f->mOwed.mOwedQueries & kOwedBoardQueryBurst) != 0) (void)SendBoardQueryBurst(f);
  if ((f->mOwed.mOwedQueries & kOwedAnalogMappingQuery) != 0) (void)SendAnalogMappingRequest(f);
  if ((f->mOwed.mOwedQueries & kOwedCapabilityQuery) != 0) (void)SendCapabilitiesRequest(f);
  // An input mode that was held back reaches the board after its port's
  // reporting was switched on (by the burst, or after a mode the text set
  // before): switched on again after it, the port is sent with the new
  // input (2.4), or its quiet-port check runs (2.3).
  bool reportAgain[kReportableCount] = {};
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    if (f->mOwed.mOwedMode[pin] == 0) continue;
    const bool held = (f->mOwed.mOwedMode[pin] & kOwedModeHeld) != 0;
    (void)SetPinMode(f, pin, f->mPins[pin].mMode);
    if (held && f->mOwed.mOwedMode[pin] == 0 && f->mPins[pin].mPresent != 0 &&
        TakesDigitalReadings(f->mPins[pin].mMode) && f->mExchange.mReportingEnabled != 0 &&
        f->mExchange.mBoardQueryPending == 0) {
      reportAgain[pin / kPinsPerPort] = true;
    }
  }
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    if (f->mOwed.mOwedValue[pin] == 0) continue;
    const FirmataPin& p = f->mPins[pin];
    // Nothing to write for a pin held for a board that turned out not to
    // have it, nor for one that has become an input.
    const bool absent = f->mExchange.mPinTableKnown != 0 && p.mPresent == 0;
    if (!absent && CarriedByPortMessage(p)) {
      (void)SendDigitalPort(f, pin / kPinsPerPort);  // clears the whole port's debt
    } else if (!absent && IsOutputPinMode(p.mMode)) {
      (void)AnalogWrite(f, pin, p.mValue);
    } else {
      f->mOwed.mOwedValue[pin] = 0;
    }
  }
  for (int port = 0; port < kReportableCount; ++port) {
    if (reportAgain[port] && f->mOwed.mOwedDigitalReporting[port] == 0) {
      f->mOwed.mOwedDigitalReporting[port] = kReportOn + 1;
    }
  }
  // Copies: writing the switches updates the owed entries.
  uint8_t analog[kReportableCount];
  uint8_t digital[kReportableCount];
  memcpy(analog, f->mOwed.mOwedAnalogReporting, sizeof analog);
  memcpy(digital, f->mOwed.mOwedDigitalReporting, sizeof digital);
  (void)WriteReportSwitches(f, analog, digital);
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    if (f->mOwed.mOwedStateQuery[pin] != 0) (void)WritePinStateQuery(f, pin);
  }
}

void ResendBoardConfiguration(s_firmata* f) {
  // Ascending pin order; the board needs no other.
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const FirmataPin& p = f->mPins[pin];
    if (p.mModeSent != 0) (void)SetPinMode(f, pin, p.mMode);
  }
}

void ResendReportingSwitches(s_firmata* f) {
  if (f->mExchange.mReportingEnabled == 0 || f->mExchange.mBoardQueryPending != 0) return;
  // Every channel and port on, as the burst switched them.
  uint8_t on[kReportableCount];
  memset(on, kReportOn + 1, sizeof on);
  (void)WriteReportSwitches(f, on, on);
}

void FormatFirmwareVersion(char* buffer, size_t capacity, int major, int minor) {
  if (buffer == nullptr || capacity == 0) return;
  const int written = snprintf(buffer, capacity, "v%d.%d", major, minor);
  if (written < 0) buffer[0] = '\0';
}

int AnalogInputReportEnableDisable(s_firmata* f, int channel, bool enable) {
  return SendReportSwitch(f, kReportAnalog, channel, enable);
}

int DigitalInputReportEnableDisable(s_firmata* f, int port, bool enable) {
  // Switching a port on arms its quiet-ports check (in WriteReportSwitches,
  // which also sends what a cut left owed).
  return SendReportSwitch(f, kReportDigital, port, enable);
}
