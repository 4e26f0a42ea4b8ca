// A board's capability and analog mapping answers decoded into the record the
// map and the notes read. The build's capture of the emulated boards and
// pinwright's look at a live board both come through here.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "firmata/constants.h"
#include "pinmap/board_table.h"

namespace {

bool IsWholeSysex(const std::vector<uint8_t>& answer, uint8_t command) {
  return answer.size() >= 3 && answer.front() == firmata::kStartSysex && answer[1] == command &&
         answer.back() == firmata::kEndSysex;
}

}  // namespace

bool DecodeBoardAnswers(const std::vector<uint8_t>& capabilities,
                        const std::vector<uint8_t>& analogMapping, std::vector<BoardPin>& pins,
                        BoardOffer& offer) {
  pins.clear();
  offer.mPinCount = 0;
  offer.mPins = nullptr;
  if (!IsWholeSysex(capabilities, firmata::kCapabilityResponse) ||
      !IsWholeSysex(analogMapping, firmata::kAnalogMappingResponse)) {
    return false;
  }
  // Each pin: (mode, resolution) pairs, then the end marker.
  BoardPin pin{0, -1};
  bool insidePin = false;  // modes read since the last end marker
  size_t i = 2;
  const size_t end = capabilities.size() - 1;
  while (i < end) {
    const uint8_t byte = capabilities[i];
    if (byte == firmata::kCapabilityPinEnd) {
      pins.push_back(pin);
      pin = BoardPin{0, -1};
      insidePin = false;
      ++i;
      continue;
    }
    if (i + 1 >= end) break;  // a mode without its resolution
    insidePin = true;
    if (byte < kBoardModeCount) pin.mModes = static_cast<uint16_t>(pin.mModes | (1u << byte));
    i += 2;
  }
  // A pin list that stops inside a pin, or an analog map for other pins, is
  // not an answer this board gave whole.
  const size_t mapped = analogMapping.size() - 3;
  if (i != end || insidePin || mapped != pins.size()) {
    pins.clear();
    return false;
  }
  for (size_t p = 0; p < mapped; ++p) {
    const uint8_t channel = analogMapping[2 + p];
    if (channel != firmata::kAnalogNotMapped) pins[p].mAnalogChannel = static_cast<int8_t>(channel);
  }
  offer.mPinCount = static_cast<int32_t>(pins.size());
  offer.mPins = pins.data();
  return true;
}
