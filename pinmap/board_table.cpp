// Lookups in the captured answers: what a pin offers and what it is called.
#include "pinmap/board_table.h"

#include <string>

const BoardOffer* FindBoardOffer(const std::string& key) {
  for (const BoardOffer& offer : sBoardOffers) {
    if (key == offer.mKey) return &offer;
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
