// pinwright run: a specification applied on the board, the values of --set
// written, and every reading shown until --for has passed, Ctrl-C, or (in
// the live view on a terminal) q. In the live view a line typed as
// NAME=VALUE writes that input as --set does. A board that goes away is
// waited for, its port opened again until it answers, unless
// --no-reconnect.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "pinspec/pin_info.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/live_view.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/program_path.h"
#include "tools/pinwright/reconnect.h"
#include "tools/pinwright/terminal.h"
#include "tools/pinwright/text_fit.h"
#include "tools/pinwright/value_text.h"
#include "tools/pinwright/view_rows.h"

namespace pwtool {
namespace {

// An input of the actor and the value --set gives it.
using InputWrite = std::pair<uint16_t, int64_t>;

// The file's text, refused before any plug-in is loaded when it cannot be
// read or holds a NUL byte.
ExitStatus ReadRunText(const std::string& file, std::string* text) {
  std::string error;
  if (!ReadSpecificationFile(file, text, &error)) {
    Complain("cannot read " + file + ": " + error);
    return StopRequested() ? kExitInterrupted : kExitUnreadable;
  }
  if (!SpecificationHasNoNul(*text, &error)) {
    PrintSpecificationError(file, error);
    return kExitRejected;
  }
  return kExitOk;
}

// The actor's own validation of the text, then the text applied as the
// actor's stored specification: its pins become the actor's properties.
ExitStatus ApplyText(hostrt::Actor& actor, const std::string& file, const std::string& text,
                     const HintBoard& board) {
  bool valid = false;
  const std::string message = ValidateSpecification(actor, text, &valid);
  if (!valid) {
    PrintSpecificationError(file, message);
    PrintTextHint(stdout, file, text, message, board);
    return kExitRejected;
  }
  actor.SetPrivateData(text);
  return kExitOk;
}

// Every --set must name an input the specification made and give it a
// value it takes, before anything is written. The rows are read once the
// board has told its pins: an A0 is the board's to say.
ExitStatus ResolveSets(const std::vector<hostrt::Property>& inputs,
                       const std::vector<ViewPin>& rows, const RunOptions& run,
                       std::vector<InputWrite>* writes) {
  for (const auto& set : run.mSets) {
    uint16_t index = 0;
    int64_t value = 0;
    std::string problem;
    if (!ResolveSet(inputs, rows, run.mFile, set.first, set.second, &index, &value, &problem)) {
      Complain("--set " + set.first + "=" + set.second + ": " + problem);
      return kExitUsage;
    }
    writes->emplace_back(index, value);
  }
  return kExitOk;
}

// A run on a connected board: its view, what is written and what is read,
// until it is over.
class BoardRun {
 public:
  BoardRun(Session& session, const Invocation& invocation, const PinInfoList& records,
           const std::vector<PinNote>& notes)
      : mSession(session),
        mActor(session.Actor()),
        mLink(session.TheLink()),
        mRun(invocation.mRun),
        mOptions(invocation.mOptions),
        mForSeconds(invocation.mForSeconds),
        mFormat(ChooseReadingFormat(IsTerminal(1), invocation.mRun.mJson)),
        mView(mFormat),
        mRows(MakeViewRows(mActor.Inputs(), mActor.Outputs(), records, session.Watch(), notes)),
        mNotes(notes),
        mStart(mLink.Now()) {}

  // The view set up and drawn, the pin modes sent and the writes of --set made.
  void Start(const std::vector<InputWrite>& writes);
  // Until --for has passed, Ctrl-C or q; the status the run ends with.
  ExitStatus Run();
  const std::vector<ViewPin>& Rows() const { return mRows; }

 private:
  double Elapsed() { return mLink.Now() - mStart; }
  void ShowHeader();
  void Write(uint16_t index, int64_t value);
  void TakeTypedLine(const std::string& line);
  // What came since the last call, into the view, and the keys typed.
  void Drain();
  bool Over();
  // Whether the board went away or came back since the last look; each said once.
  void LookAtBoard();
  // While it is away on a port open again: whether that port has been silent
  // too long; said once a loss.
  void LookAtSilence();

