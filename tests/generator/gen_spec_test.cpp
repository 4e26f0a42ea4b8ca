// gen spec through the loaded plug-in: the gen_spec trigger, the board's
// answers from a scripted board, the generated text, the status, the modes
// the board receives, the rebuilt properties and the undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "boards/scripted/scripted_board.h"
#include "firmata/protocol.h"
#include "hostrt/check/sim_host.h"
#include "pinspec/pin_info.h"
#include "support/gen_spec_counts.h"
#include "support/plugin_test.h"

namespace {

using orvsim::BoardProfile;
using orvsim::PinCapability;
using orvsim::ScriptedBoard;
using Bytes = std::vector<uint8_t>;

const char kUndoName[] = "Generate Firmata Specification";
const char kInitialText[] =
    "// Define the Arduino input/output pins below. Click the 'Help' button to learn how.";

// Short names of the modes, as bytes for the tables below.
constexpr uint8_t kInput = kFirmataModeInput;
constexpr uint8_t kOutput = kFirmataModeOutput;
constexpr uint8_t kAnalog = kFirmataModeAnalog;
constexpr uint8_t kPwm = kFirmataModePwm;
constexpr uint8_t kServo = kFirmataModeServo;
constexpr uint8_t kEncoder = kFirmataModeEncoder;

// Requested counts, in the order of the actor's inputs 2 to 7.
using Counts = GenSpecCounts;

// A board with the given pins (index = pin number; an empty list is a pin the
// capability response lists without modes) and no analog channel but those
// given.
BoardProfile CustomProfile(std::vector<std::vector<PinCapability>> pins,
                           const std::vector<std::pair<int, int>>& channels) {
  BoardProfile p;
  p.mName = "custom";
  p.mProtocolMajor = 2;
  p.mProtocolMinor = 5;
  p.mFirmwareMajor = 2;
  p.mFirmwareMinor = 5;
  p.mFirmwareName = "Custom";
  p.mAnalogChannels.assign(pins.size(), 127);
  for (const auto& c : channels)
    p.mAnalogChannels[static_cast<size_t>(c.first)] = uint8_t(c.second);
  p.mPins = std::move(pins);
  p.mDigitalPortCount = static_cast<int>((p.mPins.size() + 7) / 8);
  p.mAnalogChannelCount = static_cast<int>(channels.size());
  return p;
}

// A small board on which the passes compete: pin 2 digital, pin 3 digital
// and PWM, pin 14 digital and analog.
BoardProfile ExampleProfile() {
  std::vector<std::vector<PinCapability>> pins(15);
  pins[2] = {{kInput, 1}, {kOutput, 1}};
  pins[3] = {{kInput, 1}, {kOutput, 1}, {kPwm, 8}};
  pins[14] = {{kInput, 1}, {kOutput, 1}, {kAnalog, 10}};
  return CustomProfile(std::move(pins), {{14, 0}});
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsSetPinMode(const Bytes& m) {
  return m.size() == 3 && m[0] == firmata::kSetPinMode;
}
bool IsPinStateQuery(const Bytes& m) {
  return m.size() == 4 && m[0] == firmata::kStartSysex && m[1] == firmata::kPinStateQuery;
}

class GenSpecThroughPlugin : public PluginTest {
 protected:
  // A new, active actor with `counts` set, linked to `board` on port 1, after
  // the exchange its new connection sets off by itself.
  orvsim::Actor* ConnectedActor(ScriptedBoard& board, const Counts& counts) {
    orvsim::Actor* actor = NewActor();
    EXPECT_TRUE(actor != nullptr);
    if (actor == nullptr) return nullptr;
    actor->Activate(true);
    host().AttachEndpoint(1, &board);
    actor->SetInput(1, 1);
    host().Pump();
    EXPECT_EQ(actor->OutputText(2), "connected");
    SetGenSpecCounts(actor, counts);
    host().Pump();
    return actor;
  }
  // Triggers gen_spec and lets the board answer until all is quiet.
  void Generate(orvsim::Actor* actor, ScriptedBoard& board) {
    board.ClearReceived();
    actor->ClearOutputLog();
    actor->Trigger(8);
    host().Pump();
  }
  static std::vector<std::string> StatusLog(orvsim::Actor* actor) {
    std::vector<std::string> texts;
    for (const orvsim::OutputChange& c : actor->OutputLog())
      if (c.mOutput == 2) texts.push_back(c.mText);
    return texts;
  }
  // The SET_PIN_MODE messages the board received after the pin state queries
  // of the last capability exchange: those of the passes, then those of
  // storing the text. (A board before 2.4 may be asked a pin's state again
  // after them.)
  static std::vector<Bytes> ModesAfterExchange(const ScriptedBoard& board) {
    const auto& messages = board.ReceivedMessages();
    size_t start = 0;
    for (size_t i = 0; i < messages.size(); ++i)
      if (messages[i] == Bytes{0xF0, 0x6B, 0xF7}) start = i + 1;
    // The modes the connection held for the capability answer go out ahead
    // of the state queries.
    while (start < messages.size() && !IsPinStateQuery(messages[start])) ++start;
    for (size_t i = start; i < messages.size() && !IsSetPinMode(messages[i]); ++i)
      if (IsPinStateQuery(messages[i])) start = i + 1;
    std::vector<Bytes> modes;
    for (size_t i = start; i < messages.size(); ++i)
      if (IsSetPinMode(messages[i])) modes.push_back(messages[i]);
    return modes;
  }
  static PinInfoList ParseStored(orvsim::Actor* actor) {
    PinInfoList list;
    std::string error;
    EXPECT_TRUE(ParseFirmataSetupSpec(actor->SavePrivateData(), list, error)) << error;
    return list;
  }
  // The dynamic properties show the pins of `list`: output-direction pins as
  // inputs from 9 on, input-direction pins as outputs from 4 on, in text order.
  static void ExpectPropertiesShow(orvsim::Actor* actor, const PinInfoList& list) {
    std::vector<const PinInfo*> outputPins, inputPins;
    for (const PinInfo& info : list) {
      if (sPinSpecs[info.mType].mDirection == kPinDirectionOutput) outputPins.push_back(&info);
      if (sPinSpecs[info.mType].mDirection == kPinDirectionInput) inputPins.push_back(&info);
    }
    const auto check = [](const std::vector<orvsim::Property>& props, size_t fixed,
                          const std::vector<const PinInfo*>& pins, const char* kind) {
      ASSERT_EQ(props.size(), fixed + pins.size()) << kind;
      for (size_t p = 0; p < pins.size(); ++p) {
        const orvsim::Property& prop = props[fixed + p];
        SCOPED_TRACE(std::string(kind) + " " + std::to_string(fixed + p + 1));
        EXPECT_EQ(prop.mName, pins[p]->mName);
        EXPECT_EQ(prop.mMin.mValue.mInteger, pins[p]->mMin);
        EXPECT_EQ(prop.mMax.mValue.mInteger, pins[p]->mMax);
      }
    };
    check(actor->Inputs(), 8, outputPins, "input");
    check(actor->Outputs(), 3, inputPins, "output");
  }
};

TEST_F(GenSpecThroughPlugin, ExampleBoardGivesTheWholeText) {
  ScriptedBoard board(ExampleProfile());
  orvsim::Actor* actor = ConnectedActor(board, {1, 1, 0, 1, 1, 0});
  ASSERT_TRUE(actor != nullptr);
  Generate(actor, board);

  const std::string text = actor->SavePrivateData();
  const std::vector<std::string> expected = {
      "// GEN SPEC ERROR: Some of the requested pins could not be generated.",
      "// GEN SPEC ERROR: for pin mode PWM OUTPUT, none of the 1 pins requested were generated.",
      "",
      "// START OF BOARD CAPABILITIES",
      "//",
      "// PIN 2: DIGITAL INPUT / DIGITAL OUTPUT",
      "// PIN 3: DIGITAL INPUT / DIGITAL OUTPUT / PWM OUTPUT",
      "// PIN 14: DIGITAL INPUT / DIGITAL OUTPUT / ANALOG INPUT",
      "//",
      "// END OF BOARD CAPABILITIES",
      "",
      "// AUTOMATICALLY GENERATED PIN SPECIFICATION",
      "",
      "PIN 14 \"pin 14: analog input\"  ANALOG INPUT    0     1023  \"No help yet available.\"",
      "PIN 2  \"pin 2: digital input\"  DIGITAL INPUT   0     1     \"No help yet available.\"",
      "PIN 3  \"pin 3: digital output\" DIGITAL OUTPUT  0     1     \"No help yet available.\"",
  };
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), expected.size()) << text;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  EXPECT_EQ(text.back(), '\n') << "the last PIN line ends with a line feed";

