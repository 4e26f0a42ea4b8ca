// The flasher against the boards' real bootloaders on the emulated AVR (a
// blank board: flash holds only the bootloader), and the Intel HEX reader.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "boards/avr/avr_board.h"
#include "boards/avr/avr_flash_line.h"
#include "catalogue/boards.h"
#include "catalogue/images.h"
#include "flash/flasher.h"
#include "flash/intel_hex.h"

namespace {

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;

// The wire to an emulated board in its simulated time; a write that would
// take it past `cutAfter` bytes loses the line (the board is left as the cut
// found it). Its resets are counted into `*resets` when given.
class BoardLine final : public pwflash::FlashLine {
 public:
  BoardLine(AvrBoard& board, size_t cutAfter = SIZE_MAX, int* resets = nullptr)
      : mLine(board), mCutAfter(cutAfter), mResets(resets) {}
  bool Write(const uint8_t* bytes, size_t count) override {
    if (mWritten + count > mCutAfter) mLost = true;
    if (mLost) return false;
    mWritten += count;
    return mLine.Write(bytes, count);
  }
  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    return mLost ? -1 : mLine.Read(buffer, capacity, timeoutMs);
  }
  bool PulseReset() override {
    if (mResets != nullptr) ++*mResets;
    return mLine.PulseReset();
  }
  uint64_t NowUs() const override { return mLine.NowUs(); }
  std::string LostText() const override { return mLost ? "cut" : mLine.LostText(); }

 private:
  pwavr::AvrFlashLine mLine;
  size_t mCutAfter;
  int* mResets;
  size_t mWritten = 0;
  bool mLost = false;
};

std::unique_ptr<AvrBoard> BlankBoard(AvrBoardModel model) {
  std::string error;
  std::unique_ptr<AvrBoard> board =
      pwavr::CreateInBootloader(model, pwcatalogue::ImageFolders(), &error);
  EXPECT_NE(board, nullptr) << error;
  return board;
}

pwflash::HexImage Firmware(AvrBoardModel model) {
  pwflash::HexImage image;
  std::string error;
  EXPECT_TRUE(pwflash::ReadIntelHexFile(
      pwcatalogue::FindBoardImage(pwcatalogue::ImageFolders(), pwcatalogue::ImageKind::kFirmware,
                                  pwavr::AvrBoardOf(model)),
      &image, &error, nullptr))
      << error;
  return image;
}

pwflash::FlashResult Flash(const char* name, const pwflash::HexImage& image,
                           std::function<std::unique_ptr<pwflash::FlashLine>()> open) {
  pwflash::FlashRequest request;
  request.mBoard = pwcatalogue::FindBoard(name);
  request.mImage = &image;
  request.mPortName = "the test's line";
  request.mOpen = [open](uint32_t, std::string*, int*) { return open(); };
  return pwflash::FlashImage(request);
}

// Whether the sketch, started by a reset, sends its firmware report
// (F0 79 ...) within the bootloader's wait and the sketch's start-up.
bool SketchReports(AvrBoard& board) {
  board.ClearWireRecord();
  board.Reset();
  return board.RunUntil(
      [&] {
        const std::vector<pwavr::WireByte>& from = board.FromBoard();
        for (size_t i = 0; i + 1 < from.size(); ++i) {
          if (from[i].mByte == 0xF0 && from[i + 1].mByte == 0x79) return true;
        }
        return false;
      },
      5 * pwavr::kSimSecond);
}

// Whether a firmware report (F0 79 ...) comes on `line` within 5 s of its
// time, nothing sent and nothing reset: the sketch's own announcement.
bool LineHearsReport(pwflash::FlashLine& line) {
  const uint64_t end = line.NowUs() + 5000000u;
  std::vector<uint8_t> heard;
  while (line.NowUs() < end) {
    uint8_t bytes[64];
    const long n = line.Read(bytes, sizeof bytes, 100);
    if (n < 0) return false;
    heard.insert(heard.end(), bytes, bytes + n);
    for (size_t i = 0; i + 1 < heard.size(); ++i) {
      if (heard[i] == 0xF0 && heard[i + 1] == 0x79) return true;
    }
  }
  return false;
}

// The name selects the flasher's board and the model selects the emulated one; both must mean the
// same board.
struct BoardCase {
  const char* mName;
  AvrBoardModel mModel;
};

