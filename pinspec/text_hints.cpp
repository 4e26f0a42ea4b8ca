// The classic mistakes, read from the line as the user wrote it: the
// editor's message says what the parser met, the hint what was meant.
#include "pinspec/text_hints.h"

#include <ctype.h>
#include <stdio.h>

#include <map>

namespace {

// The typographic quotes a word processor or a phone puts for '"' and
// '\'', as UTF-8.
const char* const sTypographicQuotes[] = {
    "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E", "\xE2\x80\x98",
    "\xE2\x80\x99", "\xC2\xAB",     "\xC2\xBB",
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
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
  const std::vector<std::string> words = Words(line);
  if (words.size() < 2 || Lower(words[0]) != "pin") return "";
  const int32_t channel = AnalogChannelOf(words[1]);
  if (channel >= 0) {
    if (channel >= board.mAnalogChannels) {
      return "hint: the " + std::string(board.mTitle) + " has analog inputs A0 to A" +
             std::to_string(board.mAnalogChannels - 1) + "; a line gives the pin's number";
    }
    const std::string number = std::to_string(board.mFirstAnalogPin + channel);
    return "hint: " + words[1] + " is pin " + number + " on the " + board.mTitle + ": write PIN " +
           number;
  }
  if (words.size() >= 3 && words[2][0] != '"' && !IsTypeKeyword(words[2])) {
    return "hint: a name goes between double quotes: PIN " + words[1] + " \"" + words[2] + "\" ...";
  }
  return "";
}

std::string HintForMessage(const std::string& text, const std::string& message,
                           const HintBoard& board) {
  int lineNumber = 0;
  if (sscanf(message.c_str(), "Line %d:", &lineNumber) != 1 || lineNumber < 1) return "";
  int at = 1;
  size_t start = 0;
  while (at < lineNumber && start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) return "";
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++at;
  }
  if (at != lineNumber) return "";
  const size_t end = text.find_first_of("\r\n", start);
  return HintForLine(text.substr(start, end == std::string::npos ? end : end - start), board);
}

std::vector<std::string> SharedPinNotes(const PinInfoList& records) {
  // Each pin's names in the order of their lines.
  std::map<int64_t, std::vector<const PinInfo*>> byPin;
  for (const PinInfo& record : records) byPin[record.mPin].push_back(&record);
  std::vector<std::string> notes;
  for (const auto& pin : byPin) {
    if (pin.second.size() < 2) continue;
    const PinInfo& last = *pin.second.back();
    std::string earlier;
    for (size_t i = 0; i + 1 < pin.second.size(); ++i) {
      earlier += (earlier.empty() ? "\"" : ", \"") + pin.second[i]->mName + "\"";
    }
    const PinSpec* spec = GetPinSpec(last.mType);
    notes.push_back(
        "hint: pin " + std::to_string(static_cast<long long>(pin.first)) + " is given by " +
        std::to_string(pin.second.size()) + " lines; the last mode wins (" +
        (spec != nullptr ? spec->mDescription : "its type") + " of \"" + last.mName + "\"), so " +
        earlier + (pin.second.size() > 2 ? " do" : " does") + " nothing on the board");
  }
  return notes;
}