  EXPECT_EQ(actor->OutputText(2), "error: not enough pins");
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kUndoName});

  // Placed during the passes, then again, outputs first, when the text is stored.
  EXPECT_EQ(ModesAfterExchange(board), (std::vector<Bytes>{{0xF4, 0x0E, 0x02},
                                                           {0xF4, 0x02, 0x00},
                                                           {0xF4, 0x03, 0x01},
                                                           {0xF4, 0x03, 0x01},
                                                           {0xF4, 0x0E, 0x02},
                                                           {0xF4, 0x02, 0x00}}));
  // Then the analog mapping query, the output's value (a mode resets its
  // pin), and port 0 of the digital input is asked to report: the board
  // reports a port only when its level changes.
  const auto& all = board.ReceivedMessages();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 3], (Bytes{0xF0, 0x69, 0xF7}));
  EXPECT_EQ(all[all.size() - 2], (Bytes{0x90, 0x00, 0x00}));
  EXPECT_EQ(all.back(), (Bytes{0xD0, 0x01}));
  EXPECT_EQ(board.PinMode(14), kAnalog);
  EXPECT_EQ(board.PinMode(2), kInput);
  EXPECT_EQ(board.PinMode(3), kOutput);

  ASSERT_EQ(actor->Inputs().size(), 9u);
  EXPECT_EQ(actor->Inputs()[8].mName, "pin 3: digital output");
  ASSERT_EQ(actor->Outputs().size(), 5u);
  EXPECT_EQ(actor->Outputs()[3].mName, "pin 14: analog input");
  EXPECT_EQ(actor->Outputs()[3].mMax.mValue.mInteger, 1023);
  EXPECT_EQ(actor->Outputs()[4].mName, "pin 2: digital input");
}

