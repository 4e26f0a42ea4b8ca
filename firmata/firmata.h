// One connection to a board running Firmata firmware: its record, the
// messages sent to the board, the parser of what the board sends back (it
// frames and decodes through firmata/decoder.h and hands each message to the
// conversation, conversation.cpp), what the owner learns of that
// conversation, and queries on the pin records. Plain data and free
// functions; every operation but CreateFirmata takes a live connection
// first. The protocol's bytes and mode numbers are firmata/protocol.h's; the
// engine's own sizes and limits, firmata/constants.h's.
#ifndef PINWRIGHT_FIRMATA_FIRMATA_H
#define PINWRIGHT_FIRMATA_FIRMATA_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "firmata/decoder.h"
#include "firmata/protocol.h"
#include "host/orvello.h"

enum : int {
  kFirmataPinsPerPort = firmata::kPinsPerPort,
  kFirmataPortCount = kFirmataPinCount / kFirmataPinsPerPort,
  // The framing's bounds are the decoder's: a message of up to 1024 bytes,
  // a capability response of up to its longest valid form.
  kFirmataBufferSize = firmata::kMessageCapacity,
  kFirmataModeUnset = 255,
  kFirmataNoAnalogChannel = firmata::kAnalogNotMapped,
  kFirmataAnalogMessageChannels = firmata::kAnalogMessagePinCount,
  kFirmataNoAnalogPin = 255,
  kFirmataNameCapacity = 140,
  // "v" major "." minor in decimal: "v127.127" and its NUL at the longest.
  kFirmataVersionCapacity = 9,
  // Only a capability response may use the buffer past kFirmataBufferSize;
  // every other message keeps that bound.
  kFirmataCapabilityResponseCapacity = firmata::kCapabilityResponseCapacity,
};

// Results of the engine's operations.
enum : int32_t {
  kFirmataOK = 0,
  kFirmataBadPin = -1,
  kFirmataWriteFailed = -2,
  kFirmataPinAbsent = -3,
  kFirmataBadMode = -4,
  kFirmataNoFreePin = -5,
};

// Notification codes besides pin numbers 0..127.
enum : int32_t {
  kFirmataNotifyFirmware = -1,
  kFirmataNotifyPinStates = -2,
  // The board query burst that a firmware report released was cut short: it
  // is owed, and the exchange waits for it to go out whole.
  kFirmataNotifyBoardQueryNotSent = -3,
};

// Called synchronously from ParseBytes; `context` is the one given to
// CreateFirmata. Code 0..127: that pin's value changed to `value`.
typedef void (*FirmataNotifyProc)(void* context, int32_t code, int32_t value);

struct FirmataPin {
  uint8_t mMode;                               // FirmataPinMode, 255 unset
  uint8_t mAnalogChannel;                      // 127 = not analog
  uint8_t mPresent;                            // listed by the capability response
  uint8_t mSupportedModes[kFirmataModeCount];  // 0 or 1 per mode
  uint8_t mResolutions[kFirmataModeCount];     // bits per mode
  int32_t mValue;                              // last written or reported
  uint8_t mInSpec;                             // taken by the specification generator

  // Keeping the record in agreement with the board. All zero on creation.
  // A reading arrived since the pin's mode last changed (and since the
  // connection was made or the board last restarted): until then the next
  // reading is notified whatever its value, since mValue is no reading yet.
  uint8_t mHasReported;
  // Pin state queries sent for the pin and not answered yet, and how many of
  // those went out before the mode this connection last sent: the board
  // answers in order, so the next mStaleStateAnswers answers still carry the
  // old mode and must not overwrite the new one.
  uint8_t mStateAnswersOwed;
  uint8_t mStaleStateAnswers;
  // This connection sent the pin's mode / wrote its value; a restarted board
  // is sent them again.
  uint8_t mModeSent;
  uint8_t mValueWritten;
  // Boards whose ports stay quiet (mQuietPorts). mPortBitClear: the board was
  // last seen holding the pin in a mode other than INPUT or PULLUP (its state
  // answer, or the defaults a restart leaves), so the port it last sent
  // carries 0 for the pin, and once the pin is an input a level of 1 would
  // make it send the port again. mQuietCheck: where the pin is in the check
  // that takes such a port's silence for "low" (kQuietCheck*).
  uint8_t mPortBitClear;
  uint8_t mQuietCheck;
  // Where the pin is in the detour that brings a quiet board's port in step
  // (kQuietDetour*): an input whose last sent bit this connection cannot know
  // (the board was set up before it, or before its firmware report) is first
  // taken out of its port's inputs, so that the port the board sends next
  // carries 0 for it, and then made an input again.
  uint8_t mQuietDetour;
  // The pin is to read with its pull-up on, and the board's capability
  // answer lacks PULLUP for it (none of StandardFirmata 2.3's or 2.4's AVR
  // builds lists it; they answer "Unknown pin mode" and leave the pin
  // driving): the board has it as INPUT instead, and every port message
  // carries 1 for it, which is how those versions switch a pull-up on.
  // mMode stays PULLUP.
  uint8_t mPullupByPortBit;
};

