/*
 * Carries out the info, gen-spec, check and run commands on a Session, which holds the plug-in's
 * actor and, once connected, the link to a board. The first two connect at once through Start;
 * check only loads the plug-in, and run validates its file and resolves each --set before it
 * connects. Waits go through the link's RunUntil with a condition that also polls StopRequested,
 * so one flag set by the signal handler ends them. Once a session has loaded, the commands leave
 * through Finish, which closes it and settles the exit status.
 */
#include "tools/pinwright/commands.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "tools/pinwright/program_path.h"

namespace pwtool {
namespace {

// Written by the signal handler and read by normal code: volatile sig_atomic_t is the type a
// handler may portably set. Nothing here resets it, so a stop request holds for the rest of the
// process.
volatile sig_atomic_t gStop = 0;

void OnStopSignal(int signal) {
  (void)signal;
  gStop = 1;
}

// A text file read whole; false with the reason in *error.
bool ReadFile(const std::string& path, std::string* text, std::string* error) {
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
  // fread returns 0 both at the end of the file and on an error; ferror below tells the two apart.
  // The size is checked after each block, so a file of exactly 1 MiB still passes.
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
  // Saved before fclose, which may change errno.
  const int e = errno;
  fclose(f);
  if (failed) *error = e == EINTR ? "stopped before it could be read" : strerror(e);
  return !failed;
}

// The first line of the validator's message, "Line N: ...", as FILE:N: ...
std::string EditorForm(const std::string& file, const std::string& message) {
  // Cuts at the first CR or LF, so a message of several lines gives one line of output; without
  // either, find_first_of gives npos and the whole message is kept.
  std::string first = message.substr(0, message.find_first_of("\r\n"));
  int line = 0;
  int used = 0;
  if (sscanf(first.c_str(), "Line %d: %n", &line, &used) == 1 && used > 0) {
    return file + ":" + std::to_string(line) + ": " + first.substr(static_cast<size_t>(used));
  }
  return file + ": " + first;
}

// Runs the actor's own validation on `text` as the editor's check button
// would; cancels the dialog, so the actor keeps what it had. Empty when valid.
std::string Validate(orvsim::Actor& actor, const std::string& text, bool* valid) {
  std::string message;
  *valid = false;
  // DoubleClick requires this out value; the result is not needed, since the callback cancels the
  // dialog.
  uint8_t changed = 0;
  actor.DoubleClick(
      [&](orvsim::EditorSession& editor) {
        // The text must be in the editor before Validate, which judges what the editor holds. The
        // verdict and the message leave the callback through the captured references.
        editor.SetText(text);
        *valid = editor.Validate(message);
        return false;
      },
      &changed);
  return *valid ? std::string() : message;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    // Where char is signed, a byte of UTF-8 text would be negative and pass for a control
    // character in the test below.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Loads the plug-in, makes the actor and connects it; on failure closes the
// session and gives the status.
ExitStatus Start(Session& session, const Options& options, const std::string& plugin) {
  ExitStatus s = session.Load(plugin);
  if (s == kExitOk) s = session.Connect(options);
  if (s != kExitOk) session.Close();
  return s;
}

// The worse of a command's own status and the closing one.
ExitStatus Finish(Session& session, ExitStatus status) {
  // Closes the session whatever the status, but the closing status counts only when the command
  // itself succeeded: a rejected file stays kExitRejected even if closing fails as well.
  const ExitStatus closing = session.Close();
  return status != kExitOk ? status : closing;
}

}  // namespace

// Serves both as the condition polled in this program's waits and as the stop check handed to
// pwserial.
bool StopRequested() {
  return gStop != 0;
}

// Has to run before a command starts: until then no signal sets gStop and pwserial has no stop
// check from here.
void InstallStopHandler() {
  InstallStopSignals(OnStopSignal);
  pwserial::SetStopCheck(StopRequested);
}

ExitStatus InfoCommand(const Options& options, const std::string& plugin) {
  Session session;
  const ExitStatus started = Start(session, options, plugin);
  if (started != kExitOk) return started;
  const WireWatch& w = session.Watch();
  printf("board     %s\n", session.TheLink().Describe().c_str());
  printf("firmware  %s %s", w.FirmwareName().empty() ? "(no name)" : w.FirmwareName().c_str(),
         session.Actor().OutputText(kOutputFirmware).c_str());
  if (w.HaveProtocolVersion()) printf(", protocol %d.%d", w.ProtocolMajor(), w.ProtocolMinor());
  printf("\n");
  int listed = 0;
  int channels = 0;
  // Pins the board did not list are skipped here and in the table below, so the count matches the
  // rows printed. An analog channel of 0 or more marks an analog pin; channel 0 is a valid one.
  for (int pin = 0; pin < kWatchPinCount; ++pin) {
    if (w.Pin(pin).mListed) ++listed;
    if (w.Pin(pin).mListed && w.Pin(pin).mAnalogChannel >= 0) ++channels;
  }
  printf("pins      %d, %d of them analog\n\n", listed, channels);
  printf("pin  name  analog  modes (resolution in bits)\n");
  for (int pin = 0; pin < kWatchPinCount; ++pin) {
    const WatchedPin& p = w.Pin(pin);
    if (!p.mListed) continue;
    std::string name =
        p.mAnalogChannel >= 0 ? "A" + std::to_string(p.mAnalogChannel) : "D" + std::to_string(pin);
    std::string modes;
    for (const WatchedMode& m : p.mModes) {
      if (!modes.empty()) modes += " ";
      modes += ModeName(m.mMode) + "(" + std::to_string(m.mResolution) + ")";
    }
    if (modes.empty()) modes = "-";
    const std::string channel = p.mAnalogChannel >= 0 ? std::to_string(p.mAnalogChannel) : "-";
    printf("%3d  %-4s  %-6s  %s\n", pin, name.c_str(), channel.c_str(), modes.c_str());
  }
  return Finish(session, kExitOk);
}

ExitStatus GenSpecCommand(const Options& options, const std::string& plugin,
                          const GenSpecOptions& gen) {
  Session session;
  const ExitStatus started = Start(session, options, plugin);
  if (started != kExitOk) return started;
  orvsim::Actor& actor = session.Actor();
  // The six counts go to consecutive inputs from kInputDigitalIn on, so the order of mCounts must
  // match the order of those inputs. They are set before the trigger so that the generation sees
  // them.
  for (uint16_t k = 0; k < 6; ++k) {
    actor.SetInput(static_cast<uint16_t>(kInputDigitalIn + k), gen.mCounts[k]);
  }
  actor.Trigger(kInputGenSpec);
  std::string status;
  const RunResult r = session.TheLink().RunUntil(
      [&] {
        // Kept outside the condition so that the timeout message and the exit status can use the
        // last status seen.
        status = actor.OutputText(kOutputStatus);
        return status == "ready" || StartsWith(status, "error:") || StopRequested();
      },
      options.mTimeoutSeconds);
  // The condition also comes true on a stop request, so this is tested before the result is taken
  // for a finished specification.
  if (StopRequested()) return Finish(session, session.Interrupted());
  if (r == RunResult::kFailed) return Finish(session, session.LinkLost());
  if (r == RunResult::kTimedOut) {
    Complain("gen spec did not finish within " + Seconds(options.mTimeoutSeconds) + " (status \"" +
             status + "\")");
    return Finish(session, kExitTimeout);
  }
  // Reached for "ready" and for an "error:" status alike: the text is written in both cases, and
  // only the exit status at the end differs.
  const std::string text = actor.SavePrivateData();
  if (gen.mOutputFile.empty()) {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
  } else {
    FILE* f = fopen(gen.mOutputFile.c_str(), "wb");
    const bool ok = f != nullptr && fwrite(text.data(), 1, text.size(), f) == text.size();
    const int e = errno;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after a
    // complete fwrite. The errno of an earlier failure was saved first, because fclose may change
    // it.
    if (f != nullptr && fclose(f) != 0) {
      Complain("cannot write " + gen.mOutputFile + ": " + strerror(errno));
      return Finish(session, kExitUnreadable);
    }
    if (!ok) {
      Complain("cannot write " + gen.mOutputFile + ": " + strerror(e));
      return Finish(session, kExitUnreadable);
    }
  }
  // Goes to stderr, so that stdout carries nothing but the specification when it is piped.
  fprintf(stderr, "status: %s\n", status.c_str());
  return Finish(session, status == "ready" ? kExitOk : kExitRejected);
}

ExitStatus CheckCommand(const std::vector<std::string>& files, const std::string& plugin) {
  Session session;
  ExitStatus s = session.Load(plugin);
  if (s != kExitOk) return s;
  bool anyError = false;
  bool anyUnreadable = false;
  for (const std::string& file : files) {
    std::string text, error;
    if (!ReadFile(file, &text, &error)) {
      Complain("cannot read " + file + ": " + error);
      if (StopRequested()) return Finish(session, kExitInterrupted);
      anyUnreadable = true;
      continue;
    }
    bool valid = false;
    const std::string message = Validate(session.Actor(), text, &valid);
    if (valid) {
      // Good files are named on stderr and errors on stdout, so the output holds only FILE:LINE
      // lines for an editor or script to read.
      fprintf(stderr, "%s: ok\n", file.c_str());
    } else {
      printf("%s\n", EditorForm(file, message).c_str());
      anyError = true;
    }
  }
  fflush(stdout);
  // An unreadable file outranks a rejected one: with one of each among the files, the status is
  // kExitUnreadable.
  s = anyUnreadable ? kExitUnreadable : anyError ? kExitRejected : kExitOk;
  return Finish(session, s);
}

namespace {

struct Reading {
  std::string mName;
  int64_t mValue = 0;
  // 0 means no value has come yet; mValue and mWhen count only once this is above 0.
  int mChanges = 0;
  double mWhen = -1;
};

// Parses VALUE of --set: an integer, or on/off, high/low, true/false.
bool ParseValue(const std::string& text, int64_t* value) {
  // The words match exactly, in lower case only; other text goes to strtoll.
  static const std::map<std::string, int64_t> sWords = {{"on", 1},  {"off", 0},  {"high", 1},
                                                        {"low", 0}, {"true", 1}, {"false", 0}};
  const auto word = sWords.find(text);
  if (word != sWords.end()) {
    *value = word->second;
    return true;
  }
  char* end = nullptr;
  // strtoll reports overflow through errno and does not clear it on success, so an old value would
  // refuse a good number.
  errno = 0;
  // Base 0 takes the C prefixes: "0x1F" is 31 and "010" is 8. The whole text must be used up, so
  // "12x" is refused; empty text needs its own test, as it would otherwise pass as 0.
  const long long v = strtoll(text.c_str(), &end, 0);
  if (text.empty() || end == nullptr || *end != '\0' || errno != 0) return false;
  *value = v;
  return true;
}

// Shows readings in one of three ways: JSON lines, plain lines, or a table redrawn in place on a
// terminal. Event and Change print at once in the first two; for the table they only store, and
// Draw does the printing.
class ReadingView {
 public:
  // JSON wins over the terminal, so --json never mixes cursor codes into its lines.
  ReadingView(bool terminal, bool json) : mTerminal(terminal && !json), mJson(json) {}

