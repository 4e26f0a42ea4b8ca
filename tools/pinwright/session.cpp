#include "tools/pinwright/session.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinspec/pin_info.h"
#include "tools/pinwright/program_path.h"

namespace pwtool {
namespace {

volatile sig_atomic_t gStop = 0;

void OnStopSignal(int signal) {
  (void)signal;
  gStop = 1;
}

}  // namespace

bool StopRequested() {
  return gStop != 0;
}

void InstallStopHandler() {
  signal(SIGINT, OnStopSignal);
  signal(SIGTERM, OnStopSignal);
}

bool StatusIs(orvsim::Actor& actor, const char* key) {
  return actor.OutputText(kOutputStatus) == GetNamedMessage(key);
}

ExitStatus StartSession(Session& session, const Options& options) {
  ExitStatus s = session.Load(options.mPlugin);
  if (s == kExitOk) s = session.Connect(options);
  if (s != kExitOk) session.Close();
  return s;
}

ExitStatus FinishSession(Session& session, ExitStatus status) {
  const ExitStatus closing = session.Close();
  return status != kExitOk ? status : closing;
}

bool ReadSpecificationFile(const std::string& path, std::string* text, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = strerror(errno);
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
  if (failed) *error = strerror(e);
  return !failed;
}

std::string ValidateSpecification(orvsim::Actor& actor, const std::string& text, bool* valid) {
  std::string message;
  *valid = false;
  uint8_t changed = 0;
  actor.DoubleClick(
      [&](orvsim::EditorSession& editor) {
        editor.SetText(text);
        *valid = editor.Validate(message);
        return false;
      },
      &changed);
  return *valid ? std::string() : message;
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
  fprintf(stderr, "pinwright: %s\n", text.c_str());
}

std::string ChoosePlugin(const std::string& given, const char* argv0) {
  if (!given.empty()) return given;
  const char* env = getenv("PINWRIGHT_PLUGIN");
  if (env != nullptr && env[0] != '\0') return env;
  const std::string beside = PluginBesideProgram(argv0);
  if (!beside.empty()) return beside;
  return orvsim::DefaultPluginPath();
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
    case pwserial::LinkError::kOther:
      break;
  }
  return kExitNoDevice;
}

ExitStatus Session::Load(const std::string& pluginPath) {
  orvsim::HostOptions options;
  options.mPluginPath = pluginPath;
  mHost = orvsim::Host::Create(options);
  if (!mHost || !mHost->LoadError().empty()) {
    Complain("cannot load the plug-in " + pluginPath + ": " +
             (mHost ? mHost->LoadError() : std::string("no host")) +
             " (give --plugin FILE, or set PINWRIGHT_PLUGIN)");
    return kExitInternal;
  }
  mActor = mHost->NewActor();
  if (mActor == nullptr) {
    Complain("the plug-in made no actor");
    return kExitInternal;
  }
  return kExitOk;
}

ExitStatus Session::OpenLink(const Options& options) {
  const std::string& port = options.mPort;
  std::string error;
  if (StartsWith(port, "sim:")) {
    mLink = OpenEmulatedLink(port.substr(4), &error);
    if (!mLink) {
      Complain(error);
      // An unknown board is a usage error; a missing image or a build
      // without the emulator is not the user's typing.
      return IsBoardName(port.substr(4)) ? kExitNoDevice : kExitUsage;
    }
    return kExitOk;
  }
  pwserial::LinkStatus status;
  std::unique_ptr<pwserial::Transport> transport;
  if (StartsWith(port, "tcp:")) {
    const std::string rest = port.substr(4);
    const size_t colon = rest.rfind(':');
    char* end = nullptr;
    const long number =
        colon == std::string::npos ? -1 : strtol(rest.c_str() + colon + 1, &end, 10);
    if (colon == std::string::npos || colon == 0 || end == nullptr || *end != '\0' || number < 1 ||
        number > 65535) {
      Complain("bad TCP address \"" + port +
               "\" (tcp:HOST:PORT, for example tcp:192.168.1.20:3030)");
      return kExitUsage;
    }
    std::string host = rest.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    transport = pwserial::OpenTcp(host, static_cast<uint16_t>(number),
                                  static_cast<int>(options.mTimeoutSeconds * 1000), &status);
  } else {
    transport = pwserial::OpenSerialDevice(port, options.mBaud, &status);
  }
  if (!transport) {
    Complain(status.mText);
    return StatusFor(status.mError);
  }
  mLink = OpenTransportLink(std::move(transport), port);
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
  const bool serialDevice = !mLink->Simulated() && !StartsWith(options.mPort, "tcp:");
  if (serialDevice && IsTerminal(2)) {
    // An Arduino restarts when its port opens and answers after its boot
    // loader has given up, about two seconds later.
    fprintf(stderr, "pinwright: waiting for the board on %s (it restarts when the port opens)...\n",
            options.mPort.c_str());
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
    const unsigned long long bytes = mWatch.BytesSeen();
    if (bytes > 0 && mWatch.MessagesSeen() == 0) {
      Complain(where + " answers, but not in Firmata: " + std::to_string(bytes) +
               " bytes arrived in " + Seconds(timeout) +
               " and none was a Firmata message (another sketch, or a baud rate other than " +
               std::to_string(options.mBaud) +
               "? try --baud; to load StandardFirmata: pinwright flash uno|nano|mega --port " +
               options.mPort + ")");
      return kExitNotFirmata;
    }
    Complain("nothing answered on " + where + " within " + Seconds(timeout) + " (" +
             std::to_string(bytes) + " bytes arrived" +
             (mWatch.MessagesSeen() > 0 ? ", but no firmware report" : "") +
             "); is StandardFirmata running on it at " + std::to_string(options.mBaud) +
             " baud? (--baud, --timeout)");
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
  return kExitOk;
}

ExitStatus Session::Interrupted() {
  Complain("stopped before " + mLink->Describe() + " had answered");
  return kExitInterrupted;
}

ExitStatus Session::LinkLost() {
  const pwserial::LinkStatus status = mLink->Status();
  Complain("lost the board on " + mLink->Describe() + ": " +
           (status.mText.empty() ? std::string("the link failed") : status.mText));
  return kExitLinkLost;
}

ExitStatus Session::Close() {
  if (mClosed || !mHost) return kExitOk;
  mClosed = true;
  if (mActor != nullptr) {
    if (mActor->Active()) mActor->Activate(false);
    mHost->DisposeActor(mActor);
    mActor = nullptr;
  }
  if (mLink) mLink->Detach();
  mHost->CloseDocument();
  ExitStatus status = kExitOk;
  for (const std::string& fault : mHost->Faults()) {
    Complain("host fault: " + fault);
    status = kExitInternal;
  }
  for (const orvsim::AssertionReport& report : mHost->Assertions()) {
    Complain("the plug-in reported \"" + report.mExpression + "\" at line " +
             std::to_string(report.mLine));
    status = kExitInternal;
  }
  mLink.reset();
  return status;
}

}  // namespace pwtool
