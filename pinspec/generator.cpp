// Picks pins from the capabilities a board reported and writes PIN lines for
// them that the line parser reads back unchanged.
#include "pinspec/generator.h"

#include <stdarg.h>
#include <stdio.h>

#include <bitset>
#include <climits>
#include <vector>

#include "firmata/firmata.h"
#include "pinspec/pin_info.h"
#include "pinspec/servo_timers.h"

namespace {

// Every formatted piece (capability item, error comment, quoted name, PIN
// line) fits in this buffer: at most 1023 characters and a NUL.
enum : int { kGeneratedPieceSize = 1024 };

const char kGeneratedHelp[] = "\"No help yet available.\"";

// Type word of a line, by Firmata mode. Modes the generator never places
// still get their word so that a line for them is at least readable.
const char* const sTypeWords[kFirmataModeCount] = {
    "DIGITAL",  // INPUT
    "DIGITAL",  // OUTPUT
    "ANALOG",  "PWM", "SERVO", "SHIFT", "I2C", "ONEWIRE", "STEPPER", "ENCODER", "SERIAL", "PULLUP",
};

bool IsValidPinNumber(int pin) {
  return static_cast<unsigned>(pin) < kFirmataPinCount;
}

// Appends the formatted text, cut to 1023 characters; a formatting error
// appends nothing. Most formats come from the message catalogue, constant
// texts the compiler cannot see, so a literal format cannot be asked for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void AppendFormattedV(std::string& out, const char* format, va_list args) {
  if (format == nullptr) return;
  char buffer[kGeneratedPieceSize];
  // clang-tidy 14's analyzer, run over several files at once, can lose the
  // caller's va_start (a false report): every caller starts the list.
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  const int written = vsnprintf(buffer, sizeof buffer, format, args);
  if (written < 0) return;
  const size_t length = static_cast<size_t>(written) < sizeof buffer ? static_cast<size_t>(written)
                                                                     : sizeof buffer - 1;
  out.append(buffer, length);
}
#pragma GCC diagnostic pop