  // Rows appear in the order of these calls. All of them must come before the first Draw, which
  // moves the cursor by the number of rows.
  void Add(int32_t output, const std::string& name) {
    mReadings[output].mName = name;
    mOrder.push_back(output);
  }

  // Something the board did that is no reading (an emulated pin's level).
  void Event(const std::string& text, double when) {
    if (mJson) {
      printf("{\"t\":%.3f,\"event\":%s}\n", when, JsonString(text).c_str());
    } else if (!mTerminal) {
      printf("%9.3f s  %s\n", when, text.c_str());
    } else {
      mLastEvent = text;
    }
    mDirty = true;
  }

  void Change(int32_t output, int64_t value, double when) {
    auto it = mReadings.find(output);
    // Outputs that were not added have no row and are ignored.
    if (it == mReadings.end()) return;
    Reading& r = it->second;
    // The actor may set an output again to the value it already shows (a
    // text applied on a connection shows each pin's last reading, and that
    // pin's first report follows): only a new value is a change.
    if (r.mChanges != 0 && r.mValue == value) return;
    r.mValue = value;
    ++r.mChanges;
    r.mWhen = when;
    if (mJson) {
      printf("{\"t\":%.3f,\"output\":%d,\"name\":%s,\"value\":%lld}\n", when, output,
             JsonString(r.mName).c_str(), static_cast<long long>(value));
    } else if (!mTerminal) {
      printf("%9.3f s  %s = %lld\n", when, r.mName.c_str(), static_cast<long long>(value));
    }
    mDirty = true;
  }