struct ExampleVariant {
  const char* mLabel;
  Counts mCounts;
  std::vector<std::string> mPinLines;
  std::string mErrors;  // the error comments, without the header
  const char* mStatus;
};

TEST_F(GenSpecThroughPlugin, ExampleBoardVariants) {
  const std::string help = "\"No help yet available.\"";
  const ExampleVariant variants[] = {
      {"one pwm output",
       {0, 0, 0, 0, 1, 0},
       {"PIN 3  \"pin 3: pwm output\"     PWM OUTPUT      0     255   " + help},
       "",
       "ready"},
      {"two digital inputs",
       {2, 0, 0, 0, 0, 0},
       {"PIN 2  \"pin 2: digital input\"  DIGITAL INPUT   0     1     " + help,
        "PIN 3  \"pin 3: digital input\"  DIGITAL INPUT   0     1     " + help},
       "",
       "ready"},
      {"three analog inputs",
       {0, 3, 0, 0, 0, 0},
       {"PIN 14 \"pin 14: analog input\"  ANALOG INPUT    0     1023  " + help},
       "// GEN SPEC ERROR: for pin mode ANALOG INPUT, only 1 of the 3 pins requested were "
       "generated.\n",
       "error: not enough pins"},
      {"nothing requested", {0, 0, 0, 0, 0, 0}, {}, "", "ready"},
  };
  const std::string capabilities =
      "// START OF BOARD CAPABILITIES\n//\n"
      "// PIN 2: DIGITAL INPUT / DIGITAL OUTPUT\n"
      "// PIN 3: DIGITAL INPUT / DIGITAL OUTPUT / PWM OUTPUT\n"
      "// PIN 14: DIGITAL INPUT / DIGITAL OUTPUT / ANALOG INPUT\n"
      "//\n// END OF BOARD CAPABILITIES\n\n"
      "// AUTOMATICALLY GENERATED PIN SPECIFICATION\n\n";
  for (const ExampleVariant& v : variants) {
    SCOPED_TRACE(v.mLabel);
    ScriptedBoard board(ExampleProfile());
    orvsim::Actor* actor = ConnectedActor(board, v.mCounts);
    ASSERT_TRUE(actor != nullptr);
    Generate(actor, board);

    std::string expected;
    if (!v.mErrors.empty()) {
      expected = "// GEN SPEC ERROR: Some of the requested pins could not be generated.\n" +
                 v.mErrors + "\n";
    }
    expected += capabilities;
    for (const std::string& line : v.mPinLines) expected += line + "\n";
    EXPECT_EQ(actor->SavePrivateData(), expected);
    EXPECT_EQ(actor->OutputText(2), v.mStatus);
    ExpectPropertiesShow(actor, ParseStored(actor));
    DisposeActor(actor);
    host().DetachEndpoint(1);
  }
}

