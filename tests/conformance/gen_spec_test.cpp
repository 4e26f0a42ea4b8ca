// gen spec against the real firmware: the text the plug-in writes must be
// what the board's own capability and analog mapping answers call for. The
// expectation is built here from the bytes the firmware sent, not from the
// plug-in's view of them.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "avr_fixture.h"
#include "firmata/protocol.h"
#include "pinspec/pin_info.h"
#include "support/gen_spec_counts.h"
#include "support/printf_text.h"

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;
using pwavr::SimTime;

namespace {

using Counts = GenSpecCounts;

struct Placed {
  int mPin;
  int mMode;
  int64_t mMax;  // 0 when the line has no range
};

struct Expectation {
  std::string mText;
  std::string mStatus;
  std::vector<Placed> mPlaced;  // in text order
};

const char* const kModeDescriptions[12] = {"DIGITAL INPUT",  "DIGITAL OUTPUT", "ANALOG INPUT",
                                           "PWM OUTPUT",     "SERVO OUTPUT",   "SHIFT OUTPUT",
                                           "I2C OUTPUT",     "ONEWIRE OUTPUT", "STEPPER OUTPUT",
                                           "ENCODER OUTPUT", "SERIAL OUTPUT",  "PULLUP INPUT"};

// The words a PIN line carries for each mode gen spec places.
std::string LineTypeText(int mode) {
  switch (mode) {
    case 0:
      return "DIGITAL INPUT";
    case 1:
      return "DIGITAL OUTPUT";
    case 2:
      return "ANALOG INPUT";
    case 3:
      return "PWM OUTPUT";
    case 4:
      return "SERVO OUTPUT";
    case 9:
      return "ENCODER INPUT";
    default:
      return "?";
  }
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// What gen spec must write for a board with these capabilities: analog
// inputs first, then digital inputs, encoders, digital outputs, PWM and
// servo outputs, each taking the lowest free pin that offers its mode.
Expectation Expect(const PinCapabilities& caps, const Counts& counts) {
  Expectation e;
  std::string body = "// START OF BOARD CAPABILITIES\n//\n";
  for (int pin = 0; pin < static_cast<int>(caps.mPins.size()); ++pin) {
    if (!caps.Present(pin)) continue;
    std::string modes;
    for (int mode = 0; mode < 12; ++mode) {
      if (caps.Resolution(pin, mode) < 0) continue;
      if (!modes.empty()) modes += " / ";
      modes += kModeDescriptions[mode];
    }
    body += Printf("// PIN %d: %s\n", pin, modes.c_str());
  }
  body += "//\n// END OF BOARD CAPABILITIES\n\n";
  body += "// AUTOMATICALLY GENERATED PIN SPECIFICATION\n\n";

  const struct {
    int mMode;
    int64_t mCount;
  } passes[] = {{2, counts.mAnalogIn},   {0, counts.mDigitalIn}, {9, counts.mEncoderIn},
                {1, counts.mDigitalOut}, {3, counts.mPwmOut},    {4, counts.mServoOut}};
  std::set<int> taken;
  std::string errors;
  for (const auto& pass : passes) {
    for (int64_t placed = 0; placed < pass.mCount; ++placed) {
      int found = -1;
      for (int pin = 0; pin < static_cast<int>(caps.mPins.size()) && found < 0; ++pin) {
        if (caps.Resolution(pin, pass.mMode) >= 0 && taken.count(pin) == 0) found = pin;
      }
      if (found < 0) {
        const char* text = kModeDescriptions[pass.mMode];
        errors +=
            placed == 0
                ? Printf(
                      "// GEN SPEC ERROR: for pin mode %s, none of the %lld pins "
                      "requested were generated.\n",
                      text, static_cast<long long>(pass.mCount))
                : Printf(
                      "// GEN SPEC ERROR: for pin mode %s, only %lld of the %lld pins "
                      "requested were generated.\n",
                      text, static_cast<long long>(placed), static_cast<long long>(pass.mCount));
        break;
      }
      taken.insert(found);
      const int resolution = caps.Resolution(found, pass.mMode);
      const int64_t max = (int64_t{1} << resolution) - 1;
      const std::string type = LineTypeText(pass.mMode);
      const std::string name = Printf("\"pin %d: %s\"", found, Lower(type).c_str());
      body += max != 0 ? Printf("PIN %-2d %-23s %-14s  %-5d %-5lld \"No help yet available.\"\n",
                                found, name.c_str(), type.c_str(), 0, static_cast<long long>(max))
                       : Printf("PIN %-2d %-23s %-14s  %-11s \"No help yet available.\"\n", found,
                                name.c_str(), type.c_str(), "");
      e.mPlaced.push_back(Placed{found, pass.mMode, max});
    }
  }
  if (errors.empty()) {
    e.mText = body;
    e.mStatus = "ready";
  } else {
    e.mText = "// GEN SPEC ERROR: Some of the requested pins could not be generated.\n" + errors +
              "\n" + body;
    e.mStatus = "error: not enough pins";
  }
  return e;
}

struct GenRow {
  const char* mLabel;
  Counts mCounts;
};

struct ModelCase {
  const char* mLabel;
  AvrBoardModel mModel;
  size_t mPinCount;  // pins the capability response lists
  std::vector<GenRow> mRows;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const ModelCase& row, std::ostream* os) {
  *os << row.mLabel;
}

// Pin types of the parsed records, by the mode gen spec gave the pin.
int32_t PinTypeForMode(int mode) {
  switch (mode) {
    case 0:
      return kPinTypeDigitalInput;
    case 1:
      return kPinTypeDigitalOutput;
    case 2:
      return kPinTypeAnalogInput;
    case 3:
      return kPinTypePwmOutput;
    case 4:
      return kPinTypeServoOutput;
    case 9:
      return kPinTypeEncoderInput;
    default:
      return kPinTypeUnknown;
  }
}

bool IsInputMode(int mode) {
  return mode == 0 || mode == 2 || mode == 9;
}

class GenSpecOnRealFirmware : public AvrPluginTest,
                              public ::testing::WithParamInterface<ModelCase> {};

TEST_P(GenSpecOnRealFirmware, WritesWhatTheBoardsAnswersCallFor) {
  const ModelCase& model = GetParam();
  AvrBoard* board = AttachBoard(model.mModel);
  ASSERT_NE(board, nullptr);
  orvsim::Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);

  for (const GenRow& row : model.mRows) {
    SCOPED_TRACE(std::string(model.mLabel) + ", " + row.mLabel);
    SetGenSpecCounts(actor, row.mCounts);
    // Let the modes and writes of the counts settle before the clock starts.
    board->RunFor(20 * kSimMillisecond);

    const size_t fromMark = board->FromBoard().size();
    const size_t toMark = board->ToBoard().size();
    const SimTime start = board->Now();
    actor->Trigger(8);
    EXPECT_EQ(actor->OutputText(2), "get board info");
    ASSERT_TRUE(board->RunUntil(
        [&] {
          const std::string s = actor->OutputText(2);
          return s == "ready" || s == "error: not enough pins";
        },
        5 * kSimSecond))
        << "status stuck at \"" << actor->OutputText(2) << "\"";
    const SimTime took = board->Now() - start;
    // The modes the generator sent are still on their way to the UART.
    EXPECT_TRUE(board->RunUntil([&] { return board->QueuedInput() == 0; }, kSimSecond));

    // The answers the firmware gave to this request.
    const auto caps = SysexMessages(board->FromBoard(), fromMark, firmata::kCapabilityResponse);
    const auto maps = SysexMessages(board->FromBoard(), fromMark, firmata::kAnalogMappingResponse);
    ASSERT_EQ(caps.size(), 1u);
    ASSERT_GE(maps.size(), 1u);  // storing the text asks for the mapping again
    const PinCapabilities decoded = DecodeCapabilities(caps[0]);
    ASSERT_EQ(decoded.mPins.size(), model.mPinCount);
    // The analog-capable pins are exactly the mapped ones, in channel order,
    // so the analog pass's lowest-pin-first order is channel order.
    int nextChannel = 0;
    for (size_t pin = 0; pin + 3 < maps[0].size(); ++pin) {
      const uint8_t channel = maps[0][pin + 2];
      const bool analog = decoded.Resolution(static_cast<int>(pin), 2) >= 0;
      EXPECT_EQ(analog, channel != firmata::kAnalogNotMapped) << "pin " << pin;
      if (channel != firmata::kAnalogNotMapped) {
        EXPECT_EQ(channel, nextChannel++) << "pin " << pin;
      }
    }

    const Expectation expected = Expect(decoded, row.mCounts);
    EXPECT_EQ(actor->OutputText(2), expected.mStatus);
    const std::string stored = actor->SavePrivateData();
    EXPECT_EQ(stored, expected.mText);

    // Every line parses back into the pin that was placed.
    PinInfoList parsed;
    std::string error;
    ASSERT_TRUE(ParseFirmataSetupSpec(stored, parsed, error)) << error;
    ASSERT_EQ(parsed.size(), expected.mPlaced.size());
    size_t outputs = 0;
    size_t inputs = 0;
    for (size_t i = 0; i < parsed.size(); ++i) {
      const Placed& p = expected.mPlaced[i];
      EXPECT_EQ(parsed[i].mPin, p.mPin) << "line " << i;
      EXPECT_EQ(parsed[i].mType, PinTypeForMode(p.mMode)) << "line " << i;
      if (p.mMax != 0) {
        EXPECT_EQ(parsed[i].mMin, 0) << "line " << i;
        EXPECT_EQ(parsed[i].mMax, p.mMax) << "line " << i;
      }
      EXPECT_EQ(parsed[i].mHelp, "No help yet available.");
      (IsInputMode(p.mMode) ? inputs : outputs) += 1;
    }
    // The stored text became the actor's pin properties.
    EXPECT_EQ(actor->Inputs().size(), 8 + outputs);
    EXPECT_EQ(actor->Outputs().size(), 3 + inputs);

    // Each placed pin's mode reached the board, in placing order.
    size_t at = toMark;
    for (const Placed& p : expected.mPlaced) {
      const Bytes setMode = {0xF4, static_cast<uint8_t>(p.mPin), static_cast<uint8_t>(p.mMode)};
      EXPECT_TRUE(WireContains(board->ToBoard(), at, setMode, &at))
          << "no SET_PIN_MODE for pin " << p.mPin << " after the previous one";
    }

    // The wire's own limit: every byte of the exchange costs 10 bit times,
    // and the two directions can overlap at best.
    size_t toBoard = 0;
    size_t fromBoard = 0;
    const SimTime end = start + took;
    for (size_t i = toMark; i < board->ToBoard().size(); ++i)
      toBoard += board->ToBoard()[i].mTime <= end ? 1u : 0u;
    for (size_t i = fromMark; i < board->FromBoard().size(); ++i)
      fromBoard += board->FromBoard()[i].mTime <= end ? 1u : 0u;
    const double ms = static_cast<double>(took) / static_cast<double>(kSimMillisecond);
    const double boundMs =
        static_cast<double>(std::max(toBoard, fromBoard) * pwavr::kAvrBoardByteTime) /
        static_cast<double>(kSimMillisecond);
    printf(
        "[ measure  ] %s %s: gen_spec to \"%s\" in %.1f ms simulated; %zu bytes to the board, "
        "%zu from it; the wire needs at least %.1f ms\n",
        model.mLabel, row.mLabel, expected.mStatus.c_str(), ms, toBoard, fromBoard, boundMs);
    EXPECT_GE(ms, boundMs);
  }
}

const std::vector<GenRow> kUnoRows = {
    {"the property defaults", {4, 4, 0, 4, 0, 0}},
    // Two PWM outputs: a third would be on 9, whose timer the servos take,
    // and gen spec would rightly move it (servo_timers_test.cpp).
    {"every kind of output", {1, 2, 0, 2, 2, 2}},
    {"more than the board has", {16, 16, 1, 16, 16, 16}},
    {"encoders, which the firmware lacks", {0, 0, 2, 0, 0, 0}},
    {"nothing requested", {0, 0, 0, 0, 0, 0}},
};

const std::vector<GenRow> kMegaRows = {
    {"the property defaults", {4, 4, 0, 4, 0, 0}},
    {"sixteen of each, beyond the PWM pins", {16, 16, 0, 16, 16, 16}},
    {"PWM and servo outputs only", {0, 0, 0, 0, 15, 4}},
};

INSTANTIATE_TEST_SUITE_P(Boards, GenSpecOnRealFirmware,
                         ::testing::Values(ModelCase{"uno", AvrBoardModel::kUno, 20, kUnoRows},
                                           ModelCase{"mega", AvrBoardModel::kMega, 70, kMegaRows}),
                         [](const ::testing::TestParamInfo<ModelCase>& c) {
                           return std::string(c.param.mLabel);
                         });

}  // namespace
