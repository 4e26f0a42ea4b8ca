// Writes a pin specification from the capabilities a board reported.
#ifndef PINWRIGHT_PINSPEC_GENERATOR_H
#define PINWRIGHT_PINSPEC_GENERATOR_H

#include <string>

struct s_firmata;

void ClearSpecInUseFlagForAllPins(s_firmata* f);
// pin is set to -1 first; 0, kFirmataBadMode or kFirmataNoFreePin.
int FindFreePinThatSupportsMode(s_firmata* f, int mode, int& pin);
void MarkPinInUseBySpec(s_firmata* f, int pin);
// One PIN line for a pin whose mode has just been set, without a line end.
std::string GeneratePinSpecForPin(s_firmata* f, int pin);
// One pass: PIN lines appended to spec, at most one error comment to errors.
void GenerateSpecificationsForSpecifiedPinMode(s_firmata* f, int mode, long long count,
                                               std::string& spec, std::string& errors);

#endif  // PINWRIGHT_PINSPEC_GENERATOR_H
