// The notes, the property list and the SVG picture of a text on a board.
#include "pinmap/pin_map.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "pinspec/servo_timers.h"

namespace {

// What a line asks of the pin, by the Firmata mode its type sets, as the
// notes say it.
// clang-format off
const char* const sModeWords[kBoardModeCount] = {
    "digital input mode", "digital output mode", "analog channel", "PWM", "servo mode",
    "shift mode", "I2C", "OneWire", "stepper mode", "encoder mode", "serial mode",
    "pull-up mode",
};
// Fill colour of a used pin, by pin type (the rows of sPinSpecs).
const char* const sTypeColours[kPinTypeCount] = {
    "#9e9e9e", "#42a5f5", "#1565c0", "#8e24aa", "#ef6c00", "#d81b60", "#546e7a", "#6d4c41",
    "#00897b",
};
// clang-format on

// Pixels of the picture; the viewBox scales them to the window.
constexpr int kMargin = 12;
// The strip above the first header that holds the title.
constexpr int kTitleHeight = 30;
constexpr int kCellWidth = 36;
// Room for the hole and two labels under it: their baselines fall 27 and 37 pixels below the top
// of the cell.
constexpr int kCellHeight = 46;
constexpr int kHole = 16;
constexpr int kHeaderPad = 8;
// The strip above a header's first row, which holds its label.
constexpr int kHeaderLabel = 18;
constexpr int kHeaderGap = 12;
// Longer single headers continue on another row. A double header is not cut by this limit.
constexpr int kMaxPinsPerRow = 16;
constexpr int kLineHeight = 16;
// Leaves the legend and notes a usable line length on a small board: 8 pins across need 8 * 36 +
// 16 + 24 = 328 pixels and are widened to 360, while 9 need 364.
constexpr int kMinWidth = 360;
// Average advance of the 11-pixel sans-serif the legend and the notes use:
// lines are wrapped by it so that no text runs past the picture's edge.
constexpr double kCharWidth = 6.4;

// UTF-8 continuation bytes have the top bits 10. In the pair C3 A9 the second byte matches and the
// first does not, so counting the bytes that fail this test counts characters.
bool IsContinuationByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// The property name the actor gives a record.
std::string PropertyName(const PinInfo& info, int32_t position) {
  // `position` is the record's place among the inputs or among the outputs, counted from 1.
  if (info.mName.empty()) return "value " + std::to_string(position);
  return info.mName.substr(0, PropertyNameLength(info.mName));
}

// Changes ASCII letters alone, so the bytes of longer UTF-8 characters pass through and the locale
// has no effect.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Null for a type without a spec and for one that sets no Firmata mode. Callers skip those
// records, which also keeps a negative mode from indexing sModeWords.
const PinSpec* UsableSpec(const PinInfo& info) {
  const PinSpec* spec = GetPinSpec(info.mType);
  return spec != nullptr && spec->mFirmataMode >= 0 ? spec : nullptr;
}

// "PIN 9 \"led\" PWM OUTPUT": the line as the notes and the legend name it.
std::string LineWords(const PinInfo& info, const PinSpec& spec) {
  std::string words = "PIN " + std::to_string(info.mPin);
  if (!info.mName.empty()) words += " \"" + info.mName + "\"";
  return words + " " + Upper(spec.mDescription);
}

// "3, 5, 6, 9 to 11": ascending pin numbers with runs of three or more joined.
std::string PinRanges(const std::vector<int32_t>& pins) {
  // The pins must be ascending and without duplicates. From 5, 6, 9, 10, 11 the pair 5, 6 is too
  // short to join and is written singly, while 9 starts a run ending at 11 and becomes "9 to 11".
  std::string out;
  for (size_t i = 0; i < pins.size();) {
    size_t j = i;
    while (j + 1 < pins.size() && pins[j + 1] == pins[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(pins[i]);
    if (j >= i + 2) {
      out += " to " + std::to_string(pins[j]);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// The servo lines of the text that attach a servo on the board, in text
// order, which is the order their modes reach it.
struct ServoLine {
  const PinInfo* mInfo;
  const PinSpec* mSpec;
};

// The notes on PWM lines whose pin loses its timer to the text's servos,
// keyed by the line; empty for a board the servo timer table does not know.
class ServoTimerNotes {
 public:
  ServoTimerNotes(const BoardOffer& offer, const PinInfoList& list) : mOffer(offer) {
    int32_t pinCount = 0;
    PinSet pwm;
    for (int32_t pin = 0; pin < offer.mPinCount; ++pin) {
      if (offer.mPins[pin].mModes == 0) continue;
      pinCount = pin + 1;
      if (PinOffersMode(offer, pin, kFirmataModePwm)) pwm.set(static_cast<size_t>(pin));
    }
    mBoard = FindServoTimerBoard(pinCount, pwm);
    mPwmPins = pwm;
    if (mBoard == nullptr) return;
    for (const PinInfo& info : list) {
      const PinSpec* spec = UsableSpec(info);
      if (spec == nullptr || spec->mFirmataMode != kFirmataModeServo) continue;
      if (!PinOffersMode(offer, info.mPin, kFirmataModeServo)) continue;
      mServos.push_back({&info, spec});
      mServoPins.push_back(static_cast<int32_t>(info.mPin));
    }
  }

  // The note for a PWM line the board serves, or "" when its pin keeps its
  // timer.
  std::string NoteFor(const std::string& line, const PinInfo& info) const {
    if (mBoard == nullptr || mServos.empty()) return std::string();
    const int32_t pin = static_cast<int32_t>(info.mPin);
    const uint32_t taken = TimersTakenByServos(*mBoard, mServoPins);
    for (int32_t t = 0; t < mBoard->mTimerCount; ++t) {
      const ServoTimer& timer = mBoard->mTimers[t];
      if (((taken >> t) & 1u) == 0 || !timer.mPwmPins.test(static_cast<size_t>(pin))) continue;
      // The first servo line that takes this timer, by its place or its pin.
      std::vector<int32_t> upTo;
      size_t by = 0;
      for (; by + 1 < mServos.size(); ++by) {
        upTo.push_back(mServoPins[by]);
        if ((TimersTakenByServos(*mBoard, upTo) >> t) & 1u) break;
      }
      std::vector<int32_t> timerPins, keptPins;
      const PinSet lost = PwmPinsOfTimers(*mBoard, taken);
      for (int32_t p = 0; p < mOffer.mPinCount; ++p) {
        if (timer.mPwmPins.test(static_cast<size_t>(p))) timerPins.push_back(p);
        const bool servoLine =
            std::find(mServoPins.begin(), mServoPins.end(), p) != mServoPins.end();
        if (mPwmPins.test(static_cast<size_t>(p)) && !lost.test(static_cast<size_t>(p)) &&
            !servoLine)
          keptPins.push_back(p);
      }
      std::string note = line + "pin " + std::to_string(pin) + " (" + ArduinoPinName(mOffer, pin) +
                         ") stops following its value beside " +
                         LineWords(*mServos[by].mInfo, *mServos[by].mSpec) +
                         ": the servo library takes the " + mBoard->mChip + "'s " + timer.mName +
                         ", which drives PWM on pins " + PinRanges(timerPins) +
                         ", and keeps it until the board is reset by power or by its reset line";
      if (keptPins.empty()) return note;
      note += keptPins.size() == 1 ? "; the PWM pin that keeps its timer is "
                                   : "; the PWM pins that keep their timer are ";
      return note + PinRanges(keptPins);
    }
    return std::string();
  }

 private:
  const BoardOffer& mOffer;
  const ServoTimerBoard* mBoard = nullptr;
  PinSet mPwmPins;
  std::vector<ServoLine> mServos;
  std::vector<int32_t> mServoPins;
};

std::string NoteFor(const BoardOffer& offer, const std::string& board, const PinInfo& info,
                    const PinSpec& spec, const ServoTimerNotes& servoNotes) {
  const std::string line = LineWords(info, spec) + ": ";
  if (info.mPin < 0 || info.mPin >= offer.mPinCount) {
    return line + board + " has no pin " + std::to_string(info.mPin) + " (its pins are 0 to " +
           std::to_string(offer.mPinCount - 1) + ")";
  }
  const int32_t pin = static_cast<int32_t>(info.mPin);
  const BoardPin& row = offer.mPins[pin];
  const int32_t mode = spec.mFirmataMode;
  if (PinOffersMode(offer, pin, mode)) {
    return mode == kFirmataModePwm ? servoNotes.NoteFor(line, info) : std::string();
  }
  const std::string which = "pin " + std::to_string(pin) + " (" + ArduinoPinName(offer, pin) + ")";
  if (row.mModes == 0) {
    if (pin <= 1) {
      return line + "pins 0 and 1 carry the serial link to the computer; the firmware of " + board +
             " offers no mode on them";
    }
    return line + "the firmware of " + board + " offers no mode on " + which;
  }
  std::vector<int32_t> able;
  for (int32_t p = 0; p < offer.mPinCount; ++p) {
    if (PinOffersMode(offer, p, mode)) able.push_back(p);
  }
  const char* const word = sModeWords[mode];
  if (able.empty()) return line + "no pin of " + board + " has " + word;
  std::string note = line + which + " of " + board + " has no " + word + "; ";
  note += able.size() == 1 ? "the pin that has one is " : "the pins that have one are ";
  return note + PinRanges(able);
}

// Text escaped for XML. Bytes that are not UTF-8 and control characters,
// which XML cannot carry, become U+FFFD, so a name read from any file still
// gives a well-formed picture.
std::string Xml(const std::string& text) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    // `n` is the length of the sequence in bytes, and 0 marks a byte that starts no valid one.
    const size_t n = Utf8SequenceAt(text, i, &c);
    // Tab is the one control character let through; line feeds and carriage returns are replaced
    // as well.
    if (n == 0 || (c < 0x20 && c != '\t')) {
      out += kReplacement;
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      // Attributes in this picture are written in double quotes, so an apostrophe can stay as it
      // is.
      out += "&quot;";
    } else {
      out.append(text, i, n);
    }
    // A bad byte is stepped over alone, so decoding resumes at the very next byte and each bad
    // byte gets its own replacement.
    i += n == 0 ? 1 : n;
  }
  return out;
}

// Words of `text` into lines of at most `width` characters (counted as
// UTF-8 characters); a word longer than a line is cut. A line breaks only
// at spaces, which the break takes; every other run of spaces stays as the
// text has it (a name may hold two).
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t lineChars = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t gap = 0;
    while (i < text.size() && text[i] == ' ') ++gap, ++i;
    if (i >= text.size()) break;
    std::string word;
    size_t wordChars = 0;
    while (i < text.size() && text[i] != ' ') {
      if (!IsContinuationByte(text[i])) {
        if (wordChars == width) break;
        ++wordChars;
      }
      word += text[i++];
    }
    if (lineChars > 0 && lineChars + gap + wordChars > width) {
      lines.push_back(line);
      line.clear();
      lineChars = 0;
    } else if (lineChars > 0) {
      line.append(gap, ' ');
      lineChars += gap;
    }
    line += word;
    lineChars += wordChars;
  }
  if (lineChars > 0 || lines.empty()) lines.push_back(line);
  return lines;
}

// A header ready to draw: each inner vector is one row of pin numbers, from left to right.
struct HeaderRows {
  std::string mLabel;
  std::vector<std::vector<int32_t>> mRows;
};

// The layout's headers cut to the pins the board has, and a last one for
// pins the layout does not place (a live board may have more).
std::vector<HeaderRows> PlaceHeaders(const BoardOffer& offer, const pwcatalogue::Board& layout) {
  std::vector<HeaderRows> headers;
  std::vector<bool> placed(static_cast<size_t>(offer.mPinCount), false);
  auto addRows = [](HeaderRows& header, const std::vector<int32_t>& pins, int32_t rows) {
    if (rows == 2) {
      header.mRows.assign(2, {});
      for (size_t i = 0; i < pins.size(); ++i) header.mRows[i % 2].push_back(pins[i]);
      if (header.mRows[1].empty()) header.mRows.pop_back();
      return;
    }
    for (size_t i = 0; i < pins.size(); i += kMaxPinsPerRow) {
      const size_t end = i + kMaxPinsPerRow < pins.size() ? i + kMaxPinsPerRow : pins.size();
      header.mRows.emplace_back(pins.begin() + static_cast<std::ptrdiff_t>(i),
                                pins.begin() + static_cast<std::ptrdiff_t>(end));
    }
  };
  for (int32_t h = 0; h < layout.mHeaderCount; ++h) {
    const pwcatalogue::BoardHeader& from = layout.mHeaders[h];
    std::vector<int32_t> pins;
    const int32_t step = from.mFirstPin <= from.mLastPin ? 1 : -1;
    for (int32_t p = from.mFirstPin;; p += step) {
      if (p >= 0 && p < offer.mPinCount && !placed[static_cast<size_t>(p)]) {
        placed[static_cast<size_t>(p)] = true;
        pins.push_back(p);
      }
      if (p == from.mLastPin) break;
    }
    if (pins.empty()) continue;
    HeaderRows header;
    header.mLabel = from.mLabel;
    addRows(header, pins, from.mRows);
    headers.push_back(header);
  }
  std::vector<int32_t> rest;
  for (int32_t p = 0; p < offer.mPinCount; ++p) {
    if (!placed[static_cast<size_t>(p)]) rest.push_back(p);
  }
  if (!rest.empty()) {
    HeaderRows header;
    header.mLabel = "OTHER PINS";
    addRows(header, rest, 1);
    headers.push_back(header);
  }
  return headers;
}

// The leading space lets attributes be appended directly after a tag name or one another. The
// value is escaped here, so callers pass it raw.
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Xml(value) + "\"";
}

std::string Num(int value) {
  return std::to_string(value);
}

// `y` is the text's baseline, not its top. `extra` goes into the tag unescaped and must begin with
// a space, while `text` is escaped.
std::string TextElement(int x, int y, const char* extra, const std::string& text) {
  return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"" + extra + ">" + Xml(text) + "</text>\n";
}

}  // namespace

