// Every message the engine sends, byte for byte as it reaches the far side of
// the host's serial port; short writes; creation and its allocation failure.
#include <errno.h>
#include <string.h>

#include <functional>

#include "firmata/protocol.h"
#include "firmata_fixture.h"

namespace {

// What the far side of the port received, one entry per write.
class RecordingEndpoint : public orvsim::SerialEndpoint {
 public:
  // Returning the full count means this endpoint never shortens a write itself; cuts come from the
  // host's ShortWrite. It sees just the bytes the host let through, so a write cut to 1 byte is
  // recorded as that byte, and one cut to 0 bytes leaves no entry.
  size_t OnBytesFromHost(const uint8_t* bytes, size_t count) override {
    mWrites.emplace_back(bytes, bytes + count);
    return count;
  }
  std::vector<Bytes> mWrites;
};

// Puts a recording board on kPort before any connection exists, so the firmware query that
// creation sends is recorded too. Tests of message bytes drop that first entry by clearing
// mWrites.
class MarshallerTest : public FirmataTest {
 protected:
  void SetUp() override {
    FirmataTest::SetUp();
    host().AttachEndpoint(kPort, &mBoard);
  }
  void TearDown() override {
    // The host was given the address of a member of this fixture, so the endpoint is detached
    // before the fixture goes away.
    host().DetachEndpoint(kPort);
    FirmataTest::TearDown();
  }
  // Turns each recorded write into one hex string, keeping the borders between writes. Two
  // messages sent in one write therefore compare unequal to the same bytes sent in two.
  std::vector<std::string> Received() const {
    std::vector<std::string> hex;
    for (const Bytes& w : mBoard.mWrites) hex.push_back(Hex(w));
    return hex;
  }
  RecordingEndpoint mBoard;
};

TEST_F(MarshallerTest, CreateFirmataSendsTheFirmwareQueryAndResetsEveryPin) {
  s_firmata* f = Connect();
  ASSERT_NE(f, nullptr);
  // Creation makes exactly one write. The board query burst must wait for the firmware report,
  // which is what mBoardQueryPending records.
  ASSERT_EQ(host().SerialLog().size(), 1u);
  EXPECT_EQ(host().SerialLog()[0].mPort, kPort);
  EXPECT_EQ(Received(), (std::vector<std::string>{"F0 79 F7"}));
  EXPECT_EQ(f->mHostParams, host().Parameters());
  EXPECT_EQ(f->mActor, mActor->Info());
  EXPECT_EQ(f->mSerialPort, kPort);
  EXPECT_EQ(f->mNotifyContext, &log());
  EXPECT_EQ(f->mExchange.mBoardQueryPending, 1);
  // Pin 0 is a real pin, so -1 is the value that stands for no pin awaited.
  EXPECT_EQ(f->mExchange.mAwaitedStatePin, -1);
  EXPECT_EQ(f->mExchange.mReportingEnabled, 0);
  EXPECT_STREQ(f->mFirmwareName, "");
  EXPECT_STREQ(f->mFirmwareVersion, "");
  // ASSERT rather than EXPECT in this loop: a record left unset would otherwise report a failure
  // for each field of each pin.
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const FirmataPin& p = f->mPins[pin];
    ASSERT_EQ(p.mMode, kFirmataModeUnset) << "pin " << pin;
    ASSERT_EQ(p.mAnalogChannel, kFirmataNoAnalogChannel) << "pin " << pin;
    ASSERT_EQ(p.mPresent, 0) << "pin " << pin;
    ASSERT_EQ(p.mValue, 0) << "pin " << pin;
    ASSERT_EQ(p.mInSpec, 0) << "pin " << pin;
  }
}

TEST_F(MarshallerTest, CreateFirmataReturnsTheRecordEvenWhenItsQueryIsShortWritten) {
  // ShortWrite(n, count) cuts the n-th write from now to count bytes. Here the first write is the
  // creation's query, of which just F0 gets out. The caller still gets a record, and the pending
  // flag stays set as if the query had gone whole.
  host().ShortWrite(1, 1);
  s_firmata* f = Connect();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->mExchange.mBoardQueryPending, 1);
}

