// pinwright check: the actor's own validation of each file, no board needed.
#include <stdio.h>

#include "tools/pinwright/commands.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/view_rows.h"

namespace pwtool {

ExitStatus CheckCommand(const Invocation& invocation) {
  Session session;
  ExitStatus s = session.Load(invocation.mOptions.mPlugin);
  if (s != kExitOk) return s;
  bool anyError = false;
  bool anyUnreadable = false;
  for (const std::string& file : invocation.mFiles) {
    std::string text, error;
    if (!ReadSpecificationFile(file, &text, &error)) {
      Complain("cannot read " + file + ": " + error);
      if (StopRequested()) return FinishSession(session, kExitInterrupted);
      anyUnreadable = true;
      continue;
    }
    bool valid = false;
    std::string message;
    if (!SpecificationHasNoNul(text, &message)) {
      PrintSpecificationError(file, message);
    } else {
      message = ValidateSpecification(session.Actor(), text, &valid);
      PrintCheckResult(file, valid, message);
      // No board is named: the hints count pins as the Uno does.
      if (!valid) PrintTextHint(stdout, file, text, message, HintBoardOf("uno"));
      if (valid) PrintSharedPinNotes(file, ReadTextPins(text));
    }
    if (!valid) anyError = true;
  }
  fflush(stdout);
  s = anyUnreadable ? kExitUnreadable : anyError ? kExitRejected : kExitOk;
  return FinishSession(session, s);
}

}  // namespace pwtool