// A requested count as the %d of an error comment. The property limits keep
// counts to 0..16; a larger stored count is shown as INT_MAX rather than as
// its low 32 bits, which could read as 0 or a negative number.
int CountForMessage(long long count) {
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void AppendChecked(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormattedV(out, format, args);
  va_end(args);
}

struct GenerationPass {
  int mMode;
  long long GenerationCounts::*mCount;
};

// Pass order decides conflicts: inputs before outputs, analog before digital,
// digital outputs before PWM and servo.
constexpr GenerationPass sGenerationPasses[] = {
    {kFirmataModeAnalog, &GenerationCounts::mAnalogIn},
    {kFirmataModeInput, &GenerationCounts::mDigitalIn},
    {kFirmataModeEncoder, &GenerationCounts::mEncoderIn},
    {kFirmataModeOutput, &GenerationCounts::mDigitalOut},
    {kFirmataModePwm, &GenerationCounts::mPwmOut},
    {kFirmataModeServo, &GenerationCounts::mServoOut},
};
enum : int {
  kGenerationPassCount = sizeof sGenerationPasses / sizeof sGenerationPasses[0],
  // Where the PWM and servo passes stand in the table.
  kPwmPass = 4,
  kServoPass = 5,
  // A set of passes as bits, bit p for pass p of the table.
  kPassSetCount = 1 << kGenerationPassCount,
};
static_assert(sGenerationPasses[kPwmPass].mMode == kFirmataModePwm, "the PWM pass");
static_assert(sGenerationPasses[kServoPass].mMode == kFirmataModeServo, "the servo pass");

// Gives the pin its mode, marks it taken and writes its line.
void PlacePin(s_firmata* f, int pin, int mode, std::string& spec) {
  MarkPinInUseBySpec(f, pin);
  // A short write still places the pin: the modes go out again when the
  // generated text is stored.
  SetPinMode(f, pin, mode);
  spec += GeneratePinSpecForPin(f, pin);
  spec += '\n';
}

// The free pins, counted by the set of passes each one could serve.
struct FreePins {
  int mBySet[kPassSetCount];
};

// Whether the free pins can serve every request still open (demand, per
// pass). Pins serve one request each, so this is a transport problem, and by
// Hall's theorem it has a solution exactly when no set of passes asks for
// more pins than there are free pins that could serve at least one of them.
bool CanPlaceEvery(const FreePins& free, const long long (&demand)[kGenerationPassCount]) {
  // within[s]: the free pins that serve only passes of the set s. The pins
  // that serve at least one pass of a set are all the others.
  int within[kPassSetCount];
  int total = 0;
  for (int set = 0; set < kPassSetCount; ++set) {
    within[set] = free.mBySet[set];
    total += free.mBySet[set];
  }
  for (int p = 0; p < kGenerationPassCount; ++p) {
    for (int set = 0; set < kPassSetCount; ++set)
      if ((set >> p) & 1) within[set] += within[set ^ (1 << p)];
  }
  for (int passes = 1; passes < kPassSetCount; ++passes) {
    long long wanted = 0;
    for (int p = 0; p < kGenerationPassCount; ++p)
      if ((passes >> p) & 1) wanted += demand[p];
    const int offered = total - within[(kPassSetCount - 1) & ~passes];
    if (wanted > offered) return false;
  }
  return true;
}

// The pins of a placement of every requested pin, pass by pass.
struct FullPlacement {
  int mPins[kGenerationPassCount][kFirmataPinCount];
  int mCount[kGenerationPassCount];
};

// Pins a pass may not take, pass by pass; none by default.
struct BarredPins {
  PinSet mPass[kGenerationPassCount];
};

// Finds a placement of every requested pin when one exists: each pass in
// turn takes its lowest free pins, but only a pin that leaves the requests
// still to come placeable. Where the passes' own lowest-first choice already
// places everything, each of its picks leaves such a placement (its own
// rest), so this is that choice pin for pin and the text does not change.
// A pass never takes a pin `barred` gives it. False when no placement
// exists, with `out` unspecified.
bool FindFullPlacement(const s_firmata* f, const GenerationCounts& counts, const BarredPins& barred,
                       FullPlacement& out) {
  long long demand[kGenerationPassCount];
  for (int p = 0; p < kGenerationPassCount; ++p) {
    // More than the connection has pins cannot be placed; the cap keeps the
    // sums small whatever a stored count holds.
    const long long count = counts.*sGenerationPasses[p].mCount;
    const long long beyondEveryPin = kFirmataPinCount + 1;
    demand[p] = count < 0 ? 0 : count > beyondEveryPin ? beyondEveryPin : count;
  }
  int setOfPin[kFirmataPinCount] = {};
  FreePins free = {};
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const FirmataPin& record = f->mPins[pin];
    if (record.mPresent != 1 || record.mInSpec != 0) continue;
    for (int p = 0; p < kGenerationPassCount; ++p) {
      if (record.mSupportedModes[sGenerationPasses[p].mMode] != 0 &&
          !barred.mPass[p].test(static_cast<size_t>(pin)))
        setOfPin[pin] |= 1 << p;
    }
    ++free.mBySet[setOfPin[pin]];
  }
  if (!CanPlaceEvery(free, demand)) return false;

  for (int p = 0; p < kGenerationPassCount; ++p) {
    out.mCount[p] = 0;
    while (demand[p] > 0) {
      --demand[p];
      // Pins that serve the same passes are alike: one refused, all refused.
      bool refused[kPassSetCount] = {};
      int taken = -1;
      for (int pin = 0; pin < kFirmataPinCount && taken < 0; ++pin) {
        const int set = setOfPin[pin];
        if (((set >> p) & 1) == 0 || refused[set]) continue;
        --free.mBySet[set];
        if (CanPlaceEvery(free, demand)) {
          taken = pin;
        } else {
          ++free.mBySet[set];
          refused[set] = true;
        }
      }
      // Some pin always qualifies: the open requests could all be placed.
      if (taken < 0) return false;
      setOfPin[taken] = 0;
      out.mPins[p][out.mCount[p]++] = taken;
    }
  }
  return true;
}