// One row serves two tests. EveryMessageByteForByte runs it with whole writes, and
// ShortWritesReturnMinusTwoAndKeepTheState runs it again with the first write cut if mResult is 0.
// A check must therefore hold in both runs: it may look at what the operation stores, but not at
// anything that depends on the write getting through.
struct SendCase {
  const char* mLabel;
  std::function<void(s_firmata*)> mSetup;  // what it sends is not checked
  std::function<int(s_firmata*)> mOperation;
  // 0 for a message that goes out, -1 for an argument refused before anything is written. Rows
  // with another value than 0 are left out of the short write test.
  int mResult;
  std::vector<std::string> mReceived;  // one entry per write
  std::function<void(const s_firmata&)> mCheck;
};

// Both ends are included. ModesOutput(f, 8, 15) makes the eight pins of port 1 outputs.
void ModesOutput(s_firmata* f, int from, int to) {
  for (int pin = from; pin <= to; ++pin) SetPinMode(f, pin, kFirmataModeOutput);
}

const std::vector<SendCase>& SendCases() {
  // Data bytes carry 7 bits, low part first. An analog value of 1000 is 7 * 128 + 104, sent as 68
  // 07. For 20000 the low 7 bits are 20 and the next 7 are 1C, and what lies above them is not
  // sent, though the record keeps 20000. Pins 0 to 15 fit in the low half of the command byte (E9
  // is pin 9); from pin 16 on the pin needs a byte of its own, hence the sysex form.
  static const std::vector<SendCase> cases = {
      {"firmware query without the board query",
       nullptr,
       [](s_firmata* f) { return SendFirmwareReportRequest(f, false); },
       0,
       {"F0 79 F7"},
       [](const s_firmata& f) { EXPECT_EQ(f.mExchange.mBoardQueryPending, 0); }},
      {"firmware query with the board query resets the progress flags",
       [](s_firmata* f) {
         // Each field is moved away from the value the query must give it. Without this the checks
         // would pass on a query that resets nothing, since a new connection already holds these
         // values.
         f->mExchange.mBoardQueryPending = 0;
         f->mExchange.mFirmwareReceived = f->mExchange.mCapabilitiesReceived =
             f->mExchange.mAnalogMappingReceived = 1;
         f->mExchange.mPinStatesReceived = 1;
         f->mExchange.mAwaitedStatePin = 9;
       },
       [](s_firmata* f) { return SendFirmwareReportRequest(f, true); },
       0,
       {"F0 79 F7"},
       [](const s_firmata& f) {
         EXPECT_EQ(f.mExchange.mBoardQueryPending, 1);
         // The flags are 0 or 1, so their sum is 0 only when the four of them are clear.
         EXPECT_EQ(f.mExchange.mFirmwareReceived + f.mExchange.mCapabilitiesReceived +
                       f.mExchange.mAnalogMappingReceived + f.mExchange.mPinStatesReceived,
                   0);
         EXPECT_EQ(f.mExchange.mAwaitedStatePin, -1);
       }},
      {"analog mapping query", nullptr, SendAnalogMappingRequest, 0, {"F0 69 F7"}, nullptr},
      {"capability query", nullptr, SendCapabilitiesRequest, 0, {"F0 6B F7"}, nullptr},
      {"board query burst in one write",
       nullptr,
       SendBoardQueryBurst,
       0,
       {"F0 69 F7 F0 6B F7 C0 01 D0 01 C1 01 D1 01 C2 01 D2 01 C3 01 D3 01 C4 01 D4 01 C5 01 D5 "
        "01 C6 01 D6 01 C7 01 D7 01 C8 01 D8 01 C9 01 D9 01 CA 01 DA 01 CB 01 DB 01 CC 01 DC 01 "
        "CD 01 DD 01 CE 01 DE 01 CF 01 DF 01"},
       [](const s_firmata& f) { EXPECT_EQ(f.mExchange.mReportingEnabled, 1); }},
      {"pin state query",
       nullptr,
       [](s_firmata* f) { return SendPinStateQuery(f, 127); },
       0,
       {"F0 6D 7F F7"},
       nullptr},
      {"pin state query for pin 128",
       nullptr,
       [](s_firmata* f) { return SendPinStateQuery(f, 128); },
       -1,
       {},
       nullptr},
      {"set pin mode",
       nullptr,
       [](s_firmata* f) { return SetPinMode(f, 13, 1); },
       0,
       {"F4 0D 01"},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[13].mMode, 1); }},
      {"set pin mode keeps the low 8 bits of the mode",
       nullptr,
       [](s_firmata* f) { return SetPinMode(f, 2, 0x10B); },
       0,
       {"F4 02 0B"},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[2].mMode, 11); }},
      {"set pin mode on pin 128",
       nullptr,
       [](s_firmata* f) { return SetPinMode(f, 128, 1); },
       -1,
       {},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[0].mMode, kFirmataModeUnset); }},
      {"set pin mode on pin -1",
       nullptr,
       [](s_firmata* f) { return SetPinMode(f, -1, 1); },
       -1,
       {},
       nullptr},
      {"analog write",
       nullptr,
       [](s_firmata* f) { return AnalogWrite(f, 9, 1000); },
       0,
       {"E9 68 07"},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[9].mValue, 1000); }},
      {"analog write drops bits above 13 but stores them",
       nullptr,
       [](s_firmata* f) { return AnalogWrite(f, 3, 20000); },
       0,
       {"E3 20 1C"},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[3].mValue, 20000); }},
      {"analog write on pin 15 still uses the analog message",
       nullptr,
       [](s_firmata* f) { return AnalogWrite(f, 15, 1); },
       0,
       {"EF 01 00"},
       nullptr},
      {"analog write on pin 16 uses EXTENDED_ANALOG",
       nullptr,
       [](s_firmata* f) { return AnalogWrite(f, 16, 1000); },
       0,
       {"F0 6F 10 68 07 F7"},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[16].mValue, 1000); }},
      {"analog write on pin 127 uses EXTENDED_ANALOG",
       nullptr,
       [](s_firmata* f) { return AnalogWrite(f, 127, 20000); },
       0,
       {"F0 6F 7F 20 1C F7"},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[127].mValue, 20000); }},
      {"analog write on pin 128",
       nullptr,
       [](s_firmata* f) { return AnalogWrite(f, 128, 1); },
       -1,
       {},
       nullptr},
      {"digital write repeats the port's digital pins",
       [](s_firmata* f) {
         // Port 1 holds pins 8 to 15, so pin 10 is bit 2 and pin 13 is bit 5. A digital message
         // sets the whole port at once: writing pin 13 must repeat pin 10's 1, giving 04 + 20 =
         // 24, or pin 10 would drop to 0.
         ModesOutput(f, 8, 15);
         DigitalWrite(f, 10, 1);
       },
       [](s_firmata* f) { return DigitalWrite(f, 13, 1); },
       0,
       {"91 24 00"},
       nullptr},
      {"digital write sends bit 7 in the third byte",
       [](s_firmata* f) {
         // Pins 10 and 13 give 24 as in the row before. Pin 15 is bit 7 of the port, which does
         // not fit in a 7-bit data byte, so it travels as 01 in the byte after.
         ModesOutput(f, 8, 15);
         DigitalWrite(f, 10, 1);
         DigitalWrite(f, 13, 1);
       },
       [](s_firmata* f) { return DigitalWrite(f, 15, 1); },
       0,
       {"91 24 01"},
       nullptr},
      // A 1 for an INPUT pin would switch its pull-up on.
      {"digital write: a PWM pin and an INPUT pin that read 1 give 0",
       [](s_firmata* f) {
         // Pins 0 and 1 both hold a value other than 0 when pin 2 is written. If the message were
         // built from the values alone it would read 07; only the OUTPUT pin may contribute, which
         // leaves bit 2, or 04.
         SetPinMode(f, 0, kFirmataModePwm);
         AnalogWrite(f, 0, 255);
         SetPinMode(f, 1, kFirmataModeInput);
         f->mPins[1].mValue = 1;
         UpdatePinReading(f, 1);
         SetPinMode(f, 2, kFirmataModeOutput);
       },
       [](s_firmata* f) { return DigitalWrite(f, 2, 1); },
       0,
       {"90 04 00"},
       nullptr},
      {"digital write on a pin whose mode was never set sends bit 0",
       nullptr,
       [](s_firmata* f) { return DigitalWrite(f, 120, 1); },
       0,
       {"9F 00 00"},
       [](const s_firmata& f) { EXPECT_EQ(f.mPins[120].mValue, 1); }},
      {"digital write of 0 clears the pin's bit",
       [](s_firmata* f) {
         // Both pins are 1 beforehand, so the port stands at 03. Writing 0 to pin 0 must take away
         // bit 0 alone and leave 02.
         ModesOutput(f, 0, 1);
         DigitalWrite(f, 0, 1);
         DigitalWrite(f, 1, 1);
       },
       [](s_firmata* f) { return DigitalWrite(f, 0, 0); },
       0,
       {"90 02 00"},
       nullptr},
      {"digital write on pin 128",
       nullptr,
       [](s_firmata* f) { return DigitalWrite(f, 128, 1); },
       -1,
       {},
       nullptr},
      {"report analog on",
       nullptr,
       [](s_firmata* f) { return AnalogInputReportEnableDisable(f, 5, true); },
       0,
       {"C5 01"},
       nullptr},
      {"report analog off for channel 15",
       nullptr,
       [](s_firmata* f) { return AnalogInputReportEnableDisable(f, 15, false); },
       0,
       {"CF 00"},
       nullptr},
      {"report analog for channel 16",
       nullptr,
       [](s_firmata* f) { return AnalogInputReportEnableDisable(f, 16, true); },
       -1,
       {},
       nullptr},
      {"report digital on",
       nullptr,
       [](s_firmata* f) { return DigitalInputReportEnableDisable(f, 0, true); },
       0,
       {"D0 01"},
       nullptr},
      {"report digital off for port 15",
       nullptr,
       [](s_firmata* f) { return DigitalInputReportEnableDisable(f, 15, false); },
       0,
       {"DF 00"},
       nullptr},
      {"report digital for port 127",
       nullptr,
       [](s_firmata* f) { return DigitalInputReportEnableDisable(f, 127, true); },
       -1,
       {},
       nullptr},
      {"report digital for port -1",
       nullptr,
       [](s_firmata* f) { return DigitalInputReportEnableDisable(f, -1, true); },
       -1,
       {},
       nullptr},
  };
  return cases;
}

