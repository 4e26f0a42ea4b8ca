// The reader of the board's bytes as a table: each row's bytes are framed
// and every complete message is decoded into one line. Each row runs whole,
// split in two at every byte boundary and one byte at a time, with the same
// lines. Every message is decoded from a block of exactly its own size, so
// the sanitizer build sees any read past it.
#include "firmata/decoder.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "firmata_fixture.h"

using namespace firmata;

namespace {

using Lines = std::vector<std::string>;

Bytes H(const char* text) {
  return FromHex(text);
}
// Takes the vector by value, so a row can list its pieces in braces; they are joined in the order
// given, with nothing put between them.
Bytes Cat(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Formats one short piece into a 96-byte buffer. vsnprintf returns the length the full text would
// need, so 96 or more means the text was cut, and the fixed string is returned in place of a
// shortened line. Longer lines are therefore built by appending several results. The format
// attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) std::string Text(const char* format, ...) {
  char line[96];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return n > 0 && static_cast<size_t>(n) < sizeof line ? line : "(line too long)";
}

// Walks the name by character index through FirmwareNameCode. A code outside printable ASCII is
// written in hex between angle brackets, which keeps its high bits visible: the pair 41 02 gives
// 0x41 + (2 << 7) = 0x141, shown as <141>.
std::string DescribeName(const FirmwareReport& report) {
  std::string name;
  for (int32_t k = 0; k < report.mNameLength; ++k) {
    const uint32_t code = FirmwareNameCode(report, k);
    if (code >= 0x20 && code < 0x7F) {
      name += static_cast<char>(code);
    } else {
      name += Text("<%x>", code);
    }
  }
  return name;
}

// Drains the reader entry by entry. A mode prints as pin:mode/resolution, the end of a pin's list
// as the pin and a dot, and a mode with no resolution after it as cut. So 7F 00 01 01 01 7F reads
// as " 0. 1:0/1 1:1/1 1.", where pin 0 has an empty list.
std::string DescribeCapabilities(const uint8_t* m, int32_t n) {
  CapabilityReader reader;
  if (!StartCapabilityResponse(m, n, reader)) return "capabilities refused";
  std::string line = "capabilities";
  CapabilityEntry e;
  while (ReadCapabilityEntry(reader, e)) {
    switch (e.mItem) {
      case CapabilityItem::kMode:
        line += Text(" %d:%d/%d", e.mPin, e.mMode, e.mResolution);
        break;
      case CapabilityItem::kPinEnd:
        line += Text(" %d.", e.mPin);
        break;
      case CapabilityItem::kCutMode:
        line += Text(" %d:%d cut", e.mPin, e.mMode);
        break;
    }
  }
  // Read after the loop, mPin is the number of lists that were closed. In the row whose second
  // list breaks off, pin 1 has shown a mode, yet the count is 1, and mInsidePin reports the open
  // list.
  line += Text(", %d pins", reader.mPin);
  if (reader.mInsidePin) line += ", the last list breaks off";
  return line;
}

// One complete message as a line, decoded from a copy of exactly its size.
std::string Describe(const uint8_t* bytes, int32_t n) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[static_cast<size_t>(n)]);
  memcpy(copy.get(), bytes, static_cast<size_t>(n));
  const uint8_t* m = copy.get();
  // The classifier picks the decoder, which must then accept the same bytes. No row of the table
  // expects a "refused" line, so a disagreement between the two shows up as a failed comparison.
  switch (ClassifyMessage(m, n)) {
    case MessageKind::kPortLevels: {
      PortLevels levels;
      if (!DecodeDigitalMessage(m, n, levels)) return "digital refused";
      // The levels are printed as a hex mask of at least three digits. The third byte of the
      // message starts at bit 7, so 00 01 gives 1 << 7 = 0x080.
      return Text("digital port %d levels %03x", levels.mPort, levels.mLevels);
    }
    case MessageKind::kAnalogReading: {
      AnalogReading reading;
      if (!DecodeAnalogMessage(m, n, reading)) return "analog refused";
      return Text("analog channel %d value %d", reading.mChannel, reading.mValue);
    }
    case MessageKind::kExtendedReading: {
      AnalogReading reading;
      if (!DecodeExtendedAnalog(m, n, reading)) return "extended analog refused";
      // AnalogReading serves both analog forms; for the extended one, mChannel holds the pin
      // number.
      return Text("extended analog pin %d value %d", reading.mChannel, reading.mValue);
    }
    case MessageKind::kProtocolVersion: {
      ProtocolVersion version;
      if (!DecodeProtocolVersion(m, n, version)) return "version refused";
      return Text("protocol %d.%d", version.mMajor, version.mMinor);
    }
    case MessageKind::kFirmwareReport: {
      FirmwareReport report;
      if (!DecodeFirmwareReport(m, n, report)) return "firmware refused";
      return Text("firmware %d.%d", report.mMajor, report.mMinor) + " \"" + DescribeName(report) +
             "\"";
    }
    case MessageKind::kCapabilities:
      return DescribeCapabilities(m, n);
    case MessageKind::kAnalogMapping: {
      AnalogMapping mapping;
      if (!DecodeAnalogMappingResponse(m, n, mapping)) return "analog mapping refused";
      std::string line = Text("analog mapping of %d pins:", mapping.mCount);
      for (int32_t pin = 0; pin < mapping.mCount; ++pin) {
        const uint8_t channel = mapping.mChannels[pin];
        // Pins without a channel still count in the total but are not listed, so 16 unmapped pins
        // followed by channel 2 read as "17 pins: 16=A2".
        if (channel != kAnalogNotMapped) line += Text(" %d=A%d", pin, channel);
      }
      return line;
    }
    case MessageKind::kPinState: {
      PinState state;
      if (!DecodePinStateResponse(m, n, state)) return "pin state refused";
      return Text("pin %d mode %d state %d", state.mPin, state.mMode, state.mState);
    }
    case MessageKind::kNone:
      break;
  }
  // Bytes that decode to nothing are shown raw, so a row can still pin down where the framer ended
  // a message. Up to 12 bytes appear in full; a longer message shows its first four bytes and its
  // length, which is enough to check where an overlong one was cut.
  const Bytes all(m, m + n);
  if (n <= 12) return "nothing: " + Hex(all);
  return "nothing: " + Hex(Bytes(m, m + 4)) + Text(" ... %d bytes", n);
}

