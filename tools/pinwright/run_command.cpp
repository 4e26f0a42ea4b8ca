// pinwright run: a specification applied on the board, the values of --set
// written, and every reading shown until --for has passed, Ctrl-C, or (in
// the live view on a terminal) q. In the live view a line typed as
// NAME=VALUE writes that input as --set does.
#include <stdint.h>
#include <stdio.h>

#include <limits>
#include <map>

#include "firmata/firmata.h"
#include "pinspec/pin_info.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/live_view.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/program_path.h"
#include "tools/pinwright/terminal.h"

namespace pwtool {
namespace {

// Reads a value as --set takes it: on/off, high/low, true/false, or a plain
// decimal integer: digits with an optional leading '-', no leading zero, no
// sign '+', no space, no base prefix (what strtoll would read as octal or
// hex, a user reads as decimal or as nothing).
bool ParseValue(const std::string& text, int64_t* value) {
  static const std::map<std::string, int64_t> sWords = {{"on", 1},  {"off", 0},  {"high", 1},
                                                        {"low", 0}, {"true", 1}, {"false", 0}};
  const auto word = sWords.find(text);
  if (word != sWords.end()) {
    *value = word->second;
    return true;
  }
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return false;
  // Accumulated downwards: the most negative value has no positive twin.
  int64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    if (v < (std::numeric_limits<int64_t>::min() + d) / 10) return false;
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == std::numeric_limits<int64_t>::min()) return false;
    v = -v;
  }
  *value = v;
  return true;
}

std::string RangeText(int64_t low, int64_t high) {
  if (low == std::numeric_limits<int64_t>::min() && high == std::numeric_limits<int64_t>::max()) {
    return "any 64-bit integer";
  }
  return std::to_string(low) + " to " + std::to_string(high);
}

// The actor's input for `name` and `text` read as its value, with the
// checks --set makes: a pin input of the specification, a value it takes
// within its range. False with the one-line reason in *problem.
bool ResolveSet(const std::vector<hostrt::Property>& inputs, const std::string& file,
                const std::string& name, const std::string& text, uint16_t* index, int64_t* value,
                std::string* problem) {
  *index = 0;
  for (size_t i = Session::kFixedInputs; i < inputs.size() && *index == 0; ++i) {
    if (inputs[i].mName == name) *index = static_cast<uint16_t>(i + 1);
  }
  if (*index == 0) {
    std::string names;
    for (size_t i = Session::kFixedInputs; i < inputs.size(); ++i) {
      names += (names.empty() ? "\"" : ", \"") + inputs[i].mName + "\"";
    }
    *problem = file + " has no output pin of that name" +
               (names.empty() ? std::string(" (it has none)") : " (it has " + names + ")");
    return false;
  }
  const hostrt::Property& input = inputs[*index - 1u];
  const int64_t low = input.mMin.mValue.mInteger;
  const int64_t high = input.mMax.mValue.mInteger;
  const std::string takes = "; \"" + input.mName + "\" takes " + RangeText(low, high);
  if (!ParseValue(text, value)) {
    *problem = "\"" + text +
               "\" is not a plain decimal integer (or on, off, high, low, true, false)" + takes;
    return false;
  }
  if (*value < low || *value > high) {
    *problem = std::to_string(*value) + " is out of range" + takes;
    return false;
  }
  return true;
}

// What a pin without a range of its own is drawn against: a PWM duty of
// 8 bits, a servo's angle.
constexpr int64_t kPwmMax = 255;
constexpr int64_t kServoMaxAngle = 180;
constexpr int kDefaultAnalogBits = 10;