// The connection record falls into parts, one per concern. Beside the
// creation that fills them (connection.cpp), each part is written where its
// concern lives: the framing of the board's bytes by the parser, the writes
// owed to the board by the marshaller, the quiet-port check by the
// conversation, the exchange with the board by the conversation too (the
// marshaller's queries tell it what they sent), and the tables derived from the pin
// records by whatever changes a pin's mode, value or channel
// (UpdatePinReading, UpdateAnalogChannelPins).

// The message being framed, from its command byte on; both lengths 0 when
// none is open.
struct FirmataFramer {
  int32_t mExpectedLength;
  int32_t mReceivedLength;
  uint8_t mBuffer[kFirmataCapabilityResponseCapacity];
  // ParseBytes calls running on the record (see s_firmata::mReleasePending).
  int32_t mParseDepth;
};

// How far the conversation with the board has come.
struct FirmataExchange {
  uint8_t mBoardQueryPending;
  uint8_t mFirmwareReceived;
  uint8_t mCapabilitiesReceived;
  uint8_t mAnalogMappingReceived;
  int32_t mAwaitedStatePin;
  uint8_t mPinStatesReceived;
  int32_t mReportingEnabled;
  // Pacing of the pin state queries a capability response sets off: only a
  // few wait for their answer at once, and each answer lets the next go out.
  // mNextStateQueryPin is the next pin to consider (kFirmataPinCount when none
  // is left), mStateQueryOutstanding marks the pins queried and not answered
  // yet, mStateQueriesOutstanding counts them. A firmware query, a firmware
  // report and a new capability response clear all three. The board answers
  // in order, so an answer also gives up on the unanswered queries below its
  // pin; a lost query stops the exchange only while nothing after it is
  // answered (always so for the highest present pin), until the next firmware
  // query or report.
  int32_t mNextStateQueryPin;
  int32_t mStateQueriesOutstanding;
  uint8_t mStateQueryOutstanding[kFirmataPinCount];
  // Board restarts. A booting StandardFirmata sends its protocol version (F9)
  // and then its firmware report unasked; either that version report, or a
  // firmware report nobody asked for on a connection that has already set
  // the board up, means the board restarted with default modes and reporting
  // off. mFirmwareQueriesOwed counts firmware queries not answered yet,
  // mBoardAnnounced is set by F9 until the report that follows it, and
  // mBoardQueryInProgress runs from the board query burst to the pin-states
  // notification, so an exchange that a restart cut short is run again.
  // mBoardRestarts counts the restarts seen.
  int32_t mFirmwareQueriesOwed;
  uint8_t mBoardAnnounced;
  uint8_t mBoardQueryInProgress;
  uint32_t mBoardRestarts;
  // Set while the firmware notification of a board restart runs: the engine
  // has sent the modes again, the owner writes its output values after them,
  // and the reporting switches follow once it returns.
  uint8_t mBoardRestarting;
  // Holding writes back. StandardFirmata 2.3 and 2.4 do not check the pin of
  // SET_PIN_MODE: a mode for a pin they lack writes past their pin tables
  // and breaks other pins until a power cycle. So no mode and no value goes
  // to a pin the last capability answer did not list, and before the first
  // answer (mPinTableKnown clear) they wait for it. And while the board
  // writes a long answer it reads nothing, and its receive ring holds 63
  // bytes, which the board query burst fills behind its capability query:
  // while mCapabilityAnswersAwaited counts a capability query on the board
  // not answered yet, nothing at all is written. A write held either way is
  // owed (mOwed*, with kOwedModeHeld for a mode) and goes out with what
  // short writes cut off, at once when the capability answer has come.
  // WriteGateFor (firmata/marshaller.h) says which hold keeps a write back,
  // and ReleaseHeldWrites lets go of what one held.
  uint8_t mPinTableKnown;
  int32_t mCapabilityAnswersAwaited;
  // A firmware query the owner asked for goes out even while a capability
  // answer is awaited, and sets this: its report comes after that answer,
  // so when it comes first the answer was lost and nothing waits for it.
  uint8_t mFirmwareQueryBehindAnswer;
};