std::vector<PinNote> FindLineNotes(const BoardOffer& offer, const std::string& boardTitle,
                                   const PinInfoList& list) {
  std::vector<PinNote> notes;
  const ServoTimerNotes servoNotes(offer, list);
  for (size_t line = 0; line < list.size(); ++line) {
    const PinSpec* spec = UsableSpec(list[line]);
    if (spec == nullptr) continue;
    std::string note = NoteFor(offer, boardTitle, list[line], *spec, servoNotes);
    if (!note.empty()) notes.push_back(PinNote{line, note});
  }
  return notes;
}

std::vector<std::string> FindPinNotes(const BoardOffer& offer, const std::string& boardTitle,
                                      const PinInfoList& list) {
  std::vector<std::string> notes;
  for (PinNote& note : FindLineNotes(offer, boardTitle, list)) notes.push_back(note.mText);
  return notes;
}

// Lists the inputs before the outputs, whatever their order in the text, one line each after the
// leading "ok".
std::string DescribeProperties(const PinInfoList& list) {
  std::string inputs, outputs;
  int32_t inputCount = 0, outputCount = 0;
  for (const PinInfo& info : list) {
    const PinSpec* spec = UsableSpec(info);
    if (spec == nullptr) continue;
    // The direction turns round here: a pin that is an output on the board is fed by an input of
    // the actor.
    const bool input = spec->mDirection == kPinDirectionOutput;
    int32_t& count = input ? inputCount : outputCount;
    // Counted before it is used, so the first pin input is number 1 + 8 = 9 and the first pin
    // output 1 + 3 = 4.
    ++count;
    // The fixed properties come first: 8 inputs, 3 outputs.
    const int32_t number = count + (input ? 8 : 3);
    std::string line = std::string(input ? "input " : "output ") + std::to_string(number) + " \"" +
                       PropertyName(info, count) + "\": pin " + std::to_string(info.mPin) + ", " +
                       Upper(spec->mDescription) + ", ";
    // The two extremes of the 64-bit type together stand for no limits. If just one of them is
    // set, both numbers are printed.
    if (info.mMin == std::numeric_limits<int64_t>::min() &&
        info.mMax == std::numeric_limits<int64_t>::max()) {
      line += "no range";
    } else {
      line += std::to_string(info.mMin) + " to " + std::to_string(info.mMax);
    }
    line += ", initial " + std::to_string(info.mInit) + "\n";
    (input ? inputs : outputs) += line;
  }
  // Also reached when the list has records but none with a usable spec.
  if (inputs.empty() && outputs.empty()) return "ok\n(no pin properties)";
  std::string out = "ok\n" + inputs + outputs;
  // Each property line ends in a newline, and the return above ensures there is at least one; the
  // last newline is dropped.
  out.pop_back();
  return out;
}

