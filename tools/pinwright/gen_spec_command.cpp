// pinwright gen-spec: the actor's own gen spec on the connected board, its
// text on stdout or in a file and its status on stderr.
#include <stdio.h>

#include "firmata/protocol.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/output_file.h"
#include "tools/pinwright/program_path.h"

namespace pwtool {
namespace {

// The statuses that end a gen spec, by the message catalogue's keys, and
// what pinwright exits with for each.
struct GenSpecEnd {
  const char* mStatusKey;
  ExitStatus mExit;
};
const GenSpecEnd sGenSpecEnds[] = {
    {"READY_MESSAGE", kExitOk},
    {"NOT_ENOUGH_PINS_ERROR_MSG", kExitRejected},
    {"SPEC_NOT_STORED_ERROR_MSG", kExitRejected},
    {"QUERY_NOT_SENT_ERROR_MSG", kExitRejected},
};

// The row of the status the actor shows, or null while it is still at work.
const GenSpecEnd* EndShown(hostrt::Actor& actor) {
  for (const GenSpecEnd& end : sGenSpecEnds) {
    if (StatusIs(actor, end.mStatusKey)) return &end;
  }
  return nullptr;
}

}  // namespace

ExitStatus GenSpecCommand(const Invocation& invocation) {
  const Options& options = invocation.mOptions;
  const GenSpecOptions& gen = invocation.mGenSpec;
  std::string problem;
  // Neither the plug-in nor the port is written over.
  if (!gen.mOutputFile.empty() &&
      !CheckOutputFile(gen.mOutputFile, {options.mPlugin, options.mPort.mText}, &problem)) {
    Complain(problem);
    return kExitUsage;
  }
  Session session;
  const ExitStatus started = StartSession(session, options);
  if (started != kExitOk) return started;
  hostrt::Actor& actor = session.Actor();
  // A count not given is the initial value of the actor's own input, as
  // its property definition gives it.
  for (uint16_t k = 0; k < kCountInputCount; ++k) {
    const uint16_t input = static_cast<uint16_t>(kInputDigitalIn + k);
    const int64_t count =
        gen.mGiven[k] ? gen.mCounts[k] : actor.Inputs()[input - 1u].mInit.mValue.mInteger;
    actor.SetInput(input, count);
  }
  const int64_t encoders =
      gen.mGiven[2] ? gen.mCounts[2] : actor.Inputs()[kInputEncoderIn - 1u].mInit.mValue.mInteger;
  actor.Trigger(kInputGenSpec);
  const GenSpecEnd* end = nullptr;
  const RunResult r = session.TheLink().RunUntil(
      [&] {
        end = EndShown(actor);
        return end != nullptr || StopRequested();
      },
      options.mTimeoutSeconds);
  const std::string status = actor.OutputText(kOutputStatus);
  if (StopRequested()) return FinishSession(session, session.Interrupted());
  if (r == RunResult::kFailed) return FinishSession(session, session.LinkLost());
  if (r == RunResult::kTimedOut) {
    Complain("gen spec did not finish within " + Seconds(options.mTimeoutSeconds) + " (status \"" +
             status + "\")");
    return FinishSession(session, kExitTimeout);
  }
  const std::string text = actor.SavePrivateData();
  const ExitStatus ended = end != nullptr ? end->mExit : kExitRejected;
  if (gen.mOutputFile.empty()) {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
  } else if (ended == kExitOk && !WriteOutputFile(gen.mOutputFile, text, &problem)) {
    Complain(problem);
    return FinishSession(session, kExitUnreadable);
  }
  // Shown where the status is, unless the text itself is on the terminal.
  if (!gen.mOutputFile.empty() || !IsTerminal(1)) PrintGenSpecErrors(text);
  PrintGenSpecStatus(status);
  if (encoders > 0 && !session.Watch().AnyPinOffers(kFirmataModeEncoder)) {
    Complain(
        "hint: the board lists no ENCODER pin, so no encoder input can be placed "
        "(StandardFirmata has no encoder support; give --encoder-in 0, or load a firmware "
        "with it)");
  }
  // A failed gen spec's text is no specification to keep: a file is left as it was.
  if (ended != kExitOk && !gen.mOutputFile.empty())
    Complain(gen.mOutputFile + " not written: the gen spec failed");
  return FinishSession(session, ended);
}

}  // namespace pwtool