  // Redraws the table in place on a terminal, at most every 100 ms.
  void Draw(bool force) {
    if (!mTerminal) {
      // Lines are flushed once per batch, and only if something was printed, so a reader on a pipe
      // sees them promptly.
      if (mDirty) fflush(stdout);
      mDirty = false;
      return;
    }
    const uint64_t now = pwserial::MonotonicUs();
    if (!force && now - mLastDraw < kRedrawUs) return;
    mLastDraw = now;
    // Moves back up over the table drawn last: the header, one line per output and the event line,
    // so 5 lines for 3 outputs. The first drawing has nothing to go over.
    if (mDrawn) printf("\x1b[%zuA", mOrder.size() + 2);
    printf("\r\x1b[K%-32s %10s %8s %10s\n", "output", "value", "changes", "last (s)");
    for (int32_t output : mOrder) {
      const Reading& r = mReadings[output];
      if (r.mChanges == 0) {
        printf("\r\x1b[K%-32s %10s %8d %10s\n", r.mName.c_str(), "-", 0, "-");
      } else {
        printf("\r\x1b[K%-32s %10lld %8d %10.3f\n", r.mName.c_str(),
               static_cast<long long>(r.mValue), r.mChanges, r.mWhen);
      }
    }
    printf("\r\x1b[K%s\n", mLastEvent.c_str());
    fflush(stdout);
    mDrawn = true;
  }

