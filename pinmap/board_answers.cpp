// A board's capability and analog mapping answers decoded into the record the
// map and the notes read. The build's capture of the emulated boards and
// pinwright's look at a live board both come through here; the answers
// themselves are read by the one reader of the board's bytes.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "firmata/decoder.h"
#include "firmata/protocol.h"
#include "pinmap/board_table.h"

bool DecodeBoardAnswers(const std::vector<uint8_t>& capabilities,
                        const std::vector<uint8_t>& analogMapping, std::vector<BoardPin>& pins,
                        BoardOffer& offer) {
  pins.clear();
  offer.mPinCount = 0;
  offer.mPins = nullptr;
  firmata::CapabilityReader reader;
  firmata::AnalogMapping mapping;
  if (!firmata::StartCapabilityResponse(capabilities.data(),
                                        static_cast<int32_t>(capabilities.size()), reader) ||
      !firmata::DecodeAnalogMappingResponse(analogMapping.data(),
                                            static_cast<int32_t>(analogMapping.size()), mapping)) {
    return false;
  }
  // Each pin: (mode, resolution) pairs, then the end marker.
  BoardPin pin{0, -1};
  firmata::CapabilityEntry entry;
  while (firmata::ReadCapabilityEntry(reader, entry)) {
    if (entry.mItem == firmata::CapabilityItem::kCutMode) break;  // a mode without its resolution
    if (entry.mItem == firmata::CapabilityItem::kPinEnd) {
      pins.push_back(pin);
      pin = BoardPin{0, -1};
    } else if (entry.mMode < kBoardModeCount) {
      pin.mModes = static_cast<uint16_t>(pin.mModes | (1u << entry.mMode));
    }
  }
  // A pin list that stops inside a pin, or an analog map for other pins, is
  // not an answer this board gave whole.
  if (reader.mInsidePin || static_cast<size_t>(mapping.mCount) != pins.size()) {
    pins.clear();
    return false;
  }
  for (size_t p = 0; p < pins.size(); ++p) {
    const uint8_t channel = mapping.mChannels[p];
    if (channel != firmata::kAnalogNotMapped) pins[p].mAnalogChannel = static_cast<int8_t>(channel);
  }
  offer.mPinCount = static_cast<int32_t>(pins.size());
  offer.mPins = pins.data();
  return true;
}