TEST_F(MarshallerTest, EveryMessageByteForByte) {
  for (const SendCase& c : SendCases()) {
    SCOPED_TRACE(c.mLabel);
    s_firmata* f = Connect();
    ASSERT_NE(f, nullptr);
    // A mode set before the board has listed its pins is held back until the capability answer.
    // Listing the pins first lets SetPinMode write at once, so the rows see their bytes directly.
    ListEveryPin(f);
    if (c.mSetup) c.mSetup(f);
    // Two logs are emptied: what the board received and what the host was asked to send. Both
    // still hold the creation's query and the setup's writes.
    mBoard.mWrites.clear();
    ClearSent();
    EXPECT_EQ(c.mOperation(f), c.mResult);
    EXPECT_EQ(Received(), c.mReceived);
    // The host's log counts attempts, also those that deliver nothing. For a refused argument this
    // shows that no write was even tried.
    EXPECT_EQ(Sent().size(), c.mReceived.size()) << "writes seen by the host";
    if (c.mCheck) c.mCheck(*f);
    Release(f);
  }
}

// The host takes fewer bytes than the message has: -2, and whatever the
// operation stored before writing stays stored.
TEST_F(MarshallerTest, ShortWritesReturnMinusTwoAndKeepTheState) {
  for (const SendCase& c : SendCases()) {
    // A refused operation writes nothing, so the cut would never be used and the result would be
    // -1 instead of -2.
    if (c.mResult != 0) continue;
    SCOPED_TRACE(c.mLabel);
    s_firmata* f = Connect();
    ASSERT_NE(f, nullptr);
    ListEveryPin(f);
    if (c.mSetup) c.mSetup(f);
    // Armed after the setup, so that the cut falls on the operation under test and not on one of
    // the setup's own writes.
    host().ShortWrite(1, 1);
    EXPECT_EQ(c.mOperation(f), kFirmataWriteFailed);
    if (c.mCheck) c.mCheck(*f);
    Release(f);
  }
}

