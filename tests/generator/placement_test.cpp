// Which pins gen spec takes. The passes take each kind's lowest free pins, in
// a fixed order; where that order alone falls short but another choice of
// pins places every request, the generator must find one, and everywhere
// else write exactly what the passes write. Checked against a copy of the
// passes kept here as the reference, on the capabilities of the real images
// (the scripted profiles, which the conformance suite proves byte for byte
// against them) and on small random boards searched exhaustively.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "boards/scripted/scripted_board.h"
#include "firmata/firmata.h"
#include "hostrt/check/sim_host.h"
#include "pinspec/generator.h"
#include "pinspec/pin_info.h"
#include "pinspec/servo_timers.h"
#include "support/plugin_test.h"
#include "support/printf_text.h"

namespace {

using orvsim::PinCapability;
using Bytes = std::vector<uint8_t>;
// Per pin, the modes a capability response lists (empty: no modes).
using Capabilities = std::vector<std::vector<PinCapability>>;

// The passes in the order they run, with the mode text of their comments.
struct Kind {
  int mMode;
  long long GenerationCounts::*mCount;
  const char* mModeText;
};
const Kind kKinds[] = {
    {kFirmataModeAnalog, &GenerationCounts::mAnalogIn, "ANALOG INPUT"},
    {kFirmataModeInput, &GenerationCounts::mDigitalIn, "DIGITAL INPUT"},
    {kFirmataModeEncoder, &GenerationCounts::mEncoderIn, "ENCODER OUTPUT"},
    {kFirmataModeOutput, &GenerationCounts::mDigitalOut, "DIGITAL OUTPUT"},
    {kFirmataModePwm, &GenerationCounts::mPwmOut, "PWM OUTPUT"},
    {kFirmataModeServo, &GenerationCounts::mServoOut, "SERVO OUTPUT"},
};

std::string Describe(const GenerationCounts& c) {
  return Printf(
      "analog %lld, digital in %lld, encoder %lld, digital out %lld, pwm %lld, servo %lld",
      c.mAnalogIn, c.mDigitalIn, c.mEncoderIn, c.mDigitalOut, c.mPwmOut, c.mServoOut);
}

bool Supports(const Capabilities& caps, size_t pin, int mode) {
  for (const PinCapability& c : caps[pin])
    if (c.mMode == mode) return true;
  return false;
}

// The mode of every requested pin, in pass order; one more than there are
// pin records at most, which is already more than any board can place.
std::vector<int> RequestedModes(const GenerationCounts& counts) {
  std::vector<int> modes;
  for (const Kind& k : kKinds) {
    for (long long i = 0; i < counts.*k.mCount && modes.size() <= kFirmataPinCount; ++i)
      modes.push_back(k.mMode);
  }
  return modes;
}

// Whether every requested pin can have a pin of its own that supports its
// mode: a matching of requests to pins by augmenting paths.
bool PlacementExists(const Capabilities& caps, const GenerationCounts& counts) {
  const std::vector<int> modes = RequestedModes(counts);
  if (modes.size() > caps.size()) return false;
  std::vector<int> holder(caps.size(), -1);
  std::vector<bool> seen;
  std::function<bool(size_t)> augment = [&](size_t request) {
    for (size_t pin = 0; pin < caps.size(); ++pin) {
      if (seen[pin] || !Supports(caps, pin, modes[request])) continue;
      seen[pin] = true;
      if (holder[pin] < 0 || augment(static_cast<size_t>(holder[pin]))) {
        holder[pin] = static_cast<int>(request);
        return true;
      }
    }
    return false;
  };
  for (size_t request = 0; request < modes.size(); ++request) {
    seen.assign(caps.size(), false);
    if (!augment(request)) return false;
  }
  return true;
}

// The servo timers' board of `caps`, by the shape of its answer, or null.
const ServoTimerBoard* ServoTimersOf(const Capabilities& caps) {
  int32_t pinCount = 0;
  PinSet pwm;
  for (size_t pin = 0; pin < caps.size() && pin < kFirmataPinCount; ++pin) {
    if (caps[pin].empty()) continue;
    pinCount = static_cast<int32_t>(pin) + 1;
    if (Supports(caps, pin, kFirmataModePwm)) pwm.set(pin);
  }
  return FindServoTimerBoard(pinCount, pwm);
}

// Whether a placement (pins in text order, `modes` the requests') puts a PWM
// output on a pin whose timer one of its servos may take.
bool PwmBesideItsServoTimer(const Capabilities& caps, const std::vector<int>& modes,
                            const std::vector<int>& pins) {
  const ServoTimerBoard* board = ServoTimersOf(caps);
  if (board == nullptr) return false;
  std::vector<int32_t> servos;
  for (size_t i = 0; i < pins.size() && i < modes.size(); ++i)
    if (modes[i] == kFirmataModeServo) servos.push_back(pins[i]);
  const PinSet taken = PwmPinsOfTimers(*board, TimersTakenByServos(*board, servos));
  for (size_t i = 0; i < pins.size() && i < modes.size(); ++i) {
    if (modes[i] == kFirmataModePwm && taken.test(static_cast<size_t>(pins[i]))) return true;
  }
  return false;
}

// Whether some placement keeps every PWM output off the servos' timers: for
// some set of timers given to the servos (the first twelve take the first
// timer, and so on), the servos on pins whose slots fall in it and the PWM
// outputs off the pins it drives.
bool PlacementBesideServosExists(const Capabilities& caps, const GenerationCounts& counts) {
  const ServoTimerBoard* board = ServoTimersOf(caps);
  if (board == nullptr || counts.mServoOut <= 0) return PlacementExists(caps, counts);
  for (uint32_t timers = 0; timers < (1u << board->mTimerCount); ++timers) {
    bool takenByPlace = true;
    for (int32_t t = 0; t < board->mTimerCount; ++t) {
      if (counts.mServoOut > t * static_cast<long long>(kServosPerTimer) &&
          ((timers >> t) & 1u) == 0)
        takenByPlace = false;
    }
    if (!takenByPlace) continue;
    const PinSet barredPwm = PwmPinsOfTimers(*board, timers);
    Capabilities kept = caps;
    for (size_t pin = 0; pin < kept.size(); ++pin) {
      const int32_t slot = SlotTimerOfPin(*board, static_cast<int32_t>(pin));
      const bool servoBarred = slot >= 0 && ((timers >> slot) & 1u) == 0;
      std::vector<PinCapability> modes;
      for (const PinCapability& c : kept[pin]) {
        if (c.mMode == kFirmataModePwm && barredPwm.test(pin)) continue;
        if (c.mMode == kFirmataModeServo && servoBarred) continue;
        modes.push_back(c);
      }
      kept[pin] = modes;
    }
    if (PlacementExists(kept, counts)) return true;
  }
  return false;
}

// Every assignment of distinct pins to the requests, in pass order, tried
// lowest pin first for each request in turn: the first complete one is the
// placement that keeps each pass's lowest pins wherever the rest still fits.
// Empty when there is none. For small boards only.
std::vector<int> LowestFullPlacement(const Capabilities& caps, const GenerationCounts& counts) {
  const std::vector<int> modes = RequestedModes(counts);
  std::vector<int> chosen;
  std::vector<bool> used(caps.size(), false);
  std::function<bool()> search = [&]() {
    if (chosen.size() == modes.size()) return true;
    for (size_t pin = 0; pin < caps.size(); ++pin) {
      if (used[pin] || !Supports(caps, pin, modes[chosen.size()])) continue;
      used[pin] = true;
      chosen.push_back(static_cast<int>(pin));
      if (search()) return true;
      chosen.pop_back();
      used[pin] = false;
    }
    return false;
  };
  return search() ? chosen : std::vector<int>{};
}

struct Outcome {
  std::string mText;  // before any error header
  std::string mErrors;
  std::vector<Bytes> mSent;
};

// The passes as they always ran: each takes its kind's lowest free pins,
// sends each its mode, and comments on its own shortfall.
std::string ReferencePasses(s_firmata* f, const GenerationCounts& counts, std::string& errors) {
  std::string text = "// START OF BOARD CAPABILITIES\n//\n";
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    if (f->mPins[pin].mPresent == 1)
      text += Printf("// PIN %d: %s\n", pin, GetPinSupportedModesString(f, pin).c_str());
  }
  text += "//\n// END OF BOARD CAPABILITIES\n\n// AUTOMATICALLY GENERATED PIN SPECIFICATION\n\n";
  ClearSpecInUseFlagForAllPins(f);
  for (const Kind& k : kKinds) {
    const long long count = counts.*k.mCount;
    // A count beyond the property limits is shown as INT_MAX, not cut to 32 bits.
    const long long shown = count > INT_MAX ? INT_MAX : count;
    for (long long placed = 0; placed < count; ++placed) {
      int pin = -1;
      if (FindFreePinThatSupportsMode(f, k.mMode, pin) != kFirmataOK) {
        errors += placed == 0
                      ? Printf(
                            "// GEN SPEC ERROR: for pin mode %s, none of the %lld pins requested "
                            "were generated.\n",
                            k.mModeText, shown)
                      : Printf(
                            "// GEN SPEC ERROR: for pin mode %s, only %lld of the %lld pins "
                            "requested were generated.\n",
                            k.mModeText, placed, shown);
        break;
      }
      MarkPinInUseBySpec(f, pin);
      (void)SetPinMode(f, pin, k.mMode);
      text += GeneratePinSpecForPin(f, pin) + "\n";
    }
  }
  return text;
}

