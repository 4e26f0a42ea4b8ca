// The parser's cases as a table; each runs whole, split in two at every byte
// boundary and one byte at a time, with identical notifications, replies and
// record state.
#include <stddef.h>
#include <string.h>

#include <functional>

#include "firmata/constants.h"
#include "firmata_fixture.h"

namespace {

using Setup = std::function<void(s_firmata*)>;
using Check = std::function<void(const s_firmata&)>;

// One row runs through both ParserCase tests, each time on a new connection. The expected values
// are checked on the whole input, and the split runs are then compared with a whole run, so a row
// states its results once.
struct ParseCase {
  const char* mLabel;
  Setup mSetup;  // runs before the input; what it sends is not checked
  Bytes mInput;
  // Includes what the setup raised, because the log is attached from the moment of connecting and
  // is not emptied afterwards. Writes differ: those made by the setup are cleared before the input
  // is fed.
  std::vector<Notification> mNotifications;
  std::vector<Bytes> mSent;  // one entry per SendSerialBytes call
  Check mCheck;              // null: nothing beyond the above
  // The comparison is made with a copy of the record taken after the setup and before the first
  // input byte.
  bool mUnchanged = false;   // the record must stay as the setup left it
};

Setup Modes(std::vector<int> pins, int mode) {
  // The pins are captured by value. The setup is stored in the table and runs many times, long
  // after the arguments are gone.
  return [pins, mode](s_firmata* f) {
    for (int pin : pins) SetPinMode(f, pin, mode);
  };
}
Setup Then(Setup a, Setup b) {
  // Runs a, then b. The order matters where a later mode change or message builds on what the
  // first part left in the record.
  return [a, b](s_firmata* f) {
    a(f);
    b(f);
  };
}

Bytes Cat(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Bytes Repeat(const Bytes& part, int times) {
  Bytes all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}
Bytes H(const char* text) {
  return FromHex(text);
}

// A firmware report of exactly `length` bytes, its name all 'N'.
Bytes FirmwareReportOfLength(size_t length) {
  // A name character takes two bytes, its low 7 bits and then its high bit. The header is 4 bytes
  // long, so even positions take 'N' and odd ones 0. The loop stops one byte short to leave room
  // for END_SYSEX. The shortest result is 5 bytes, so length must be at least 5.
  Bytes r = H("F0 79 02 05");
  while (r.size() + 1 < length) r.push_back(r.size() % 2 == 0 ? 'N' : 0);
  r.push_back(0xF7);
  return r;
}

// Expected as one entry of mSent: two queries and the 32 reporting switches have to leave in a
// single write.
const Bytes kBurst =
    H("F0 69 F7 F0 6B F7 C0 01 D0 01 C1 01 D1 01 C2 01 D2 01 C3 01 D3 01 C4 01 D4 01 C5 01 D5 01"
      " C6 01 D6 01 C7 01 D7 01 C8 01 D8 01 C9 01 D9 01 CA 01 DA 01 CB 01 DB 01 CC 01 DC 01"
      " CD 01 DD 01 CE 01 DE 01 CF 01 DF 01");
// Each pin is a list of mode and resolution pairs ended by 7F. Pin 0 is a bare 7F and has no
// modes; pin 1 has INPUT and OUTPUT with resolution 1; pin 2 has those and ANALOG with resolution
// 0A, which is 10.
const Bytes kCapabilityExample = H("F0 6C 7F 00 01 01 01 7F 00 01 01 01 02 0A 7F F7");
// Pins 0..15 not analog, pin 16 on channel 2.
const Bytes kMappingPin16Channel2 = Cat({H("F0 6A"), Bytes(16, 0x7F), H("02 F7")});

// Both ends are included, and each query is an entry of its own because each goes out in its own
// write.
std::vector<Bytes> PinStateQueries(int first, int last) {
  std::vector<Bytes> q;
  for (int pin = first; pin <= last; ++pin) {
    q.push_back({0xF0, 0x6D, static_cast<uint8_t>(pin), 0xF7});
  }
  return q;
}
// The counterpart for expected writes: it joins two lists of entries and, unlike Cat, keeps the
// borders between them.
std::vector<Bytes> Then(std::vector<Bytes> a, const std::vector<Bytes>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The state queries that may wait for their answer at once.
constexpr int kWindow = firmata::kPinStateQueryWindow;
// Pins 0..kPacedLast present, each with INPUT only: enough pins that their
// queries take more than one window.
constexpr int kPacedLast = kWindow + 5;
// kPacedLast counts from 0, so the response needs kPacedLast + 1 pin entries.
const Bytes kPacedPins = Cat({H("F0 6C"), Repeat(H("00 01 7F"), kPacedLast + 1), H("F7")});
// Pin numbers first..last.
std::vector<int> Pins(int first, int last) {
  std::vector<int> pins;
  for (int pin = first; pin <= last; ++pin) pins.push_back(pin);
  return pins;
}
// Pin state answers, mode INPUT and value 0, for each pin in `pins`.
Bytes StateAnswers(std::vector<int> pins) {
  // Joins the answers into one stream in the order the pins are given. The order matters to the
  // pacing, because an answer also settles the queries for lower pins.
  Bytes all;
  for (int pin : pins) {
    const Bytes answer = {0xF0, 0x6E, static_cast<uint8_t>(pin), 0x00, 0x00, 0xF7};
    all.insert(all.end(), answer.begin(), answer.end());
  }
  return all;
}
Setup Fed(Bytes bytes) {
  return [bytes](s_firmata* f) { ParseBytes(f, bytes.data(), static_cast<int>(bytes.size())); };
}

const std::vector<ParseCase>& Cases() {
  static const std::vector<ParseCase> cases = {
      {"digital message: the first reading of each INPUT pin is notified, in pin order",
       Modes({8, 9, 10}, kFirmataModeInput),
       H("91 05 00"),
       {{8, 1}, {9, 0}, {10, 1}},
       {},
       [](const s_firmata& f) {
         // 91 is port 1, whose bit 0 is pin 8. The 05 sets bits 0 and 2, so pins 8 and 10 read 1
         // and pin 9 reads 0. Pin 9 is notified although its stored value was already 0, because
         // it had no reading before.
         EXPECT_EQ(f.mPins[8].mValue, 1);
         EXPECT_EQ(f.mPins[9].mValue, 0);
         EXPECT_EQ(f.mPins[10].mValue, 1);
       }},
      {"digital message delivered twice raises nothing the second time",
       Modes({8, 9, 10}, kFirmataModeInput),
       H("91 05 00 91 05 00"),
       {{8, 1}, {9, 0}, {10, 1}},
       {},
       nullptr},
      {"digital message reads a PULLUP pin",
       Then(Modes({8, 9}, kFirmataModeInput), Modes({10}, kFirmataModePullup)),
       H("91 05 00"),
       {{8, 1}, {9, 0}, {10, 1}},
       {},
       nullptr},
      {"digital message leaves an OUTPUT pin at its written value",
       Then(Modes({8, 9}, kFirmataModeInput), Modes({10}, kFirmataModeOutput)),
       H("91 05 00"),
       {{8, 1}, {9, 0}},
       {},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[10].mValue, 0); }},
      {"digital message carries bit 7 in its third byte",
       Modes({15}, kFirmataModeInput),
       H("91 00 01"),
       {{15, 1}},
       {},
       nullptr},
      {"digital message back to 0 notifies 0",
       Modes({0}, kFirmataModeInput),
       H("90 01 00 90 00 00"),
       {{0, 1}, {0, 0}},
       {},
       nullptr},
      {"digital message for pins never set changes nothing",
       nullptr,
       H("90 7F 01 9F 7F 01"),
       {},
       {},
       nullptr,
       true},
      // What a digital message compares with is whatever last changed the
      // pin's mode, value or first reading, whoever changed it.
      {"digital message compares with the value last written to an INPUT pin",
       [](s_firmata* f) {
         // The setup's messages give both pins a first reading of 0, which raises the first two
         // expected notifications. The two writes then store 1 without the board being heard, so
         // the same zeros count as a change and raise the other two.
         Modes({8, 16}, kFirmataModeInput)(f);
         Fed(H("91 00 00 92 00 00"))(f);
         DigitalWrite(f, 8, 1);
         AnalogWrite(f, 16, 1);
       },
       H("91 00 00 92 00 00"),
       {{8, 0}, {16, 0}, {8, 0}, {16, 0}},
       {},
       nullptr},
      // An analog report in flight when a text makes the pin a digital input
      // must not show on it.
      {"analog message leaves an INPUT pin's digital reading alone",
       Then(Then(Fed(kMappingPin16Channel2), Modes({16}, kFirmataModeInput)), Fed(H("92 00 00"))),
       H("E2 05 00 92 00 00"),
       {{16, 0}},
       {},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[16].mValue, 0); }},
      {"digital message reads a pin the board reports in INPUT mode",
       Modes({8}, kFirmataModeOutput),
       H("F0 6E 08 00 00 F7 91 01 00"),
       {{8, 1}},
       {},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[8].mMode, kFirmataModeInput); }},
      {"analog message after a mode change is a first reading again",
       Then(Then(Modes({16}, kFirmataModeAnalog), Fed(Cat({kMappingPin16Channel2, H("E2 05 00")}))),
            Then(Modes({16}, kFirmataModeInput), Modes({16}, kFirmataModeAnalog))),
       H("E2 05 00"),
       {{16, 5}, {16, 5}},
       {},
       nullptr},
      {"analog message after a mapping notifies the mapped pin",
       Modes({16}, kFirmataModeAnalog),
       Cat({kMappingPin16Channel2, H("E2 7F 07")}),
       {{16, 1023}},
       {},
       [](const s_firmata& f) {
         // 7F 07 is 127 + 7 * 128 = 1023. The low half of E2 is channel 2, and it is the mapping
         // that leads from there to pin 16.
         EXPECT_EQ(f.mPins[16].mAnalogChannel, 2);
         EXPECT_EQ(f.mPins[16].mValue, 1023);
         EXPECT_EQ(f.mExchange.mAnalogMappingReceived, 1);
       }},
      {"analog message before any mapping does nothing",
       nullptr,
       H("E2 7F 07 E0 01 00"),
       {},
       {},
       nullptr,
       true},
      {"analog message goes to the lowest pin of the channel",
       Modes({3, 5}, kFirmataModeAnalog),
       H("F0 6A 7F 7F 7F 00 7F 00 F7 E0 05 00"),
       {{3, 5}},
       {},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[5].mValue, 0); }},
      {"analog message with the same value raises nothing",
       Modes({16}, kFirmataModeAnalog),
       Cat({kMappingPin16Channel2, H("E2 7F 07 E2 7F 07 E2 00 00")}),
       {{16, 1023}, {16, 0}},
       {},
       nullptr},
      // Only an ANALOG pin takes its channel's readings: one that never had
      // a mode, an output (whose value is the one written) and a digital
      // input keep theirs.
      {"analog message is ignored while its pin is in another mode",
       [](s_firmata* f) {
         // The written 7 must survive channel 2's reading of 1. Were the reading stored, the
         // record would no longer hold what was last sent to this output.
         Modes({16}, kFirmataModePwm)(f);
         AnalogWrite(f, 16, 7);
       },
       Cat({kMappingPin16Channel2, H("E2 01 00")}),
       {},
       {},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[16].mValue, 7); }},
      {"analog message is ignored for a pin of no known mode",
       nullptr,
       Cat({kMappingPin16Channel2, H("E2 01 00")}),
       {},
       {},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[16].mValue, 0); }},
      {"capability response marks pins and queries their state",
       nullptr,
       kCapabilityExample,
       {},
       PinStateQueries(1, 2),
       [](const s_firmata& f) {
         // Present means that at least one known mode was listed. Pin 0 has an empty entry and pin
         // 3 has none; neither is present, and neither is queried.
         EXPECT_EQ(f.mPins[0].mPresent, 0);
         EXPECT_EQ(f.mPins[1].mPresent, 1);
         EXPECT_EQ(f.mPins[2].mPresent, 1);
         EXPECT_EQ(f.mPins[2].mSupportedModes[kFirmataModeInput], 1);
         EXPECT_EQ(f.mPins[2].mSupportedModes[kFirmataModeOutput], 1);
         EXPECT_EQ(f.mPins[2].mSupportedModes[kFirmataModeAnalog], 1);
         EXPECT_EQ(f.mPins[2].mSupportedModes[kFirmataModePwm], 0);
         EXPECT_EQ(f.mPins[2].mResolutions[kFirmataModeOutput], 1);
         EXPECT_EQ(f.mPins[2].mResolutions[kFirmataModeAnalog], 10);
         EXPECT_EQ(f.mPins[3].mPresent, 0);
         // The awaited pin is the highest present one, not the next to answer: its answer is what
         // ends the exchange. With pins 1 and 2 present that is pin 2.
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, 2);
         EXPECT_EQ(f.mExchange.mCapabilitiesReceived, 1);
         EXPECT_EQ(f.mExchange.mPinStatesReceived, 0);
       }},
      {"pin state response of the highest present pin completes the exchange",
       nullptr,
       Cat({kCapabilityExample, H("F0 6E 01 00 00 F7 F0 6E 02 02 00 F7")}),
       {{-2, 0}},
       PinStateQueries(1, 2),
       [](const s_firmata& f) {
         // Pin 1's answer is stored but ends nothing. Pin 2's answer clears the awaited pin and
         // raises the one -2 notification.
         EXPECT_EQ(f.mPins[1].mMode, 0);
         EXPECT_EQ(f.mPins[2].mMode, 2);
         EXPECT_EQ(f.mPins[2].mValue, 0);
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, -1);
         EXPECT_EQ(f.mExchange.mPinStatesReceived, 1);
       }},
      {"pin state response repeated after completion raises nothing",
       nullptr,
       Cat({kCapabilityExample, H("F0 6E 02 02 00 F7 F0 6E 02 02 00 F7")}),
       {{-2, 0}},
       PinStateQueries(1, 2),
       nullptr},
      {"capability modes above 11 are skipped with their resolution",
       nullptr,
       H("F0 6C 0C 01 7F 0E 02 00 01 7F F7"),
       {},
       PinStateQueries(1, 1),
       [](const s_firmata& f) {
         // Pin 0 lists only mode 0C, which is above 11, and so counts as having no modes. The 01
         // after it has to be skipped along with it, or it would be taken for a mode itself and
         // make the pin present.
         EXPECT_EQ(f.mPins[0].mPresent, 0);
         EXPECT_EQ(f.mPins[1].mPresent, 1);
         EXPECT_EQ(f.mPins[1].mResolutions[kFirmataModeInput], 1);
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, 1);
       }},
      {"capability response naming 130 pins keeps to 128",
       nullptr,
       Cat({H("F0 6C"), Repeat(H("00 01 03 08 7F"), 130), H("F7")}),
       {},
       PinStateQueries(0, kWindow - 1),
       [](const s_firmata& f) {
         // Pin 127 is the last one the record holds, and its entry is still stored in full. The
         // entries for pins 128 and 129 must be dropped.
         EXPECT_EQ(f.mPins[127].mPresent, 1);
         EXPECT_EQ(f.mPins[127].mResolutions[kFirmataModePwm], 8);
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, 127);
         // No firmware report was fed, so the name must still be empty. Text here would mean that
         // the two extra entries had been written into it.
         EXPECT_STREQ(f.mFirmwareName, "");
       }},
      {"capability response with no present pin never awaits a state",
       nullptr,
       H("F0 6C 7F 7F F7"),
       {},
       {},
       [](const s_firmata& f) {
         // With no pin to wait for, nothing can complete the exchange later, and no -2
         // notification is raised. The response itself still counts as received.
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, -1);
         EXPECT_EQ(f.mExchange.mCapabilitiesReceived, 1);
       }},
      {"a second capability response clears presence but keeps resolutions",
       nullptr,
       Cat({kCapabilityExample, H("F0 6C 7F F7")}),
       {},
       PinStateQueries(1, 2),
       [](const s_firmata& f) {
         // The second response describes pin 0 only, yet pin 2 loses its presence and modes: a
         // response replaces the whole list, not just the pins it names. Resolutions are left
         // alone, so the 10 remains. Nothing is awaited any more either, although pin 2's earlier
         // query was not answered.
         EXPECT_EQ(f.mPins[2].mPresent, 0);
         EXPECT_EQ(f.mPins[2].mSupportedModes[kFirmataModeAnalog], 0);
         EXPECT_EQ(f.mPins[2].mResolutions[kFirmataModeAnalog], 10);
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, -1);
       }},
      {"capability response sends only the first window of state queries",
       nullptr,
       kPacedPins,
       {},
       PinStateQueries(0, kWindow - 1),
       [](const s_firmata& f) {
         // Queries for pins 0 to kWindow - 1 are out and the next one to send is kWindow. The
         // awaited pin is already the highest, even though its query has yet to go.
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, kPacedLast);
         EXPECT_EQ(f.mExchange.mStateQueriesOutstanding, kWindow);
         EXPECT_EQ(f.mExchange.mNextStateQueryPin, kWindow);
       }},
      {"each answer lets the next state query go, up to the highest pin",
       nullptr,
       Cat({kPacedPins, StateAnswers({0, 1})}),
       {},
       PinStateQueries(0, kWindow + 1),
       [](const s_firmata& f) {
         // Two answers free two places, and the queries for pins kWindow and kWindow + 1 fill them
         // at once. The number outstanding is therefore back at the window's size.
         EXPECT_EQ(f.mExchange.mStateQueriesOutstanding, kWindow);
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, kPacedLast);
       }},
      {"paced state queries complete the exchange at the highest pin",
       nullptr,
       Cat({kPacedPins, StateAnswers(Pins(0, kPacedLast))}),
       {{-2, 0}},
       PinStateQueries(0, kPacedLast),
       [](const s_firmata& f) {
         // Answers arriving in order keep the window moving until the last query has gone. The
         // last answer then leaves none outstanding and raises -2 once.
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, -1);
         EXPECT_EQ(f.mExchange.mPinStatesReceived, 1);
         EXPECT_EQ(f.mExchange.mStateQueriesOutstanding, 0);
       }},
      {"an answer for a pin not queried lets no query go",
       nullptr,
       Cat({kPacedPins, StateAnswers({kWindow + 3, 50})}),
       {},
       PinStateQueries(0, kWindow - 1),
       [](const s_firmata& f) {
         // The answer's mode is stored, since the board did report it. It frees no place in the
         // window, because no query of this pin was outstanding; otherwise more queries than the
         // window allows could be waiting.
         EXPECT_EQ(f.mPins[kWindow + 3].mMode, kFirmataModeInput);
         EXPECT_EQ(f.mExchange.mStateQueriesOutstanding, kWindow);
       }},
      {"an answer gives up on the unanswered queries below it",
       nullptr,
       Cat({kPacedPins, StateAnswers(Pins(2, kPacedLast))}),
       {{-2, 0}},
       PinStateQueries(0, kPacedLast),
       [](const s_firmata& f) {
         // Pins 0 and 1 never answer. The answer for pin 2 frees their places too, which keeps the
         // exchange from stalling on lost answers. The pins passed over keep an unset mode.
         EXPECT_EQ(f.mPins[0].mMode, kFirmataModeUnset);
         EXPECT_EQ(f.mExchange.mStateQueriesOutstanding, 0);
       }},
      {"a new capability response restarts the state queries",
       nullptr,
       Cat({kPacedPins, StateAnswers({0}), kPacedPins}),
       {},
       Then(PinStateQueries(0, kWindow), PinStateQueries(0, kWindow - 1)),
       [](const s_firmata& f) {
         // The first round got as far as the query for pin kWindow, thanks to pin 0's answer. The
         // new response starts again from pin 0 with a full window and does not continue from
         // where the first round stood.
         EXPECT_EQ(f.mExchange.mNextStateQueryPin, kWindow);
         EXPECT_EQ(f.mExchange.mStateQueriesOutstanding, kWindow);
       }},
      {"a firmware report ends the paced state queries",
       nullptr,
       Cat({kPacedPins, H("F0 79 02 05 F7"), StateAnswers({0, 1, 2, 3})}),
       {{-1, 0}},
       Then(PinStateQueries(0, kWindow - 1), {kBurst}),
       [](const s_firmata& f) {
         // The report drops the queries not yet sent. The four answers after it must not bring
         // them back, so the only write after the first window is the burst.
         EXPECT_EQ(f.mExchange.mStateQueriesOutstanding, 0);
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, -1);
       }},
      {"a firmware query ends the paced state queries",
       Then(Fed(kPacedPins), [](s_firmata* f) { SendFirmwareReportRequest(f, false); }),
       StateAnswers({0, 1, 2, 3, kPacedLast}),
       {},
       {},
       [](const s_firmata& f) {
         // The answer of kPacedLast would have completed the exchange. The firmware query has
         // ended the wait, so it raises no -2 and the received flag stays clear.
         EXPECT_EQ(f.mExchange.mStateQueriesOutstanding, 0);
         EXPECT_EQ(f.mExchange.mPinStatesReceived, 0);
       }},
      {"firmware report on a new connection notifies, then sends the burst",
       nullptr,
       H("F0 79 02 05 41 00 42 00 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) {
         // 41 00 is 'A' and 42 00 is 'B': each pair gives the low 7 bits and then the high bit.
         EXPECT_STREQ(f.mFirmwareName, "AB");
         EXPECT_STREQ(f.mFirmwareVersion, "v2.5");
         EXPECT_EQ(f.mExchange.mFirmwareReceived, 1);
         // The burst uses up the pending flag, so a second report that nobody asked for does not
         // send it again.
         EXPECT_EQ(f.mExchange.mBoardQueryPending, 0);
         EXPECT_EQ(f.mExchange.mReportingEnabled, 1);
       }},
      // Another program on the port asked: no restart, nothing sent again.
      {"an unasked second firmware report notifies and sends nothing",
       nullptr,
       H("F0 79 02 05 41 00 42 00 F7 F0 79 02 05 43 00 F7"),
       {{-1, 0}, {-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "C"); }},
      {"firmware report without a name keeps the name",
       nullptr,
       H("F0 79 02 05 41 00 42 00 F7 F0 79 03 01 F7"),
       {{-1, 0}, {-1, 0}},
       {kBurst},
       [](const s_firmata& f) {
         // The second report carries a version and no name bytes. The version is replaced while
         // the name from the first report stays.
         EXPECT_STREQ(f.mFirmwareName, "AB");
         EXPECT_STREQ(f.mFirmwareVersion, "v3.1");
       }},
      // A restart is the board's own F9 followed at once by its report. Its
      // exchange was cut short, so the burst goes again.
      {"F9 then a firmware report is a restart",
       nullptr,
       H("F0 79 02 05 F7 F9 02 05 F0 79 02 05 F7"),
       {{-1, 0}, {-1, 0}},
       {kBurst, kBurst},
       [](const s_firmata& f) { EXPECT_EQ(f.mExchange.mBoardRestarts, 1u); }},
      {"F9 followed by another message announces nothing",
       nullptr,
       H("F0 79 02 05 F7 F9 02 05 90 00 00 F0 79 02 05 F7"),
       {{-1, 0}, {-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_EQ(f.mExchange.mBoardRestarts, 0u); }},
      // The board swallowed the query asked before the mode was set: the
      // answer after the restart is not that query's, and is taken.
      {"a restart forgets the state answers its reset swallowed",
       [](s_firmata* f) {
         // The order matters: the query goes out first and the mode is set after it, so the answer
         // to that query would describe the pin as it was before. Such an answer is counted in
         // mStateAnswersOwed.
         ListEveryPin(f);
         SendPinStateQuery(f, 2);
         SetPinMode(f, 2, kFirmataModeInput);
       },
       H("F9 02 05 F0 79 02 05 F7 F0 6E 02 0B 01 F7"),
       {{-1, 0}},
       {H("F4 02 00"), kBurst},
       [](const s_firmata& f) {
         // The answer after the restart reports mode 0B, which is 11, and it is taken as current.
         // If the swallowed answer were still counted, this one would be mistaken for it and the
         // pin would keep INPUT. The restart also sends pin 2's mode again, ahead of the burst.
         EXPECT_EQ(f.mPins[2].mMode, kFirmataModePullup);
         EXPECT_EQ(f.mPins[2].mStateAnswersOwed, 0);
       }},
      {"firmware report drops a lone byte before END_SYSEX",
       nullptr,
       H("F0 79 02 04 41 00 42 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "A"); }},
      // Pairs of 7-bit bytes make 8-bit characters; the name becomes a host
      // string, so what is not valid UTF-8 becomes "?", byte by byte.
      {"firmware name: a lone Latin-1 byte becomes ?",
       nullptr,
       H("F0 79 02 04 69 01 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "?"); }},
      {"firmware name: a valid two-byte character is kept",
       nullptr,
       H("F0 79 02 04 43 01 29 01 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "\xC3\xA9"); }},
      {"firmware name: a cut three-byte character becomes ? per byte",
       nullptr,
       H("F0 79 02 04 62 01 02 01 41 00 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "??A"); }},
      {"firmware name: an overlong form becomes ?",
       nullptr,
       H("F0 79 02 04 40 01 00 01 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "??"); }},
      {"firmware name: a surrogate becomes ?",
       nullptr,
       H("F0 79 02 04 6D 01 20 01 00 01 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "???"); }},
      {"firmware name: a code point past U+10FFFF becomes ?",
       nullptr,
       H("F0 79 02 04 74 01 10 01 00 01 00 01 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "????"); }},
      {"firmware name: a valid four-byte character is kept",
       nullptr,
       H("F0 79 02 04 70 01 1F 01 18 01 00 01 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, "\xF0\x9F\x98\x80"); }},
      {"firmware versions above 9 are written in decimal",
       nullptr,
       H("F0 79 0A 0B F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareVersion, "v10.11"); }},
      {"the longest firmware version fits the record",
       nullptr,
       H("F0 79 7F 7F F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareVersion, "v127.127"); }},
      {"firmware report filling the buffer exactly is delivered, its name cut to 139",
       nullptr,
       FirmwareReportOfLength(1024),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) {
         // The report is 1024 bytes, of which 1019 belong to the name: 509 whole characters and a
         // lone byte. The stored name ends after 139 of them.
         EXPECT_EQ(strlen(f.mFirmwareName), 139u);
         EXPECT_EQ(f.mFirmwareName[138], 'N');
       }},
      {"firmware report one byte over the buffer is lost whole",
       nullptr,
       Cat({FirmwareReportOfLength(1025), H("F0 79 02 05 F7")}),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_STREQ(f.mFirmwareName, ""); }},
      {"a 1100-byte sysex is lost and the next message frames normally",
       Modes({8}, kFirmataModeInput),
       Cat({FirmwareReportOfLength(1100), H("91 01 00")}),
       {{8, 1}},
       {},
       [](const s_firmata& f) {
         // The report is too long to be kept, so it does not count as received: the burst is still
         // pending and none is sent. The digital message after it shows that framing picks up
         // again at the next command byte.
         EXPECT_STREQ(f.mFirmwareName, "");
         EXPECT_EQ(f.mExchange.mFirmwareReceived, 0);
         EXPECT_EQ(f.mExchange.mBoardQueryPending, 1);
       }},
      {"firmware report without both version bytes is ignored",
       nullptr,
       H("F0 79 F7 F0 79 02 F7"),
       {},
       {},
       nullptr,
       true},
      {"data bytes after a complete message are an orphan, not running status",
       Modes({0}, kFirmataModeInput),
       H("90 01 00 00 00"),
       {{0, 1}},
       {},
       nullptr},
      {"END_SYSEX closing a three-byte message early drops it",
       Modes({7}, kFirmataModeInput),
       Cat({kMappingPin16Channel2, H("E2 7F F7 90 7F F7 E2 01 F7")}),
       {},
       {},
       [](const s_firmata& f) {
         // Each F7 arrives where a third byte was due. If it were taken as data, its lowest bit is
         // 1, which in a digital message for port 0 is pin 7, and the pin would read 1.
         EXPECT_EQ(f.mPins[16].mValue, 0);
         EXPECT_EQ(f.mPins[7].mValue, 0);
       }},
      {"orphan data closed by END_SYSEX is ignored",
       Modes({0}, kFirmataModeInput),
       H("05 06 F7 90 01 00 7F F7"),
       {{0, 1}},
       {},
       nullptr},
      {"a command byte inside a sysex abandons it",
       Modes({0}, kFirmataModeInput),
       H("F0 79 02 05 41 00 90 01 00 42 00 F7"),
       {{0, 1}},
       {},
       [](const s_firmata& f) { EXPECT_EQ(f.mExchange.mFirmwareReceived, 0); }},
      {"a new START_SYSEX restarts the sysex",
       nullptr,
       H("F0 6A 00 00 F0 79 02 05 F7"),
       {{-1, 0}},
       {kBurst},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[0].mAnalogChannel, 127); }},
      {"sysex commands outside the subset are ignored",
       nullptr,
       H("F0 71 41 00 F7 F0 6F 01 02 03 F7 F0 7A 13 00 F7 F0 6D 02 F7 F0 F7 F0 00 F7"),
       {},
       {},
       nullptr,
       true},
      {"one- and two-byte commands are ignored",
       nullptr,
       H("C0 01 D1 01 FF F4 02 01 F7"),
       {},
       {},
       nullptr,
       true},
      {"pin state response of 5 bytes is ignored",
       nullptr,
       H("F0 6E 02 02 F7 F0 6E 02 F7"),
       {},
       {},
       nullptr,
       true},
      {"pin state response takes up to three state bytes",
       nullptr,
       H("F0 6E 05 03 7F 7F 03 F7 F0 6E 06 04 01 02 03 04 F7"),
       {},
       {},
       [](const s_firmata& f) {
         // The value comes low 7 bits first: 127 + 127 * 128 + 3 * 16384 = 65535. Pin 6 sends a
         // fourth byte, 04, which is left out of its sum.
         EXPECT_EQ(f.mPins[5].mMode, 3);
         EXPECT_EQ(f.mPins[5].mValue, 65535);
         EXPECT_EQ(f.mPins[6].mValue, 1 + 2 * 128 + 3 * 16384);
       }},
      {"pin state response stores a mode outside 0..11 as reported",
       nullptr,
       H("F0 6E 05 7E 02 F7"),
       {},
       {},
       [](const s_firmata& f) {
         // 7E is no mode the record has a place for in its mode tables, so it may be stored as the
         // pin's mode but must not be used as an index without a check.
         EXPECT_EQ(f.mPins[5].mMode, 0x7E);
         EXPECT_EQ(f.mPins[5].mValue, 2);
       }},
      {"analog mapping entries beyond pin 127 are ignored",
       nullptr,
       Cat({H("F0 6A"), Bytes(130, 0x01), H("F7")}),
       {},
       {},
       [](const s_firmata& f) {
         // 130 entries name channel 1. The last of them that has a pin is number 127; the two
         // after it are dropped without spoiling the response.
         EXPECT_EQ(f.mPins[127].mAnalogChannel, 1);
         EXPECT_EQ(f.mExchange.mAnalogMappingReceived, 1);
       }},
      {"an empty analog mapping still counts as received",
       nullptr,
       H("F0 6A F7"),
       {},
       {},
       [](const s_firmata& f) {
         EXPECT_EQ(f.mExchange.mAnalogMappingReceived, 1);
         // No entry reached pin 0, so it keeps the value for a pin without a channel.
         EXPECT_EQ(f.mPins[0].mAnalogChannel, 127);
       }},
  };
  return cases;
}

// The record beyond its borrowed pointers and the framing buffer, whose
// leftovers depend on nothing but the bytes fed.
void ExpectSameState(const s_firmata& a, const s_firmata& b, const std::string& how) {
  // The two framing lengths are compared by name because the byte comparison below starts after
  // the framer. They show that both streams stopped at the same point in a message.
  EXPECT_EQ(a.mFramer.mExpectedLength, b.mFramer.mExpectedLength) << how;
  EXPECT_EQ(a.mFramer.mReceivedLength, b.mFramer.mReceivedLength) << how;
  // Covers the record from mExchange to its end, so a field added after that point is compared
  // without a change here. One placed before it is not covered.
  const size_t from = offsetof(s_firmata, mExchange);
  const auto* pa = reinterpret_cast<const uint8_t*>(&a) + from;
  const auto* pb = reinterpret_cast<const uint8_t*>(&b) + from;
  const size_t size = sizeof(s_firmata) - from;
  for (size_t i = 0; i < size; ++i) {
    if (pa[i] != pb[i]) {
      ADD_FAILURE() << how << ": records differ at byte " << (from + i);
      // Stops at the first byte that differs, since one changed field would otherwise report
      // several failures. The offset is counted from the start of the record, which helps to find
      // the field.
      return;
    }
  }
}

// Despite the name, the framing lengths are compared here too; only the framing buffer's contents
// are left out. The input of such a row must therefore end on a finished message.
void ExpectSameStateIgnoringFraming(const s_firmata& a, const s_firmata& b) {
  ExpectSameState(a, b, "record changed by input that must change nothing");
}

// Names the row in failure messages instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.mLabel;
}

class ParserCase : public FirmataTest, public ::testing::WithParamInterface<ParseCase> {
 protected:
  // What one run left behind, copied so that it can be compared after its connection is gone.
  struct Run {
    std::vector<Notification> mNotifications;
    std::vector<Bytes> mSent;
    // A copy of the record by value. The log its notify context points to lives only inside Feed,
    // so the pointers in this copy must not be followed.
    s_firmata mRecord;
  };
  // A fresh connection, the setup, then the input in pieces of the given sizes.
  Run Feed(const ParseCase& c, const std::vector<size_t>& pieces, s_firmata* before = nullptr) {
    // Each run gets its own log. One test makes many runs, and a shared log would mix their
    // notifications.
    NotificationLog notifications;
    s_firmata* f = Connect(&notifications);
    EXPECT_NE(f, nullptr);
    if (c.mSetup) c.mSetup(f);
    // Taken after the setup, so that a row marked mUnchanged is judged on its input alone.
    if (before != nullptr) *before = *f;
    ClearSent();
    size_t at = 0;
    // The sizes have to add up to the input's length. With a smaller sum the rest is never fed,
    // and a larger one would read past the end of the input.
    for (size_t size : pieces) {
      ParseBytes(f, c.mInput.data() + at, static_cast<int>(size));
      at += size;
    }
    // Gathered before the release, while the record can still be read.
    Run run{notifications.mEntries, Sent(), *f};
    Release(f);
    return run;
  }
};

TEST_P(ParserCase, Whole) {
  const ParseCase& c = GetParam();
  s_firmata before;
  const Run run = Feed(c, {c.mInput.size()}, &before);
  EXPECT_EQ(run.mNotifications, c.mNotifications);
  // ASSERT, because the loop below indexes both lists by the expected count.
  ASSERT_EQ(run.mSent.size(), c.mSent.size());
  for (size_t i = 0; i < c.mSent.size(); ++i) EXPECT_EQ(Hex(run.mSent[i]), Hex(c.mSent[i]));
  if (c.mCheck) c.mCheck(run.mRecord);
  if (c.mUnchanged) ExpectSameStateIgnoringFraming(before, run.mRecord);
  EXPECT_EQ(run.mRecord.mFramer.mReceivedLength <= kFirmataBufferSize, true);
}

TEST_P(ParserCase, SplitAtEveryByteBoundary) {
  const ParseCase& c = GetParam();
  // The split runs are compared with this run and not with the row's expected values; the Whole
  // test ties the two together.
  const Run whole = Feed(c, {c.mInput.size()});
  const size_t n = c.mInput.size();
  // Starts at 1 and stops before n, so neither piece is empty. A row of 6 bytes gives five splits.
  for (size_t cut = 1; cut < n; ++cut) {
    const Run split = Feed(c, {cut, n - cut});
    const std::string how = "split after byte " + std::to_string(cut);
    EXPECT_EQ(split.mNotifications, whole.mNotifications) << how;
    EXPECT_EQ(split.mSent, whole.mSent) << how;
    ExpectSameState(split.mRecord, whole.mRecord, how);
    // A fault in framing tends to show at many cuts. Leaving at the first failing one keeps the
    // report short and names the cut where it begins.
    if (HasFailure()) return;
  }
  // Parentheses, not braces: this is n pieces of 1 byte, where braces would make a list of the two
  // numbers n and 1.
  const Run single = Feed(c, std::vector<size_t>(n, 1));
  EXPECT_EQ(single.mNotifications, whole.mNotifications) << "one byte at a time";
  EXPECT_EQ(single.mSent, whole.mSent) << "one byte at a time";
  ExpectSameState(single.mRecord, whole.mRecord, "one byte at a time");
}

std::string CaseName(const ::testing::TestParamInfo<ParseCase>& info) {
  // GoogleTest accepts only letters, digits and underscores in these names and needs them to be
  // unique, so two labels must not turn into the same name.
  return TestNameOf(info.param.mLabel);
}

INSTANTIATE_TEST_SUITE_P(Table, ParserCase, ::testing::ValuesIn(Cases()), CaseName);

// --- Beyond the table ----------------------------------------------------------

TEST_F(FirmataTest, CountOfZeroOrLessAndNullBytesDoNothing) {
  s_firmata* f = Connect();
  SetPinMode(f, 0, kFirmataModeInput);
  const uint8_t bytes[] = {0x90, 0x01, 0x00};
  // None of these three calls may consume anything, not even the command byte. If one did, the
  // framing lengths below would not be 0.
  ParseBytes(f, bytes, 0);
  ParseBytes(f, bytes, -3);
  ParseBytes(f, nullptr, 3);
  EXPECT_EQ(f->mFramer.mReceivedLength, 0);
  EXPECT_EQ(f->mFramer.mExpectedLength, 0);
  // The same bytes with their true count now make one complete message, which shows that the
  // earlier calls left the parser ready to start.
  ParseBytes(f, bytes, 3);
  EXPECT_EQ(log().mEntries, (std::vector<Notification>{{0, 1}}));
}

TEST_F(FirmataTest, WithoutANotifyProcedureTheRecordStillChanges) {
  // Made directly and not through Connect, so that the notify procedure is null. It is released
  // directly as well, at the end.
  s_firmata* f = CreateFirmata(host().Parameters(), mActor->Info(), kPort, nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  SetPinMode(f, 0, kFirmataModeInput);
  // One message that notifies a pin reading and one that notifies the firmware: neither may call
  // through the null pointer or skip storing its result.
  Feed(f, H("90 01 00 F0 79 02 05 41 00 F7"));
  EXPECT_EQ(f->mPins[0].mValue, 1);
  EXPECT_STREQ(f->mFirmwareName, "A");
  FirmataRelease(f);
}

// The owner learns of the firmware before the burst goes out, and what the
// owner sends from inside a notification goes out before the next message
// is parsed. (Pin 1's mode, set before the board listed its pins, goes out
// once the capability answer has: F4 01 00, then its port's reporting
// switch again, ahead of the state queries.)
TEST_F(FirmataTest, NotificationsRunBeforeTheParserGoesOn) {
  // The context handed to the notify procedure. It needs the host to count the writes made so far,
  // and the connection to send from inside a notification.
  struct Owner {
    orvsim::Host* mHost;
    s_firmata* mConnection;
    std::vector<std::string> mEvents;
  } owner{&host(), nullptr, {}};
  auto notify = [](void* context, int32_t code, int32_t value) {
    auto* o = static_cast<Owner*>(context);
    // Each event records how many writes had gone out when it was raised, which is how the order
    // of notifications and writes is checked afterwards.
    o->mEvents.push_back("notify " + std::to_string(code) + " " + std::to_string(value) +
                         " after " + std::to_string(o->mHost->SerialLog().size()) + " writes");
    // A send from inside the parser: the notification is raised while ParseBytes is still working
    // through its input, and the digital message for pin 1 is yet to come.
    if (code == kFirmataNotifyPinStates) SetPinMode(o->mConnection, 2, kFirmataModeOutput);
  };
  s_firmata* f = CreateFirmata(host().Parameters(), mActor->Info(), kPort, notify, &owner);
  ASSERT_NE(f, nullptr);
  // The connection does not exist until CreateFirmata returns, so it is filled in here, before
  // anything that could raise a notification is fed.
  owner.mConnection = f;
  SetPinMode(f, 1, kFirmataModeInput);
  ClearSent();
  Feed(f, Cat({H("F0 79 02 05 F7"), kCapabilityExample, H("F0 6E 02 02 00 F7 90 02 00")}));
  EXPECT_EQ(owner.mEvents,
            (std::vector<std::string>{"notify -1 0 after 0 writes", "notify -2 0 after 5 writes",
                                      "notify 1 1 after 6 writes"}));
  const std::vector<Bytes> sent = Sent();
  // The six writes in order are the burst, pin 1's mode, port 0's reporting switch, the state
  // queries for pins 1 and 2, and the mode the owner sets for pin 2. The -2 notification thus
  // comes after five writes, and pin 1's reading of 1 after six.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(Hex(sent[1]), "F4 01 00");
  EXPECT_EQ(Hex(sent[2]), "D0 01");
  EXPECT_EQ(Hex(sent[5]), "F4 02 01");
  FirmataRelease(f);
}

}  // namespace

// The whole record, framing buffer included, is the same however the stream
// is split: a reading that changes nothing is stored as one that does.
TEST_F(FirmataTest, RecordIsTheSameWholeAndSplit) {
  // Ends with an analog message for a channel no pin has, after an open
  // digital message.
  const Bytes input = H("91 05 00 E2 10 01 9B 00 EE 76 0A");
  // Each list adds up to the 11 bytes of input. The pieces of 2 cut through several messages, and
  // {8, 3} cuts right after 9B 00, so the digital message is still open when the next piece begins
  // with a new command.
  const std::vector<std::vector<size_t>> splits = {{input.size()}, {2, 2, 2, 2, 2, 1}, {8, 3}};
  std::vector<s_firmata> records;
  for (const std::vector<size_t>& pieces : splits) {
    s_firmata* f = Connect();
    ASSERT_NE(f, nullptr);
    Modes({8, 9, 10}, kFirmataModeInput)(f);
    ParseBytes(f, kMappingPin16Channel2.data(), static_cast<int>(kMappingPin16Channel2.size()));
    size_t at = 0;
    for (size_t size : pieces) {
      ParseBytes(f, input.data() + at, static_cast<int>(size));
      at += size;
    }
    // Copied before the release, like the records in ParserCase.
    records.push_back(*f);
    Release(f);
  }
  // Starts at the framer and so includes the buffer with its leftover bytes, which ExpectSameState
  // leaves out. The pointers are the same kind of borrowed values in each run and are not part of
  // the question.
  const size_t from = offsetof(s_firmata, mFramer);
  for (size_t k = 1; k < records.size(); ++k) {
    // The run with the whole input is the reference, and each split is compared with it byte for
    // byte.
    EXPECT_EQ(
        memcmp(reinterpret_cast<const uint8_t*>(&records[0]) + from,
               reinterpret_cast<const uint8_t*>(&records[k]) + from, sizeof(s_firmata) - from),
        0)
        << "split " << k;
  }
}
