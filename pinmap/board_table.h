// What the boards offer, pin by pin.
//
// The offers are the boards' own answers: the build runs the StandardFirmata
// images on the emulated boards, asks each for its capabilities and its
// analog mapping, and writes the table (pinmap/capture); nothing in it is
// typed by hand. Where the pins sit on the headers, which no firmware
// reports, is the board catalogue's (catalogue/boards.h).
//
// Pure data: nothing here talks to a host, a board or the plug-in.
#ifndef PINWRIGHT_PINMAP_BOARD_TABLE_H
#define PINWRIGHT_PINMAP_BOARD_TABLE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "catalogue/boards.h"
#include "firmata/protocol.h"

// The Firmata pin modes a capability answer can name (0 to 11), one bit each.
enum : int32_t { kBoardModeCount = kFirmataModeCount };

struct BoardPin {
  uint16_t mModes;        // bit m set: the pin offers Firmata mode m
  int8_t mAnalogChannel;  // the channel the analog mapping gives it, or -1
};

// One board's answers. The pins are borrowed: the generated table's are
// constant for the life of the program; a caller that decodes a live board's
// answers keeps the vector the record points into.
struct BoardOffer {
  const char* mKey;       // "uno", "nano", "mega"
  const char* mFirmware;  // the firmware report's name and version, or ""
  int32_t mPinCount;      // pins the capability answer lists, 0 to mPinCount - 1
  const BoardPin* mPins;
};

// Generated at build time; constant, in the catalogue's order (uno, nano,
// mega).
extern const BoardOffer sBoardOffers[pwcatalogue::kBoardCount];

// The captured row for `key` ("uno", "nano", "mega"; case matters), or null
// for any other key; constant, never freed.
const BoardOffer* FindBoardOffer(const std::string& key);

// Whether `pin` is one the offer lists and offers Firmata mode `mode`.
bool PinOffersMode(const BoardOffer& offer, int64_t pin, int32_t mode);
// The pin's Arduino name: "A<channel>" for a pin with an analog channel,
// else "D<pin>".
std::string ArduinoPinName(const BoardOffer& offer, int32_t pin);

// A capability answer (F0 6C ... F7) and an analog mapping answer (F0 6A ...
// F7), both whole, as one record of `pins` (replaced) and `offer` (its mKey
// and mFirmware left as they were, mPins pointing into `pins`). False, with
// `pins` empty and mPinCount 0, when either answer is malformed.
bool DecodeBoardAnswers(const std::vector<uint8_t>& capabilities,
                        const std::vector<uint8_t>& analogMapping, std::vector<BoardPin>& pins,
                        BoardOffer& offer);

#endif  // PINWRIGHT_PINMAP_BOARD_TABLE_H