class Placement : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    mActor = CreateBareActor();
    ASSERT_TRUE(mActor != nullptr);
  }

  // A new connection whose pin records hold `caps`, as after a capability
  // response, run through the generator (or the reference passes).
  Outcome Run(const Capabilities& caps, const GenerationCounts& counts, bool reference) {
    Outcome out;
    s_firmata* f = CreateFirmata(host().Parameters(), mActor->Info(), 1, nullptr, nullptr);
    EXPECT_TRUE(f != nullptr);
    if (f == nullptr) return out;
    f->mExchange.mPinTableKnown = 1;  // as after a capability response
    for (size_t pin = 0; pin < caps.size() && pin < kFirmataPinCount; ++pin) {
      if (caps[pin].empty()) continue;
      FirmataPin& record = f->mPins[pin];
      record.mPresent = 1;
      for (const PinCapability& c : caps[pin]) {
        record.mSupportedModes[c.mMode] = 1;
        record.mResolutions[c.mMode] = c.mResolution;
      }
    }
    host().ClearSerialLog();
    out.mText = reference ? ReferencePasses(f, counts, out.mErrors)
                          : GenerateSpecificationText(f, counts, out.mErrors);
    for (const orvsim::SentBytes& s : host().SerialLog()) out.mSent.push_back(s.mBytes);
    FirmataRelease(f);
    return out;
  }

  // The generator against the reference on one mix: the reference's output
  // byte for byte where the passes place everything (and put no PWM output
  // on a timer their servos take) or nothing can; where the passes' PWM
  // output loses its timer and no placement keeps it, the passes' text too.
  // Else no error, every request placed, and no PWM output beside its
  // servos' timer where some placement avoids it. Returns the generator's
  // pins in text order, empty when it wrote what the passes write.
  std::vector<int> ExpectSound(const Capabilities& caps, const GenerationCounts& counts) {
    SCOPED_TRACE(Describe(counts));
    const Outcome reference = Run(caps, counts, true);
    const Outcome now = Run(caps, counts, false);
    const bool exists = PlacementExists(caps, counts);
    const bool besideExists = PlacementBesideServosExists(caps, counts);
    const std::vector<int> modes = RequestedModes(counts);
    const bool passesPlaceAll = reference.mErrors.empty();
    if (passesPlaceAll) {
      EXPECT_TRUE(exists) << "the passes placed everything";
    }
    const bool passesBeside =
        passesPlaceAll && PwmBesideItsServoTimer(caps, modes, LinePins(reference.mText));
    if ((passesPlaceAll && (!passesBeside || !besideExists)) || !exists) {
      EXPECT_EQ(now.mText, reference.mText);
      EXPECT_EQ(now.mErrors, reference.mErrors);
      EXPECT_EQ(now.mSent, reference.mSent);
      return {};
    }
    EXPECT_EQ(now.mErrors, "");
    const std::vector<int> pins = ExpectFullPlacement(caps, counts, now, reference);
    if (besideExists) {
      EXPECT_FALSE(PwmBesideItsServoTimer(caps, modes, pins))
          << "a PWM output loses its timer to a servo, though a placement keeps it";
    }
    return pins;
  }

  // The pins of a generated text's lines, in order.
  static std::vector<int> LinePins(const std::string& text) {
    PinInfoList list;
    std::string error;
    EXPECT_TRUE(ParseFirmataSetupSpec(text, list, error)) << error;
    std::vector<int> pins;
    for (const PinInfo& info : list) pins.push_back(static_cast<int>(info.mPin));
    return pins;
  }

  // Every request placed on a pin of its own that supports its mode, each
  // line's mode sent once in line order, under the reference's capability
  // comment; within a pass the pins ascend. Returns the pins in text order.
  static std::vector<int> ExpectFullPlacement(const Capabilities& caps,
                                              const GenerationCounts& counts, const Outcome& now,
                                              const Outcome& reference) {
    const std::string head = "// AUTOMATICALLY GENERATED PIN SPECIFICATION\n\n";
    const size_t body = reference.mText.find(head);
    EXPECT_NE(body, std::string::npos);
    EXPECT_EQ(now.mText.substr(0, body + head.size()),
              reference.mText.substr(0, body + head.size()));
    PinInfoList list;
    std::string error;
    EXPECT_TRUE(ParseFirmataSetupSpec(now.mText, list, error)) << error;
    const std::vector<int> modes = RequestedModes(counts);
    std::vector<int> pins;
    EXPECT_EQ(list.size(), modes.size());
    EXPECT_EQ(now.mSent.size(), list.size());
    std::vector<bool> taken(caps.size(), false);
    for (size_t i = 0; i < list.size() && i < modes.size(); ++i) {
      const int pin = static_cast<int>(list[i].mPin);
      const size_t p = static_cast<size_t>(pin);
      pins.push_back(pin);
      EXPECT_EQ(sPinSpecs[list[i].mType].mFirmataMode, modes[i]) << "line " << i;
      EXPECT_EQ(list[i].mName,
                "pin " + std::to_string(pin) + ": " + sPinSpecs[list[i].mType].mDescription);
      EXPECT_TRUE(p < caps.size() && Supports(caps, p, modes[i])) << "pin " << pin;
      if (p < caps.size()) {
        EXPECT_FALSE(taken[p]) << "pin " << pin << " placed twice";
        taken[p] = true;
      }
      if (i > 0 && modes[i - 1] == modes[i]) {
        EXPECT_LT(pins[i - 1], pin) << "line " << i;
      }
      if (i < now.mSent.size()) {
        EXPECT_EQ(now.mSent[i], (Bytes{0xF4, uint8_t(pin), uint8_t(modes[i])})) << "line " << i;
      }
    }
    return pins;
  }

  orvsim::Actor* mActor = nullptr;
};