std::string DrawPinMap(const BoardOffer& offer, const pwcatalogue::Board& layout,
                       const PinInfoList& list, const std::vector<std::string>& notes,
                       PinMapText text) {
  const std::vector<HeaderRows> headers = PlaceHeaders(offer, layout);
  size_t widest = 0;
  for (const HeaderRows& header : headers) {
    for (const auto& row : header.mRows) widest = row.size() > widest ? row.size() : widest;
  }
  int width = static_cast<int>(widest) * kCellWidth + 2 * kHeaderPad + 2 * kMargin;
  if (width < kMinWidth) width = kMinWidth;
  const size_t lineChars = static_cast<size_t>((width - 2 * kMargin) / kCharWidth);

  // The first line that uses a pin decides how its cell is marked.
  std::vector<const PinInfo*> firstUse(static_cast<size_t>(offer.mPinCount), nullptr);
  std::vector<const PinSpec*> firstSpec(static_cast<size_t>(offer.mPinCount), nullptr);
  for (const PinInfo& info : list) {
    const PinSpec* spec = UsableSpec(info);
    if (spec == nullptr || info.mPin < 0 || info.mPin >= offer.mPinCount) continue;
    const size_t at = static_cast<size_t>(info.mPin);
    if (firstUse[at] == nullptr) {
      firstUse[at] = &info;
      firstSpec[at] = spec;
    }
  }

  std::string body;
  int y = kMargin + kTitleHeight;
  for (const HeaderRows& header : headers) {
    const int rows = static_cast<int>(header.mRows.size());
    const int x0 = kMargin;
    const int boxWidth = static_cast<int>(widest) * kCellWidth + 2 * kHeaderPad;
    const int boxHeight = kHeaderLabel + rows * kCellHeight + kHeaderPad;
    body += "<g class=\"pm-header\"" + Attr("data-header", header.mLabel) + ">\n";
    body += "<rect x=\"" + Num(x0) + "\" y=\"" + Num(y) + "\" width=\"" + Num(boxWidth) +
            "\" height=\"" + Num(boxHeight) + "\" rx=\"4\" fill=\"#1f2a33\"/>\n";
    body +=
        TextElement(x0 + kHeaderPad, y + 13, " font-size=\"10\" fill=\"#cfd8dc\"", header.mLabel);
    for (int r = 0; r < rows; ++r) {
      const std::vector<int32_t>& row = header.mRows[static_cast<size_t>(r)];
      for (size_t i = 0; i < row.size(); ++i) {
        const int32_t pin = row[i];
        const int cx = x0 + kHeaderPad + static_cast<int>(i) * kCellWidth;
        const int cy = y + kHeaderLabel + r * kCellHeight;
        const int hx = cx + (kCellWidth - kHole) / 2;
        const PinInfo* use = firstUse[static_cast<size_t>(pin)];
        const PinSpec* useSpec = firstSpec[static_cast<size_t>(pin)];
        const std::string name = ArduinoPinName(offer, pin);
        // The board's silk marks its PWM pins with a tilde; so does the map.
        const std::string label = (PinOffersMode(offer, pin, kFirmataModePwm) ? "~" : "") + name;
        if (use != nullptr && useSpec != nullptr) {
          const PinSpec& spec = *useSpec;
          const std::string description = spec.mDescription;
          const size_t space = description.find(' ');
          body += "<g class=\"pm-pin pm-used\"" + Attr("data-pin", Num(pin)) +
                  Attr("data-type", description.substr(0, space)) +
                  Attr("data-direction", description.substr(space + 1));
          if (!use->mName.empty()) body += Attr("data-name", use->mName);
          body += ">\n<title>" + Xml(name + " (pin " + Num(pin) + "): " + LineWords(*use, spec)) +
                  "</title>\n";
          body += "<rect x=\"" + Num(hx - 2) + "\" y=\"" + Num(cy - 2) + "\" width=\"" +
                  Num(kHole + 4) + "\" height=\"" + Num(kHole + 4) +
                  "\" rx=\"3\" fill=\"#ffeb3b\"/>\n";
          body += "<rect x=\"" + Num(hx) + "\" y=\"" + Num(cy) + "\" width=\"" + Num(kHole) +
                  "\" height=\"" + Num(kHole) + "\" rx=\"2\" fill=\"" + sTypeColours[use->mType] +
                  "\"/>\n";
          body += TextElement(hx + kHole / 2, cy + 12,
                              " font-size=\"10\" font-weight=\"bold\" fill=\"#ffffff\" "
                              "text-anchor=\"middle\"",
                              spec.mDirection == kPinDirectionOutput ? "O" : "I");
        } else {
          body += "<g class=\"pm-pin\"" + Attr("data-number", Num(pin)) + ">\n";
          body += "<rect x=\"" + Num(hx) + "\" y=\"" + Num(cy) + "\" width=\"" + Num(kHole) +
                  "\" height=\"" + Num(kHole) +
                  "\" rx=\"2\" fill=\"#0b0f12\" stroke=\"#78909c\"/>\n";
        }
        body += TextElement(cx + kCellWidth / 2, cy + kHole + 11,
                            " font-size=\"10\" fill=\"#ffffff\" text-anchor=\"middle\"", label);
        body += TextElement(cx + kCellWidth / 2, cy + kHole + 21,
                            " font-size=\"8\" fill=\"#90a4ae\" text-anchor=\"middle\"", Num(pin));
        body += "</g>\n";
      }
    }
    body += "</g>\n";
    y += boxHeight + kHeaderGap;
  }
  const int boardHeight = y - kHeaderGap + kMargin;

  // Below the board: the lines' pins with their names, then the notes. The
  // help page shows both in its own text at its own size instead: drawn
  // here they shrink with the picture on a phone, and a long text makes the
  // picture long enough to cost a frame to set.
  std::string below;
  y = boardHeight + kMargin + 12;
  if (text == PinMapText::kBeside) y = boardHeight - kMargin;
  const bool inside = text == PinMapText::kInside;
  if (inside && !list.empty()) {
    below += TextElement(kMargin, y, " font-size=\"12\" font-weight=\"bold\" fill=\"#1d232a\"",
                         "Pins of the text");
    y += kLineHeight + 2;
  }
  for (const PinInfo& info : list) {
    if (!inside) break;
    const PinSpec* spec = UsableSpec(info);
    if (spec == nullptr) continue;
    const bool onBoard = info.mPin >= 0 && info.mPin < offer.mPinCount;
    const std::string where =
        onBoard ? ArduinoPinName(offer, static_cast<int32_t>(info.mPin)) : std::string("--");
    const std::vector<std::string> lines =
        Wrap(where + "  " + LineWords(info, *spec), lineChars - 3);
    below += "<g class=\"pm-use\">\n<rect x=\"" + Num(kMargin) + "\" y=\"" + Num(y - 9) +
             "\" width=\"10\" height=\"10\" rx=\"2\" fill=\"" +
             (onBoard ? sTypeColours[info.mType] : "#ffffff") + "\" stroke=\"#1d232a\"/>\n";
    for (const std::string& line : lines) {
      below += TextElement(kMargin + 16, y, " font-size=\"11\" fill=\"#1d232a\"", line);
      y += kLineHeight;
    }
    below += "</g>\n";
  }
  const std::vector<std::string> none;
  const std::vector<std::string>& drawnNotes = inside ? notes : none;
  if (!drawnNotes.empty()) {
    y += 4;
    below += TextElement(kMargin, y, " font-size=\"12\" font-weight=\"bold\" fill=\"#b3261e\"",
                         "What this board cannot do");
    y += kLineHeight + 2;
  }
  for (const std::string& note : drawnNotes) {
    below += "<text class=\"pin-note\" x=\"" + Num(kMargin) + "\" y=\"" + Num(y) +
             "\" font-size=\"11\" fill=\"#b3261e\" xml:space=\"preserve\">";
    // Each line but the last keeps the space it broke at, so that the text
    // read or copied out of the picture is the note's own.
    const std::vector<std::string> lines = Wrap(note, lineChars);
    for (size_t i = 0; i < lines.size(); ++i) {
      below += "<tspan x=\"" + Num(kMargin) + "\"" + (i == 0 ? " dy=\"0\"" : " dy=\"16\"") + ">" +
               Xml(lines[i]) + (i + 1 < lines.size() ? " " : "") + "</tspan>";
      if (i > 0) y += kLineHeight;
    }
    below += "</text>\n";
    y += kLineHeight + 4;
  }
  const int height = y + kMargin;

  const std::string title = std::string(layout.mTitle) +
                            (offer.mFirmware[0] != '\0' ? std::string(", ") + offer.mFirmware : "");
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"pin-map\"" +
                    Attr("data-board", offer.mKey) + " viewBox=\"0 0 " + Num(width) + " " +
                    Num(height) + "\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
                    "\" font-family=\"system-ui, -apple-system, 'Segoe UI', Roboto, Arial, "
                    "sans-serif\" role=\"img\"" +
                    Attr("aria-label", "Pin map of the " + std::string(layout.mTitle)) + ">\n";
  svg += "<title>" + Xml("Pin map: " + title) + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
         "\" fill=\"#ffffff\"/>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + Num(width) + "\" height=\"" + Num(boardHeight) +
         "\" rx=\"10\" fill=\"#0f6d8c\"/>\n";
  svg += TextElement(kMargin, kMargin + 16,
                     " font-size=\"15\" font-weight=\"bold\" fill=\"#ffffff\"", title);
  svg += body + below + "</svg>\n";
  return svg;
}