// The servo timers' board the connection's capability answer shows, or null.
const ServoTimerBoard* FindConnectionServoTimers(const s_firmata* f) {
  int32_t pinCount = 0;
  PinSet pwm;
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const FirmataPin& record = f->mPins[pin];
    if (record.mPresent != 1) continue;
    pinCount = pin + 1;
    if (record.mSupportedModes[kFirmataModePwm] != 0) pwm.set(static_cast<size_t>(pin));
  }
  return FindServoTimerBoard(pinCount, pwm);
}

std::vector<int32_t> PassPins(const FullPlacement& placement, int pass) {
  return std::vector<int32_t>(placement.mPins[pass],
                              placement.mPins[pass] + placement.mCount[pass]);
}

// Whether a PWM pin of the placement is driven by a timer its servos take.
bool HasPwmOnServoTimer(const ServoTimerBoard& board, const FullPlacement& placement) {
  const PinSet taken =
      PwmPinsOfTimers(board, TimersTakenByServos(board, PassPins(placement, kServoPass)));
  for (int k = 0; k < placement.mCount[kPwmPass]; ++k) {
    if (taken.test(static_cast<size_t>(placement.mPins[kPwmPass][k]))) return true;
  }
  return false;
}

// A placement of every requested pin whose PWM pins keep their timers: the
// servos are given a set of timers (the ones their places in the text take
// at least) and kept to pins whose slots fall in it, the PWM outputs kept off
// the pins those timers drive. Sets are tried fewest timers first, so the
// servos give up as few PWM pins as they can. False when none places every
// pin.
bool FindPlacementBesideServos(const s_firmata* f, const GenerationCounts& counts,
                               const ServoTimerBoard& board, FullPlacement& out) {
  const long long servos = counts.mServoOut;
  uint32_t byPlace = 0;
  for (int32_t t = 0; t < board.mTimerCount; ++t) {
    if (servos > static_cast<long long>(t) * kServosPerTimer) byPlace |= 1u << t;
  }
  const uint32_t setCount = 1u << board.mTimerCount;
  for (int size = 0; size <= board.mTimerCount; ++size) {
    for (uint32_t timers = 0; timers < setCount; ++timers) {
      if (static_cast<int>(std::bitset<32>(timers).count()) != size) continue;
      if ((timers & byPlace) != byPlace) continue;
      BarredPins barred;
      barred.mPass[kPwmPass] = PwmPinsOfTimers(board, timers);
      for (int pin = 0; pin < kFirmataPinCount; ++pin) {
        const int32_t slot = SlotTimerOfPin(board, pin);
        if (slot >= 0 && ((timers >> slot) & 1u) == 0)
          barred.mPass[kServoPass].set(static_cast<size_t>(pin));
      }
      if (FindFullPlacement(f, counts, barred, out)) return true;
    }
  }
  return false;
}

}  // namespace

void AppendGeneratedPiece(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormattedV(out, format, args);
  va_end(args);
}

void ClearSpecInUseFlagForAllPins(s_firmata* f) {
  for (FirmataPin& pin : f->mPins) pin.mInSpec = 0;
}

int FindFreePinThatSupportsMode(s_firmata* f, int mode, int& pin) {
  pin = -1;
  if (static_cast<unsigned>(mode) >= kFirmataModeCount) return kFirmataBadMode;
  const size_t modeIndex = static_cast<size_t>(mode);
  for (int candidate = 0; candidate < kFirmataPinCount; ++candidate) {
    const FirmataPin& record = f->mPins[candidate];
    if (record.mPresent == 1 && record.mSupportedModes[modeIndex] != 0 && record.mInSpec == 0) {
      pin = candidate;
      return kFirmataOK;
    }
  }
  return kFirmataNoFreePin;
}

void MarkPinInUseBySpec(s_firmata* f, int pin) {
  if (IsValidPinNumber(pin)) f->mPins[pin].mInSpec = 1;
}

