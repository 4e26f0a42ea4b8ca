// The help document's examples, read back by the project's own parser: every
// example the user is shown to be right parses, every example shown with a
// message gives exactly that message, and the page stands on its own.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pinspec/pin_info.h"

namespace {

std::string DocumentPath() {
  if (const char* dir = std::getenv("PINWRIGHT_DOCS_DIR")) {
    return std::string(dir) + "/firmata-spec.html";
  }
  std::string here = __FILE__;  // .../tests/docs/test_docs.cpp
  for (int i = 0; i < 3; ++i) here = here.substr(0, here.find_last_of('/'));
  return here + "/docs/firmata-spec.html";
}

std::string ReadDocument() {
  std::ifstream in(DocumentPath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The few character references the page uses; anything else is a fault of
// the page, reported rather than passed on half-decoded.
std::string DecodeEntities(const std::string& html, std::string& problem) {
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '&') {
      out += html[i];
      continue;
    }
    const size_t end = html.find(';', i);
    const std::string name =
        end == std::string::npos ? html.substr(i) : html.substr(i, end - i + 1);
    if (name == "&amp;")
      out += '&';
    else if (name == "&lt;")
      out += '<';
    else if (name == "&gt;")
      out += '>';
    else if (name == "&quot;")
      out += '"';
    else if (name == "&#39;")
      out += '\'';
    else if (name == "&#9;")
      out += '\t';
    else
      problem = "unknown character reference " + name;
    i = end == std::string::npos ? html.size() : end;
  }
  return out;
}

struct Example {
  std::string mLabel;  // position in the page and first line, for failure messages
  std::string mText;
  bool mIsError = false;
  std::string mMessage;  // the message the page shows under an error example
};

std::vector<Example> ExtractExamples(const std::string& html, std::vector<std::string>& problems) {
  std::vector<Example> examples;
  static const std::regex kBlock(R"(<pre class="spec-example( spec-error)?">([\s\S]*?)</pre>)");
  static const std::regex kMessage(R"(^\s*<p class="spec-message">([\s\S]*?)</p>)");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kBlock);
       it != std::sregex_iterator(); ++it) {
    Example example;
    std::string problem;
    example.mText = DecodeEntities((*it)[2].str(), problem);
    example.mIsError = (*it)[1].matched;
    example.mLabel = "example " + std::to_string(examples.size() + 1) + " \"" +
                     example.mText.substr(0, example.mText.find('\n')) + "\"";
    if (example.mIsError) {
      std::smatch message;
      const std::string rest = it->suffix().str();
      if (std::regex_search(rest, message, kMessage)) {
        example.mMessage = DecodeEntities(message[1].str(), problem);
      } else {
        problems.push_back(example.mLabel + ": no spec-message right after it");
      }
    }
    if (!problem.empty()) problems.push_back(example.mLabel + ": " + problem);
    examples.push_back(example);
  }
  return examples;
}

// A catalogue format as a pattern: its placeholders match whatever fills them.
std::regex PatternForFormat(const std::string& format) {
  std::string pattern;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 4, "%lld") == 0) {
      pattern += "-?[0-9]+";
      i += 3;
    } else if (format.compare(i, 2, "%d") == 0) {
      pattern += "-?[0-9]+";
      i += 1;
    } else if (format.compare(i, 2, "%s") == 0) {
      pattern += ".*";
      i += 1;
    } else {
      if (std::string("\\^$.|?*+()[]{}").find(format[i]) != std::string::npos) pattern += '\\';
      pattern += format[i];
    }
  }
  return std::regex(pattern);
}

class HelpDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    mHtml = ReadDocument();
    ASSERT_FALSE(mHtml.empty()) << "cannot read " << DocumentPath();
    mExamples = ExtractExamples(mHtml, mProblems);
  }
  std::string mHtml;
  std::vector<Example> mExamples;
  std::vector<std::string> mProblems;
};