TEST_F(GenSpecThroughPlugin, TheWholeRoadFromTheTrigger) {
  ScriptedBoard board(orvsim::UnoProfile());
  orvsim::Actor* actor = ConnectedActor(board, {4, 4, 0, 4, 0, 0});
  ASSERT_TRUE(actor != nullptr);
  Generate(actor, board);

  EXPECT_EQ(StatusLog(actor), (std::vector<std::string>{"get board info", "connected", "ready"}));
  EXPECT_EQ(actor->OutputText(1), "v2.4");

  // What the board heard, in order: the firmware query, the burst (two
  // queries and reporting on for 16 channels and 16 ports), a state query
  // per present pin, the modes of the passes, the modes again, the analog
  // mapping query and the outputs' values after storing.
  const auto& messages = board.ReceivedMessages();
  size_t i = 0;
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[i++], (Bytes{0xF0, 0x79, 0xF7}));
  EXPECT_EQ(messages[i++], (Bytes{0xF0, 0x69, 0xF7}));
  EXPECT_EQ(messages[i++], (Bytes{0xF0, 0x6B, 0xF7}));
  for (uint8_t k = 0; k < 16 && i + 1 < messages.size(); ++k) {
    EXPECT_EQ(messages[i++], (Bytes{uint8_t(firmata::kReportAnalog + k), 0x01}));
    EXPECT_EQ(messages[i++], (Bytes{uint8_t(firmata::kReportDigital + k), 0x01}));
  }
  // The Uno lists pins 0 and 1 without modes: they carry the serial link.
  for (uint8_t pin = 2; pin <= 19 && i < messages.size(); ++pin)
    EXPECT_EQ(messages[i++], (Bytes{0xF0, 0x6D, pin, 0xF7}));
  const std::vector<Bytes> passes = {{0xF4, 14, kAnalog}, {0xF4, 15, kAnalog}, {0xF4, 16, kAnalog},
                                     {0xF4, 17, kAnalog}, {0xF4, 2, kInput},   {0xF4, 3, kInput},
                                     {0xF4, 4, kInput},   {0xF4, 5, kInput},   {0xF4, 6, kOutput},
                                     {0xF4, 7, kOutput},  {0xF4, 8, kOutput},  {0xF4, 9, kOutput}};
  for (const Bytes& m : passes) {
    ASSERT_LT(i, messages.size());
    EXPECT_EQ(messages[i++], m);
  }
  const std::vector<Bytes> stored = {{0xF4, 6, kOutput},  {0xF4, 7, kOutput},  {0xF4, 8, kOutput},
                                     {0xF4, 9, kOutput},  {0xF4, 14, kAnalog}, {0xF4, 15, kAnalog},
                                     {0xF4, 16, kAnalog}, {0xF4, 17, kAnalog}, {0xF4, 2, kInput},
                                     {0xF4, 3, kInput},   {0xF4, 4, kInput},   {0xF4, 5, kInput}};
  for (const Bytes& m : stored) {
    ASSERT_LT(i, messages.size());
    EXPECT_EQ(messages[i++], m);
  }
  ASSERT_LT(i + 3, messages.size());
  EXPECT_EQ(messages[i++], (Bytes{0xF0, 0x69, 0xF7}));
  // The outputs' values, one message per port (pins 6, 7 and 8, 9).
  EXPECT_EQ(messages[i++], (Bytes{0x90, 0x00, 0x00}));
  EXPECT_EQ(messages[i++], (Bytes{0x91, 0x00, 0x00}));
  EXPECT_EQ(messages[i++], (Bytes{0xD0, 0x01})) << "the digital inputs' port reports again";
  EXPECT_EQ(i, messages.size()) << "nothing else was sent";

  const PinInfoList list = ParseStored(actor);
  EXPECT_EQ(list.size(), 12u);
  ExpectPropertiesShow(actor, list);
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kUndoName});
}

