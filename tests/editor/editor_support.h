// What the editor suites share: the texts the plug-in is expected to show,
// and short ways to read an actor's pin properties and to drive its dialog.
#ifndef PINWRIGHT_TESTS_EDITOR_EDITOR_SUPPORT_H
#define PINWRIGHT_TESTS_EDITOR_EDITOR_SUPPORT_H

#include <string>
#include <vector>

#include "hostrt/check/sim_host.h"
#include "support/plugin_test.h"

namespace editor_test {

inline const std::string kInitialText =
    "// Define the Arduino input/output pins below. Click the 'Help' button to learn how.";
inline const std::string kFormatHint =
    "(The format for specifying a pin is: PIN NUMBER [\"name\"] TYPE DIRECTION [MINIMUM MAXIMUM "
    "[INIT_VALUE]] \"help string\")";
inline const std::string kEditStepName = "Edit Text Actor Settings";

// Names of the pin properties after the fixed ones: inputs after 8, outputs after 3.
inline std::vector<std::string> PinInputNames(orvsim::Actor& actor) {
  std::vector<std::string> names;
  for (size_t i = 8; i < actor.Inputs().size(); ++i) names.push_back(actor.Inputs()[i].mName);
  return names;
}
inline std::vector<std::string> PinOutputNames(orvsim::Actor& actor) {
  std::vector<std::string> names;
  for (size_t i = 3; i < actor.Outputs().size(); ++i) names.push_back(actor.Outputs()[i].mName);
  return names;
}

// The verdict and message of the dialog's check of `text`, then cancel.
struct Verdict {
  bool mValid = false;
  std::string mMessage;
};
inline Verdict ValidateInDialog(orvsim::Actor& actor, const std::string& text,
                                int32_t capacity = 1024) {
  Verdict verdict;
  uint8_t changed = 0xEE;
  actor.DoubleClick(
      [&](orvsim::EditorSession& session) {
        session.SetText(text);
        verdict.mValid = session.Validate(verdict.mMessage, capacity);
        return false;
      },
      &changed);
  return verdict;
}

}  // namespace editor_test

#endif  // PINWRIGHT_TESTS_EDITOR_EDITOR_SUPPORT_H