bool MakePinMapReport(const std::string& boardKey, const char* text, size_t size,
                      PinMapReport& report, PinMapText form) {
  const BoardOffer* offer = FindBoardOffer(boardKey);
  const pwcatalogue::Board* layout = pwcatalogue::FindBoard(boardKey);
  if (offer == nullptr || layout == nullptr) return false;
  std::vector<char> normalized(size + 1);
  NormalizeLineEnds(text, size, normalized.data());
  PinInfoList list;
  std::string message;
  report.mValid = CheckSetupText(normalized.data(), list, message);
  report.mResult = report.mValid ? DescribeProperties(list) : message;
  report.mNotes = FindPinNotes(*offer, std::string("the ") + layout->mTitle, list);
  report.mSvg = DrawPinMap(*offer, *layout, list, report.mNotes, form);
  report.mHints.clear();
  if (report.mValid) {
    report.mHints = SharedPinNotes(list);
  } else {
    const std::string hint =
        HintForMessage(normalized.data(), message,
                       HintBoard{pwcatalogue::ShortTitle(*layout), layout->mFirstAnalogPin,
                                 layout->mAnalogChannels});
    // "Line N:" as the editor's message begins, so the hint names its line.
    const size_t colon =
        message.compare(0, 5, "Line ") == 0 ? message.find(':') : std::string::npos;
    if (!hint.empty() && colon != std::string::npos) {
      report.mHints.push_back(message.substr(0, colon + 1) + " " + hint);
    }
  }
  return true;
}