// The six passes: the Firmata mode each places and the mode text of its
// error comment.
struct Pass {
  uint8_t mMode;
  const char* mModeText;
  int64_t Counts::*mCount;
};
const Pass kPasses[] = {
    {kAnalog, "ANALOG INPUT", &Counts::mAnalogIn},
    {kInput, "DIGITAL INPUT", &Counts::mDigitalIn},
    {kEncoder, "ENCODER OUTPUT", &Counts::mEncoderIn},
    {kOutput, "DIGITAL OUTPUT", &Counts::mDigitalOut},
    {kPwm, "PWM OUTPUT", &Counts::mPwmOut},
    {kServo, "SERVO OUTPUT", &Counts::mServoOut},
};

// Whether some choice of pins places every request of a case.
enum class Placeable { kAll, kNot };

struct BoardCase {
  const char* mLabel;
  const BoardProfile& (*mProfile)();
  Counts mCounts;
  Placeable mPlaceable;
};

bool Supports(const BoardProfile& profile, int pin, uint8_t mode) {
  for (const PinCapability& c : profile.mPins[static_cast<size_t>(pin)])
    if (c.mMode == mode) return true;
  return false;
}

TEST_F(GenSpecThroughPlugin, ScriptedBoardsParseBackToThePinsPlaced) {
  const BoardCase cases[] = {
      {"uno, the inputs' defaults", orvsim::UnoProfile, {4, 4, 0, 4, 0, 0}, Placeable::kAll},
      {"uno, every kind, more than it has",
       orvsim::UnoProfile,
       {16, 8, 2, 16, 6, 4},
       Placeable::kNot},
      // The passes alone would give pin 3 to a digital output and leave the
      // sixth PWM output without a pin.
      {"uno, outputs beside every pwm pin",
       orvsim::UnoProfile,
       {0, 0, 0, 2, 6, 2},
       Placeable::kAll},
      {"uno, servos only", orvsim::UnoProfile, {0, 0, 0, 0, 0, 16}, Placeable::kAll},
      {"mega, sixteen of each", orvsim::MegaProfile, {16, 16, 16, 16, 16, 16}, Placeable::kNot},
      {"mega, analog and pwm", orvsim::MegaProfile, {0, 16, 0, 0, 16, 0}, Placeable::kNot},
      {"nano, analog beyond the uno's", orvsim::NanoProfile, {0, 8, 0, 0, 0, 0}, Placeable::kAll},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.mLabel);
    const BoardProfile& profile = c.mProfile();
    ScriptedBoard board(profile);
    orvsim::Actor* actor = ConnectedActor(board, c.mCounts);
    ASSERT_TRUE(actor != nullptr);
    Generate(actor, board);

    const std::vector<Bytes> modes = ModesAfterExchange(board);
    ASSERT_EQ(modes.size() % 2, 0u);
    const std::vector<Bytes> placed(modes.begin(), modes.begin() + long(modes.size() / 2));
    const PinInfoList list = ParseStored(actor);

    // The text holds exactly the pins placed, in the order they were placed.
    ASSERT_EQ(list.size(), placed.size());
    for (size_t k = 0; k < list.size(); ++k) {
      EXPECT_EQ(list[k].mPin, placed[k][1]) << "line " << k;
      EXPECT_EQ(sPinSpecs[list[k].mType].mFirmataMode, placed[k][2]) << "line " << k;
      EXPECT_EQ(list[k].mHelp, "No help yet available.");
    }

    // Each pass takes pins that support its mode, as many as asked, and
    // falls short only when no such pin is left. When one falls short, no
    // choice could place everything, and each pass took its lowest free pins
    // (which pins a full placement takes is the placement tests' matter).
    const std::string text = actor->SavePrivateData();
    const bool shortfall = text.rfind("// GEN SPEC ERROR: Some", 0) == 0;
    EXPECT_EQ(shortfall, c.mPlaceable == Placeable::kNot);
    std::set<int> taken;
    size_t next = 0;
    bool fellShort = false;
    for (const Pass& pass : kPasses) {
      const int64_t wanted = c.mCounts.*pass.mCount;
      int64_t got = 0;
      for (; next < placed.size() && placed[next][2] == pass.mMode; ++next, ++got) {
        const int pin = placed[next][1];
        EXPECT_TRUE(Supports(profile, pin, pass.mMode)) << pin;
        for (int lower = 0; lower < pin && shortfall; ++lower) {
          if (Supports(profile, lower, pass.mMode)) {
            EXPECT_EQ(taken.count(lower), 1u) << "pin " << lower << " was free and lower";
          }
        }
        EXPECT_TRUE(taken.insert(pin).second) << "pin " << pin << " placed twice";
      }
      EXPECT_LE(got, wanted) << pass.mModeText;
      if (got == wanted) continue;
      fellShort = true;
      for (int pin = 0; pin < int(profile.mPins.size()); ++pin) {
        if (Supports(profile, pin, pass.mMode)) {
          EXPECT_EQ(taken.count(pin), 1u) << "pin " << pin << " was left free";
        }
      }
      const std::string comment =
          got == 0
              ? "// GEN SPEC ERROR: for pin mode " + std::string(pass.mModeText) +
                    ", none of the " + std::to_string(wanted) + " pins requested"
              : "// GEN SPEC ERROR: for pin mode " + std::string(pass.mModeText) + ", only " +
                    std::to_string(got) + " of the " + std::to_string(wanted) + " pins requested";
      EXPECT_NE(text.find(comment), std::string::npos) << comment;
    }
    EXPECT_EQ(next, placed.size());
    EXPECT_EQ(fellShort, shortfall);
    EXPECT_EQ(actor->OutputText(2), shortfall ? "error: not enough pins" : "ready");

    // Every pin the board listed with a mode has its capability line.
    for (int pin = 0; pin < int(profile.mPins.size()); ++pin) {
      const bool listed = text.find("\n// PIN " + std::to_string(pin) + ": ") != std::string::npos;
      EXPECT_EQ(listed, !profile.mPins[static_cast<size_t>(pin)].empty()) << pin;
    }

    // Storing sent every mode again, and the board holds them.
    std::multiset<Bytes> again(modes.begin() + long(modes.size() / 2), modes.end());
    EXPECT_EQ(again, std::multiset<Bytes>(placed.begin(), placed.end()));
    for (const Bytes& m : placed) EXPECT_EQ(board.PinMode(m[1]), m[2]) << int(m[1]);
    ExpectPropertiesShow(actor, list);

    DisposeActor(actor);
    host().DetachEndpoint(1);
  }
}