struct FirmataOwedWrites {
  // What short writes cut off, owed to the board and sent again at the next
  // chance (SendOwedMessages: the owner calls it at each property change,
  // the parser after each message the board sends). Per pin: its mode, its
  // value (for a digital pin the port message that carries it), its state
  // query; per analog channel and digital port 0..15, its reporting switch
  // (0 when none is owed, else the switch's byte plus 1); for the
  // connection, the queries in mOwedQueries (kOwed* bits). mOwedAny is set
  // whenever any of them is, and while a sysex is open on the board.
  uint8_t mOwedMode[kFirmataPinCount];
  uint8_t mOwedValue[kFirmataPinCount];
  uint8_t mOwedStateQuery[kFirmataPinCount];
  uint8_t mOwedAnalogReporting[kFirmataAnalogMessageChannels];
  uint8_t mOwedDigitalReporting[kFirmataPortCount];
  uint8_t mOwedQueries;
  uint8_t mOwedAny;
  // A cut write left a sysex open on the board (kSysexOpen*), 0 when not.
  // Every write closes it first, and nothing else goes out while it stays
  // open.
  uint8_t mBoardSysexOpen;
  // The holds that have held a write back (kHeldOn* bits), for
  // ReleaseHeldWrites. What waits for the first capability answer
  // (kHeldOnPinTable) is kept apart from mOwedAny so that a board that has
  // not answered yet does not send every reading down the owed writes'
  // road; while kHeldOnMappingAnswer is set, every write waits behind the
  // held one, however short.
  uint8_t mWritesHeld;
  // The board's receive ring while it writes its analog mapping answer (73
  // bytes on the Mega, behind a transmit ring its analog reports keep full):
  // while mMappingAnswersAwaited counts a stand-alone mapping query on the
  // board not answered yet, at most kMappingAnswerBudget bytes go out behind
  // it (mBytesBehindMapping); what would go beyond is held
  // (kHeldOnMappingAnswer) until the answer. A board that lost the query, or never answers one,
  // must not keep writes held: the first held write sends a pin state query
  // for mMappingProbePin behind the others (the probe), whose answer comes
  // after the mapping answer and so ends the hold either way; it is no news
  // of the pin, since writes held behind it may reach the board before it.
  // mMappingProbeAhead counts the answers for that pin still due to earlier
  // queries, mMappingQueriesAfterProbe the mapping queries sent after the
  // probe, which its answer does not settle; mMappingProbePin is -1 when no
  // probe is out. A board that loses the probe's answer too sends nothing by
  // itself that proves it has read past the probe, so a firmware query the
  // owner asks goes out behind the probe (mPassingMappingHold lets it, and
  // the probe, through) and its report, the answer to a query sent after
  // the probe, settles the probe as its own answer would
  // (mFirmwareQueryBehindProbe; mFirmwareReportsAheadOfProbe counts the
  // reports still due to firmware queries asked before it).
  int32_t mMappingAnswersAwaited;
  int32_t mBytesBehindMapping;
  int32_t mMappingProbePin;
  uint8_t mMappingProbeAhead;
  int32_t mMappingQueriesAfterProbe;
  uint8_t mPassingMappingHold;
  uint8_t mFirmwareQueryBehindProbe;
  int32_t mFirmwareReportsAheadOfProbe;
};

