#include "tools/pinwright/session.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinspec/pin_info.h"
#include "serial/ports.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/program_path.h"
#include "tools/pinwright/text_fit.h"

namespace pwtool {
namespace {

volatile sig_atomic_t gStop = 0;

void OnStopSignal(int signal) {
  (void)signal;
  gStop = 1;
}

// A program that opened the port without a lock (a terminal, a serial
// monitor, cat) takes the board's bytes before this one sees them, and the
// board looks silent. Named when the OS can tell who holds it, and offered
// as a possibility when it cannot.
std::string HeldElsewhere(const std::string& path) {
  const pwserial::DeviceHolders holders = pwserial::FindOtherHolders(path);
  if (!holders.mKnown) return "; another program may have it open";
  if (holders.mPrograms.empty()) return "";
  std::string list;
  for (const std::string& program : holders.mPrograms) list += (list.empty() ? "" : ", ") + program;
  return "; another program may have it open: " + list;
}

}  // namespace

bool StopRequested() {
  return gStop != 0;
}

void InstallStopHandler() {
  InstallStopSignals(OnStopSignal);
  pwserial::SetStopCheck(StopRequested);
}

bool StatusIs(hostrt::Actor& actor, const char* key) {
  return actor.OutputText(kOutputStatus) == GetNamedMessage(key);
}

ExitStatus StartSession(Session& session, const Options& options) {
  ExitStatus s = session.Load(options.mPlugin);
  if (s == kExitOk) s = session.Connect(options);
  if (s != kExitOk) return FinishSession(session, s);
  return s;
}

ExitStatus FinishSession(Session& session, ExitStatus status) {
  const ExitStatus closing = session.Close();
  // A plug-in that misbehaved decides the status: whatever else went wrong
  // (a board that seemed not to answer, say) may be its doing.
  if (closing == kExitInternal) return kExitInternal;
  return status != kExitOk ? status : closing;
}

bool ReadSpecificationFile(const std::string& path, std::string* text, std::string* error) {
  // A FIFO with no writer blocks the open until Ctrl-C, which ends it
  // (the stop signals do not restart it).
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = errno == EINTR ? "stopped before it could be read" : strerror(errno);
    return false;
  }
  // Specifications are a few kilobytes; anything past this is not one.
  constexpr size_t kMaxSpecificationBytes = 1u << 20;
  text->clear();
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    text->append(buffer, n);
    if (text->size() > kMaxSpecificationBytes) {
      fclose(f);
      *error = "larger than 1 MiB, not a pin specification";
      return false;
    }
  }
  const bool failed = ferror(f) != 0;
  const int e = errno;
  fclose(f);
  if (failed) *error = e == EINTR ? "stopped before it could be read" : strerror(e);
  return !failed;
}

int NulByteLine(const std::string& text) {
  int line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return line;
    // Lines end at LF, CR or CR LF, as the parser counts them.
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      if (line < INT32_MAX) ++line;
    }
  }
  return 0;
}

bool SpecificationHasNoNul(const std::string& text, std::string* message) {
  const int line = NulByteLine(text);
  if (line == 0) return true;
  *message = "Line " + std::to_string(line) +
             ": a NUL byte; a pin specification is text, and the actor would ignore everything "
             "from here on";
  return false;
}

std::string ValidateSpecification(hostrt::Actor& actor, const std::string& text, bool* valid) {
  std::string message;
  *valid = false;
  uint8_t changed = 0;
  actor.DoubleClick(
      [&](hostrt::EditorSession& editor) {
        editor.SetText(text);
        *valid = editor.Validate(message);
        return false;
      },
      &changed);
  return *valid ? std::string() : message;
}

pwserial::PortName DefaultPort() {
  pwserial::PortName port;
  (void)pwserial::ParsePortName("sim:uno", &port, nullptr);
  return port;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::string(prefix).size(), prefix) == 0;
}

std::string Seconds(double s) {
  char text[32];
  snprintf(text, sizeof text, "%g s", s);
  return text;
}

void Complain(const std::string& text) {
  // Messages quote file names, names from a specification and what a peer
  // said: none of it may reach the terminal as escape sequences.
  fprintf(stderr, "pinwright: %s\n", ShownText(text).c_str());
}

std::string ChoosePlugin(const std::string& given, const char* argv0) {
  // A name without a folder is a file here, as for every other file the
  // program is given; the loader would look for it on the system's library
  // path instead.
  if (!given.empty()) return PathInCurrentFolder(given);
  const char* env = getenv("PINWRIGHT_PLUGIN");
  if (env != nullptr && env[0] != '\0') return PathInCurrentFolder(env);
  const std::string beside = PluginBesideProgram(argv0);
  if (!beside.empty()) return beside;
  return hostrt::DefaultPluginPath();
}