// The pins of the specification, as the view shows them, joined to the
// actor's properties: one property per record of a direction, in the
// text's order.
std::vector<ViewPin> ViewPins(const std::string& text, hostrt::Actor& actor,
                              const WireWatch& watch) {
  PinInfoList list;
  std::string error;
  std::vector<ViewPin> pins;
  if (!ParseFirmataSetupSpec(text, list, error)) return pins;
  const std::vector<hostrt::Property>& inputs = actor.Inputs();
  const std::vector<hostrt::Property>& outputs = actor.Outputs();
  size_t nextInput = Session::kFixedInputs;
  size_t nextOutput = Session::kFixedOutputs;
  for (const PinInfo& info : list) {
    const PinSpec* spec = GetPinSpec(info.mType);
    if (spec == nullptr || spec->mDirection == kPinDirectionNone) continue;
    ViewPin pin;
    pin.mToBoard = spec->mDirection == kPinDirectionOutput;
    size_t& next = pin.mToBoard ? nextInput : nextOutput;
    const std::vector<hostrt::Property>& properties = pin.mToBoard ? inputs : outputs;
    if (next >= properties.size()) continue;
    pin.mProperty = static_cast<int32_t>(next + 1);
    pin.mName = properties[next].mName;
    if (!pin.mToBoard) {
      pin.mHaveValue = true;
      pin.mValue = properties[next].mCurrent.mValue.mInteger;
    }
    ++next;
    pin.mPin = info.mPin;
    pin.mType = info.mType;
    pin.mMin = info.mMin;
    pin.mMax = info.mMax;
    if (info.mPin >= 0 && info.mPin < kFirmataPinCount) {
      const WatchedPin& watched = watch.Pin(static_cast<int>(info.mPin));
      pin.mBoardName = watched.mAnalogChannel >= 0 ? "A" + std::to_string(watched.mAnalogChannel)
                                                   : "D" + std::to_string(info.mPin);
      for (const WatchedMode& m : watched.mModes) {
        if (m.mMode == kFirmataModeAnalog) pin.mAnalogBits = m.mResolution;
      }
    }
    // A pin without a range of its own is drawn against its type's.
    if (info.mMin == std::numeric_limits<int64_t>::min() ||
        info.mMax == std::numeric_limits<int64_t>::max()) {
      pin.mMin = 0;
      switch (info.mType) {
        case kPinTypeAnalogInput:
          pin.mMax =
              (int64_t{1} << (pin.mAnalogBits > 0 && pin.mAnalogBits < 32 ? pin.mAnalogBits
                                                                          : kDefaultAnalogBits)) -
              1;
          break;
        case kPinTypePwmOutput:
          pin.mMax = kPwmMax;
          break;
        case kPinTypeServoOutput:
          pin.mMax = kServoMaxAngle;
          break;
        default:
          pin.mMax = 1;
          break;
      }
    }
    pins.push_back(pin);
  }
  int key = 0;
  for (ViewPin& pin : pins) {
    if (pin.mToBoard) pin.mKey = std::to_string(++key);
  }
  return pins;
}

// How many reports of a pin's value have come over the wire: an analog
// input's channel messages, a digital input's port messages; -1 when the
// wire does not tell (the changes are counted then).
int64_t ReportsOf(const ViewPin& pin, const WireWatch& watch) {
  if (pin.mPin < 0 || pin.mPin >= kFirmataPinCount) return -1;
  if (pin.mType == kPinTypeAnalogInput) {
    const int channel = watch.Pin(static_cast<int>(pin.mPin)).mAnalogChannel;
    return channel >= 0 ? static_cast<int64_t>(watch.AnalogReports(channel)) : -1;
  }
  if (pin.mType == kPinTypeDigitalInput || pin.mType == kPinTypePullupInput) {
    return static_cast<int64_t>(
        watch.DigitalReports(static_cast<int>(pin.mPin / kFirmataPinsPerPort)));
  }
  return -1;
}

}  // namespace

