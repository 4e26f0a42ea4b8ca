// pinwright run: a specification applied on the board, the values of --set
// written, and every reading shown until --for has passed or Ctrl-C.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>

#include "tools/pinwright/commands.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/program_path.h"

namespace pwtool {
namespace {

// Parses VALUE of --set: an integer, or on/off, high/low, true/false.
bool ParseValue(const std::string& text, int64_t* value) {
  static const std::map<std::string, int64_t> sWords = {{"on", 1},  {"off", 0},  {"high", 1},
                                                        {"low", 0}, {"true", 1}, {"false", 0}};
  const auto word = sWords.find(text);
  if (word != sWords.end()) {
    *value = word->second;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(text.c_str(), &end, 0);
  if (text.empty() || end == nullptr || *end != '\0' || errno != 0) return false;
  *value = v;
  return true;
}

}  // namespace

ExitStatus RunCommand(const Invocation& invocation) {
  const Options& options = invocation.mOptions;
  const RunOptions& run = invocation.mRun;
  std::string text, error;
  if (!ReadSpecificationFile(run.mFile, &text, &error)) {
    Complain("cannot read " + run.mFile + ": " + error);
    return kExitUnreadable;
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
  // Every --set must name an input the specification made, before any
  // board is touched.
  std::vector<std::pair<uint16_t, int64_t>> writes;
  for (const auto& set : run.mSets) {
    uint16_t index = 0;
    const std::vector<hostrt::Property>& inputs = actor.Inputs();
    for (size_t i = Session::kFixedInputs; i < inputs.size() && index == 0; ++i) {
      if (inputs[i].mName == set.first) index = static_cast<uint16_t>(i + 1);
    }
    if (index == 0) {
      std::string names;
      for (size_t i = Session::kFixedInputs; i < inputs.size(); ++i) {
        names += (names.empty() ? "\"" : ", \"") + inputs[i].mName + "\"";
      }
      Complain("--set " + set.first + ": " + run.mFile + " has no output pin of that name" +
               (names.empty() ? std::string(" (it has none)") : " (it has " + names + ")"));
      return FinishSession(session, kExitUsage);
    }
    int64_t value = 0;
    if (!ParseValue(set.second, &value)) {
      Complain("--set " + set.first + "=" + set.second +
               ": the value is not a number (or on, off, high, low, true, false)");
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

  ReadingView view(ChooseReadingFormat(IsTerminal(1), run.mJson));
  const std::vector<hostrt::Property>& outputs = actor.Outputs();
  for (size_t i = Session::kFixedOutputs; i < outputs.size(); ++i) {
    view.Add(static_cast<int32_t>(i + 1), outputs[i].mName);
  }
  if (!run.mJson) {
    char until[48] = "Ctrl-C stops";
    if (forSeconds >= 0) snprintf(until, sizeof until, "for %g s", forSeconds);
    fprintf(stderr, "pinwright: running %s on %s, firmware %s; %s\n", run.mFile.c_str(),
            link.Describe().c_str(), actor.OutputText(kOutputFirmware).c_str(), until);
  }
  // Readings that came during the connection's exchange stay in the log and
  // are shown first: the engine notifies a reading only when it changes, so
  // a steady input would otherwise never show.
  (void)link.TakeBoardEvents();  // what the board did while it started
  // The pin modes are owed since the connection was made; any input change
  // sends them first. The port again changes nothing else.
  actor.SetInput(kInputPort, Session::kPort);
  for (const auto& w : writes) {
    actor.SetInput(w.first, w.second);
    if (!run.mJson) {
      fprintf(stderr, "pinwright: set \"%s\" = %lld\n", actor.Inputs()[w.first - 1u].mName.c_str(),
              static_cast<long long>(w.second));
    }
  }
  view.Draw(true);
  auto drain = [&] {
    for (const hostrt::OutputChange& c : session.TakeOutputChanges()) {
      if (c.mOutput > static_cast<int32_t>(Session::kFixedOutputs)) {
        view.Change(c.mOutput, c.mInteger, link.Now() - start);
      }
    }
    for (const std::string& e : link.TakeBoardEvents()) view.Event(e, link.Now() - start);
    view.Draw(false);
  };
  ExitStatus result = kExitOk;
  for (;;) {
    const RunResult r = link.RunUntil(
        [&] {
          drain();
          return StopRequested() || (forSeconds >= 0 && link.Now() - start >= forSeconds);
        },
        0.5);
    if (r == RunResult::kDone) break;
    if (r == RunResult::kFailed) {
      drain();
      view.Draw(true);
      result = session.LinkLost();
      break;
    }
  }
  if (result == kExitOk) view.Draw(true);
  return FinishSession(session, result);
}

}  // namespace pwtool
