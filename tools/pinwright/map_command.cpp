// `pinwright map`: the help page's pin map of a specification, drawn by the
// same code from the same board table (pinmap/), and the notes on the lines
// a board cannot serve (a PWM line beside a servo's timer among them), which
// `pinwright run` prints too.
#include <stdio.h>

#include <string>
#include <vector>

#include "pinmap/pin_map.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/output_file.h"
#include "tools/pinwright/view_rows.h"

namespace pwtool {

ExitStatus MapCommand(const Invocation& invocation) {
  const MapOptions& options = invocation.mMap;
  std::string text, error;
  if (!options.mOutputFile.empty() &&
      !CheckOutputFile(options.mOutputFile, {options.mFile}, &error)) {
    Complain(error);
    return kExitUsage;
  }
  if (!ReadSpecificationFile(options.mFile, &text, &error)) {
    Complain("cannot read " + options.mFile + ": " + error);
    return kExitUnreadable;
  }
  PinMapReport report;
  if (!MakePinMapReport(options.mBoard, text.data(), text.size(), report)) {
    Complain("map: no board \"" + options.mBoard + "\" (uno, nano or mega)");
    return kExitUsage;
  }
  if (!report.mValid) {
    fprintf(stderr, "%s\n", EditorForm(options.mFile, report.mResult).c_str());
    PrintTextHint(stderr, options.mFile, text, report.mResult, HintBoardOf(options.mBoard));
  }
  for (const std::string& note : report.mNotes) {
    fprintf(stderr, "%s: %s\n", options.mFile.c_str(), note.c_str());
  }
  if (report.mValid) PrintSharedPinNotes(options.mFile, ReadTextPins(text));
  const std::string& svg = report.mSvg;
  std::string problem;
  if (!WriteOutputFile(options.mOutputFile.empty() ? "-" : options.mOutputFile, svg, &problem)) {
    Complain(problem);
    return kExitUnreadable;
  }
  return report.mValid ? kExitOk : kExitRejected;
}

std::vector<PinNote> FindBoardNotes(const WireWatch& watch, const PinInfoList& list) {
  // The pins the capability answer listed, from 0 up, as the board said.
  std::vector<BoardPin> pins;
  for (int p = 0; p < kFirmataPinCount && watch.Pin(p).mListed; ++p) {
    const WatchedPin& seen = watch.Pin(p);
    BoardPin pin{0, static_cast<int8_t>(seen.mAnalogChannel)};
    for (const WatchedMode& mode : seen.mModes) {
      if (mode.mMode < kBoardModeCount)
        pin.mModes = static_cast<uint16_t>(pin.mModes | (1u << mode.mMode));
    }
    pins.push_back(pin);
  }
  if (pins.empty()) return {};
  const BoardOffer offer{"board", "", static_cast<int32_t>(pins.size()), pins.data()};
  return FindLineNotes(offer, "the board", list);
}

}  // namespace pwtool
