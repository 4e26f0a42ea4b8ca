// Writes a pin specification from the capabilities a board reported.
//
// Every function takes a live connection and works on its pin records only;
// none keeps state of its own. The connection stays the caller's.
#ifndef PINWRIGHT_PINSPEC_GENERATOR_H
#define PINWRIGHT_PINSPEC_GENERATOR_H

#include <string>

struct s_firmata;

// Clears mInSpec of all 128 pins.
void ClearSpecInUseFlagForAllPins(s_firmata* f);
// pin is set to -1 first and stays -1 on failure; on kFirmataOK it is the
// lowest present, untaken pin that supports the mode. kFirmataBadMode for a
// mode outside 0..11, kFirmataNoFreePin when no pin qualifies.
[[nodiscard]] int FindFreePinThatSupportsMode(s_firmata* f, int mode, int& pin);
// Sets mInSpec of the pin; a pin outside 0..127 is ignored.
void MarkPinInUseBySpec(s_firmata* f, int pin);
// One PIN line for a pin whose mode has just been set, without a line end,
// returned as a new string the caller owns. The range is written when the
// pin's resolution for its mode gives a non-zero upper end, else left out.
[[nodiscard]] std::string GeneratePinSpecForPin(s_firmata* f, int pin);
// One pass: takes up to `count` free pins that support `mode`, sends each its
// mode, appends one PIN line and a line feed per pin to spec and, when the
// pass falls short, one error comment to errors. A count of 0 or less does
// nothing. Both strings are the caller's and are only appended to.
void GenerateSpecificationsForSpecifiedPinMode(s_firmata* f, int mode, long long count,
                                               std::string& spec, std::string& errors);
// How many pins each kind of generated line asks for.
struct GenerationCounts {
  long long mAnalogIn;
  long long mDigitalIn;
  long long mEncoderIn;
  long long mDigitalOut;
  long long mPwmOut;
  long long mServoOut;
};
// The generated text a gen spec request makes, before any error header: the
// capability comment for every present pin, then one pass per kind (inputs
// before outputs, analog before digital, digital outputs before PWM and
// servo, which order decides conflicts), each pin placed getting its mode
// sent. Where the passes' lowest-pin-first choice would fall short but some
// other choice places every requested pin, each pass instead takes its
// lowest pins that still leave the later requests placeable. Only when no
// choice places everything do passes fall short; their error comments go to
// `errors`, which is only appended to.
[[nodiscard]] std::string GenerateSpecificationText(s_firmata* f, const GenerationCounts& counts,
                                                    std::string& errors);
// Appends printf-style output to `out`, cut to 1023 characters; appends
// nothing when the format cannot be applied. For the catalogue's formats,
// which the compiler cannot check: the caller matches the arguments.
void AppendGeneratedPiece(std::string& out, const char* format, ...);

#endif  // PINWRIGHT_PINSPEC_GENERATOR_H