std::string GeneratePinSpecForPin(s_firmata* f, int pin) {
  // A pin number outside the table reads as a pin with no mode: an empty
  // type word and no range, rather than a read past the pin records.
  const int mode = IsValidPinNumber(pin) ? static_cast<int>(f->mPins[pin].mMode)
                                         : static_cast<int>(kFirmataModeUnset);
  const char* typeWord = static_cast<unsigned>(mode) < kFirmataModeCount ? sTypeWords[mode] : "";
  const char* directionWord = IsOutputPinMode(mode) ? "OUTPUT" : "INPUT";

  bool unusedFlag = false;
  int resolution = 0;
  int32_t upper = 0;
  if (GetPinResolution(f, pin, unusedFlag, resolution) == kFirmataOK && resolution > 0) {
    upper = GetRangeForResolution(resolution);
  }
  // The parser accepts a range on a digital line only as 0 to 1. A board
  // that reports more than one bit for a digital mode would otherwise get a
  // text that cannot be applied.
  if ((mode == kFirmataModeInput || mode == kFirmataModeOutput || mode == kFirmataModePullup) &&
      upper > 1) {
    upper = 1;
  }

  std::string typeText;
  AppendChecked(typeText, "%s %s", typeWord, directionWord);
  std::string lowerTypeText = typeText;
  MakeLower(lowerTypeText);

  std::string name;
  AppendChecked(name, "\"pin %d: %s\"", pin, lowerTypeText.c_str());

  std::string line;
  if (upper != 0) {
    AppendChecked(line, "PIN %-2d %-23s %-14s  %-5d %-5d %s", pin, name.c_str(), typeText.c_str(),
                  0, static_cast<int>(upper), kGeneratedHelp);
  } else {
    AppendChecked(line, "PIN %-2d %-23s %-14s  %-11s %s", pin, name.c_str(), typeText.c_str(), "",
                  kGeneratedHelp);
  }
  return line;
}

void GenerateSpecificationsForSpecifiedPinMode(s_firmata* f, int mode, long long count,
                                               std::string& spec, std::string& errors) {
  for (long long placed = 0; placed < count; ++placed) {
    int pin = -1;
    if (FindFreePinThatSupportsMode(f, mode, pin) != kFirmataOK) {
      const std::string modeText = GetPinModeString(mode);
      if (placed == 0) {
        AppendGeneratedPiece(errors, GetNamedMessage("GEN_SPEC_ERROR_NONE"), modeText.c_str(),
                             CountForMessage(count));
      } else {
        AppendGeneratedPiece(errors, GetNamedMessage("GEN_SPEC_ERROR_NUMBER"), modeText.c_str(),
                             static_cast<int>(placed), CountForMessage(count));
      }
      return;
    }
    PlacePin(f, pin, mode, spec);
  }
}

std::string GenerateSpecificationText(s_firmata* f, const GenerationCounts& counts,
                                      std::string& errors) {
  std::string spec = GetNamedMessage("BOARD_CAPS_START_COMMENT");
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    if (f->mPins[pin].mPresent != 1) continue;
    AppendGeneratedPiece(spec, GetNamedMessage("BOARD_CAPS_ITEM"), pin,
                         GetPinSupportedModesString(f, pin).c_str());
  }
  spec += GetNamedMessage("BOARD_CAPS_END_COMMENT");
  spec += GetNamedMessage("AUTO_GEN_SPEC_COMMENT");
  ClearSpecInUseFlagForAllPins(f);
  // The passes alone can fall short where another choice of pins places
  // everything (digital outputs taking the PWM pins that the PWM pass then
  // lacks); a full placement, when there is one, is written instead. When
  // there is none, the passes' own shortfall and its comments stand.
  FullPlacement placement;
  if (FindFullPlacement(f, counts, BarredPins(), placement)) {
    // A servo takes a timer from the PWM of its pins (on the Uno and Nano,
    // 9 and 10): where that placement puts a PWM output on such a pin and
    // another placement keeps every PWM output off them, that one is written.
    const ServoTimerBoard* timers = FindConnectionServoTimers(f);
    if (timers != nullptr && HasPwmOnServoTimer(*timers, placement)) {
      FullPlacement beside;
      if (FindPlacementBesideServos(f, counts, *timers, beside)) placement = beside;
    }
    for (int p = 0; p < kGenerationPassCount; ++p) {
      for (int k = 0; k < placement.mCount[p]; ++k)
        PlacePin(f, placement.mPins[p][k], sGenerationPasses[p].mMode, spec);
    }
    return spec;
  }
  for (const GenerationPass& pass : sGenerationPasses) {
    GenerateSpecificationsForSpecifiedPinMode(f, pass.mMode, counts.*pass.mCount, spec, errors);
  }
  return spec;
}