class BlankBoardFlash : public ::testing::TestWithParam<BoardCase> {};

// Written through the real bootloader, the flash holds the image (padded
// with 0xFF), the rest of the application space is still erased, the
// bootloader is intact, and the sketch runs: at once on the line the flash
// leaves open, with no reset but the one before the pages, and after a
// reset.
TEST_P(BlankBoardFlash, FlashHoldsTheImageAndTheSketchRuns) {
  const BoardCase c = GetParam();
  std::unique_ptr<AvrBoard> board = BlankBoard(c.mModel);
  ASSERT_NE(board, nullptr);
  const std::vector<uint8_t> before = board->Flash();
  EXPECT_FALSE(SketchReports(*board)) << "a blank board has no sketch to report";
  const pwflash::HexImage image = Firmware(c.mModel);
  int resets = 0;
  const pwflash::FlashResult r =
      Flash(c.mName, image, [&] { return std::make_unique<BoardLine>(*board, SIZE_MAX, &resets); });
  ASSERT_EQ(r.mError, pwflash::FlashError::kNone) << r.mText;
  ASSERT_NE(r.mLine, nullptr);
  EXPECT_TRUE(LineHearsReport(*r.mLine)) << "the sketch's start, heard on the open line";
  EXPECT_EQ(resets, 1);
  const std::vector<uint8_t> after = board->Flash();
  const uint32_t boot = pwavr::AvrBoardOf(c.mModel).mBootStart;
  for (uint32_t a = 0; a < after.size(); ++a) {
    const uint8_t want = a >= boot ? before[a] : a < image.End() ? image.mBytes[a] : 0xFF;
    ASSERT_EQ(after[a], want) << c.mName << " at " << a;
  }
  EXPECT_TRUE(SketchReports(*board));
}

INSTANTIATE_TEST_SUITE_P(Boards, BlankBoardFlash,
                         ::testing::Values(BoardCase{"uno", AvrBoardModel::kUno},
                                           BoardCase{"nano", AvrBoardModel::kNano},
                                           BoardCase{"mega", AvrBoardModel::kMega}),
                         [](const auto& test) { return std::string(test.param.mName); });

// A line cut in the middle of the writing leaves a half-written board; the
// next flash on it starts over and leaves the whole image.
TEST(FlashFaults, ALineCutMidFlashThenASecondFlashSucceeds) {
  std::unique_ptr<AvrBoard> board = BlankBoard(AvrBoardModel::kUno);
  ASSERT_NE(board, nullptr);
  const pwflash::HexImage image = Firmware(AvrBoardModel::kUno);
  // The 6000 counts every byte sent over the line, the protocol's own included, so it must be
  // large enough to get past the opening exchange and smaller than a whole flash.
  const pwflash::FlashResult cut =
      Flash("uno", image, [&] { return std::make_unique<BoardLine>(*board, 6000); });
  EXPECT_EQ(cut.mError, pwflash::FlashError::kLost);
  EXPECT_NE(cut.mText.find("while writing at 0x"), std::string::npos) << cut.mText;
  // A new line starts its count at zero and has no cut, while the board keeps the partly written
  // flash.
  const pwflash::FlashResult again =
      Flash("uno", image, [&] { return std::make_unique<BoardLine>(*board); });
  ASSERT_EQ(again.mError, pwflash::FlashError::kNone) << again.mText;
  const std::vector<uint8_t> flash = board->Flash();
  EXPECT_TRUE(std::equal(image.mBytes.begin(), image.mBytes.end(), flash.begin()));
  EXPECT_TRUE(SketchReports(*board));
}

// The other protocol's bootloader answers nothing: each board named on the
// other's board is "no answer", with the likely causes.
TEST(FlashFaults, TheWrongBoardNamedGetsNoAnswer) {
  struct Case {
    const char* mNamed;
    AvrBoardModel mActual;
  };
  for (const Case c : {Case{"mega", AvrBoardModel::kUno}, Case{"uno", AvrBoardModel::kMega}}) {
    std::unique_ptr<AvrBoard> board = BlankBoard(c.mActual);
    ASSERT_NE(board, nullptr);
    // Both cases use the uno's image. It has to fit the named board, or the size check would end
    // the run before the bootloader is tried.
    const pwflash::HexImage image = Firmware(AvrBoardModel::kUno);
    const pwflash::FlashResult r =
        Flash(c.mNamed, image, [&] { return std::make_unique<BoardLine>(*board); });
    EXPECT_EQ(r.mError, pwflash::FlashError::kNoAnswer) << c.mNamed;
    EXPECT_NE(r.mText.find("a board other than the " + std::string(c.mNamed)), std::string::npos)
        << r.mText;
  }
}