 private:
  static constexpr uint64_t kRedrawUs = 100000;
  bool mTerminal;
  bool mJson;
  bool mDirty = false;
  bool mDrawn = false;
  uint64_t mLastDraw = 0;
  std::map<int32_t, Reading> mReadings;
  std::vector<int32_t> mOrder;
  std::string mLastEvent;
};

}  // namespace

ExitStatus RunCommand(const Options& options, const std::string& plugin, const RunOptions& run) {
  std::string text, error;
  if (!ReadFile(run.mFile, &text, &error)) {
    Complain("cannot read " + run.mFile + ": " + error);
    return StopRequested() ? kExitInterrupted : kExitUnreadable;
  }
  Session session;
  ExitStatus s = session.Load(plugin);
  if (s != kExitOk) return s;
  orvsim::Actor& actor = session.Actor();
  bool valid = false;
  const std::string message = Validate(actor, text, &valid);
  if (!valid) {
    printf("%s\n", EditorForm(run.mFile, message).c_str());
    return Finish(session, kExitRejected);
  }
  // The validation cancelled its dialog and left the actor unchanged, so the text is applied here.
  // This is what creates the inputs and outputs looked up by name below.
  actor.SetPrivateData(text);
  // Every --set must name an input the specification made, before any
  // board is touched.
  std::vector<std::pair<uint16_t, int64_t>> writes;
  for (const auto& set : run.mSets) {
    // Indexes given to SetInput count from 1, so position i becomes i + 1 and 0 is free to mean
    // not found. The search starts after the fixed inputs, so --set cannot reach the actor's own
    // settings, and the first matching name wins.
    uint16_t index = 0;
    const std::vector<orvsim::Property>& inputs = actor.Inputs();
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
      return Finish(session, kExitUsage);
    }
    int64_t value = 0;
    if (!ParseValue(set.second, &value)) {
      Complain("--set " + set.first + "=" + set.second +
               ": the value is not a number (or on, off, high, low, true, false)");
      return Finish(session, kExitUsage);
    }
    // Held back until the board is connected, so one bad --set among several leaves nothing
    // written.
    writes.emplace_back(index, value);
  }
  s = session.Connect(options);
  if (s != kExitOk) return Finish(session, s);
  Link& link = session.TheLink();
  // Times shown and the --for limit count from here, after the connection, so a slow start does
  // not use up the run.
  const double start = link.Now();

  ReadingView view(IsTerminal(1), run.mJson);
  const std::vector<orvsim::Property>& outputs = actor.Outputs();
  for (size_t i = Session::kFixedOutputs; i < outputs.size(); ++i) {
    // Output numbers also count from 1, matching mOutput in the log that drain reads.
    view.Add(static_cast<int32_t>(i + 1), outputs[i].mName);
  }
  if (!run.mJson) {
    char until[48] = "Ctrl-C stops";
    // A negative mForSeconds means no limit; 0 ends the run at the first check.
    if (run.mForSeconds >= 0) snprintf(until, sizeof until, "for %g s", run.mForSeconds);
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
  // Moves what has gathered in the actor's log and the link into the view. Each entry is stamped
  // with the time it is drained, and clearing the log keeps it from being shown twice.
  auto drain = [&] {
    for (const orvsim::OutputChange& c : actor.OutputLog()) {
      if (c.mOutput > static_cast<int32_t>(Session::kFixedOutputs)) {
        view.Change(c.mOutput, c.mInteger, link.Now() - start);
      }
    }
    actor.ClearOutputLog();
    for (const std::string& e : link.TakeBoardEvents()) view.Event(e, link.Now() - start);
    view.Draw(false);
  };
  ExitStatus result = kExitOk;
  for (;;) {
    const RunResult r = link.RunUntil(
        [&] {
          drain();
          return StopRequested() || (run.mForSeconds >= 0 && link.Now() - start >= run.mForSeconds);
        },
        0.5);
    if (r == RunResult::kDone) break;
    if (r == RunResult::kFailed) {
      // Shows the readings that arrived before the link failed, ahead of the message and status
      // from LinkLost.
      drain();
      view.Draw(true);
      result = session.LinkLost();
      break;
    }
  }
  // Forced, because the last changes may have fallen within the 100 ms in which Draw holds back. A
  // stop by Ctrl-C comes here as well, with the result still kExitOk.
  if (result == kExitOk) view.Draw(true);
  return Finish(session, result);
}

}  // namespace pwtool
