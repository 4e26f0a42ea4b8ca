// The classic mistakes, read from the line as the user wrote it: the
// editor's message says what the parser met, the hint what was meant.
#include "pinspec/text_hints.h"

#include <ctype.h>
#include <stdio.h>

namespace {

// The typographic quotes a word processor or a phone puts for '"' and
// '\'', as UTF-8.
const char* const sTypographicQuotes[] = {
    "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E", "\xE2\x80\x98",
    "\xE2\x80\x99", "\xC2\xAB",     "\xC2\xBB",
};

// The first `count` words of `line` (split at spaces and tabs), fewer when
// it has fewer.
std::vector<std::string> FirstWords(const std::string& line, size_t count) {
  std::vector<std::string> words;
  size_t at = 0;
  while (words.size() < count) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    const size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? line.size() : end;
  }
  return words;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsTypeKeyword(const std::string& word) {
  const std::string lower = Lower(word);
  for (const char* const* name = sValidPinTypeNames; *name != nullptr; ++name) {
    if (lower == *name) return true;
  }
  return false;
}

// A0 to A99 as its channel, -1 for any other word.
int32_t AnalogChannelOf(const std::string& word) {
  if (word.size() < 2 || word.size() > 3 || (word[0] != 'A' && word[0] != 'a')) return -1;
  int32_t channel = 0;
  for (size_t i = 1; i < word.size(); ++i) {
    if (isdigit(static_cast<unsigned char>(word[i])) == 0) return -1;
    channel = channel * 10 + (word[i] - '0');
  }
  return channel;
}

}  // namespace

std::string HintForLine(const std::string& line, const HintBoard& board) {
  for (const char* quote : sTypographicQuotes) {
    if (line.find(quote) != std::string::npos) {
      return "hint: the name is in typographic quotes (as a word processor or a phone puts "
             "them); write it between plain double quotes, \"like this\"";
    }
  }
  if (line.find('\t') != std::string::npos) {
    return "hint: a tab separates fields here; put spaces between them";
  }
  const std::vector<std::string> words = FirstWords(line, 3);
  if (words.size() < 2 || Lower(words[0]) != "pin") return "";
  // Formatted in place and bounded: a line's words may be of any length.
  char hint[200];
  int n = 0;
  const int32_t channel = AnalogChannelOf(words[1]);
  if (channel >= 0 && channel >= board.mAnalogChannels) {
    n = snprintf(hint, sizeof hint,
                 "hint: the %s has analog inputs A0 to A%d; a line gives the pin's number",
                 board.mTitle, static_cast<int>(board.mAnalogChannels - 1));
  } else if (channel >= 0) {
    const int number = static_cast<int>(board.mFirstAnalogPin + channel);
    n = snprintf(hint, sizeof hint, "hint: %s is pin %d on the %s: write PIN %d", words[1].c_str(),
                 number, board.mTitle, number);
  } else if (words.size() >= 3 && words[2][0] != '"' && !IsTypeKeyword(words[2])) {
    // The words may be long; the hint shows as much of them as fits.
    n = snprintf(hint, sizeof hint,
                 "hint: a name goes between double quotes: PIN %.20s \"%.40s\" ...",
                 words[1].c_str(), words[2].c_str());
  }
  return n > 0 && static_cast<size_t>(n) < sizeof hint ? std::string(hint) : std::string();
}

std::string HintForMessage(const std::string& text, const std::string& message,
                           const HintBoard& board) {
  // "Line N:", read by hand: the page's WebAssembly build has no scanf.
  static const char kLine[] = "Line ";
  if (message.compare(0, sizeof kLine - 1, kLine) != 0) return "";
  int lineNumber = 0;
  size_t at = sizeof kLine - 1;
  for (; at < message.size() && isdigit(static_cast<unsigned char>(message[at])) != 0; ++at) {
    if (lineNumber > 1000000) return "";
    lineNumber = lineNumber * 10 + (message[at] - '0');
  }
  if (lineNumber < 1 || at >= message.size() || message[at] != ':') return "";
  int line = 1;
  size_t start = 0;
  while (line < lineNumber && start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) return "";
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++line;
  }
  if (line != lineNumber) return "";
  const size_t end = text.find_first_of("\r\n", start);
  return HintForLine(text.substr(start, end == std::string::npos ? end : end - start), board);
}

std::vector<std::string> SharedPinNotes(const PinInfoList& records) {
  std::vector<std::string> notes;
  for (size_t last = 0; last < records.size(); ++last) {
    // Said once, at the pin's last line, of the lines before it.
    bool later = false;
    for (size_t i = last + 1; i < records.size() && !later; ++i) {
      later = records[i].mPin == records[last].mPin;
    }
    if (later) continue;
    std::string earlier;
    size_t lines = 1;
    for (size_t i = 0; i < last; ++i) {
      if (records[i].mPin != records[last].mPin) continue;
      earlier += (earlier.empty() ? "\"" : ", \"") + records[i].mName + "\"";
      ++lines;
    }
    if (lines < 2) continue;
    const PinSpec* spec = GetPinSpec(records[last].mType);
    notes.push_back("hint: pin " + std::to_string(static_cast<long long>(records[last].mPin)) +
                    " is given by " + std::to_string(lines) + " lines; the last mode wins (" +
                    (spec != nullptr ? spec->mDescription : "its type") + " of \"" +
                    records[last].mName + "\"), so " + earlier + (lines > 2 ? " do" : " does") +
                    " nothing on the board");
  }
  return notes;
}