TEST_F(MarshallerTest, ShortWriteOfTwoOfThreeBytesStillStoresTheMode) {
  s_firmata* f = Connect();
  ListEveryPin(f);
  // F4 07 gets out and the mode byte is lost. The cut holds for one write only, so the next
  // SetPinMode goes whole.
  host().ShortWrite(1, 2);
  EXPECT_EQ(SetPinMode(f, 7, kFirmataModePwm), kFirmataWriteFailed);
  EXPECT_EQ(f->mPins[7].mMode, kFirmataModePwm);
  EXPECT_EQ(SetPinMode(f, 7, kFirmataModeServo), kFirmataOK);  // nothing retried in between
  EXPECT_EQ(Received().back(), "F4 07 04");
}

// A burst cut once its first query is whole, or completed by the close,
// owes only what the board has not had whole, which goes out at the next
// message from the board, up to the capability query, and the rest once its
// answer has come; sent again whole, the burst asked its queries twice.
TEST_F(MarshallerTest, BoardQueryBurstCutLaterOwesOnlyItsRest) {
  const struct {
    const char* mLabel;
    // How many bytes of the burst the host takes. The two queries are bytes 1 to 6, channel 0 and
    // port 0 take 7 to 10, and C1 01 is bytes 11 and 12. A cut at 11 therefore loses C1's value,
    // so C1 goes again; a cut at 12 leaves C1 01 whole and starts the rest at D1.
    int32_t mTaken;
    const char* mRest;  // what goes out at the next chance, one entry per write
  } cases[] = {
      {"F0 69: the close completes the mapping query", 2, "F7|F0 6B F7|SWITCHES 0"},
      {"F0 69 F7 F0 6B: the close completes the capability query", 5, "F7|SWITCHES 0"},
      {"into channel 1's switch", 11, "SWITCHES 1"},
      {"after channel 1's switch", 12, "SWITCHES 1 D1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mLabel);
    s_firmata* f = Connect();
    // The burst is the connection's next write, sent in reply to the firmware report on the
    // following line.
    host().ShortWrite(1, c.mTaken);
    ParseBytes(f, FromHex("F0 79 02 05 F7").data(), 5);
    ClearSent();
    // A digital message for a port with no INPUT pins. It changes no pin and serves only to give
    // the parser a message after which owed writes go out.
    ParseBytes(f, FromHex("90 00 00").data(), 3);
    ParseBytes(f, FromHex("F0 6C 7F F7").data(), 4);  // the capability answer
    // The expected writes, with SWITCHES n [D n] for every channel's and
    // port's switch from channel n on (D: from port n on).
    std::vector<Bytes> expected;
    std::string rest = c.mRest;
    // The last part has no bar after it, so bar becomes rest.size() and at ends one past it, which
    // stops the loop.
    for (size_t at = 0; at <= rest.size();) {
      const size_t bar = std::min(rest.find('|', at), rest.size());
      const std::string part = rest.substr(at, bar - at);
      at = bar + 1;
      if (part.compare(0, 8, "SWITCHES") != 0) {
        expected.push_back(FromHex(part));
        continue;
      }
      // The digit sits at index 9, after the word and a space, and only one digit is read.
      // "SWITCHES 1" has 10 characters and "SWITCHES 1 D1" has 13, so a length above 11 tells that
      // the port's switch comes first.
      const int first = std::stoi(part.substr(9, 1));
      const bool portFirst = part.size() > 11;
      Bytes switches;
      for (int i = first; i < 16; ++i) {
        // With the D form, the analog switch of the first channel already reached the board and is
        // left out. "SWITCHES 1 D1" thus starts D1 01 C2 01 D2 01.
        if (!(portFirst && i == first))
          switches.insert(switches.end(), {uint8_t(firmata::kReportAnalog | i), 1});
        switches.insert(switches.end(), {uint8_t(firmata::kReportDigital | i), 1});
      }
      expected.push_back(switches);
    }
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(f->mOwed.mOwedQueries, 0);
    EXPECT_EQ(f->mOwed.mOwedAny, 0);
    Release(f);
  }
}

// What a short write cuts off is owed: it goes out again, once, after the
// next message from the board, and stays owed while it is cut again. (A
// burst cut after its first query is whole owes only its rest: see
// BoardQueryBurstCutLaterOwesOnlyItsRest.)
TEST_F(MarshallerTest, CutWritesAreOwedUntilTheyGoOutWhole) {
  s_firmata* f = Connect();
  host().ShortWrite(1, 1);  // the burst, its START_SYSEX only
  ParseBytes(f, FromHex("F0 79 02 05 F7").data(), 5);
  // The cut does not undo the exchange state: the burst counts as sent and reporting as enabled.
  // That part of it is missing is kept apart, in mOwed.
  EXPECT_EQ(f->mExchange.mReportingEnabled, 1);
  EXPECT_EQ(f->mExchange.mBoardQueryPending, 0);
  EXPECT_EQ(f->mOwed.mOwedQueries, kOwedBoardQueryBurst);
  ClearSent();
  // The first write of the next round is the close and the second is the burst, so the cut is
  // armed for write 2.
  host().ShortWrite(2, 1);  // cut again, after the close that went whole
  ParseBytes(f, FromHex("90 00 00").data(), 3);
  ASSERT_EQ(Sent().size(), 2u);
  // Only F0 had reached the board, so the close supplies a command byte as well. Had the command
  // byte gone out, F7 alone would close it, as in the test above.
  EXPECT_EQ(Sent()[0], FromHex("7F F7")) << "the open sysex closed first";
  // Sent() holds each write at the length it was asked for, even when the host took 1 byte. The
  // burst is 3 + 3 bytes of queries and 16 * 4 bytes of switches, 70 in all.
  EXPECT_EQ(Sent()[1].size(), 70u);
  EXPECT_EQ(f->mOwed.mOwedQueries, kOwedBoardQueryBurst);
  ClearSent();
  ParseBytes(f, FromHex("90 00 00").data(), 3);
  ASSERT_EQ(Sent().size(), 2u) << "the close, then the burst, whole this time";
  EXPECT_EQ(Sent()[1].size(), 70u);
  EXPECT_EQ(f->mOwed.mOwedQueries, 0);
  EXPECT_EQ(f->mOwed.mOwedAny, 0);

  ClearSent();
  // With 0 bytes taken no sysex is left open on the board, so no close precedes the retry. The
  // capability answer lists pins 0 and 1 with INPUT, hence two queries, of which pin 0's is lost.
  host().ShortWrite(1, 0);  // the first pin state query
  const Bytes capability = FromHex("F0 6C 00 01 7F 00 01 7F F7");
  ParseBytes(f, capability.data(), static_cast<int>(capability.size()));
  EXPECT_EQ(f->mExchange.mAwaitedStatePin, 1);
  EXPECT_EQ(f->mOwed.mOwedStateQuery[0], 1);
  // The cut one goes out again ahead of the board's next message.
  ParseBytes(f, FromHex("90 00 00").data(), 3);
  EXPECT_EQ(Sent(), (std::vector<Bytes>{FromHex("F0 6D 00 F7"), FromHex("F0 6D 01 F7"),
                                        FromHex("F0 6D 00 F7")}));
  EXPECT_EQ(f->mOwed.mOwedStateQuery[0], 0);

  ClearSent();
  ListEveryPin(f);
  host().ShortWrite(1, 1);
  // The mode is stored although its write was cut. That is why the DigitalWrite that follows
  // already treats pin 13 as an OUTPUT and sends its bit, 20.
  EXPECT_EQ(SetPinMode(f, 13, kFirmataModeOutput), kFirmataWriteFailed);
  EXPECT_EQ(DigitalWrite(f, 13, 1), kFirmataOK);
  // An ordinary write does not bring the owed ones along; they go when the parser has had a
  // message or when this is called directly. The mode message is then sent a second time, whole.
  SendOwedMessages(f);
  EXPECT_EQ(Sent(),
            (std::vector<Bytes>{FromHex("F4 0D 01"), FromHex("91 20 00"), FromHex("F4 0D 01")}));
  EXPECT_EQ(f->mOwed.mOwedAny, 0);
}

// A sysex a cut left open is closed by the next write before its own bytes,
// and while the close is cut nothing else reaches the board. A close that
// completes the cut message is its sending; one that leaves the board a
// short form is followed, at the next chance, by the message whole.
TEST_F(MarshallerTest, ASysexLeftOpenIsClosedBeforeAnythingElseGoesOut) {
  struct Step {
    std::function<void(s_firmata*)> mOperation;
    int32_t mTaken;  // what the host takes of the step's first write, -1 all
  };
  const struct {
    const char* mLabel;
    // The steps run in order on one connection. In the second row 300 is 2 * 128 + 44, sent as 2C
    // 02: the cut loses the 02, and the close makes the board see 44, so the whole message must
    // follow. In the third row the first DigitalWrite spends its only attempt on a close that
    // delivers nothing; its own 1 never goes out, and the later 0 is the port's state that does.
    std::vector<Step> mSteps;  // then SendOwedMessages
    std::vector<std::string> mReceived;
  } rows[] = {
      {"a state query cut before its END_SYSEX",
       {{[](s_firmata* f) { (void)SendPinStateQuery(f, 5); }, 3},
        {[](s_firmata* f) { (void)DigitalWrite(f, 13, 1); }, -1}},
       {"F0 6D 05", "F7", "91 20 00"}},
      {"an EXTENDED_ANALOG write cut after its low byte",
       {{[](s_firmata* f) { (void)SetPinMode(f, 20, kFirmataModePwm); }, -1},
        {[](s_firmata* f) { (void)AnalogWrite(f, 20, 300); }, 4}},
       {"F4 14 03", "F0 6F 14 2C", "F7", "F0 6F 14 2C 02 F7"}},
      {"a close that is cut itself holds back its write",
       {{[](s_firmata* f) { (void)SendFirmwareReportRequest(f, false); }, 1},
        {[](s_firmata* f) { (void)DigitalWrite(f, 13, 1); }, 0},
        {[](s_firmata* f) { (void)DigitalWrite(f, 13, 0); }, -1}},
       {"F0", "7F F7", "91 00 00", "F0 79 F7"}},
      {"a reporting switch keeps its value",
       {{[](s_firmata* f) { (void)DigitalInputReportEnableDisable(f, 2, false); }, 1}},
       {"D2", "D2 00"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    s_firmata* f = Connect();
    ASSERT_NE(f, nullptr);
    ListEveryPin(f);
    (void)SetPinMode(f, 13, kFirmataModeOutput);
    mBoard.mWrites.clear();
    for (const Step& step : row.mSteps) {
      // Armed right before its step, so the count starts at that step's first write, which may be
      // a close and not the message itself.
      if (step.mTaken >= 0) host().ShortWrite(1, step.mTaken);
      step.mOperation(f);
    }
    SendOwedMessages(f);
    // This compares what the board received rather than what was attempted, since the point is
    // what a cut leaves on the wire.
    EXPECT_EQ(Received(), row.mReceived);
    EXPECT_EQ(f->mOwed.mOwedAny, 0);
    // A second call must send nothing: an owed message that stayed marked after going out whole
    // would be repeated at each chance.
    mBoard.mWrites.clear();
    SendOwedMessages(f);
    EXPECT_TRUE(mBoard.mWrites.empty()) << "sent again";
    Release(f);
  }
}

TEST_F(MarshallerTest, WritesGoToTheConnectionsOwnPort) {
  s_firmata* f = Connect(nullptr, 5);
  ASSERT_NE(f, nullptr);
  ListEveryPin(f);
  EXPECT_EQ(SetPinMode(f, 1, 1), kFirmataOK);
  // The recording board sits on kPort while this connection uses port 5, so it must see neither
  // the creation's query nor the mode. Those are the two writes counted on port 5.
  EXPECT_TRUE(mBoard.mWrites.empty());
  EXPECT_EQ(Sent(5).size(), 2u);
}

void* FailingAllocation(size_t, size_t) {
  errno = ENOMEM;
  return nullptr;
}
// Leaves errno as it was. The same ENOMEM text is expected either way, so CreateFirmata may not
// rely on the allocator to set errno.
void* SilentFailingAllocation(size_t, size_t) {
  return nullptr;
}

TEST_F(MarshallerTest, AllocationFailureReportsInPerrorFormAndSendsNothing) {
  for (auto allocate : {FailingAllocation, SilentFailingAllocation}) {
    void* (*saved)(size_t, size_t) = gFirmataAllocate;
    gFirmataAllocate = allocate;
    ::testing::internal::CaptureStderr();
    s_firmata* f = Connect();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The allocator is a global, so it is put back as soon as the call returns and before the
    // checks, keeping later connections out of its reach.
    gFirmataAllocate = saved;
    EXPECT_EQ(f, nullptr);
    // The form perror prints: a prefix, a colon and a space, the text for the error, and a
    // newline.
    EXPECT_EQ(err, std::string("CreateFirmata::Failed malloc: ") + strerror(ENOMEM) + "\n");
    EXPECT_TRUE(host().SerialLog().empty());
  }
}

TEST_F(MarshallerTest, ReleaseAcceptsNull) {
  // There is nothing to compare; the test passes if the call returns.
  FirmataRelease(nullptr);
}

}  // namespace