// The lines of `input` framed in pieces of the given sizes.
Lines Frame(const Bytes& input, const std::vector<size_t>& pieces) {
  // One framer serves all the pieces of a run, so a message begun in one piece can be completed in
  // a later one. Each run gets a new framer and inherits no half-read message from the run before.
  auto framer = std::make_unique<MessageFramer>();
  Lines lines;
  size_t at = 0;
  for (size_t size : pieces) {
    // The index is not checked against the input, so the piece sizes must not add up to more than
    // its length; if they add up to less, the tail is not framed.
    for (size_t i = at; i < at + size; ++i) {
      // A true result means that this byte completed a message. It is described at once, before
      // the next byte goes into the same framer.
      if (FrameNextByte(*framer, input[i])) {
        EXPECT_LE(framer->mReceivedLength, kFramingBufferSize);
        lines.push_back(Describe(framer->mBuffer, framer->mReceivedLength));
      }
    }
    at += size;
  }
  return lines;
}

// The label serves both as the printed parameter and, through TestNameOf, as the test's name, so
// two labels must still differ once their punctuation is gone.
struct DecodeCase {
  const char* mLabel;
  Bytes mInput;
  Lines mLines;  // one per complete message, in order
};
// GoogleTest finds this overload by argument-dependent lookup and prints the label when a row
// fails, instead of dumping the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.mLabel;
}

