// The check after a flash, on lines that play what no real image here does:
// a Firmata that starts silent and only answers a query, a line that cannot
// be set to the sketch's speed, a line lost while listening. The real
// sketches' own starts on the real bootloaders are in tests/cli/flash_test.sh.
#include "tools/pinwright/flash_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using pwtool::SketchHeard;

// F0 79 2 5 "SF" F7, the name's characters as 7-bit pairs.
const std::vector<uint8_t> kReport = {0xF0, 0x79, 2, 5, 'S', 0, 'F', 0, 0xF7};
const std::vector<uint8_t> kVersion = {0xF9, 2, 5};
const std::vector<uint8_t> kQuery = {0xF0, 0x79, 0xF7};

// A sketch on a line, on a clock of its own that a wait with nothing to
// read moves on at once: `announce` comes `announceUs` after the start,
// `answer` after each firmware query.
class PlayedLine final : public pwflash::FlashLine {
 public:
  std::vector<uint8_t> mAnnounce;
  uint64_t mAnnounceUs = 1900000;
  std::vector<uint8_t> mAnswer;
  bool mSpeedSettable = true;
  uint64_t mLostAtUs = UINT64_MAX;

  uint32_t mSpeedSet = 0;
  std::vector<uint8_t> mWritten;

  bool Write(const uint8_t* bytes, size_t count) override {
    mWritten.insert(mWritten.end(), bytes, bytes + count);
    if (mWritten.size() >= kQuery.size() &&
        std::equal(kQuery.begin(), kQuery.end(),
                   mWritten.end() - static_cast<long>(kQuery.size()))) {
      mPending.insert(mPending.end(), mAnswer.begin(), mAnswer.end());
    }
    return mNowUs < mLostAtUs;
  }
  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    if (!mAnnounced && mNowUs >= mAnnounceUs) {
      mPending.insert(mPending.end(), mAnnounce.begin(), mAnnounce.end());
      mAnnounced = true;
    }
    if (mPending.empty()) {
      mNowUs += static_cast<uint64_t>(timeoutMs) * 1000u;
      return mNowUs >= mLostAtUs ? -1 : 0;
    }
    size_t n = 0;
    for (; n < capacity && !mPending.empty(); ++n) {
      buffer[n] = mPending.front();
      mPending.erase(mPending.begin());
    }
    return static_cast<long>(n);
  }
  bool PulseReset() override { return false; }
  bool SetSpeed(uint32_t baud) override {
    if (mSpeedSettable) mSpeedSet = baud;
    return mSpeedSettable;
  }
  uint64_t NowUs() const override { return mNowUs; }
  std::string LostText() const override { return "gone"; }

 private:
  uint64_t mNowUs = 0;
  bool mAnnounced = false;
  std::vector<uint8_t> mPending;
};

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CheckSketch, WhatIsHeardDecides) {
  struct Case {
    const char* label;
    std::vector<uint8_t> announce;
    std::vector<uint8_t> answer;
    bool speedSettable;
    uint32_t lineBaud;
    SketchHeard heard;
    bool asked;
  };
  const std::vector<uint8_t> hello = {'H', 'e', 'l', 'l', 'o', '\r', '\n'};
  const Case cases[] = {
      {"announces itself",
       Joined(kVersion, kReport),
       {},
       true,
       115200,
       SketchHeard::kFirmata,
       false},
      {"starts silent, answers the query", {}, kReport, true, 115200, SketchHeard::kFirmata, true},
      {"a version alone is no report: asked", kVersion, kReport, true, 115200,
       SketchHeard::kFirmata, true},
      {"talks, but not Firmata", hello, hello, true, 115200, SketchHeard::kNotFirmata, true},
      {"silent on a line at its speed", {}, {}, true, 115200, SketchHeard::kNotFirmata, true},
      {"silent on a line already at its speed, not settable",
       {},
       {},
       false,
       57600,
       SketchHeard::kNotFirmata,
       true},
      {"silent on a line not settable to its speed",
       {},
       {},
       false,
       115200,
       SketchHeard::kUnheard,
       true},
      {"garbage on a line not settable to its speed",
       hello,
       {},
       false,
       115200,
       SketchHeard::kUnheard,
       true},
  };
  for (const Case& c : cases) {
    PlayedLine line;
    line.mAnnounce = c.announce;
    line.mAnswer = c.answer;
    line.mSpeedSettable = c.speedSettable;
    const pwtool::SketchCheck check = pwtool::CheckSketch(line, c.lineBaud, 57600, 5000, nullptr);
    EXPECT_EQ(check.mHeard, c.heard) << c.label;
    EXPECT_EQ(check.mAsked, c.asked) << c.label;
    EXPECT_EQ(line.mWritten, c.asked ? kQuery : std::vector<uint8_t>()) << c.label;
    if (c.speedSettable && c.lineBaud != 57600) {
      EXPECT_EQ(line.mSpeedSet, 57600u) << c.label;
    }
    if (c.heard == SketchHeard::kFirmata) {
      EXPECT_EQ(check.mFirmwareName, "SF") << c.label;
      EXPECT_EQ(check.mFirmwareVersion, "v2.5") << c.label;
    }
  }
}

// An announcement past the bound, on the line's clock, is not waited for:
// the query goes out, and what comes while its answer is awaited counts.
TEST(CheckSketch, TheBoundIsOnTheLinesClock) {
  PlayedLine line;
  line.mAnnounce = Joined(kVersion, kReport);
  line.mAnnounceUs = 5500000;
  EXPECT_EQ(pwtool::CheckSketch(line, 115200, 57600, 5000, nullptr).mHeard, SketchHeard::kFirmata);
  EXPECT_EQ(line.mWritten, kQuery);
}

// The listen before the query lasts the caller's wait, never less than a
// sketch's start: an announcement the Nano's way (2.8 s in) is heard
// unasked under a wait of 0.5 s, and one later than the start is awaited
// when the caller waits longer.
TEST(CheckSketch, TheListenCoversTheSketchsStart) {
  struct Case {
    int announceMs;
    uint64_t announceUs;
    bool asked;
  };
  const Case cases[] = {
      {500, 2760000, false},
      {100, pwtool::kSketchStartMs * 1000u - 100000u, false},
      {500, pwtool::kSketchStartMs * 1000u + 100000u, true},
      {7000, 6500000, false},
  };
  for (const Case& c : cases) {
    PlayedLine line;
    line.mAnnounce = Joined(kVersion, kReport);
    line.mAnnounceUs = c.announceUs;
    const pwtool::SketchCheck check =
        pwtool::CheckSketch(line, 115200, 57600, c.announceMs, nullptr);
    EXPECT_EQ(check.mHeard, SketchHeard::kFirmata) << c.announceMs << " ms, " << c.announceUs;
    EXPECT_EQ(check.mAsked, c.asked) << c.announceMs << " ms, " << c.announceUs;
  }
}

TEST(CheckSketch, ALostLineAndAStopAreSaid) {
  PlayedLine lost;
  lost.mLostAtUs = 1000000;
  EXPECT_EQ(pwtool::CheckSketch(lost, 115200, 57600, 5000, nullptr).mHeard, SketchHeard::kLost);
  PlayedLine stopped;
  EXPECT_EQ(pwtool::CheckSketch(stopped, 115200, 57600, 5000, [] { return true; }).mHeard,
            SketchHeard::kStopped);
}

}  // namespace