TEST_F(GenSpecThroughPlugin, HighestPinEncoderAndShortFormThroughThePlugin) {
  // 128 pins, of which only 126 (an output without resolution) and 127 (an
  // encoder) have modes.
  std::vector<std::vector<PinCapability>> pins(128);
  pins[126] = {{kOutput, 0}};
  pins[127] = {{kEncoder, 28}};
  ScriptedBoard board(CustomProfile(std::move(pins), {}));
  orvsim::Actor* actor = ConnectedActor(board, {0, 0, 1, 1, 0, 0});
  ASSERT_TRUE(actor != nullptr);
  Generate(actor, board);

  const std::string text = actor->SavePrivateData();
  EXPECT_NE(text.find("\n// PIN 126: DIGITAL OUTPUT\n// PIN 127: ENCODER OUTPUT\n//\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPIN 127 \"pin 127: encoder input\" ENCODER INPUT   0     268435455 "
                      "\"No help yet available.\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPIN 126 \"pin 126: digital output\" DIGITAL OUTPUT              "
                      "\"No help yet available.\"\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(actor->OutputText(2), "ready");

  const PinInfoList list = ParseStored(actor);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mType, kPinTypeEncoderInput);
  EXPECT_EQ(std::string(sPinSpecs[list[0].mType].mDescription), "encoder input");
  EXPECT_EQ(list[1].mMin, INT64_MIN) << "the short form leaves the range unset";
  EXPECT_EQ(list[1].mMax, INT64_MAX);
  ExpectPropertiesShow(actor, list);
  EXPECT_EQ(board.PinMode(127), kEncoder);
}

TEST_F(GenSpecThroughPlugin, AnExchangeNobodyAskedForChangesNothing) {
  ScriptedBoard board(ExampleProfile());
  orvsim::Actor* actor = ConnectedActor(board, {1, 1, 0, 1, 1, 0});
  ASSERT_TRUE(actor != nullptr);
  // The connection's own exchange has completed: the new actor's text stands.
  EXPECT_EQ(actor->SavePrivateData(), kInitialText);
  EXPECT_TRUE(host().UndoNames().empty());

  Generate(actor, board);
  const std::string generated = actor->SavePrivateData();
  ASSERT_NE(generated, kInitialText);

  // A new connection (port 2, then back to 1) completes an exchange of its
  // own: no text, no status, no undo step, no modes from the generator.
  actor->ClearOutputLog();
  board.ClearReceived();
  actor->SetInput(1, 2);
  actor->SetInput(1, 1);
  host().Pump();
  ASSERT_TRUE(std::any_of(board.ReceivedMessages().begin(), board.ReceivedMessages().end(),
                          IsPinStateQuery))
      << "the exchange ran";
  EXPECT_EQ(actor->SavePrivateData(), generated);
  // Each replaced connection starts from an empty status, as activation's.
  EXPECT_EQ(StatusLog(actor), (std::vector<std::string>{"", "", "connected"}));
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kUndoName});
  EXPECT_TRUE(ModesAfterExchange(board).empty());
}

