// What the keys typed into the live view do: lines to write, and the end.
#include "tools/pinwright/live_view.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/pinwright/output.h"

namespace {

struct TypingCase {
  const char* what;
  std::string keys;  // typed in order; '\r' is Enter
  bool quits;
  const char* line;  // the line written, nullptr: none
};

TEST(LiveViewTyping, QEndsTheViewOnlyAsALineOfItsOwn) {
  const TypingCase cases[] = {
      {"a name that begins with q is typed whole", "quiet=1\r", false, "quiet=1"},
      {"q alone then Enter ends", "q\r", true, nullptr},
      {"q without Enter is only typed", "q", false, nullptr},
      {"q then more is a line", "qq\r", false, "qq"},
      {"Ctrl-D on an empty line ends", "\x04", true, nullptr},
      {"Ctrl-D inside a line does not end", "x\x04\r", false, "x"},
      {"q cleared by Backspace, then a line",
       "q\x7F"
       "1=0\r",
       false, "1=0"},
  };
  for (const TypingCase& c : cases) {
    pwtool::ReadingView view(pwtool::ReadingFormat::kLiveTable);
    for (char k : c.keys) view.Key(static_cast<unsigned char>(k));
    EXPECT_EQ(view.QuitAsked(), c.quits) << c.what;
    std::string line;
    const bool have = view.TakeTypedLine(&line);
    EXPECT_EQ(have, c.line != nullptr) << c.what;
    if (have && c.line) {
      EXPECT_EQ(line, c.line) << c.what;
    }
  }
}

}  // namespace
