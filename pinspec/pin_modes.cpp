// The parsed records sent to a board as pin modes: the one part of pinspec/
// that talks to the engine, kept apart so that the text's parser (which
// pinwright and the help page build too) needs no connection.
#include <limits>

#include "firmata/firmata.h"
#include "pinspec/pin_info.h"

void PinInfoList::UpdateFirmataPins(s_firmata* firmata) const {
  for (const PinInfo& info : *this) {
    if (info.mType < kPinTypeDigitalInput || info.mType > kPinTypePullupInput) continue;
    // SetPinMode refuses pins outside 0..127 itself; a pin number beyond the
    // range of int is handed on as -1 rather than cut to a valid-looking pin.
    int pin = -1;
    if (info.mPin >= 0 && info.mPin <= std::numeric_limits<int>::max()) {
      pin = static_cast<int>(info.mPin);
    }
    SetPinMode(firmata, pin, sPinSpecs[info.mType].mFirmataMode);
  }
}