TEST_F(GenSpecThroughPlugin, UndoAndRedoOfAGeneration) {
  ScriptedBoard board(ExampleProfile());
  orvsim::Actor* actor = ConnectedActor(board, {0, 0, 0, 0, 1, 0});
  ASSERT_TRUE(actor != nullptr);
  // A previous text with a pin of its own, and an embedded NUL that the
  // stored bytes keep.
  const std::string previous("PIN 13 DIGITAL OUTPUT\n\0tail", 27);
  actor->SetPrivateData(previous);
  ASSERT_EQ(actor->Inputs().size(), 9u);
  ASSERT_EQ(actor->Inputs()[8].mName, "value 1");

  Generate(actor, board);
  const std::string generated = actor->SavePrivateData();
  ASSERT_EQ(actor->Inputs().size(), 9u);
  EXPECT_EQ(actor->Inputs()[8].mName, "pin 3: pwm output");
  EXPECT_EQ(actor->Inputs()[8].mMax.mValue.mInteger, 255);

  ASSERT_TRUE(host().Undo());
  EXPECT_EQ(actor->SavePrivateData(), previous);
  ASSERT_EQ(actor->Inputs().size(), 9u);
  EXPECT_EQ(actor->Inputs()[8].mName, "value 1");
  EXPECT_EQ(actor->Inputs()[8].mMax.mValue.mInteger, INT64_MAX);

  ASSERT_TRUE(host().Redo());
  EXPECT_EQ(actor->SavePrivateData(), generated);
  EXPECT_EQ(actor->Inputs()[8].mName, "pin 3: pwm output");

  // A second generation stacks its own step; undoing both goes back twice.
  SetGenSpecCounts(actor, {2, 0, 0, 0, 0, 0});
  Generate(actor, board);
  EXPECT_EQ(host().UndoNames(), (std::vector<std::string>{kUndoName, kUndoName}));
  ASSERT_TRUE(host().Undo());
  EXPECT_EQ(actor->SavePrivateData(), generated);
  ASSERT_TRUE(host().Undo());
  EXPECT_EQ(actor->SavePrivateData(), previous);
}