struct FirmataQuietCheck {
  // Quiet ports. A board before firmware 2.4 sends a port only when its
  // input pins' levels differ from what it last sent (0 after a reset), not
  // when its reporting is switched on: a pin that turns input while low is
  // never reported. For pins whose port bit is known clear (mPortBitClear),
  // once their input mode and their port's reporting switch have gone out,
  // a pin state query is sent, and another once its answer is back, so that
  // the firmware's loop has looked at its ports in between; a pin that has
  // not been reported when the second answer comes reads 0. Pins whose
  // port bit is not known clear (mQuietDetour) first go out of their port's
  // inputs and back, with a query between. mQuietPorts is set by the
  // firmware report of such a board; mQuietCheckStage is 0 when no check
  // runs, else kQuietStage*; mQuietCheckPin is the pin queried and
  // mQuietAnswersAhead the answers for that pin still due to earlier queries.
  uint8_t mQuietPorts;
  uint8_t mQuietCheckStage;
  uint8_t mQuietCheckPin;
  uint8_t mQuietAnswersAhead;
  uint8_t mQuietPinsReady;  // some pin's mQuietCheck is kQuietCheckReady
  // A firmware report has said whether the board's ports are quiet; until
  // then pins made inputs are armed as if they were.
  uint8_t mQuietPortsKnown;
};

struct FirmataPinTables {
  // The pin an analog message for each channel 0..15 updates: the lowest pin
  // whose mAnalogChannel is that channel, kFirmataNoAnalogPin when none.
  // Derived from the pins' mAnalogChannel by UpdateAnalogChannelPins, which
  // whatever changes an mAnalogChannel calls, so that an analog message finds
  // its pin without a search.
  uint8_t mAnalogChannelPins[kFirmataAnalogMessageChannels];
  // What a reading is compared with, kept beside the pin records so that a
  // reading that changes nothing (every digital message but a few, one
  // analog message in seven) is known as such at once. Derived from the
  // pins' mMode, mValue and mHasReported by UpdatePinReading, which whatever
  // changes one of those calls, and from mAnalogChannelPins by
  // UpdateAnalogChannelPins.
  // Per channel, the value of its pin (mAnalogChannelPins) once the pin has
  // reported, -1 before then or when the channel has no pin: no 14-bit
  // reading equals -1, so a first reading always differs.
  int32_t mAnalogChannelReading[kFirmataAnalogMessageChannels];
  // Per port (pins 8 * port to 8 * port + 7), bit i set: a digital message
  // whose bit i is 0 (mDigitalActsOnLow) or 1 (mDigitalActsOnHigh) would
  // store or notify pin i, as the pin is in INPUT or PULLUP mode and its
  // value differs from the bit or it has not reported yet.
  uint8_t mDigitalActsOnLow[kFirmataPortCount];
  uint8_t mDigitalActsOnHigh[kFirmataPortCount];
};

struct s_firmata {
  OrvelloParameters* mHostParams;  // borrowed; must outlive the connection
  ActorInfo* mActor;               // borrowed; first argument of SendSerialBytes
  int32_t mSerialPort;
  FirmataNotifyProc mNotifyProc;  // may be null
  void* mNotifyContext;           // borrowed
  FirmataFramer mFramer;
  FirmataExchange mExchange;
  char mFirmwareName[kFirmataNameCapacity];
  char mFirmwareVersion[kFirmataVersionCapacity];
  FirmataPin mPins[kFirmataPinCount];
  FirmataPinTables mPinTables;
  FirmataOwedWrites mOwed;
  FirmataQuietCheck mQuiet;
  // The owner may drop the connection from inside a notification (a host
  // that deactivates the actor, or changes its port, when an output
  // changes). mParseDepth counts the ParseBytes calls running on the record;
  // FirmataRelease during one only sets mReleasePending, which stops the
  // parse, its notifications and its writes, and the last ParseBytes to
  // return frees the record.
  uint8_t mReleasePending;
};