// The parentheses select the constructor that takes a count and a value; braces would ask for a
// list of two bytes. With 1096 data bytes, the overlong firmware sysex is 4 + 1096 + 1 = 1101
// bytes, which come out as 1024 and then 77.
Bytes Data(size_t count, uint8_t value) {
  return Bytes(count, value);
}
// Used to reach an exact length: 4 header bytes, 509 pairs of two bytes, one spare byte and the
// end byte make 4 + 1018 + 2 = 1024. The spare byte has no partner and adds no character, so the
// name has 509 letters.
Bytes Repeat(const Bytes& part, int times) {
  Bytes all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// A capability response listing `pins` pins, each with every known mode at
// resolution 1, and its line.
Bytes EveryModeOnPins(int pins) {
  // The length is 3 + pins * (2 * modes + 1). With twelve modes, 128 pins take 3203 bytes and 129
  // take 3228. Cut at 3203, the longer one leaves 25 bytes, which start at the resolution of the
  // last pin's first mode: 01 01 01 02.
  Bytes r = H("F0 6C");
  for (int pin = 0; pin < pins; ++pin) {
    for (int mode = 0; mode < kFirmataModeCount; ++mode) {
      r.push_back(static_cast<uint8_t>(mode));
      r.push_back(1);
    }
    r.push_back(kCapabilityPinEnd);
  }
  r.push_back(kEndSysex);
  return r;
}
// Must follow the wording of DescribeCapabilities exactly, since the two strings are compared
// whole. Each entry is formatted on its own because the full line is far longer than Text can
// hold.
std::string EveryModeOnPinsLine(int pins) {
  std::string line = "capabilities";
  for (int pin = 0; pin < pins; ++pin) {
    for (int mode = 0; mode < kFirmataModeCount; ++mode) line += Text(" %d:%d/1", pin, mode);
    line += Text(" %d.", pin);
  }
  return line + Text(", %d pins", pins);
}

// Built once, on the first call, and returned by reference. Values arrive in groups of 7 bits,
// lowest first: 7F 07 is 127 + 7 * 128 = 1023. Four such bytes give the extended analog its top
// value of 2^28 - 1 = 268435455, and the pin state 7F 7F 03 is 16383 + 3 * 16384 = 65535. A
// message that is framed but not decoded needs its own "nothing" line in the row, while one
// abandoned before its end leaves no line at all.
const std::vector<DecodeCase>& Cases() {
  static const std::vector<DecodeCase> cases = {
      // Readings.
      {"digital message: port 1 with pins 8 and 10 high",
       H("91 05 00"),
       {"digital port 1 levels 005"}},
      {"digital message carries bit 7 in its third byte",
       H("9F 00 01"),
       {"digital port 15 levels 080"}},
      {"analog message: channel 2 at 1023", H("E2 7F 07"), {"analog channel 2 value 1023"}},
      {"analog message at the top of 14 bits", H("EF 7F 7F"), {"analog channel 15 value 16383"}},
      {"extended analog: pin 16 at 1023",
       H("F0 6F 10 7F 07 F7"),
       {"extended analog pin 16 value 1023"}},
      {"extended analog: one value byte is enough, a fifth is not read",
       H("F0 6F 20 05 F7 F0 6F 21 7F 7F 7F 7F 01 F7"),
       {"extended analog pin 32 value 5", "extended analog pin 33 value 268435455"}},
      {"extended analog without a value is nothing", H("F0 6F 10 F7"), {"nothing: F0 6F 10 F7"}},
      {"protocol version", H("F9 02 05"), {"protocol 2.5"}},
      // The firmware report.
      {"firmware report with a name", H("F0 79 02 05 41 00 42 00 F7"), {"firmware 2.5 \"AB\""}},
      {"firmware report without a name", H("F0 79 02 05 F7"), {"firmware 2.5 \"\""}},
      {"firmware report: a byte left over carries no character",
       H("F0 79 02 05 41 00 42 F7"),
       {"firmware 2.5 \"A\""}},
      {"firmware report: a name's character carries 14 bits",
       H("F0 79 02 05 41 02 F7"),
       {"firmware 2.5 \"<141>\""}},
      {"the firmware query echoed back is no report",
       H("F0 79 F7 F0 79 02 F7"),
       {"nothing: F0 79 F7", "nothing: F0 79 02 F7"}},
      // The capability response.
      {"capability response: pin 0 absent, pins 1 and 2 with their modes",
       H("F0 6C 7F 00 01 01 01 7F 00 01 01 01 02 0A 7F F7"),
       {"capabilities 0. 1:0/1 1:1/1 1. 2:0/1 2:1/1 2:2/10 2., 3 pins"}},
      {"capability response: modes above 11 are listed as they come",
       H("F0 6C 0E 01 7F F7"),
       {"capabilities 0:14/1 0., 1 pins"}},
      {"capability response that lists no pin", H("F0 6C F7"), {"capabilities, 0 pins"}},
      {"capability response whose last list breaks off",
       H("F0 6C 00 01 01 01 7F 00 01 F7"),
       {"capabilities 0:0/1 0:1/1 0. 1:0/1, 1 pins, the last list breaks off"}},
      {"capability response with a mode but no resolution before its end",
       H("F0 6C 00 F7"),
       {"capabilities 0:0 cut, 0 pins, the last list breaks off"}},
      {"capability response of 128 pins with every mode runs past 1024 bytes",
       EveryModeOnPins(kFirmataPinCount),
       {EveryModeOnPinsLine(kFirmataPinCount)}},
      {"capability response past its longest form is cut and lost",
       Cat({EveryModeOnPins(kFirmataPinCount + 1), H("91 01 00")}),
       {Text("nothing: F0 6C 00 01 ... %d bytes", kCapabilityResponseCapacity),
        "nothing: 01 01 01 02 ... 25 bytes", "digital port 1 levels 001"}},
      // The analog mapping.
      {"analog mapping: pin 16 on channel 2",
       Cat({H("F0 6A"), Data(16, 0x7F), H("02 F7")}),
       {"analog mapping of 17 pins: 16=A2"}},
      {"analog mapping with no entry", H("F0 6A F7"), {"analog mapping of 0 pins:"}},
      // Pin state answers.
      {"pin state response with one state byte", H("F0 6E 02 02 00 F7"), {"pin 2 mode 2 state 0"}},
      {"pin state response: three state bytes read, a fourth not",
       H("F0 6E 03 01 7F 7F 03 F7 F0 6E 04 01 7F 7F 03 05 F7"),
       {"pin 3 mode 1 state 65535", "pin 4 mode 1 state 65535"}},
      {"pin state response keeps a mode outside the known ones",
       H("F0 6E 05 7E 01 F7"),
       {"pin 5 mode 126 state 1"}},
      {"pin state answer for a pin the board lacks is no state",
       H("F0 6E 02 F7 F0 6E 02 02 F7"),
       {"nothing: F0 6E 02 F7", "nothing: F0 6E 02 02 F7"}},
      // Framing.
      {"a command byte abandons the open message",
       H("90 01 E2 7F 07"),
       {"analog channel 2 value 1023"}},
      {"a command byte abandons an open sysex",
       H("F0 79 02 05 41 91 01 00"),
       {"digital port 1 levels 001"}},
      {"no running status: a repeated data pair is an orphan",
       H("90 01 00 01 00"),
       {"digital port 0 levels 001"}},
      {"END_SYSEX closes an orphan, which reads as nothing",
       H("90 01 00 01 00 F7"),
       {"digital port 0 levels 001", "nothing: 01 00 F7"}},
      {"END_SYSEX closes a reading one byte short, which reads as nothing",
       H("90 01 F7 E0 05 F7"),
       {"nothing: 90 01 F7", "nothing: E0 05 F7"}},
      {"reporting switches and one-byte commands frame and read as nothing",
       H("C0 01 D1 00 FF F4"),
       {"nothing: C0 01", "nothing: D1 00", "nothing: FF", "nothing: F4"}},
      {"a sysex of another command reads as nothing",
       H("F0 71 41 00 F7 F0 F7"),
       {"nothing: F0 71 41 00 F7", "nothing: F0 F7"}},
      {"a sysex past 1024 bytes is lost whole and the next message frames",
       Cat({H("F0 79 02 05"), Data(1096, 0x41), H("F7 91 01 00")}),
       {"nothing: F0 79 02 05 ... 1024 bytes", "nothing: 41 41 41 41 ... 77 bytes",
        "digital port 1 levels 001"}},
      {"a sysex of exactly 1024 bytes is whole",
       Cat({H("F0 79 02 05"), Repeat(H("41 00"), 509), H("00 F7")}),
       {"firmware 2.5 \"" + std::string(509, 'A') + "\""}},
  };
  return cases;
}

// Holds no state; it only ties the two tests below to the rows of the table, so each row runs
// through both.
class DecoderCase : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderCase, Whole) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Frame(c.mInput, {c.mInput.size()}), c.mLines);
}

