// The virtual boards running on this machine: each `pinwright board` leaves
// one small file in the user's runtime folder while it runs (its model, the
// port a client opens, its process id), so that `ports` can list it and
// `--port auto` take it. One file per OS family behind this header
// (virtual_boards_posix.cpp: Linux and macOS; virtual_boards_none.cpp: the
// builds that run no virtual board, Windows and the macOS program for its
// oldest systems); the entry's text is read and written in
// virtual_boards.cpp, the same on every OS.
//
// An entry is outside input: another program, or another user, could have
// put anything there. Only a folder this user owns and nobody else may
// write is read, and only an entry of the exact form below is taken.
//
// Tool equipment only; never linked into the plug-in.
#ifndef PINWRIGHT_SERIAL_VIRTUAL_BOARDS_H
#define PINWRIGHT_SERIAL_VIRTUAL_BOARDS_H

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

namespace pwserial {

struct VirtualBoard {
  std::string mModel;  // the board's catalogue name: "uno", "nano", "mega"
  std::string mPort;   // what --port takes: the pty link's absolute path, or tcp:HOST:PORT
  long mPid = 0;       // the `pinwright board` process serving it
};

// An entry's largest size: anything longer is no entry.
constexpr size_t kMaxVirtualBoardEntryBytes = 1024;

// The entry's text:
//   pinwright board 1
//   model uno
//   port /tmp/ttyPW
//   pid 4242
// each line ended by a newline.
std::string VirtualBoardEntryText(const VirtualBoard& board);

// Reads an entry's text into *board. False with a short *why (when not
// null) for anything but the form above: a text over the size limit, an
// unknown or repeated key, a missing one, a model that is no plain name, a
// port that --port would not take as a serial device's path or a TCP
// address, a control character, a pid that is not a positive number.
[[nodiscard]] bool ParseVirtualBoardEntry(const std::string& text, VirtualBoard* board,
                                          std::string* why);

// The virtual boards whose process still runs, sorted by port; entries of
// boards that are gone (killed, so they could not remove their file) are
// removed. *problem (when not null) says in one line why the folder was not
// read when it is refused: not this user's own, open to others, or a link.
// A folder that does not exist yet is no problem: there are no boards.
std::vector<VirtualBoard> ListVirtualBoards(std::string* problem);

// The folder the entries live in ($XDG_RUNTIME_DIR/pinwright/boards, or
// the same under a folder of this user's own in the temporary folder when
// that is unset), for messages; empty where there is none.
std::string VirtualBoardsFolder();

// A running board's entry, written when it is made and removed when it
// goes, whichever way the board ends.
class VirtualBoardEntry {
 public:
  virtual ~VirtualBoardEntry() = default;
};

// Writes the entry of this process's board, serving `model` on `port` (a
// relative link path is made absolute, so that a client anywhere finds
// it). Null with *problem when it cannot be written: the board still
// serves, only `ports` does not know of it.
std::unique_ptr<VirtualBoardEntry> RegisterVirtualBoard(const std::string& model,
                                                        const std::string& port,
                                                        std::string* problem);

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_VIRTUAL_BOARDS_H
