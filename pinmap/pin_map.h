// A pin specification seen against one board: the notes on lines that ask
// the board for what it cannot do, the properties the text makes, and the SVG
// picture of the board's headers with the text's pins marked on it.
//
// The help page's live check (compiled to WebAssembly) and `pinwright map`
// and `pinwright run` all come through here, so the page and the program
// show the same picture and the same notes. Pure text work: no host, no
// board, no plug-in.
#ifndef PINWRIGHT_PINMAP_PIN_MAP_H
#define PINWRIGHT_PINMAP_PIN_MAP_H

#include <stddef.h>

#include <string>
#include <vector>

#include "pinmap/board_table.h"
#include "pinspec/pin_info.h"
#include "pinspec/text_hints.h"

// One note per line of `list` that asks `offer` for what it cannot do, in
// the order of the lines: a pin the board does not have, a pin that carries
// the serial link (0 and 1, which the firmware offers no mode on), a mode the
// pin does not offer (PWM, servo, an analog channel, ...), a PWM output on a
// pin whose timer a servo line takes (on the boards the servo timer table
// of pinspec/servo_timers.h knows by their answer). Each note starts
// with the line's own words ("PIN 9 \"led\" PWM OUTPUT: ") so that the user
// finds the line; `boardTitle` names the board in it ("the Arduino Uno").
std::vector<std::string> FindPinNotes(const BoardOffer& offer, const std::string& boardTitle,
                                      const PinInfoList& list);

// A note of FindPinNotes with the line it is about, so that a view of the
// lines' pins can mark the ones the board cannot serve.
struct PinNote {
  size_t mLine = 0;  // the index in `list` of the line the note is about
  std::string mText;
};
std::vector<PinNote> FindLineNotes(const BoardOffer& offer, const std::string& boardTitle,
                                   const PinInfoList& list);

// What the setup editor makes of `list`: "ok", then one line per property
// the pins add, inputs (OUTPUT pins, from input 9) first, then outputs (INPUT
// pins, from output 4), each with its name, pin, range and initial value;
// "ok" and "(no pin properties)" for a text without pins.
std::string DescribeProperties(const PinInfoList& list);

// Where the text of a picture goes: below the board in the picture (a
// standalone file), or beside it in the page that shows the notes in its
// own text (the help page).
enum class PinMapText { kInside, kBeside };

// The board's headers as a standalone SVG document (also fit to stand inline
// in HTML): the root carries id="pin-map"; every pin is labelled with its
// Arduino name and number; every pin of `list` that the board has is marked
// by its type and direction, its element carrying data-pin, data-type and
// data-direction (and data-name when the line names it); a legend lists the
// lines' pins with their names; every note is a text element of class
// "pin-note". A pin the board offers PWM on is labelled with a tilde
// ("~D3"), as the silk prints it. With kBeside the picture is the board
// alone: neither the legend nor the notes.
std::string DrawPinMap(const BoardOffer& offer, const pwcatalogue::Board& layout,
                       const PinInfoList& list, const std::vector<std::string>& notes,
                       PinMapText text = PinMapText::kInside);

// The whole verdict on a text for one board, as the page shows it.
struct PinMapReport {
  bool mValid = false;
  std::string mResult;  // DescribeProperties, or the editor's message
  std::vector<std::string> mNotes;
  std::string mSvg;
  // Said after the editor's own message, which stays as it is: "Line N:
  // hint: ..." for a classic mistake in the line it names, or, for a text
  // it accepts, a note on each pin that two lines give.
  std::vector<std::string> mHints;
};
// `text` (`size` bytes) checked as the setup editor checks it, and seen
// against the board `boardKey` ("uno", "nano", "mega"). On an error the map
// and the notes show the pins of the lines before it. False, with the report
// untouched, for an unknown board key.
bool MakePinMapReport(const std::string& boardKey, const char* text, size_t size,
                      PinMapReport& report, PinMapText form = PinMapText::kInside);

#endif  // PINWRIGHT_PINMAP_PIN_MAP_H