// FirmataPin::mQuietCheck.
enum : uint8_t {
  kQuietCheckNone = 0,
  kQuietCheckArmed = 1,    // input mode sent; waiting for its port's reporting switch
  kQuietCheckReady = 2,    // both sent; waiting for a check to start
  kQuietCheckRunning = 3,  // in the check under way
};
// s_firmata::mQuietCheckStage.
enum : uint8_t {
  kQuietStageIdle = 0,
  kQuietStageFirstQuery = 1,   // the first query is out
  kQuietStageSecondOwed = 2,   // its answer is in; the second waits for a quiet line
  kQuietStageSecondQuery = 3,  // the second query is out
  kQuietStageDetourQuery = 4,  // the detour's modes and the query behind them are out
  kQuietStageFirstOwed = 5,    // the detour is over; the first query waits for a quiet line
};
// FirmataPin::mQuietDetour.
enum : uint8_t {
  kQuietDetourNone = 0,
  kQuietDetourNeeded = 1,    // the pin goes through the detour when its check starts
  kQuietDetourUnderway = 2,  // out of its port's inputs on the board: its bit is no reading
  // An input again, sent: until the board has surely had that, a 0 may still
  // be the bit of the pin out of its inputs, a 1 is a reading.
  kQuietDetourReturning = 3,
};

enum : uint8_t { kSysexOpenEmpty = 1, kSysexOpenWithCommand = 2 };

// Bits of mOwedMode: the mode was cut, or was held back and never reached
// the board (an input mode held so once reporting was on has its port's
// reporting switched on again after it, so the board sends the new input).
enum : uint8_t { kOwedModeCut = 1, kOwedModeHeld = 2 };

// Bits of mWritesHeld: which holds have held a write back.
enum : uint8_t { kHeldOnPinTable = 1, kHeldOnMappingAnswer = 2 };

// Bits of mOwedQueries.
enum : uint8_t {
  kOwedFirmwareQuery = 1,
  kOwedAnalogMappingQuery = 2,
  kOwedBoardQueryBurst = 4,
  kOwedCapabilityQuery = 8,
};

// --- Connection and outgoing commands ---------------------------------------

// A new connection on `port`, which at once sends the firmware query. Null
// (with a perror-style line on stderr) when memory runs out. Release with
// FirmataRelease.
[[nodiscard]] s_firmata* CreateFirmata(OrvelloParameters* ip, ActorInfo* actor, int port,
                                       FirmataNotifyProc notify, void* context);
void InitPins(s_firmata* f);
// Derives mAnalogChannelPins from the pins' mAnalogChannel entries, and
// mAnalogChannelReading from the pins it names.
void UpdateAnalogChannelPins(s_firmata* f);
// INPUT and PULLUP pins take the readings of digital messages; every other
// mode keeps its value.
[[nodiscard]] inline bool TakesDigitalReadings(int mode) {
  return mode == kFirmataModeInput || mode == kFirmataModePullup;
}
// Derives the pin's bits of mDigitalActsOnLow / mDigitalActsOnHigh and, when
// it is the pin of a channel, that channel's mAnalogChannelReading from its
// mMode, mValue and mHasReported; a pin outside 0..127 is ignored. Whoever
// writes one of those fields calls it before the record is parsed again or
// handed to the owner; UpdatePinReadings does every pin.
inline void UpdatePinReading(s_firmata* f, int pin) {
  if (pin < 0 || pin >= kFirmataPinCount) return;
  const FirmataPin& p = f->mPins[pin];
  // A pin on its quiet-ports detour is out of its port's inputs on the
  // board, which sends 0 for it meanwhile.
  const bool reads = TakesDigitalReadings(p.mMode) && p.mQuietDetour != kQuietDetourUnderway;
  const bool lowIsReading = p.mQuietDetour != kQuietDetourReturning;
  const bool fresh = p.mHasReported == 0;
  const unsigned bit = 1u << (pin % kFirmataPinsPerPort);
  const unsigned onLow = reads && lowIsReading && (p.mValue != 0 || fresh) ? bit : 0u;
  const unsigned onHigh = reads && (p.mValue != 1 || fresh) ? bit : 0u;
  uint8_t& low = f->mPinTables.mDigitalActsOnLow[pin / kFirmataPinsPerPort];
  uint8_t& high = f->mPinTables.mDigitalActsOnHigh[pin / kFirmataPinsPerPort];
  low = static_cast<uint8_t>((low & ~bit) | onLow);
  high = static_cast<uint8_t>((high & ~bit) | onHigh);
  const int channel = p.mAnalogChannel;
  if (channel < kFirmataAnalogMessageChannels && f->mPinTables.mAnalogChannelPins[channel] == pin) {
    f->mPinTables.mAnalogChannelReading[channel] = fresh ? -1 : p.mValue;
  }
}
void UpdatePinReadings(s_firmata* f);
// Frees the record; null is ignored. Called while the record's ParseBytes is
// running (from a notification), it frees the record only when that returns;
// the caller must not use the record again either way.
void FirmataRelease(s_firmata* f);