TEST_F(GenSpecThroughPlugin, UnfinishedExchangeLeavesTheRequestForTheNextConnection) {
  ScriptedBoard board(ExampleProfile());
  orvsim::Actor* actor = ConnectedActor(board, {0, 0, 0, 0, 1, 0});
  ASSERT_TRUE(actor != nullptr);
  // The pin state answers, the last of which would complete the exchange, are lost.
  board.DropReplies(0x6D, 3);
  Generate(actor, board);
  EXPECT_EQ(StatusLog(actor), (std::vector<std::string>{"get board info", "connected"}));
  EXPECT_EQ(actor->SavePrivateData(), kInitialText);
  EXPECT_TRUE(host().UndoNames().empty());

  // A port change makes a new connection, whose own exchange serves it.
  actor->SetInput(1, 2);
  actor->SetInput(1, 1);
  host().Pump();
  EXPECT_EQ(actor->OutputText(2), "ready");
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kUndoName});
  ASSERT_EQ(ParseStored(actor).size(), 1u);
}

TEST_F(GenSpecThroughPlugin, NoBlockForTheGeneratedTextLosesNothing) {
  ScriptedBoard board(ExampleProfile());
  orvsim::Actor* actor = ConnectedActor(board, {0, 0, 0, 0, 1, 0});
  ASSERT_TRUE(actor != nullptr);
  // The host has no memory for the generated text: the old text and its pins
  // stay, no undo step claims a change, and the status says so.
  host().FailAllocation(1);
  ExpectAssertion("info->mSpecText != nil");
  Generate(actor, board);
  VerifyAssertions();
  EXPECT_EQ(actor->SavePrivateData(), kInitialText);
  EXPECT_TRUE(host().UndoNames().empty());
  EXPECT_EQ(actor->OutputText(2), "error: specification not stored");
  EXPECT_EQ(actor->Inputs().size(), 8u);
  // The next request, with memory, generates as usual.
  Generate(actor, board);
  EXPECT_EQ(actor->OutputText(2), "ready");
  EXPECT_EQ(ParseStored(actor).size(), 1u);
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kUndoName});
}

TEST_F(GenSpecThroughPlugin, RequestWithoutConnectionIsServedByTheNextOne) {
  ScriptedBoard board(ExampleProfile());
  orvsim::Actor* actor = NewActor();
  ASSERT_TRUE(actor != nullptr);
  actor->Activate(true);
  SetGenSpecCounts(actor, {2, 0, 0, 0, 0, 0});
  actor->Trigger(8);
  EXPECT_EQ(actor->SavePrivateData(), kInitialText);
  EXPECT_TRUE(host().UndoNames().empty());

  host().AttachEndpoint(1, &board);
  actor->SetInput(1, 1);
  host().Pump();
  EXPECT_EQ(actor->OutputText(2), "ready");
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kUndoName});
  const PinInfoList list = ParseStored(actor);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mPin, 2);
  EXPECT_EQ(list[1].mPin, 3);
  ExpectPropertiesShow(actor, list);
}

}  // namespace
