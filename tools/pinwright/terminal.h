// The terminal of run's live view: taken over while the view is up (its own
// screen, keys read one at a time without echo, the cursor hidden) and given
// back as it was found, however the program ends short of a crash: at the
// end of the run, on exit, and around a suspension with Ctrl-Z. One file
// per OS.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_TERMINAL_H
#define PINWRIGHT_TOOLS_PINWRIGHT_TERMINAL_H

namespace pwtool {

// Keys beyond a byte that the view acts on.
enum TerminalKey : int {
  kKeyNone = -1,
  kKeyUp = 0x110000,  // past every code point
  kKeyDown,
  kKeyPageUp,
  kKeyPageDown,
};

struct TerminalSize {
  int mColumns = 80;
  int mRows = 24;
};

// Takes the terminal on standard output for the view; keys are read from
// standard input only when `keys` and it is a terminal too. False when
// standard output is no terminal (nothing is changed then).
bool EnterLiveTerminal(bool keys);
// Gives the terminal back as EnterLiveTerminal found it; nothing when it
// was not taken. Safe to call more than once.
void LeaveLiveTerminal();
// The size of the terminal on standard output; false when it cannot tell
// (*size keeps its value).
bool GetTerminalSize(TerminalSize* size);
// True once after each change of the terminal's size (or a return from
// Ctrl-Z, after which the screen must be drawn again).
bool TakeTerminalResized();
// The next key typed, without waiting: a byte (UTF-8 bytes one by one), a
// TerminalKey, or kKeyNone.
int ReadTerminalKey();

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_TERMINAL_H
