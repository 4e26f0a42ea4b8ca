/*
 * Switches the console into the live view's modes and back, and polls it for keys and size
 * changes. Entering saves the modes it is about to change, and leaving restores them; gTaken makes
 * a repeated call to either a no-op. gKeys records whether input was taken over too, and so
 * decides both whether keys are read and whether the input mode is put back.
 */
#include <conio.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "tools/pinwright/terminal.h"

namespace pwtool {
namespace {

const char kTakeScreen[] = "\x1b[?1049h\x1b[?25l";
const char kGiveScreen[] = "\x1b[?25h\x1b[?1049l";
// _getch's first byte before an arrow or page key.
constexpr int kExtendedKeyA = 0x00;
constexpr int kExtendedKeyB = 0xE0;
constexpr int kScanUp = 72;
constexpr int kScanDown = 80;
constexpr int kScanPageUp = 73;
constexpr int kScanPageDown = 81;

bool gTaken = false;
bool gKeys = false;
bool gExitHookSet = false;
DWORD gSavedOutMode = 0;
DWORD gSavedInMode = 0;
TerminalSize gLastSize;

HANDLE Out() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}
HANDLE In() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

void WriteText(const char* text, DWORD n) {
  DWORD written = 0;
  WriteConsoleA(Out(), text, n, &written, nullptr);
}

void LeaveAtExit() {
  LeaveLiveTerminal();
}

}  // namespace

bool EnterLiveTerminal(bool keys) {
  if (gTaken) return true;
  // This fails when output goes to a file or pipe, so it doubles as the terminal test.
  if (!GetConsoleMode(Out(), &gSavedOutMode)) return false;
  // The view draws with the same escape sequences as on other systems.
  if (!SetConsoleMode(Out(), gSavedOutMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  gKeys = keys && GetConsoleMode(In(), &gSavedInMode) != 0;
  if (gKeys) {
    // Keys one at a time, unechoed; Ctrl-C still signals.
    SetConsoleMode(In(),
                   (gSavedInMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                       ENABLE_PROCESSED_INPUT);
  }
  if (!gExitHookSet) {
    atexit(LeaveAtExit);
    gExitHookSet = true;
  }
  // WriteConsoleA bypasses stdio's buffer; text still held there would otherwise come out on the
  // view's screen.
  fflush(stdout);
  WriteText(kTakeScreen, sizeof kTakeScreen - 1);
  gTaken = true;
  GetTerminalSize(&gLastSize);
  return true;
}

void LeaveLiveTerminal() {
  if (!gTaken) return;
  gTaken = false;
  fflush(stdout);
  // Written before the old mode returns, which may not interpret escape sequences.
  WriteText(kGiveScreen, sizeof kGiveScreen - 1);
  SetConsoleMode(Out(), gSavedOutMode);
  if (gKeys) SetConsoleMode(In(), gSavedInMode);
}

bool GetTerminalSize(TerminalSize* size) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Out(), &info)) return false;
  // The window's edges are inclusive: Left 0 and Right 119 make 120 columns.
  size->mColumns = info.srWindow.Right - info.srWindow.Left + 1;
  size->mRows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return size->mColumns > 0 && size->mRows > 0;
}

bool TakeTerminalResized() {
  // The console sends no signal; its size is compared instead.
  TerminalSize now = gLastSize;
  if (!GetTerminalSize(&now)) return false;
  const bool changed = now.mColumns != gLastSize.mColumns || now.mRows != gLastSize.mRows;
  gLastSize = now;
  return changed;
}

int ReadTerminalKey() {
  if (!gKeys || !gTaken || _kbhit() == 0) return kKeyNone;
  const int c = _getch();
  if (c != kExtendedKeyA && c != kExtendedKeyB) return c;
  // The second code is consumed even when unknown, or it would later pass for a typed character:
  // 72 is also 'H'.
  switch (_getch()) {
    case kScanUp:
      return kKeyUp;
    case kScanDown:
      return kKeyDown;
    case kScanPageUp:
      return kKeyPageUp;
    case kScanPageDown:
      return kKeyPageDown;
    default:
      return kKeyNone;
  }
}

}  // namespace pwtool