  Session& mSession;
  hostrt::Actor& mActor;
  Link& mLink;
  const RunOptions& mRun;
  const Options& mOptions;
  const double mForSeconds;
  const ReadingFormat mFormat;
  ReadingView mView;
  const std::vector<ViewPin> mRows;
  const std::vector<PinNote> mNotes;
  const double mStart;
  bool mKeys = false;
  bool mQuit = false;
  // The board went away and has not answered since.
  bool mAway = false;
  uint64_t mReopensSeen = 0;
  uint64_t mMessagesAtReopen = 0;
  uint64_t mBytesAtReopen = 0;
  double mReopenedAt = 0;
  // The port open again and silent has been said since the board went away.
  bool mSilentSaid = false;
};

void BoardRun::ShowHeader() {
  const bool live = mFormat == ReadingFormat::kLiveTable;
  RunHeader header;
  header.mFile = mRun.mFile;
  header.mBoard = mLink.Describe();
  const std::string firmwareName = mSession.Watch().FirmwareName();
  header.mFirmware =
      (firmwareName.empty() ? "" : firmwareName + " ") + mActor.OutputText(kOutputFirmware);
  header.mEmulated = mLink.Simulated();
  header.mKeys = live && IsTerminal(0);
  mKeys = header.mKeys;
  mView.SetHeader(header);
  for (const ViewPin& row : mRows) mView.Add(row);
  if (live) {
    for (const PinNote& note : mNotes) mView.Note(mRun.mFile + ": " + note.mText);
  }
  if (!live && !mRun.mJson) {
    const std::string until = mForSeconds >= 0 ? Format("for %g s", mForSeconds) : "Ctrl-C stops";
    Complain("running " + mRun.mFile + " on " + mLink.Describe() + ", firmware " +
             mActor.OutputText(kOutputFirmware) + "; " + until);
  }
}

void BoardRun::Start(const std::vector<InputWrite>& writes) {
  ShowHeader();
  // Readings that came during the connection's exchange stay in the log and
  // are shown first: the engine notifies a reading only when it changes, so
  // a steady input would otherwise never show.
  (void)mLink.TakeBoardEvents();  // what the board did while it started
  // The live view takes the terminal now, so that what is said next shows
  // on it rather than under it.
  mView.Draw(true);
  // The pin modes are owed since the connection was made; any input change
  // sends them first. The port again changes nothing else.
  mActor.SetInput(kInputPort, Session::kPort);
  // What the outputs hold before any --set: the actor writes each output's
  // value to the board after its mode, the initial value until one is set.
  for (const ViewPin& row : mRows) {
    const size_t at = static_cast<size_t>(row.mProperty) - 1u;
    if (row.mToBoard && at < mActor.Inputs().size()) {
      mView.Written(row.mProperty, mActor.Inputs()[at].mCurrent.mValue.mInteger, Elapsed());
    }
  }
  for (const InputWrite& w : writes) Write(w.first, w.second);
}

void BoardRun::Write(uint16_t index, int64_t value) {
  mActor.SetInput(index, value);
  mView.Written(index, value, Elapsed());
  if (!mRun.mJson) {
    mView.Say("set \"" + mActor.Inputs()[index - 1u].mName +
              "\" = " + std::to_string(static_cast<long long>(value)));
  }
}

void BoardRun::TakeTypedLine(const std::string& line) {
  uint16_t index = 0;
  int64_t value = 0;
  std::string problem;
  if (!ResolveTypedLine(mActor.Inputs(), mRows, mRun.mFile, line, &index, &value, &problem)) {
    mView.Say(problem);
    return;
  }
  Write(index, value);
}

void BoardRun::LookAtBoard() {
  const WireWatch& watch = mSession.Watch();
  if (!mAway) {
    // A write stalled until Ctrl-C fails the link too; the run is over then.
    if (mRun.mNoReconnect || !mLink.Away() || StopRequested()) return;
    mAway = true;
    mSilentSaid = false;
    mReopensSeen = mLink.Reopens();
    mView.BoardAway(mSession.LostText(), mLink.Describe(), Elapsed());
    return;
  }
  // The link looks here before it reads from a port it opened again: what
  // comes from then on is the board's answer.
  if (mLink.Reopens() != mReopensSeen) {
    mReopensSeen = mLink.Reopens();
    mMessagesAtReopen = watch.MessagesSeen();
    mBytesAtReopen = watch.BytesSeen();
    mReopenedAt = Elapsed();
  }
  // Back once it speaks Firmata: a port that opens is not yet a board that
  // answers (an Arduino restarts when its port opens, and answers after its
  // bootloader's wait), and its start-up report is what makes the plug-in
  // set it up again.
  if (mLink.Away()) return;
  if (watch.MessagesSeen() == mMessagesAtReopen) {
    LookAtSilence();
    return;
  }
  mAway = false;
  mView.BoardBack(mLink.Describe(), Elapsed());
}

void BoardRun::LookAtSilence() {
  // A port that opens but stays silent for as long as the first connect
  // waits is a board at another speed or with another sketch, or one still
  // on its way (a real one restarting slowly): said once, waited for still.
  const double timeout = mOptions.mTimeoutSeconds;
  if (mSilentSaid || Elapsed() - mReopenedAt < timeout) return;
  mSilentSaid = true;
  const uint64_t bytes = mSession.Watch().BytesSeen() - mBytesAtReopen;
  const std::string port = mLink.Describe();
  // Nothing since the port opened framed as Firmata, or it would be back.
  const std::string what =
      bytes > 0 ? port + " is open again and" + NoFirmataText(mOptions, bytes, 0, timeout)
                : port + " is open again, but nothing answered within " + Seconds(timeout) +
                      SilentText(mOptions, bytes) + " (--baud)";
  mView.BoardSilent(what + "; still waiting for the board on " + port, Elapsed());
}

void BoardRun::Drain() {
  LookAtBoard();
  for (const hostrt::OutputChange& c : mSession.TakeOutputChanges()) {
    if (c.mOutput > static_cast<int32_t>(Session::kFixedOutputs)) {
      mView.Change(c.mOutput, c.mInteger, Elapsed());
    }
  }
  for (const BoardPinEvent& e : mLink.TakeBoardEvents()) mView.Event(e, Elapsed());
  for (const ViewPin& row : mRows) {
    const int64_t reports = row.mToBoard ? -1 : ReportsOf(row, mSession.Watch());
    if (reports >= 0) mView.Reports(row.mProperty, static_cast<uint64_t>(reports));
  }
  mView.Tick(Elapsed());
  if (mKeys) {
    for (int key = ReadTerminalKey(); key != kKeyNone; key = ReadTerminalKey()) mView.Key(key);
    std::string line;
    if (mView.TakeTypedLine(&line)) TakeTypedLine(line);
    if (mView.QuitAsked()) mQuit = true;
  }
  mView.Draw(false);
}

bool BoardRun::Over() {
  return mQuit || StopRequested() || (mForSeconds >= 0 && Elapsed() >= mForSeconds);
}

ExitStatus BoardRun::Run() {
  // A run is watched as it goes: an emulated board keeps to the wall clock
  // as the real one would, rather than race through its readings with a
  // whole processor for as long as the run lasts.
  mLink.PaceToWallClock();
  for (;;) {
    const RunResult r = mLink.RunUntil(
        [this] {
          Drain();
          return Over();
        },
        0.5);
    if (r == RunResult::kDone) break;
    if (r == RunResult::kFailed) {
      Drain();
      mView.Finish();
      return mSession.LinkLost();
    }
  }
  mView.Draw(true);
  mView.Finish();
  if (!mAway) return kExitOk;
  // Ended while the board was away: stopped by the user as a wait for the
  // board is, or with --for over and the board still lost.
  if (mQuit || StopRequested()) {
    Complain("stopped while waiting for the board on " + mLink.Describe());
    return kExitInterrupted;
  }
  Complain(mSession.LostText() + "; it was not back when --for ended");
  return kExitLinkLost;
}

}  // namespace

ExitStatus RunCommand(const Invocation& invocation) {
  const RunOptions& run = invocation.mRun;
  std::string text;
  ExitStatus s = ReadRunText(run.mFile, &text);
  if (s != kExitOk) return s;
  Session session;
  s = session.Load(invocation.mOptions.mPlugin);
  if (s != kExitOk) return s;
  // The text is checked before the board answers: the hints count pins as
  // the emulated board named does, else as the Uno.
  const pwserial::PortName& port = invocation.mOptions.mPort;
  s = ApplyText(session.Actor(), run.mFile, text,
                HintBoardOf(port.mKind == pwserial::PortKind::kEmulated ? port.mBoard : "uno"));
  if (s != kExitOk) return FinishSession(session, s);
  session.KeepOutputChanges();
  s = session.Connect(invocation.mOptions);
  if (s != kExitOk) return FinishSession(session, s);
  // The tool's one reading of the text, for the pins the actor's properties
  // stand for: before anything runs, what it asks that this board cannot do.
  const PinInfoList records = ReadTextPins(text);
  // The live table keeps them on its screen, which would hide them on stderr.
  const std::vector<PinNote> notes = FindBoardNotes(session.Watch(), records);
  const bool live = ChooseReadingFormat(IsTerminal(1), run.mJson) == ReadingFormat::kLiveTable;
  auto printNotes = [&] {
    for (const PinNote& note : notes)
      fprintf(stderr, "%s: %s\n", run.mFile.c_str(), note.mText.c_str());
  };
  if (!live) printNotes();
  PrintSharedPinNotes(run.mFile, records);
  BoardRun boardRun(session, invocation, records, notes);
  std::vector<InputWrite> writes;
  s = ResolveSets(session.Actor().Inputs(), boardRun.Rows(), run, &writes);
  if (s != kExitOk) {
    if (live) printNotes();  // the view never took the screen
    return FinishSession(session, s);
  }
  if (!run.mNoReconnect) {
    pwserial::PortName given;
    const bool chosenByAuto = invocation.mPortGiven &&
                              pwserial::ParsePortName(invocation.mPortText, &given, nullptr) &&
                              given.mKind == pwserial::PortKind::kAuto;
    session.TheLink().KeepReopening(MakeReopener(invocation.mOptions, chosenByAuto));
  }
  boardRun.Start(writes);
  return FinishSession(session, boardRun.Run());
}

}  // namespace pwtool