Capabilities CapabilitiesOf(const orvsim::BoardProfile& profile) {
  return profile.mPins;
}

// kBesideServos: the passes place everything, but a PWM output on a timer
// their servos take, which another placement avoids.
enum class Expected { kPassesPlaceAll, kFullPlacement, kNoPlacement, kBesideServos };

struct MixRow {
  const char* mLabel;
  const orvsim::BoardProfile& (*mProfile)();
  GenerationCounts mCounts;  // analog, digital in, encoder, digital out, pwm, servo
  Expected mExpected;
  std::vector<int> mPins;  // for kFullPlacement: the pins in text order
};

TEST_F(Placement, RequestMixesOnTheRealBoards) {
  const MixRow rows[] = {
      {"uno, the property defaults",
       orvsim::UnoProfile,
       {4, 4, 0, 4, 0, 0},
       Expected::kPassesPlaceAll,
       {}},
      // The passes' third PWM output would be 9, whose timer the servos take.
      {"uno, every kind of output",
       orvsim::UnoProfile,
       {2, 1, 0, 2, 3, 2},
       Expected::kBesideServos,
       {14, 15, 2, 3, 4, 5, 6, 11, 7, 8}},
      {"uno, four pwm outputs and a servo",
       orvsim::UnoProfile,
       {0, 0, 0, 0, 4, 1},
       Expected::kBesideServos,
       {3, 5, 6, 11, 2}},
      {"uno, three pwm outputs and a servo, clear of its timer already",
       orvsim::UnoProfile,
       {0, 0, 0, 0, 3, 1},
       Expected::kPassesPlaceAll,
       {}},
      // Four PWM pins keep their timer: a fifth PWM output has to lose it.
      {"uno, five pwm outputs and a servo",
       orvsim::UnoProfile,
       {0, 0, 0, 0, 5, 1},
       Expected::kPassesPlaceAll,
       {}},
      {"uno, digital outputs on the pwm pins that keep their timer",
       orvsim::UnoProfile,
       {0, 0, 0, 10, 4, 1},
       Expected::kFullPlacement,
       {2, 4, 7, 8, 9, 10, 12, 13, 14, 15, 3, 5, 6, 11, 16}},
      {"uno, six pwm and six digital outputs",
       orvsim::UnoProfile,
       {0, 0, 0, 6, 6, 0},
       Expected::kFullPlacement,
       {2, 4, 7, 8, 12, 13, 3, 5, 6, 9, 10, 11}},
      {"uno, digital inputs before every pwm pin",
       orvsim::UnoProfile,
       {0, 6, 0, 0, 6, 0},
       Expected::kFullPlacement,
       {2, 4, 7, 8, 12, 13, 3, 5, 6, 9, 10, 11}},
      // Every pin taken: the digital outputs have to move onto the analog pins.
      {"uno, every pin",
       orvsim::UnoProfile,
       {0, 0, 0, 12, 6, 0},
       Expected::kFullPlacement,
       {2, 4, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 3, 5, 6, 9, 10, 11}},
      {"uno, analog pins wanted as pins for pwm",
       orvsim::UnoProfile,
       {6, 2, 0, 4, 6, 0},
       Expected::kFullPlacement,
       {14, 15, 16, 17, 18, 19, 2, 4, 7, 8, 12, 13, 3, 5, 6, 9, 10, 11}},
      {"uno, one pin more than it has",
       orvsim::UnoProfile,
       {0, 0, 0, 13, 6, 0},
       Expected::kNoPlacement,
       {}},
      {"uno, seven pwm outputs",
       orvsim::UnoProfile,
       {0, 0, 0, 0, 7, 0},
       Expected::kNoPlacement,
       {}},
      {"uno, encoders, which the firmware lacks",
       orvsim::UnoProfile,
       {0, 0, 2, 1, 0, 0},
       Expected::kNoPlacement,
       {}},
      {"uno, more than it has of everything",
       orvsim::UnoProfile,
       {16, 16, 1, 16, 16, 16},
       Expected::kNoPlacement,
       {}},
      {"uno, nothing requested",
       orvsim::UnoProfile,
       {0, 0, 0, 0, 0, 0},
       Expected::kPassesPlaceAll,
       {}},
      // Servos only on 2 to 13 with the 2.3 library: outputs have to leave them.
      {"nano, twelve servos after digital outputs",
       orvsim::NanoProfile,
       {0, 0, 0, 4, 0, 12},
       Expected::kFullPlacement,
       {14, 15, 16, 17, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"nano, four pwm outputs and a servo",
       orvsim::NanoProfile,
       {0, 0, 0, 0, 4, 1},
       Expected::kBesideServos,
       {3, 5, 6, 11, 2}},
      {"nano, eight analog inputs",
       orvsim::NanoProfile,
       {8, 4, 0, 0, 0, 0},
       Expected::kPassesPlaceAll,
       {}},
      {"mega, the property defaults",
       orvsim::MegaProfile,
       {4, 4, 0, 4, 0, 0},
       Expected::kPassesPlaceAll,
       {}},
      {"mega, every pwm pin beside sixteen digital pins each way",
       orvsim::MegaProfile,
       {0, 16, 0, 16, 15, 0},
       Expected::kFullPlacement,
       {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
        30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 47, 48,
        2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 44, 45, 46}},
      // The passes' servo on 14 has the slot of Timer1's twelve, and the
      // first servo takes Timer5: both PWM outputs, on 44 and 45, lose it.
      {"mega, twelve digital outputs, two pwm outputs and a servo",
       orvsim::MegaProfile,
       {0, 0, 0, 12, 2, 1},
       Expected::kBesideServos,
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 11, 12, 13}},
      {"mega, four pwm outputs and a servo, clear of its timer already",
       orvsim::MegaProfile,
       {0, 0, 0, 0, 4, 1},
       Expected::kPassesPlaceAll,
       {}},
      {"mega, every pwm pin and a servo",
       orvsim::MegaProfile,
       {0, 0, 0, 0, 15, 1},
       Expected::kPassesPlaceAll,
       {}},
      {"mega, sixteen of each, beyond its pins",
       orvsim::MegaProfile,
       {16, 16, 0, 16, 16, 16},
       Expected::kNoPlacement,
       {}},
      {"mega, sixteen pwm outputs",
       orvsim::MegaProfile,
       {0, 0, 0, 0, 16, 0},
       Expected::kNoPlacement,
       {}},
  };
  for (const MixRow& row : rows) {
    SCOPED_TRACE(row.mLabel);
    const Capabilities caps = CapabilitiesOf(row.mProfile());
    const Outcome reference = Run(caps, row.mCounts, true);
    ASSERT_EQ(reference.mErrors.empty(), row.mExpected == Expected::kPassesPlaceAll ||
                                             row.mExpected == Expected::kBesideServos)
        << "the row's premise about the passes";
    ASSERT_EQ(PlacementExists(caps, row.mCounts), row.mExpected != Expected::kNoPlacement)
        << "the row's premise about placements";
    EXPECT_EQ(ExpectSound(caps, row.mCounts), row.mPins);
  }
}