// The real bootloaders, as a misbehaving one would seem through the line.
enum class Misbehaviour {
  kMuteOnLeaving,   // the answer to "leave programming mode" never comes
  kFailPageWrite,   // a page write is answered with the protocol's failure
  kNoisyAfterReset  // for a second after each reset only junk comes in, a byte a millisecond
};

class MisbehavingLine final : public pwflash::FlashLine {
 public:
  MisbehavingLine(AvrBoard& board, Misbehaviour what) : mInner(board), mWhat(what) {}
  bool Write(const uint8_t* bytes, size_t count) override {
    // STK500v1 commands come alone (command ... EOP); STK500v2 ones framed,
    // the command after the five header bytes.
    const bool v2 = count > 5 && bytes[0] == 0x1B;
    const uint8_t command = v2 ? bytes[5] : count > 0 ? bytes[0] : 0;
    if (mWhat == Misbehaviour::kMuteOnLeaving && command == (v2 ? 0x11 : 0x51)) mMuted = true;
    if (mWhat == Misbehaviour::kFailPageWrite && command == (v2 ? 0x13 : 0x64)) {
      if (v2) {
        // STATUS_CMD_FAILED, in a frame with the command's sequence number.
        std::vector<uint8_t> frame = {0x1B, bytes[1], 0x00, 0x02, 0x0E, 0x13, 0xC0};
        uint8_t sum = 0;
        for (uint8_t b : frame) sum ^= b;
        frame.push_back(sum);
        mAnswers.insert(mAnswers.end(), frame.begin(), frame.end());
      } else {
        mAnswers.insert(mAnswers.end(), {0x14, 0x11});  // INSYNC, FAILED
      }
      return true;
    }
    return mInner.Write(bytes, count);
  }
  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    if (!mAnswers.empty()) {
      size_t n = 0;
      for (; n < capacity && !mAnswers.empty(); ++n) {
        buffer[n] = mAnswers.front();
        mAnswers.pop_front();
      }
      return static_cast<long>(n);
    }
    if (mWhat == Misbehaviour::kNoisyAfterReset && NowUs() < mNoisyUntilUs) {
      if (NowUs() >= mNextJunkUs) {
        mNextJunkUs = NowUs() + 1000;
        buffer[0] = 0x00;
        return 1;
      }
      // What the bootloader says meanwhile is lost in the noise.
      uint8_t lost[256];
      const int wait = static_cast<int>((mNextJunkUs - NowUs() + 999) / 1000);
      return mInner.Read(lost, sizeof lost, timeoutMs < wait ? timeoutMs : wait) < 0 ? -1 : 0;
    }
    const long n = mInner.Read(buffer, capacity, timeoutMs);
    return mMuted && n > 0 ? 0 : n;
  }
  bool PulseReset() override {
    mNoisyUntilUs = NowUs() + 1000000;
    return mInner.PulseReset();
  }
  uint64_t NowUs() const override { return mInner.NowUs(); }
  std::string LostText() const override { return mInner.LostText(); }

 private:
  BoardLine mInner;
  Misbehaviour mWhat;
  bool mMuted = false;
  std::deque<uint8_t> mAnswers;
  uint64_t mNoisyUntilUs = 0;
  uint64_t mNextJunkUs = 0;
};

