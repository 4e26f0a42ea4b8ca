// STUB — replaced by the generator work.
#include "pinspec/generator.h"
void ClearSpecInUseFlagForAllPins(s_firmata*) {}
int FindFreePinThatSupportsMode(s_firmata*, int, int& pin) { pin = -1; return -5; }
void MarkPinInUseBySpec(s_firmata*, int) {}
std::string GeneratePinSpecForPin(s_firmata*, int) { return {}; }
void GenerateSpecificationsForSpecifiedPinMode(s_firmata*, int, long long, std::string&, std::string&) {}
