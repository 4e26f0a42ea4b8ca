// Where each board's pins sit: its headers, in the order the board shows
// them. No firmware reports this, so it is the one hand-written table of the
// map; what each pin can do comes from the captured answers.
#include <string.h>

#include <string>

#include "pinmap/board_table.h"

namespace {

// clang-format off
const BoardHeader sUnoHeaders[] = {
    // mLabel           first  last  rows
    {"DIGITAL",         0,     13,   1},
    {"ANALOG IN",       14,    19,   1},
};
const BoardHeader sNanoHeaders[] = {
    {"DIGITAL",         0,     13,   1},
    {"ANALOG IN",       14,    21,   1},
};
const BoardHeader sMegaHeaders[] = {
    {"PWM",             0,     13,   1},
    {"COMMUNICATION",   14,    21,   1},
    {"DIGITAL",         22,    53,   2},
    {"ANALOG IN",       54,    69,   1},
};
// clang-format on

}  // namespace

const BoardLayout sBoardLayouts[kBoardCount] = {
    {"uno", "Arduino Uno", sUnoHeaders, sizeof sUnoHeaders / sizeof sUnoHeaders[0]},
    {"nano", "Arduino Nano", sNanoHeaders, sizeof sNanoHeaders / sizeof sNanoHeaders[0]},
    {"mega", "Arduino Mega 2560", sMegaHeaders, sizeof sMegaHeaders / sizeof sMegaHeaders[0]},
};

const BoardOffer* FindBoardOffer(const std::string& key) {
  for (const BoardOffer& offer : sBoardOffers) {
    if (key == offer.mKey) return &offer;
  }
  return nullptr;
}

const BoardLayout* FindBoardLayout(const std::string& key) {
  for (const BoardLayout& layout : sBoardLayouts) {
    if (key == layout.mKey) return &layout;
  }
  return nullptr;
}

bool PinOffersMode(const BoardOffer& offer, int64_t pin, int32_t mode) {
  if (pin < 0 || pin >= offer.mPinCount || mode < 0 || mode >= kBoardModeCount) return false;
  return (offer.mPins[pin].mModes & (1u << mode)) != 0;
}

std::string ArduinoPinName(const BoardOffer& offer, int32_t pin) {
  if (pin >= 0 && pin < offer.mPinCount && offer.mPins[pin].mAnalogChannel >= 0) {
    return "A" + std::to_string(offer.mPins[pin].mAnalogChannel);
  }
  return "D" + std::to_string(pin);
}