// Random mixes on the real boards: wherever the passes place everything or no
// placement exists, the output is the passes' own, bytes sent included.
TEST_F(Placement, RandomMixesOnTheRealBoards) {
  std::mt19937 random(18);
  int placedByMatch = 0;
  using Profile = const orvsim::BoardProfile& (*)();
  for (Profile profile : {&orvsim::UnoProfile, &orvsim::NanoProfile, &orvsim::MegaProfile}) {
    const Capabilities caps = CapabilitiesOf(profile());
    for (int round = 0; round < 400; ++round) {
      // A limit per mix, so that small and large requests both come up.
      const int limit = std::uniform_int_distribution<int>(1, 16)(random);
      std::uniform_int_distribution<int> count(0, limit);
      const GenerationCounts counts = {count(random), count(random), count(random) / 4,
                                       count(random), count(random), count(random)};
      placedByMatch += ExpectSound(caps, counts).empty() ? 0 : 1;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(placedByMatch, 0) << "the mixes never needed more than the passes";
}

// Small random boards, searched exhaustively: where a placement exists, the
// generator's is the one that keeps each pass's lowest pins wherever the
// rest still fits.
TEST_F(Placement, SmallBoardsAgainstExhaustiveSearch) {
  std::mt19937 random(1806);
  const PinCapability offered[] = {{kFirmataModeInput, 1},   {kFirmataModeOutput, 1},
                                   {kFirmataModeAnalog, 10}, {kFirmataModePwm, 8},
                                   {kFirmataModeServo, 14},  {kFirmataModeEncoder, 28},
                                   {kFirmataModeI2c, 0}};
  int placedByMatch = 0;
  for (int round = 0; round < 3000; ++round) {
    const size_t pins = std::uniform_int_distribution<size_t>(1, 8)(random);
    Capabilities caps(pins);
    for (std::vector<PinCapability>& pin : caps) {
      if (std::uniform_int_distribution<int>(0, 9)(random) == 0) continue;  // not listed
      for (const PinCapability& c : offered)
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0) pin.push_back(c);
    }
    std::uniform_int_distribution<int> count(0, 2);
    const GenerationCounts counts = {count(random), count(random), count(random),
                                     count(random), count(random), count(random)};
    const std::vector<int> pinsPlaced = ExpectSound(caps, counts);
    if (!pinsPlaced.empty()) {
      ++placedByMatch;
      EXPECT_EQ(pinsPlaced, LowestFullPlacement(caps, counts)) << Describe(counts);
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(placedByMatch, 0) << "the boards never needed more than the passes";
}

// Counts the host's limits keep out: negative counts ask for nothing, and a
// count beyond every pin leaves the passes' shortfall and its comment.
TEST_F(Placement, CountsOutsideTheInputLimits) {
  const Capabilities caps = CapabilitiesOf(orvsim::UnoProfile());
  const GenerationCounts mixes[] = {
      {0, 0, 0, 6, 6, -3},
      {-1, LLONG_MIN, 0, 6, 6, 0},
      {0, 0, 0, 6, 6, 1LL << 40},
      {0, 0, 0, LLONG_MAX, 6, 0},
  };
  for (const GenerationCounts& counts : mixes) ExpectSound(caps, counts);
  const Outcome huge = Run(caps, {0, 0, 0, 0, 1LL << 40, 0}, false);
  EXPECT_EQ(huge.mErrors,
            "// GEN SPEC ERROR: for pin mode PWM OUTPUT, only 6 of the 2147483647 pins requested "
            "were generated.\n");
}

}  // namespace
