#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "tools/pinwright/terminal.h"

namespace pwtool {
namespace {

// The view's own screen, the cursor hidden; and back.
const char kTakeScreen[] = "\x1b[?1049h\x1b[?25l";
const char kGiveScreen[] = "\x1b[?25h\x1b[?1049l";
constexpr unsigned char kEscape = 0x1b;

volatile sig_atomic_t gTaken = 0;
volatile sig_atomic_t gResized = 0;
bool gKeys = false;
bool gExitHookSet = false;
struct termios gSaved;
struct termios gLive;

void WriteAll(const char* text, size_t n) {
  while (n > 0) {
    const ssize_t w = write(STDOUT_FILENO, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// Both are async-signal-safe: write and tcsetattr only.
void GiveBack() {
  WriteAll(kGiveScreen, sizeof kGiveScreen - 1);
  if (gKeys) tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
}
void TakeAgain() {
  if (gKeys) tcsetattr(STDIN_FILENO, TCSANOW, &gLive);
  WriteAll(kTakeScreen, sizeof kTakeScreen - 1);
}

void OnResize(int) {
  gResized = 1;
}

void InstallSuspendHandler();

// Ctrl-Z: the shell gets its terminal as it was, and the view takes it
// again when the program goes on. SIGTSTP is blocked while its handler
// runs, so it is unblocked before it is raised again with its default
// action, or the stop would wait until the handler returned and find the
// handler back in place (and so on without end).
void OnSuspend(int) {
  const int savedErrno = errno;
  if (gTaken != 0) GiveBack();
  signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  raise(SIGTSTP);
  // Here once the program is continued (fg); the mask the handler began
  // with comes back as it returns.
  InstallSuspendHandler();
  if (gTaken != 0) TakeAgain();
  gResized = 1;
  errno = savedErrno;
}

void InstallSuspendHandler() {
  struct sigaction suspend = {};
  suspend.sa_handler = OnSuspend;
  sigemptyset(&suspend.sa_mask);
  sigaction(SIGTSTP, &suspend, nullptr);
}

void LeaveAtExit() {
  LeaveLiveTerminal();
}

}  // namespace

bool EnterLiveTerminal(bool keys) {
  if (gTaken != 0 || isatty(STDOUT_FILENO) == 0) return gTaken != 0;
  gKeys = keys && isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &gSaved) == 0;
  if (gKeys) {
    gLive = gSaved;
    // Keys one at a time and unechoed; reads return at once. Ctrl-C still
    // signals (ISIG stays), so it ends the run as it does anywhere.
    gLive.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    gLive.c_cc[VMIN] = 0;
    gLive.c_cc[VTIME] = 0;
  }
  if (!gExitHookSet) {
    atexit(LeaveAtExit);
    gExitHookSet = true;
  }
  struct sigaction resize = {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
  InstallSuspendHandler();
  fflush(stdout);
  TakeAgain();
  gTaken = 1;
  return true;
}

void LeaveLiveTerminal() {
  if (gTaken == 0) return;
  gTaken = 0;
  signal(SIGTSTP, SIG_DFL);
  fflush(stdout);
  GiveBack();
}

bool GetTerminalSize(TerminalSize* size) {
  struct winsize ws = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  size->mColumns = ws.ws_col;
  size->mRows = ws.ws_row;
  return true;
}

bool TakeTerminalResized() {
  if (gResized == 0) return false;
  gResized = 0;
  return true;
}

int ReadTerminalKey() {
  if (!gKeys || gTaken == 0) return kKeyNone;
  unsigned char b = 0;
  if (read(STDIN_FILENO, &b, 1) != 1) return kKeyNone;
  if (b != kEscape) return b;
  // The arrows and the page keys come as ESC [ A, ESC [ B, ESC [ 5 ~,
  // ESC [ 6 ~ (or ESC O A ...); they arrive together, so what is not
  // there at once was a lone Escape.
  unsigned char seq[3] = {};
  if (read(STDIN_FILENO, &seq[0], 1) != 1) return kEscape;
  if (seq[0] != '[' && seq[0] != 'O') return kEscape;
  if (read(STDIN_FILENO, &seq[1], 1) != 1) return kEscape;
  switch (seq[1]) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case '5':
    case '6':
      if (read(STDIN_FILENO, &seq[2], 1) == 1 && seq[2] == '~') {
        return seq[1] == '5' ? kKeyPageUp : kKeyPageDown;
      }
      return kEscape;
    default:
      return kEscape;
  }
}

}  // namespace pwtool