// The zero-filling allocator CreateFirmata uses: calloc by default, null on
// failure with errno set, and what it returns is released with free. Tests
// replace it to make creation fail; like every symbol but the one export, it
// is not visible outside the plug-in.
extern void* (*gFirmataAllocate)(size_t count, size_t size);

// Sends again, once each, what short writes cut off: queries, then modes,
// then values, then pin state queries. What is cut again stays owed. Does
// nothing when nothing is owed or the record is released.
void SendOwedMessages(s_firmata* f);

// The writes return kFirmataOK, or kFirmataWriteFailed when the host took
// less than the whole message; what was cut is owed and goes out again
// (SendOwedMessages), so a caller may leave the result unread. They are not
// [[nodiscard]] for that reason; the queries below are.
int SendFirmwareReportRequest(s_firmata* f, bool queryBoard);
int SendAnalogMappingRequest(s_firmata* f);
int SendCapabilitiesRequest(s_firmata* f);
// The 70-byte burst in one write; sets mReportingEnabled first. 0 or -2.
int SendBoardQueryBurst(s_firmata* f);
// F0 6D pin F7; -1 for a pin outside 0..127 (nothing sent), else 0 or -2.
int SendPinStateQuery(s_firmata* f, int pin);
// The mode goes to a pin the last capability answer listed
// (kFirmataPinAbsent and nothing sent for any other; before the first
// answer it waits for it). PULLUP on a pin whose answer lacks it is sent as
// INPUT followed by the port message with the pin's bit set.
int SetPinMode(s_firmata* f, int pin, int mode);
// Pins 0..15 get the analog message E0+pin; pins 16..127 the EXTENDED_ANALOG
// sysex F0 6F pin lsb msb F7. Either way 14 bits travel and the value is
// stored; as for SetPinMode, only a listed pin is written.
int AnalogWrite(s_firmata* f, int pin, int value);
// Sends the port message of the pin's port: the last written values of its
// OUTPUT pins; for every other pin the level another connection on the same
// host serial port last wrote to it as an output; 1 for the pull-up inputs
// of a board without the PULLUP mode (mPullupByPortBit); else 0 (an INPUT
// pin given 1 would switch on its pull-up). A pin the capability answer did
// not list gets no message (kFirmataPinAbsent); before the first answer it
// waits for it.
int DigitalWrite(s_firmata* f, int pin, int value);
// The owner's digital outputs and the levels they are to carry, staged
// without sending anything: `levels` holds 0 or 1 per pin its text drives
// as a digital output and kFirmataNotStaged for every other pin. A staged
// pin's level is its value from here, and the port messages that follow
// (DigitalWrite on any pin of its port) carry it. Every OUTPUT pin this
// connection wrote that is not staged is no longer its own: its port
// messages stop repeating the pin's level, and so do those of the other
// connections on its host serial port.
void StageDigitalOutputs(s_firmata* f, const uint8_t (&levels)[kFirmataPinCount]);
enum : uint8_t { kFirmataNotStaged = 255 };
// After a board restart: the modes this connection sent, in ascending pin
// order. The owner writes its output values after them (it knows what its
// properties hold), then ResendReportingSwitches. What is cut is owed, as
// every write of the connection is.
void ResendBoardConfiguration(s_firmata* f);
// After a board restart, once the owner has written its values: the
// reporting switches when they were on (the board query burst carries them
// instead when it is due).
void ResendReportingSwitches(s_firmata* f);
// Quiet ports: the reporting of `port` (-1: every port) has just been
// switched on, so the pins armed there are ready for a check; then starts
// one when the line is quiet (RunQuietPortCheck).
void MarkQuietPinsReportable(s_firmata* f, int port);
// Starts the quiet-port check for the pins that are ready, or sends its
// second query, when no capability exchange, owed write or other check is
// under way; on a board that reports its ports when switched on it sends
// nothing and forgets the pins. Also run by the parser after each message.
void RunQuietPortCheck(s_firmata* f);
// "v" major "." minor in decimal into `buffer` of `capacity` bytes, cut and
// NUL-terminated (nothing written when capacity is 0). The one place a
// firmware version becomes text.
void FormatFirmwareVersion(char* buffer, size_t capacity, int major, int minor);
// REPORT_ANALOG C0+channel / REPORT_DIGITAL D0+port with 1 (on) or 0 (off).
// Numbers 0..15 are sent; any other number returns -1 and sends nothing.
// Changes no state of the board's pins; a cut switch is owed.
int AnalogInputReportEnableDisable(s_firmata* f, int channel, bool enable);
int DigitalInputReportEnableDisable(s_firmata* f, int port, bool enable);

