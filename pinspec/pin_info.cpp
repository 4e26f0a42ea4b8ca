// STUB — replaced by the pin specification work.
#include "pinspec/pin_info.h"
const PinSpec sPinSpecs[kPinTypeCount] = {};
const char* const sValidPinTypeNames[] = {nullptr};
const NamedMessage sNamedMessageList[31] = {};
const PinSpec* GetPinSpec(int32_t) { return nullptr; }
int32_t FindPinTypeByDescription(const std::string&) { return -1; }
void PinInfo::Reset() { *this = PinInfo(); }
void PinInfoList::UpdateFirmataPins(s_firmata*) const {}
const char* GetNamedMessage(const char*) { return "Unknown Error"; }
std::string PrintErrorWithLineNumber(const char*, int32_t) { return {}; }
std::string PrintErrorWithLineNumber(const char*, int32_t, std::string) { return {}; }
std::string PrintErrorWithLineNumber(const char*, int32_t, std::string, std::string) { return {}; }
LineParseResult ParseFirmataSetupLine(std::string, int32_t, PinInfo&, std::string&) { return kLineIgnored; }
bool GetQuotedText(std::string, int32_t, const string_list&, size_t&, std::string&, std::string&) { return false; }
bool IsValidInteger(const std::string&, int64_t&) { return false; }
void MakeLower(std::string&) {}
bool EndsWithDoubleQuote(const std::string&) { return false; }
const char* SkipWhitespace(const char* p) { return p; }
bool ParseFirmataSetupSpec(std::string, PinInfoList& l, std::string&) { l.clear(); return true; }
