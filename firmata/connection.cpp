// STUB — replaced by the Firmata engine work.
#include "firmata/firmata.h"
s_firmata* CreateFirmata(OrvelloParameters*, ActorInfo*, int, FirmataNotifyProc, void*) { return nullptr; }
void InitPins(s_firmata*) {}
void FirmataRelease(s_firmata*) {}
int SendFirmwareReportRequest(s_firmata*, bool) { return 0; }
int SendAnalogMappingRequest(s_firmata*) { return 0; }
int SendCapabilitiesRequest(s_firmata*) { return 0; }
int SendBoardQueryBurst(s_firmata*) { return 0; }
int SendPinStateQuery(s_firmata*, int) { return 0; }
int SetPinMode(s_firmata*, int, int) { return 0; }
int AnalogWrite(s_firmata*, int, int) { return 0; }
int DigitalWrite(s_firmata*, int, int) { return 0; }
int AnalogInputReportEnableDisable(s_firmata*, int, bool) { return 0; }
int DigitalInputReportEnableDisable(s_firmata*, int, bool) { return 0; }
void ParseBytes(s_firmata*, const unsigned char*, int) {}
void CompleteParse(s_firmata*) {}
int GetPinCurrentMode(s_firmata*, int, int& m) { m = 0; return -1; }
int GetPinFirstSupportedModes(s_firmata*, int, int& m) { m = 0; return -1; }
bool IsOutputPinMode(int) { return false; }
int GetPinResolution(s_firmata*, int, bool&, int&) { return -1; }
int32_t GetRangeForResolution(int) { return 0; }
std::string GetPinModeString(int) { return "UNKNOWN"; }
std::string GetPinSupportedModesString(s_firmata*, int) { return {}; }
std::string GetPinSupportedModeAndResolutionsString(s_firmata*, int) { return {}; }
std::string GetPinSupportedModesAndResolutionsString(s_firmata*, int) { return {}; }
