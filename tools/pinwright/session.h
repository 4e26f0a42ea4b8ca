// One standalone host with the plug-in loaded, one actor and its serial port
// 1 joined to a link: what every command of pinwright stands on.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_SESSION_H
#define PINWRIGHT_TOOLS_PINWRIGHT_SESSION_H

#include <stdint.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actor/actor_data.h"
#include "catalogue/images.h"
#include "hostrt/host.h"
#include "serial/port_name.h"
#include "tools/pinwright/exit_status.h"
#include "tools/pinwright/link.h"
#include "tools/pinwright/wire_watch.h"

namespace pwtool {

// The port a command talks to when --port is not given: the emulated Uno.
pwserial::PortName DefaultPort();

struct Options {
  pwserial::PortName mPort = DefaultPort();  // --port, read by ReadPortOption
  uint32_t mBaud = 57600;
  double mTimeoutSeconds = 5.0;
  // The plug-in file to load: --plugin as given until the command line is
  // read, then ChoosePlugin's pick.
  std::string mPlugin;
  // Where the boards' images are found: beside this program first.
  pwcatalogue::ImageFolders mImages;
};

// Set by SIGINT and SIGTERM; long waits end early when it is set.
bool StopRequested();
void InstallStopHandler();

// Prints "pinwright: <text>" on stderr.
void Complain(const std::string& text);
// Whether `s` begins with `prefix`.
bool StartsWith(const std::string& s, const char* prefix);
// "2.5 s": seconds as the messages show them.
std::string Seconds(double s);

// The plug-in file to load: --plugin, $PINWRIGHT_PLUGIN, the plug-in beside
// this program (as dist/ lays them out), else the one this tree built.
std::string ChoosePlugin(const std::string& given, const char* argv0);

// The session's Checks: the host runtime's one sink. Each misbehaviour of
// the plug-in is printed as it happens and makes the session fail.
class PluginWatch final : public hostrt::Checks {
 public:
  void Report(const hostrt::Misbehaviour& what) override;
  bool Failed() const { return mFailed; }

 private:
  bool mFailed = false;
  // What has been said: a plug-in that repeats a fault is told of it once.
  std::set<std::string> mSaid;
};

class Session {
 public:
  // Loads the plug-in and makes one actor (not yet active). kExitOk or the
  // status to exit with, the reason printed.
  ExitStatus Load(const std::string& pluginPath);
  // Opens the link of options.mPort, activates the actor on port 1, waits for
  // the firmware report and for the connection's own exchange to finish.
  ExitStatus Connect(const Options& options);
  // The same over a link already open (the board `flash` has just written).
  ExitStatus ConnectOver(std::unique_ptr<Link> link, const Options& options);
  // Deactivates and disposes of the actor and closes the link; kExitInternal
  // when the plug-in misbehaved in the host or reported an assertion.
  ExitStatus Close();

  // From now on the actor's output changes are kept until taken.
  void KeepOutputChanges() { mKeepOutputChanges = true; }
  // The output changes kept since the last call, oldest first.
  std::vector<hostrt::OutputChange> TakeOutputChanges();

  hostrt::Host& Host() { return *mHost; }
  hostrt::Actor& Actor() { return *mActor; }
  Link& TheLink() { return *mLink; }
  const WireWatch& Watch() const { return mWatch; }
  // The exit status for a link that failed mid-run, the reason printed.
  ExitStatus LinkLost();
  // "lost the board on PORT: the device hung up": why the link failed.
  std::string LostText() const;
  // The exit status for Ctrl-C during a wait, the reason printed.
  ExitStatus Interrupted();

  // The host's serial port the actor is set to.
  static constexpr uint16_t kPort = 1;
  // The actor's fixed properties come first; the pins' follow.
  static constexpr size_t kFixedInputs = kFixedInputPropertyCount;
  static constexpr size_t kFixedOutputs = kFixedOutputPropertyCount;

 private:
  ExitStatus OpenLink(const Options& options);
  // The host goes first: its last calls into the plug-in still reach these.
  PluginWatch mWatchPlugin;
  bool mKeepOutputChanges = false;
  std::vector<hostrt::OutputChange> mOutputChanges;
  std::unique_ptr<hostrt::Host> mHost;
  hostrt::Actor* mActor = nullptr;
  std::unique_ptr<Link> mLink;
  WireWatch mWatch;
  bool mClosed = false;
};

// What a port that answers no Firmata is told, after its name: bytes came
// for `seconds` (`shaped` of them framed like messages) but no firmware
// report, with the likely causes and the way out.
std::string NoFirmataText(const Options& options, uint64_t bytes, uint64_t shaped, double seconds);
// What a port that answers nothing Firmata is told, after "nothing answered
// ...": " (N bytes arrived); ... is StandardFirmata running on it at B baud?",
// with the way to load it first when not a byte came.
std::string SilentText(const Options& options, uint64_t bytes);

ExitStatus StatusFor(pwserial::LinkError error);

// Whether the actor's status output shows the catalogue's message `key`
// ("CONNECTED_MESSAGE", "READY_MESSAGE", ...). Statuses are told apart by
// their keys, so a reworded message cannot change what pinwright does.
bool StatusIs(hostrt::Actor& actor, const char* key);

// Loads the plug-in, makes the actor and connects it; on failure closes the
// session and gives the status.
ExitStatus StartSession(Session& session, const Options& options);
// The worse of a command's own status and the closing one.
ExitStatus FinishSession(Session& session, ExitStatus status);

// A specification file read whole; false with the reason in *error.
bool ReadSpecificationFile(const std::string& path, std::string* text, std::string* error);
// The number of the first line that holds a NUL byte, counted as the
// parser counts lines; 0 when there is none. The plug-in takes its text as a
// C string and would read no further, so such a text is refused first.
int NulByteLine(const std::string& text);
// False when `text` holds a NUL byte, with the error of its line in the
// validator's form ("Line N: ...") in *message.
bool SpecificationHasNoNul(const std::string& text, std::string* message);
// Runs the actor's own validation on `text` as the editor's check button
// would, then cancels the dialog, so the actor keeps what it had. Empty when
// valid; else the validator's message.
std::string ValidateSpecification(hostrt::Actor& actor, const std::string& text, bool* valid);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_SESSION_H