// Judged as avrdude judges: the verify decides success, a refusal is said
// as the bootloader's answer, and the tries after a reset fill their time
// window however fast each one fails.
TEST(FlashFaults, MisbehavingBootloadersAreJudgedByWhatTheyDid) {
  const struct {
    const char* mLabel;
    BoardCase mBoard;
    Misbehaviour mWhat;
    pwflash::FlashError mError;
    const char* mSaid;  // in the error, or in the warning of a success
  } rows[] = {
      {"optiboot mute on leaving",
       {"uno", AvrBoardModel::kUno},
       Misbehaviour::kMuteOnLeaving,
       pwflash::FlashError::kNone,
       "did not answer \"leave programming mode\"; the flash holds the verified image"},
      {"the Mega's bootloader mute on leaving",
       {"mega", AvrBoardModel::kMega},
       Misbehaviour::kMuteOnLeaving,
       pwflash::FlashError::kNone,
       "did not answer \"leave programming mode\"; the flash holds the verified image"},
      {"optiboot failing a page",
       {"uno", AvrBoardModel::kUno},
       Misbehaviour::kFailPageWrite,
       pwflash::FlashError::kLost,
       "the bootloader on the test's line answered with a failure (STK_FAILED) while writing at "
       "0x00000"},
      {"the Mega's bootloader failing a page",
       {"mega", AvrBoardModel::kMega},
       Misbehaviour::kFailPageWrite,
       pwflash::FlashError::kLost,
       "the bootloader on the test's line answered with a failure (status 0xC0) while writing at "
       "0x00000"},
      {"optiboot behind a second of noise",
       {"uno", AvrBoardModel::kUno},
       Misbehaviour::kNoisyAfterReset,
       pwflash::FlashError::kNone,
       ""},
      {"the Mega's bootloader behind a second of noise",
       {"mega", AvrBoardModel::kMega},
       Misbehaviour::kNoisyAfterReset,
       pwflash::FlashError::kNone,
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    std::unique_ptr<AvrBoard> board = BlankBoard(row.mBoard.mModel);
    ASSERT_NE(board, nullptr);
    const pwflash::HexImage image = Firmware(row.mBoard.mModel);
    const pwflash::FlashResult r = Flash(row.mBoard.mName, image, [&] {
      return std::make_unique<MisbehavingLine>(*board, row.mWhat);
    });
    EXPECT_EQ(r.mError, row.mError) << r.mText;
    const std::string& said = row.mError == pwflash::FlashError::kNone ? r.mWarning : r.mText;
    if (*row.mSaid == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(row.mSaid), std::string::npos) << said;
    }
    if (row.mError != pwflash::FlashError::kNone) continue;
    const std::vector<uint8_t> flash = board->Flash();
    EXPECT_TRUE(std::equal(image.mBytes.begin(), image.mBytes.end(), flash.begin()));
    EXPECT_TRUE(SketchReports(*board));
  }
}

// No bootloader here answers with another chip's signature, so a line
// speaking STK500v1 as an ATmega168's optiboot would stands in for one.
class Atmega168Line final : public pwflash::FlashLine {
 public:
  bool Write(const uint8_t* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == 0x20) {  // end of a command: answer it
        mOut.push_back(0x14);
        if (mCommand == 0x75) mOut.insert(mOut.end(), {0x1E, 0x94, 0x06});
        mOut.push_back(0x10);
        mFresh = true;
      } else if (mFresh) {
        mCommand = bytes[i];
        mFresh = false;
      }
    }
    return true;
  }
  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    // A line waits only when it has nothing to give.
    if (mOut.empty()) mNowUs += static_cast<uint64_t>(timeoutMs) * 1000u;
    size_t n = 0;
    for (; n < capacity && !mOut.empty(); ++n) {
      buffer[n] = mOut.front();
      mOut.pop_front();
    }
    return static_cast<long>(n);
  }
  bool PulseReset() override { return false; }
  uint64_t NowUs() const override { return mNowUs; }
  std::string LostText() const override { return ""; }

 private:
  std::deque<uint8_t> mOut;
  uint8_t mCommand = 0;
  bool mFresh = true;
  uint64_t mNowUs = 0;
};

TEST(FlashFaults, AnotherChipsSignatureIsNamed) {
  pwflash::HexImage image;
  // Small enough to pass the size check, so that the signature is what stops the flash.
  image.mBytes.assign(100, 0x11);
  const pwflash::FlashResult r =
      Flash("uno", image, [] { return std::make_unique<Atmega168Line>(); });
  EXPECT_EQ(r.mError, pwflash::FlashError::kWrongChip);
  EXPECT_NE(r.mText.find("is ATmega168 (signature 1E 94 06), not the ATmega328P of the uno"),
            std::string::npos)
      << r.mText;
}