TEST_F(HelpDocument, ExamplesAreWellFormed) {
  for (const std::string& problem : mProblems) ADD_FAILURE() << problem;
  bool anyValid = false, anyError = false;
  for (const Example& e : mExamples) (e.mIsError ? anyError : anyValid) = true;
  EXPECT_TRUE(anyValid && anyError) << "the page's example markup was not found";
}

TEST_F(HelpDocument, EveryExampleParsesAsThePageSays) {
  for (const Example& e : mExamples) {
    PinInfoList pins;
    std::string error;
    const bool parsed = ParseFirmataSetupSpec(e.mText, pins, error);
    if (e.mIsError) {
      EXPECT_FALSE(parsed) << e.mLabel << " is shown as an error but parses";
      EXPECT_EQ(error, e.mMessage) << e.mLabel;
    } else {
      EXPECT_TRUE(parsed) << e.mLabel << " is shown as valid but gives: " << error;
    }
  }
}

// Every message the parser can give is shown with a line that causes it, and
// each of the six refused type and direction pairs has its own example.
TEST_F(HelpDocument, ShowsEveryParserMessage) {
  std::vector<std::pair<std::string, std::regex>> wanted;
  for (const char* key : {"NO_PIN_SPECIFICATION", "PIN_NUMBER_MISSING", "PIN_NUMBER_IS_INVALID",
                          "PIN_NUMBER_NOT_INTEGER", "DOES_NOT_END_DOUBLE_QUOTE", "PIN_TYPE_MISSING",
                          "PIN_TYPE_INVALID", "PIN_DIRECTION_MISSING", "PIN_DIRECTION_INVALID",
                          "PIN_INVALID_DIRECTION", "MIN_VALUE_INVALID", "MAX_VALUE_MISSING",
                          "MAX_VALUE_INVALID", "INIT_VALUE_INVALID", "INIT_VALUE_OUT_OF_RANGE",
                          "DIG_MIN_MAX_INVALID", "UNEXPECTED_PARAMETERS"}) {
    wanted.emplace_back(key, PatternForFormat(GetNamedMessage(key)));
  }
  for (const char* pair :
       {"'analog' cannot be used as an output", "'pwm' cannot be used as an input",
        "'servo' cannot be used as an input", "'stepper' cannot be used as an input",
        "'encoder' cannot be used as an output", "'pullup' cannot be used as an output"}) {
    wanted.emplace_back(pair, std::regex(std::string(".*") + pair));
  }
  for (const auto& [label, pattern] : wanted) {
    bool shown = false;
    for (const Example& e : mExamples) {
      if (e.mIsError && std::regex_match(e.mMessage, pattern)) shown = true;
    }
    EXPECT_TRUE(shown) << "no error example shows " << label;
  }
}

// One page that opens from the plug-in's folder with nothing else: no
// fetched resources, and every in-page link lands on an anchor of the page.
TEST_F(HelpDocument, StandsOnItsOwn) {
  for (const char* outside : {"http://", "https://", "src=", "url(", "@import", "<script"}) {
    EXPECT_EQ(mHtml.find(outside), std::string::npos) << "the page refers to " << outside;
  }
  std::set<std::string> ids;
  static const std::regex kId(R"re(\bid="([^"]+)")re");
  for (auto it = std::sregex_iterator(mHtml.begin(), mHtml.end(), kId);
       it != std::sregex_iterator(); ++it) {
    ids.insert((*it)[1].str());
  }
  static const std::regex kHref(R"re(href="([^"]*)")re");
  for (auto it = std::sregex_iterator(mHtml.begin(), mHtml.end(), kHref);
       it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1].str();
    if (target.rfind("data:", 0) == 0) continue;
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(target[0], '#') << "link to " << target << " leaves the page";
    EXPECT_TRUE(ids.count(target.substr(1))) << "link to " << target << " has no anchor";
  }
  EXPECT_NE(mHtml.find("name=\"viewport\""), std::string::npos) << "no viewport for narrow windows";
}

}  // namespace
