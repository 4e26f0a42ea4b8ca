// pinwright info: what the board reported about itself, as it crossed the
// wire during the connection's own exchange.
#include "tools/pinwright/commands.h"
#include "tools/pinwright/output.h"

namespace pwtool {

ExitStatus InfoCommand(const Invocation& invocation) {
  Session session;
  const ExitStatus started = StartSession(session, invocation.mOptions);
  if (started != kExitOk) return started;
  const WireWatch& w = session.Watch();
  BoardReport report;
  report.mBoard = session.TheLink().Describe();
  report.mFirmwareName = w.FirmwareName();
  report.mFirmwareVersion = session.Actor().OutputText(kOutputFirmware);
  if (w.HaveProtocolVersion()) {
    report.mProtocolMajor = w.ProtocolMajor();
    report.mProtocolMinor = w.ProtocolMinor();
  }
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const WatchedPin& p = w.Pin(pin);
    if (!p.mListed) continue;
    PinReport row;
    row.mPin = pin;
    row.mAnalogChannel = p.mAnalogChannel;
    row.mModes = p.mModes;
    report.mPins.push_back(row);
  }
  PrintBoardReport(report);
  return FinishSession(session, kExitOk);
}

}  // namespace pwtool