// An image that reaches into the boot section is refused before the port
// is opened; one that ends just below it is not.
TEST(FlashFaults, AnImageThatDoesNotFitIsRefusedBeforeOpening) {
  for (const char* name : {"uno", "nano", "mega"}) {
    const pwcatalogue::Board* board = pwcatalogue::FindBoard(name);
    pwflash::HexImage image;
    image.mBytes.assign(board->mBootStart + 1u, 0x00);
    bool opened = false;
    const pwflash::FlashResult r = Flash(name, image, [&]() -> std::unique_ptr<pwflash::FlashLine> {
      opened = true;
      return nullptr;
    });
    EXPECT_EQ(r.mError, pwflash::FlashError::kTooLarge) << name;
    EXPECT_FALSE(opened) << name;
    EXPECT_NE(r.mText.find("below its bootloader"), std::string::npos) << r.mText;
  }
}

// mError is a part of the message that must appear in it, not the whole text. The base and bytes
// are compared only for valid input.
struct HexCase {
  const char* mLabel;
  const char* mText;
  const char* mError;  // null: valid
  uint32_t mBase;
  std::vector<uint8_t> mBytes;
};

TEST(IntelHex, RecordsAndTheirFaults) {
  // The last byte of a record makes its sum 0 modulo 256: 02 00 00 00 01 02 adds up to 05, so FB
  // follows. Gaps are filled with FF, as at addresses 2 and 3 of the first case. mBase is the
  // address of the first data byte, not the extended base: 0003 << 16 plus E000 gives 0x3E000. In
  // the 1 MiB case, 0010 << 16 is 0x100000, the first address past the limit.
  const HexCase cases[] = {
      {"two records with a gap",
       ":020000000102FB\n:020004000304F3\n:00000001FF\n",
       nullptr,
       0,
       {0x01, 0x02, 0xFF, 0xFF, 0x03, 0x04}},
      {"CRLF, lower case, start records",
       ":020000000102fb\r\n:0400000300007E007B\r\n:00000001FF\r\n",
       nullptr,
       0,
       {0x01, 0x02}},
      {"segment base (<< 4)",
       ":020000021000EC\n:01000000AA55\n:00000001FF\n",
       nullptr,
       0x10000,
       {0xAA}},
      {"linear base (<< 16)",
       ":020000040003F7\n:01E00000BB64\n:00000001FF\n",
       nullptr,
       0x3E000,
       {0xBB}},
      {"bad checksum", ":0200000001020C\n:00000001FF\n", "line 1: bad checksum", 0, {}},
      {"no end record", ":020000000102FB\n", "no end-of-file record", 0, {}},
      {"not hex", ":02000000010G0B\n:00000001FF\n", "line 1: not a hexadecimal digit", 0, {}},
      {"length byte too big", ":0500000001020B\n:00000001FF\n", "does not match", 0, {}},
      {"no colon", "020000000102FB\n:00000001FF\n", "must begin with ':'", 0, {}},
      {"one address twice",
       ":020000000102FB\n:01000100AA54\n:00000001FF\n",
       "line 2: a second record for address 0x00001",
       0,
       {}},
      {"past 1 MiB", ":020000040010EA\n:01000000AA55\n:00000001FF\n", "past 1 MiB", 0, {}},
      {"only an end record", ":00000001FF\n", "no data", 0, {}},
      {"data after the end", ":00000001FF\n:020000000102FB\n", "after the end-of-file", 0, {}},
      {"a StandardFirmata sketch is no hex", "void setup() {}\n", "line 1", 0, {}},
  };
  for (const HexCase& c : cases) {
    // Made anew for each case, so bytes or a message from the one before can't satisfy this one.
    pwflash::HexImage image;
    std::string error;
    const bool ok = pwflash::ParseIntelHex(c.mText, &image, &error);
    if (c.mError == nullptr) {
      ASSERT_TRUE(ok) << c.mLabel << ": " << error;
      EXPECT_EQ(image.mBase, c.mBase) << c.mLabel;
      EXPECT_EQ(image.mBytes, c.mBytes) << c.mLabel;
    } else {
      EXPECT_FALSE(ok) << c.mLabel;
      EXPECT_NE(error.find(c.mError), std::string::npos) << c.mLabel << ": " << error;
    }
  }
}

}  // namespace