ExitStatus StatusFor(pwserial::LinkError error) {
  switch (error) {
    case pwserial::LinkError::kNone:
      return kExitOk;
    case pwserial::LinkError::kNoSuchDevice:
      return kExitNoDevice;
    case pwserial::LinkError::kPermission:
      return kExitPermission;
    case pwserial::LinkError::kBusy:
      return kExitBusy;
    case pwserial::LinkError::kBadArgument:
      return kExitUsage;
    case pwserial::LinkError::kClosed:
      return kExitLinkLost;
    case pwserial::LinkError::kInterrupted:
      return kExitInterrupted;
    case pwserial::LinkError::kOther:
      break;
  }
  return kExitNoDevice;
}

void PluginWatch::Report(const hostrt::Misbehaviour& what) {
  mFailed = true;
  const std::string text =
      what.mKind == hostrt::Misbehaviour::Kind::kAssertion
          ? "the plug-in reported \"" + what.mText + "\" at line " + std::to_string(what.mLine)
          : "host fault: " + what.mText;
  if (mSaid.insert(text).second) Complain(text);
}

std::vector<hostrt::OutputChange> Session::TakeOutputChanges() {
  std::vector<hostrt::OutputChange> taken;
  taken.swap(mOutputChanges);
  return taken;
}

ExitStatus Session::Load(const std::string& pluginPath) {
  hostrt::HostOptions options;
  options.mPluginPath = pluginPath;
  mHost = hostrt::Host::Create(options, mWatchPlugin);
  if (!mHost || !mHost->LoadError().empty()) {
    Complain("cannot load the plug-in " + pluginPath + ": " +
             (mHost ? mHost->LoadError() : std::string("no host")) +
             " (give --plugin FILE, or set PINWRIGHT_PLUGIN)");
    return kExitInternal;
  }
  mHost->SetOutputListener([this](hostrt::Actor&, const hostrt::OutputChange& change) {
    if (mKeepOutputChanges) mOutputChanges.push_back(change);
  });
  mActor = mHost->NewActor();
  if (mActor == nullptr) {
    Complain("the plug-in made no actor");
    return kExitInternal;
  }
  // Its actor type (a definition text the host cannot read, say) or the
  // new actor already misbehaved: a run would only wait on it.
  if (mWatchPlugin.Failed()) return kExitInternal;
  return kExitOk;
}

ExitStatus Session::OpenLink(const Options& options) {
  const pwserial::PortName& port = options.mPort;
  std::string error;
  if (port.mKind == pwserial::PortKind::kEmulated) {
    mLink = OpenEmulatedLink(port.mBoard, options.mImages, &error);
    if (!mLink) {
      Complain(error);
      // An unknown board is a usage error; a missing image or a build
      // without the emulator is not the user's typing.
      return IsBoardName(port.mBoard) ? kExitNoDevice : kExitUsage;
    }
    return kExitOk;
  }
  pwserial::LinkStatus status;
  std::unique_ptr<pwserial::Transport> transport = pwserial::OpenPortTransport(
      port, options.mBaud, static_cast<int>(options.mTimeoutSeconds * 1000), &status);
  if (!transport) {
    Complain(status.mText);
    return StatusFor(status.mError);
  }
  mLink = OpenTransportLink(std::move(transport), port.mText);
  return kExitOk;
}

ExitStatus Session::ConnectOver(std::unique_ptr<Link> link, const Options& options) {
  mLink = std::move(link);
  return Connect(options);
}