// Both pieces are non-empty at every cut: a 3-byte input is split as 1 + 2 and 2 + 1. The whole
// input is framed again for each cut, so the work grows with the square of a row's length.
TEST_P(DecoderCase, SplitAtEveryByteBoundaryAndByteByByte) {
  const DecodeCase& c = GetParam();
  const size_t n = c.mInput.size();
  for (size_t cut = 1; cut < n; ++cut) {
    // ASSERT ends the test at the first bad split; otherwise a long row could report thousands of
    // near-identical failures.
    ASSERT_EQ(Frame(c.mInput, {cut, n - cut}), c.mLines) << "split after byte " << cut;
  }
  EXPECT_EQ(Frame(c.mInput, std::vector<size_t>(n, 1)), c.mLines) << "one byte at a time";
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and requires the
// names to be unique, so the label cannot be used as it is.
std::string DecodeCaseName(const ::testing::TestParamInfo<DecodeCase>& info) {
  return TestNameOf(info.param.mLabel);
}

INSTANTIATE_TEST_SUITE_P(Table, DecoderCase, ::testing::ValuesIn(Cases()), DecodeCaseName);

// --- Beyond the table ----------------------------------------------------------

// Each decoder takes only its own kind, and zeroes its result otherwise.
TEST(Decoder, EachDecoderRefusesAnotherKind) {
  // One message for each kind that Describe can decode. Every message goes to every decoder, and
  // exactly the one that matches its classified kind may return true.
  const std::vector<Bytes> messages = {
      H("91 05 00"),    H("E2 7F 07"),    H("F9 02 05"),          H("F0 79 02 05 F7"),
      H("F0 6C 7F F7"), H("F0 6A 7F F7"), H("F0 6E 02 02 00 F7"), H("F0 6F 10 7F 07 F7"),
  };
  for (const Bytes& m : messages) {
    const int32_t n = static_cast<int32_t>(m.size());
    const MessageKind kind = ClassifyMessage(m.data(), n);
    SCOPED_TRACE(Hex(m));
    EXPECT_NE(kind, MessageKind::kNone);
    // The results start out non-zero, so a decoder that refuses a message without clearing its
    // result is noticed.
    PortLevels levels{1, 1};
    EXPECT_EQ(DecodeDigitalMessage(m.data(), n, levels), kind == MessageKind::kPortLevels);
    if (kind != MessageKind::kPortLevels) {
      EXPECT_EQ(levels.mLevels, 0u);
    }
    // Both analog decoders write to the same result in turn, and the value is checked only after
    // the second. For E2 7F 07 the first call stores 1023, which the extended decoder must then
    // clear as it refuses.
    AnalogReading reading{1, 1};
    EXPECT_EQ(DecodeAnalogMessage(m.data(), n, reading), kind == MessageKind::kAnalogReading);
    EXPECT_EQ(DecodeExtendedAnalog(m.data(), n, reading), kind == MessageKind::kExtendedReading);
    if (kind != MessageKind::kExtendedReading) {
      EXPECT_EQ(reading.mValue, 0);
    }
    ProtocolVersion version{1, 1};
    EXPECT_EQ(DecodeProtocolVersion(m.data(), n, version), kind == MessageKind::kProtocolVersion);
    // The name pointer starts at the message itself, so the null check below proves that a refusal
    // resets it.
    FirmwareReport report{1, 1, m.data(), 1};
    EXPECT_EQ(DecodeFirmwareReport(m.data(), n, report), kind == MessageKind::kFirmwareReport);
    if (kind != MessageKind::kFirmwareReport) {
      EXPECT_EQ(report.mName, nullptr);
    }
    AnalogMapping mapping{m.data(), 1};
    EXPECT_EQ(DecodeAnalogMappingResponse(m.data(), n, mapping),
              kind == MessageKind::kAnalogMapping);
    PinState state{1, 1, 1};
    EXPECT_EQ(DecodePinStateResponse(m.data(), n, state), kind == MessageKind::kPinState);
    CapabilityReader reader;
    EXPECT_EQ(StartCapabilityResponse(m.data(), n, reader), kind == MessageKind::kCapabilities);
    if (kind != MessageKind::kCapabilities) {
      CapabilityEntry entry;
      // After a refused start the reader must yield nothing, so a caller that goes on to loop over
      // it ends at once.
      EXPECT_FALSE(ReadCapabilityEntry(reader, entry));
    }
  }
  EXPECT_EQ(ClassifyMessage(nullptr, 0), MessageKind::kNone);
}

// The name is cut to the text's capacity and always terminated; each
// character keeps the low 8 bits of its pair.
TEST(Decoder, FirmwareNameIsCutToItsCapacity) {
  // The name is three pairs: 41 00 is A, 42 00 is B and 43 02 is 0x43 + (2 << 7) = 0x143, whose
  // low 8 bits are C.
  const Bytes m = H("F0 79 02 05 41 00 42 00 43 02 F7");
  FirmwareReport report;
  ASSERT_TRUE(DecodeFirmwareReport(m.data(), static_cast<int32_t>(m.size()), report));
  char text[8];
  memset(text, 'x', sizeof text);
  // The capacity includes the terminator: with 3, two characters and the zero are written, and the
  // filler at index 3 shows that nothing went past them.
  EXPECT_EQ(CopyFirmwareName(report, text, 3), 2);
  EXPECT_STREQ(text, "AB");
  EXPECT_EQ(text[3], 'x');
  EXPECT_EQ(CopyFirmwareName(report, text, sizeof text), 3);
  EXPECT_STREQ(text, "ABC");
  // A capacity of 0 leaves no room even for the terminator, so the text from the call before must
  // stay as it was.
  EXPECT_EQ(CopyFirmwareName(report, text, 0), 0);
  EXPECT_EQ(text[0], 'A');
  EXPECT_EQ(FirmwareNameCode(report, 2), 0x143u);
  // An index just past the last pair, or a negative one, gives 0 instead of reading outside the
  // name.
  EXPECT_EQ(FirmwareNameCode(report, 3), 0u);
  EXPECT_EQ(FirmwareNameCode(report, -1), 0u);
}

}  // namespace