// --- What the owner learns of the conversation --------------------------------
// The owner reads the connection's state through these calls and the
// notifications, never from the record's fields (only the firmware's name
// and version texts are read as they stand).

// Whether the board query burst waits for the next firmware report.
[[nodiscard]] bool IsBoardQueryDue(const s_firmata* f);
// True only while the firmware notification of a board restart runs: the
// connection has sent its modes again, the owner writes its output values
// now, and the reporting switches follow once the notification returns.
[[nodiscard]] bool IsBoardRestarting(const s_firmata* f);
// Whether the board query burst, which switches the reporting on, has gone
// out.
[[nodiscard]] bool IsBoardReporting(const s_firmata* f);
// Whether a firmware report has set the version text.
[[nodiscard]] bool HasFirmwareVersion(const s_firmata* f);
// The pin's last reading into `value` and true, once the pin has reported
// in its current mode; false with `value` 0 before then, and for a pin
// outside 0..127.
[[nodiscard]] bool GetPinReading(const s_firmata* f, int pin, int32_t& value);

// --- Incoming message parser -------------------------------------------------

// Frames `count` bytes (borrowed for the call) into messages and acts on each
// complete one; a message may arrive split over any number of calls. A count
// of 0 or less, or null bytes, does nothing. Notifications and the replies the
// parser sends run synchronously inside this call.
void ParseBytes(s_firmata* f, const unsigned char* bytes, int count);
// Dispatches the complete message of mReceivedLength bytes in mBuffer to
// the conversation (firmata/conversation.h).
void CompleteParse(s_firmata* f);

// --- Pin capability queries and descriptions ---------------------------------
// Out-parameters named `mode` are set to 0 before anything else.

[[nodiscard]] int GetPinCurrentMode(s_firmata* f, int pin, int& mode);
[[nodiscard]] int GetPinFirstSupportedModes(s_firmata* f, int pin, int& mode);
[[nodiscard]] bool IsOutputPinMode(int mode);
// `resolution` is not written when the pin is out of range (-1). A current
// mode outside 0..11 (255 before any is set) gives resolution 0. `flag` is
// set to whether the current mode is one of 0..11.
[[nodiscard]] int GetPinResolution(s_firmata* f, int pin, bool& flag, int& resolution);
[[nodiscard]] int32_t GetRangeForResolution(int resolution);  // 2^r - 1, capped at INT32_MAX
[[nodiscard]] std::string GetPinModeString(int mode);
[[nodiscard]] std::string GetPinSupportedModesString(s_firmata* f, int pin);
[[nodiscard]] std::string GetPinSupportedModeAndResolutionsString(s_firmata* f, int pin);
[[nodiscard]] std::string GetPinSupportedModesAndResolutionsString(s_firmata* f, int pin);

#endif  // PINWRIGHT_FIRMATA_FIRMATA_H