ExitStatus Session::Connect(const Options& options) {
  const ExitStatus opened = mLink ? kExitOk : OpenLink(options);
  if (opened != kExitOk) return opened;
  mLink->Attach(*mHost, kPort,
                [this](const uint8_t* bytes, size_t count) { mWatch.FromBoard(bytes, count); });
  const bool serialDevice =
      !mLink->Simulated() && options.mPort.mKind == pwserial::PortKind::kSerialDevice;
  if (serialDevice && IsTerminal(2)) {
    // An Arduino restarts when its port opens and answers after its boot
    // loader has given up, about two seconds later.
    fprintf(stderr, "pinwright: waiting for the board on %s (it restarts when the port opens)...\n",
            options.mPort.mText.c_str());
  }
  mActor->Activate(true);
  // The connection's firmware query goes out at once; a restarting board
  // misses it but sends its report by itself when it starts.
  mActor->SetInput(kInputPort, kPort);
  const double timeout = options.mTimeoutSeconds;
  RunResult r = mLink->RunUntil(
      [this] { return StatusIs(*mActor, "CONNECTED_MESSAGE") || StopRequested(); }, timeout);
  if (StopRequested()) return Interrupted();
  if (r == RunResult::kFailed) return LinkLost();
  const std::string where = mLink->Describe();
  if (r == RunResult::kTimedOut) {
    const uint64_t bytes = mWatch.BytesSeen();
    // Bytes came but no firmware report: whatever talks there is not
    // Firmata, even if some of its bytes happen to frame like messages
    // (noise, another sketch, a wrong baud rate all make such bytes).
    if (bytes > 0 && mWatch.FirmwareReports() == 0) {
      Complain(where + NoFirmataText(options, bytes, mWatch.MessagesSeen(), timeout));
      return kExitNotFirmata;
    }
    Complain("nothing answered on " + where + " within " + Seconds(timeout) +
             SilentText(options, bytes) + " (--baud, --timeout)" +
             (serialDevice && bytes == 0 ? HeldElsewhere(options.mPort.mText) : std::string()));
    return kExitTimeout;
  }
  // The report releases the connection's own exchange: capabilities, analog
  // mapping, then one state query per pin. Only when its last answer is in
  // is the board free for a request of ours.
  r = mLink->RunUntil([this] { return mWatch.ExchangeDone() || StopRequested(); }, timeout);
  if (StopRequested()) return Interrupted();
  if (r == RunResult::kFailed) return LinkLost();
  if (r == RunResult::kTimedOut) {
    Complain("the board on " + where + " reported firmware " + mActor->OutputText(kOutputFirmware) +
             " but did not finish describing its pins within " + Seconds(timeout) + " (--timeout)");
    return kExitTimeout;
  }
  // A board whose description lists no pin, or breaks off inside one, is
  // not one the actor can place a pin on; saying "pins 0" would pass a
  // broken firmware for a working board.
  if (mWatch.CapabilitiesEmpty() || mWatch.CapabilitiesMalformed()) {
    Complain(
        "the board on " + where + " reported firmware " + mActor->OutputText(kOutputFirmware) +
        " but its capability response " +
        (mWatch.CapabilitiesEmpty() ? "lists no pin" : "is malformed (a pin's list breaks off)") +
        "; not a Firmata board the actor can use");
    return kExitNotFirmata;
  }
  return kExitOk;
}

std::string NoFirmataText(const Options& options, uint64_t bytes, uint64_t shaped, double seconds) {
  return " answers, but not in Firmata: " + std::to_string(bytes) + " bytes arrived in " +
         Seconds(seconds) + " and no firmware report" +
         (shaped > 0 ? " (" + std::to_string(shaped) + " of them framed like Firmata)"
                     : std::string()) +
         "; another sketch, or a baud rate other than " + std::to_string(options.mBaud) +
         "? (--baud; to load StandardFirmata: pinwright flash uno|nano|mega --port " +
         options.mPort.mText + ")";
}

std::string SilentText(const Options& options, uint64_t bytes) {
  // Not a byte at all is what every new board sends: it holds no sketch
  // yet, so loading one comes before any guess at the speed.
  const std::string newBoard =
      bytes == 0 ? "; if the board is new, load StandardFirmata: pinwright flash BOARD --port " +
                       options.mPort.mText + "; else"
                 : ";";
  return " (" + std::to_string(bytes) + " bytes arrived)" + newBoard +
         " is StandardFirmata running on it at " + std::to_string(options.mBaud) + " baud?";
}

ExitStatus Session::Interrupted() {
  Complain("stopped before " + mLink->Describe() + " had answered");
  return kExitInterrupted;
}

ExitStatus Session::LinkLost() {
  const pwserial::LinkStatus status = mLink->Status();
  if (status.mError == pwserial::LinkError::kBusy ||
      status.mError == pwserial::LinkError::kInterrupted) {
    // Turned away before the board said anything, or stopped by the user:
    // nothing was lost.
    Complain(status.mText);
    return StatusFor(status.mError);
  }
  Complain(LostText());
  return kExitLinkLost;
}

std::string Session::LostText() const {
  const pwserial::LinkStatus status = mLink->Status();
  const std::string where = mLink->Describe();
  std::string why = status.mText.empty() ? std::string("the link failed") : status.mText;
  // The transport's own text may begin with the address already.
  if (StartsWith(why, (where + ": ").c_str())) why = why.substr(where.size() + 2);
  return "lost the board on " + where + ": " + why;
}

ExitStatus Session::Close() {
  if (mClosed || !mHost) return mWatchPlugin.Failed() ? kExitInternal : kExitOk;
  mClosed = true;
  if (mActor != nullptr) {
    if (mActor->Active()) mActor->Activate(false);
    mHost->DisposeActor(mActor);
    mActor = nullptr;
  }
  if (mLink) mLink->Detach();
  mHost->CloseDocument();
  mLink.reset();
  // Each misbehaviour was printed when the host saw it.
  return mWatchPlugin.Failed() ? kExitInternal : kExitOk;
}

}  // namespace pwtool
