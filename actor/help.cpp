// Help texts for the actor and each of its properties.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "actor/actor_data.h"
#include "firmata/firmata.h"
#include "pinspec/pin_info.h"

namespace {

// The actor's text is a printf format with one %s, the firmware description.
// It is spelt as a literal so the compiler checks the call that fills it.
#define PINWRIGHT_ACTOR_HELP_FORMAT                                                        \
  "Performs input and/or output to an Arduino board that supports the Firmata protocol. "  \
  "(Current Firmatata firmware: %s)\rUsing this actor requires setup of both Orvello "     \
  "and your Arduino board. Before continuing, please read the READ ME document included "  \
  "with the download of this actor.\rTo define the inputs and outputs to and from your "   \
  "Arduino, enter the number of Arduino inputs you need in the 'digital in', and 'analog " \
  "in' actor inputs, and the number of Arduino outputs you need in the 'digital out', "    \
  "'pwm_out', and 'servo_out' actor inputs. Then, click the '-' sign to the left of "      \
  "the words 'gen spec'. This will ask the board to report it's capabilities, generate "   \
  "the requested pin specification, and automatically add the necessary inputs and "       \
  "outputs to this actor. (If you ask for more inputs or outputs than available on "       \
  "your Arduino, the 'gen spec' function will give you as many as it can.)\rYou can "      \
  "customize the function of the Arduino pins at any time by double-clicking this actor "  \
  "and changing the pin specification shown in the editor dialog. Documentation on "       \
  "the format of for the pin definitions is available by clicking the \"Help\" button "    \
  "at the bottom of the dialog.\r"

// Index 0 the actor, 1 to 8 inputs 1 to 8, 9 to 11 outputs 1 to 3. The texts
// are shown exactly as written, spelling included; \r separates paragraphs.
const char* const sHelpStrings[12] = {
    // 0: the actor; a format whose one argument is the firmware description.
    PINWRIGHT_ACTOR_HELP_FORMAT,
    // 1: input 1 "port"
    "The serial port to which the Arduino is connected, from 1 to 8. Choose \"Serial "
    "Port Setup\" in the \"Communications\" menu to specify a the serial port used by "
    "Arduino. Don't forget to choose \"Enable Serial Ports\" after you've done this, "
    "otherwise no serial communications will occur.",
    // 2: input 2 "digital_in"
    "The number of digital inputs required for your Arduino hardware setup when using "
    "the 'gen spec' function.",
    // 3: input 3 "analog_in"
    "The number of analog inputs required for your Arduino hardware setup when using "
    "the 'gen spec' function.",
    // 4: input 4 "encoder_in"
    "The number of encoder inputs required for your Arduino hardware setup when using "
    "the 'gen spec' function.",
    // 5: input 5 "digital_out"
    "The number of digital outputs required for your Arduino hardware setup when using "
    "the 'gen spec' function.",
    // 6: input 6 "pwm_out"
    "The number of pulse width modulation (PWM) outputs required for your Arduino hardware "
    "setup when using the 'gen spec' function.",
    // 7: input 7 "servo_out"
    "The number of servo outputs required for your Arduino hardware setup when using "
    "the 'gen spec' function.",
    // 8: input 8 "gen_spec"
    "Trigger this input to automatically generate a pin specification for all pins supported "
    "by your Arduino. You can double-click the actor to examine and customize the specification "
    "if desired.",
    // 9: output 1 "firmware" (its three question marks are escaped so that no
    // compiler reads them as a trigraph)
    "Outputs the Firmata version running on your Arduino once a connection has been established. "
    "This allows you to be sure that the Arduino an be accessed via the serial port and "
    "that it is running the Firmata firmware. If this input shows '?\?\?' then the actor "
    "has not established communication with the Arduino, or the Arduino is not the Firmata "
    "firmware. (The full firmware name and version be seen in the Information view when "
    "you hover over the center of this actor.)",
    // 10: output 2 "status"
    "When using the 'gen spec' function, reports the current status.\rIt will change "
    "to 'get board info' after triggering the 'gen spec' input. Once the board responds "
    "with its capabilities, the specification will be generated and this output will "
    "change to 'ready' if the specification was successfully generated, or 'error: not "
    "enough pins' if some of the pins you requested could not be generated.\rIf this "
    "output is stuck at 'get board info' then you've either forgotten to set up serial "
    "communications to the board, or the board isn't running the Firmata firmware.",
    // 11: output 3 "data"
    "Sends a trigger whenever new data is received from the Arduino.",
};

enum : uint16_t { kHelpOutputOffset = 8 };

// The formatted actor text is 1,181 characters plus the description (at
// most a 139-character name, a space and an 8-character version such as
// "v127.127"): the buffer holds the whole of it, so the only cut is the one
// to the host's capacity.
enum : size_t { kActorHelpCapacity = 2048 };

// A fixed field of the connection record, read no further than its size even
// if the board's report left it unterminated.
std::string FieldText(const char* field, size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

std::string DescribeFirmware(const s_firmata* firmata) {
  if (firmata == nullptr) return GetNamedMessage("NOT_CONNECTED_MESSAGE");
  const std::string version =
      FieldText(firmata->mFirmwareVersion, sizeof firmata->mFirmwareVersion);
  const std::string name = FieldText(firmata->mFirmwareName, sizeof firmata->mFirmwareName);
  if (version.empty()) return GetNamedMessage("NOT_CONNECTED_MESSAGE");
  if (name.empty()) return std::string(GetNamedMessage("UNAMED_FIRMWARE_PREFIX")) + version;
  return name + " " + version;
}

// The help of entry `index` of a pin list, copied as written ("%" and all);
// empty when the list or the entry does not exist.
std::string PinHelp(const PinInfoList* list, size_t index) {
  if (list == nullptr || index >= list->size()) return std::string();
  return (*list)[index].mHelp;
}

}  // namespace

void GetHelpString(OrvelloParameters* ip, ActorInfo* actor, uint8_t kind, uint16_t number,
                   char* buffer, uint32_t capacity) {
  (void)ip;
  if (buffer == nullptr || capacity == 0) return;

  std::string text;
  const ActorData* data = GetActorData(actor);
  if (data != nullptr) {
    // Property numbers start at 1: a number 0 names no property and gets no text.
    if (kind == kPropertyKindInput) {
      if (number >= 1 && number <= kFixedInputPropertyCount) {
        text = sHelpStrings[number];
      } else if (number > kFixedInputPropertyCount) {
        text = PinHelp(data->mOutputPins, size_t{number} - kFixedInputPropertyCount - 1);
      }
    } else if (kind == kPropertyKindOutput) {
      if (number >= 1 && number <= kFixedOutputPropertyCount) {
        text = sHelpStrings[number + kHelpOutputOffset];
      } else if (number > kFixedOutputPropertyCount) {
        text = PinHelp(data->mInputPins, size_t{number} - kFixedOutputPropertyCount - 1);
      }
    } else {
      char formatted[kActorHelpCapacity];
      const int written = snprintf(formatted, sizeof formatted, PINWRIGHT_ACTOR_HELP_FORMAT,
                                   DescribeFirmware(data->mFirmata).c_str());
      if (written >= 0) text = formatted;
    }
  }

  // Shorter texts are followed by NULs up to the capacity; the last byte is
  // always the terminator.
  strncpy(buffer, text.c_str(), capacity);
  buffer[capacity - 1] = '\0';
}