ExitStatus RunCommand(const Invocation& invocation) {
  const Options& options = invocation.mOptions;
  const RunOptions& run = invocation.mRun;
  std::string text, error;
  if (!ReadSpecificationFile(run.mFile, &text, &error)) {
    Complain("cannot read " + run.mFile + ": " + error);
    return StopRequested() ? kExitInterrupted : kExitUnreadable;
  }
  if (!SpecificationHasNoNul(text, &error)) {
    PrintSpecificationError(run.mFile, error);
    return kExitRejected;
  }
  Session session;
  ExitStatus s = session.Load(options.mPlugin);
  if (s != kExitOk) return s;
  hostrt::Actor& actor = session.Actor();
  bool valid = false;
  const std::string message = ValidateSpecification(actor, text, &valid);
  if (!valid) {
    PrintSpecificationError(run.mFile, message);
    return FinishSession(session, kExitRejected);
  }
  actor.SetPrivateData(text);
  // Every --set must name an input the specification made and give it a
  // value it takes, before any board is touched.
  std::vector<std::pair<uint16_t, int64_t>> writes;
  for (const auto& set : run.mSets) {
    uint16_t index = 0;
    int64_t value = 0;
    std::string problem;
    if (!ResolveSet(actor.Inputs(), run.mFile, set.first, set.second, &index, &value, &problem)) {
      Complain("--set " + set.first + "=" + set.second + ": " + problem);
      return FinishSession(session, kExitUsage);
    }
    writes.emplace_back(index, value);
  }
  session.KeepOutputChanges();
  s = session.Connect(options);
  if (s != kExitOk) return FinishSession(session, s);
  // Before anything runs: what the text asks that this board cannot do.
  PrintBoardNotes(session.Watch(), run.mFile, text);
  Link& link = session.TheLink();
  const double start = link.Now();
  const double forSeconds = invocation.mForSeconds;

  const ReadingFormat format = ChooseReadingFormat(IsTerminal(1), run.mJson);
  const bool live = format == ReadingFormat::kLiveTable;
  ReadingView view(format);
  RunHeader header;
  header.mFile = run.mFile;
  header.mBoard = link.Describe();
  const std::string firmwareName = session.Watch().FirmwareName();
  header.mFirmware =
      (firmwareName.empty() ? "" : firmwareName + " ") + actor.OutputText(kOutputFirmware);
  header.mEmulated = link.Simulated();
  header.mKeys = live && IsTerminal(0);
  view.SetHeader(header);
  const std::vector<ViewPin> pins = ViewPins(text, actor, session.Watch());
  for (const ViewPin& pin : pins) view.Add(pin);
  if (!live && !run.mJson) {
    char until[48] = "Ctrl-C stops";
    if (forSeconds >= 0) snprintf(until, sizeof until, "for %g s", forSeconds);
    Complain("running " + run.mFile + " on " + link.Describe() + ", firmware " +
             actor.OutputText(kOutputFirmware) + "; " + until);
  }
  // Readings that came during the connection's exchange stay in the log and
  // are shown first: the engine notifies a reading only when it changes, so
  // a steady input would otherwise never show.
  (void)link.TakeBoardEvents();  // what the board did while it started
  // The live view takes the terminal now, so that what is said next shows
  // on it rather than under it.
  view.Draw(true);
  // The pin modes are owed since the connection was made; any input change
  // sends them first. The port again changes nothing else.
  actor.SetInput(kInputPort, Session::kPort);
  auto write = [&](uint16_t index, int64_t value) {
    actor.SetInput(index, value);
    view.Written(index, value, link.Now() - start);
    if (!run.mJson) {
      const std::string said = "set \"" + actor.Inputs()[index - 1u].mName +
                               "\" = " + std::to_string(static_cast<long long>(value));
      view.Say(said);
    }
  };
  // What the outputs hold before any --set: the actor writes each output's
  // value to the board after its mode, the initial value until one is set.
  for (const ViewPin& pin : pins) {
    const size_t at = static_cast<size_t>(pin.mProperty) - 1u;
    if (pin.mToBoard && at < actor.Inputs().size()) {
      view.Written(pin.mProperty, actor.Inputs()[at].mCurrent.mValue.mInteger, link.Now() - start);
    }
  }
  for (const auto& w : writes) write(w.first, w.second);
  // A line typed in the live view: NAME=VALUE, or the KEY the view shows
  // for the input in place of its name.
  auto typed = [&](const std::string& line) {
    const size_t eq = line.rfind('=');
    if (eq == std::string::npos || eq == 0) {
      view.Say("type NAME=VALUE (or KEY=VALUE with the key shown beside the input)");
      return;
    }
    std::string name = line.substr(0, eq);
    bool named = false;
    for (size_t i = Session::kFixedInputs; i < actor.Inputs().size(); ++i) {
      if (actor.Inputs()[i].mName == name) named = true;
    }
    for (const ViewPin& pin : pins) {
      if (!named && pin.mToBoard && pin.mKey == name) name = pin.mName;
    }
    uint16_t index = 0;
    int64_t value = 0;
    std::string problem;
    if (!ResolveSet(actor.Inputs(), run.mFile, name, line.substr(eq + 1), &index, &value,
                    &problem)) {
      view.Say(line + ": " + problem);
      return;
    }
    write(index, value);
  };
  bool quit = false;
  auto drain = [&] {
    for (const hostrt::OutputChange& c : session.TakeOutputChanges()) {
      if (c.mOutput > static_cast<int32_t>(Session::kFixedOutputs)) {
        view.Change(c.mOutput, c.mInteger, link.Now() - start);
      }
    }
    for (const BoardPinEvent& e : link.TakeBoardEvents()) view.Event(e, link.Now() - start);
    for (const ViewPin& pin : pins) {
      const int64_t reports = pin.mToBoard ? -1 : ReportsOf(pin, session.Watch());
      if (reports >= 0) view.Reports(pin.mProperty, static_cast<uint64_t>(reports));
    }
    view.Tick(link.Now() - start);
    if (header.mKeys) {
      for (int key = ReadTerminalKey(); key != kKeyNone; key = ReadTerminalKey()) view.Key(key);
      std::string line;
      if (view.TakeTypedLine(&line)) typed(line);
      if (view.QuitAsked()) quit = true;
    }
    view.Draw(false);
  };
  ExitStatus result = kExitOk;
  for (;;) {
    const RunResult r = link.RunUntil(
        [&] {
          drain();
          return quit || StopRequested() || (forSeconds >= 0 && link.Now() - start >= forSeconds);
        },
        0.5);
    if (r == RunResult::kDone) break;
    if (r == RunResult::kFailed) {
      drain();
      view.Finish();
      result = session.LinkLost();
      break;
    }
  }
  if (result == kExitOk) {
    view.Draw(true);
    view.Finish();
  }
  return FinishSession(session, result);
}

}  // namespace pwtool
