// The board catalogue against what the real images and bootloaders say of
// the boards: where each bootloader lives, what signature it answers with,
// and what pins the firmware reports; and the one order in which every
// command and emulated board finds the images.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "boards/avr/avr_board.h"
#include "boards/avr/avr_flash_line.h"
#include "catalogue/boards.h"
#include "catalogue/images.h"
#include "flash/flasher.h"
#include "flash/intel_hex.h"
#include "pinmap/board_table.h"

namespace {

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwcatalogue::Board;
using pwcatalogue::ImageKind;

AvrBoardModel ModelOf(const Board& board) {
  AvrBoardModel model = AvrBoardModel::kUno;
  EXPECT_TRUE(pwavr::AvrBoardModelFromName(board.mName, &model)) << board.mName;
  return model;
}

pwflash::HexImage ReadImage(ImageKind kind, const Board& board) {
  pwflash::HexImage image;
  std::string error;
  const std::string path = pwcatalogue::FindBoardImage(pwcatalogue::ImageFolders(), kind, board);
  EXPECT_TRUE(pwflash::ReadIntelHexFile(path, &image, &error, nullptr)) << error;
  return image;
}

class CatalogueBoard : public ::testing::TestWithParam<int32_t> {
 protected:
  const Board& TheBoard() const { return pwcatalogue::sBoards[GetParam()]; }
};

// The bootloader images are linked for their boot section: the lowest
// address each holds is where the catalogue says the section starts, it
// ends inside the chip's flash (as simavr's core for the chip sizes it),
// the section starts on a page, and StandardFirmata ends below it.
TEST_P(CatalogueBoard, BootSectionIsWhereTheBootloaderIsLinked) {
  const Board& board = TheBoard();
  const pwflash::HexImage boot = ReadImage(ImageKind::kBootloader, board);
  EXPECT_EQ(boot.mBase, board.mBootStart);
  std::string error;
  std::unique_ptr<AvrBoard> emulated = AvrBoard::Create(ModelOf(board), &error);
  ASSERT_NE(emulated, nullptr) << error;
  EXPECT_LE(boot.End(), emulated->Flash().size());
  EXPECT_EQ(board.mBootStart % board.mPageBytes, 0u);
  EXPECT_EQ(emulated->Flash().size() % board.mPageBytes, 0u);
  const pwflash::HexImage firmware = ReadImage(ImageKind::kFirmware, board);
  EXPECT_GT(firmware.End(), 0u);
  EXPECT_LE(firmware.End(), board.mBootStart);
}

// Asked in the catalogue's protocol, the board's own bootloader answers
// with the catalogue's signature. The flasher is handed a row that expects
// no chip at all, so it stops at the signature and says what it read.
TEST_P(CatalogueBoard, BootloaderAnswersTheCatalogueSignature) {
  const Board& board = TheBoard();
  std::string error;
  std::unique_ptr<AvrBoard> emulated =
      pwavr::CreateInBootloader(ModelOf(board), pwcatalogue::ImageFolders(), &error);
  ASSERT_NE(emulated, nullptr) << error;
  Board expectingNone = board;
  expectingNone.mSignature[0] = expectingNone.mSignature[1] = expectingNone.mSignature[2] = 0;
  pwflash::HexImage image;
  image.mBytes.assign(board.mPageBytes, 0x00);
  pwflash::FlashRequest request;
  request.mBoard = &expectingNone;
  request.mImage = &image;
  request.mPortName = "the emulated line";
  request.mOpen = [&](uint32_t, std::string*, int*) -> std::unique_ptr<pwflash::FlashLine> {
    return std::make_unique<pwavr::AvrFlashLine>(*emulated);
  };
  const pwflash::FlashResult result = pwflash::FlashImage(request);
  ASSERT_EQ(result.mError, pwflash::FlashError::kWrongChip) << result.mText;
  char said[64];
  const int n = snprintf(said, sizeof said, "is %s (signature %02X %02X %02X)", board.mChip,
                         board.mSignature[0], board.mSignature[1], board.mSignature[2]);
  ASSERT_TRUE(n > 0 && static_cast<size_t>(n) < sizeof said);
  EXPECT_NE(result.mText.find(said), std::string::npos) << result.mText;
}

// What StandardFirmata reports of the board (captured at build time)
// follows the catalogue's numbering: pins 0 to A(last), A0 at the
// catalogue's pin, every analog input mapped to its channel, and only the
// port pins offering digital output (the Nano's A6 and A7 are inputs only).
TEST_P(CatalogueBoard, CapturedPinsFollowTheArduinoNumbering) {
  const Board& board = TheBoard();
  const BoardOffer* offer = FindBoardOffer(board.mName);
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->mPinCount, board.mFirstAnalogPin + board.mAnalogChannels);
  for (int32_t pin = 0; pin < offer->mPinCount; ++pin) {
    SCOPED_TRACE("pin " + std::to_string(pin));
    const int32_t channel = pin >= board.mFirstAnalogPin ? pin - board.mFirstAnalogPin : -1;
    EXPECT_EQ(offer->mPins[pin].mAnalogChannel, channel);
    EXPECT_EQ(ArduinoPinName(*offer, pin),
              channel >= 0 ? "A" + std::to_string(channel) : "D" + std::to_string(pin));
    // Pins 0 and 1 carry the serial link: the firmware offers them nothing.
    if (pin >= 2) {
      EXPECT_EQ(PinOffersMode(*offer, pin, kFirmataModeOutput), pin < board.mPortPins);
    }
  }
  std::string error;
  std::unique_ptr<AvrBoard> emulated = AvrBoard::Create(ModelOf(board), &error);
  ASSERT_NE(emulated, nullptr) << error;
  EXPECT_EQ(emulated->DigitalPinCount(), board.mPortPins);
  EXPECT_EQ(emulated->AnalogChannelCount(), board.mAnalogChannels);
}

INSTANTIATE_TEST_SUITE_P(Boards, CatalogueBoard,
                         ::testing::Range(int32_t{0}, int32_t{pwcatalogue::kBoardCount}),
                         [](const ::testing::TestParamInfo<int32_t>& board) {
                           return std::string(pwcatalogue::sBoards[board.param].mName);
                         });

// Every name a command takes is a board the emulator runs, and a USB ID the
// catalogue gives a board to names it by that board's title.
TEST(Catalogue, NamesAgreeAcrossItsUsers) {
  for (const Board& board : pwcatalogue::sBoards) {
    AvrBoardModel model = AvrBoardModel::kUno;
    EXPECT_TRUE(pwavr::AvrBoardModelFromName(board.mName, &model)) << board.mName;
    EXPECT_STREQ(pwavr::AvrBoardModelName(model), board.mName);
    EXPECT_EQ(pwcatalogue::FindBoard(board.mName), &board);
  }
  EXPECT_EQ(pwcatalogue::BoardNamesText(), "uno, nano or mega");
  EXPECT_EQ(pwcatalogue::FindBoard("Uno"), &pwcatalogue::sBoards[0]);
  EXPECT_EQ(pwcatalogue::FindBoard("MEGA"), &pwcatalogue::sBoards[2]);
  EXPECT_EQ(pwcatalogue::FindBoard("unos"), nullptr);
  EXPECT_EQ(pwcatalogue::FindBoard(""), nullptr);
  const pwcatalogue::UsbBoard uno = pwcatalogue::FindUsbBoard(0x2341, 0x0043);
  ASSERT_NE(uno.mBoard, nullptr);
  EXPECT_STREQ(uno.mName, uno.mBoard->mTitle);
  EXPECT_EQ(pwcatalogue::FindUsbBoard(0x1A86, 0x7523).mBoard, nullptr);
  EXPECT_EQ(pwcatalogue::FindUsbBoard(0x0000, 0x0000).mKind, pwcatalogue::UsbKind::kUnknown);
}

// A folder of the test's own, removed with what it holds.
class ImageFolder {
 public:
  ImageFolder() {
    char pattern[] = "/tmp/pinwright-images-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) mPath = made;
  }
  ~ImageFolder() {
    for (const std::string& file : mFiles) remove(file.c_str());
    for (auto it = mFolders.rbegin(); it != mFolders.rend(); ++it) rmdir(it->c_str());
    if (!mPath.empty()) rmdir(mPath.c_str());
  }
  const std::string& Path() const { return mPath; }
  // Writes `relative` (its folder made first when it has one).
  std::string Put(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos) {
      const std::string folder = mPath + "/" + relative.substr(0, slash);
      if (mkdir(folder.c_str(), 0700) == 0) mFolders.push_back(folder);
    }
    const std::string file = mPath + "/" + relative;
    FILE* f = fopen(file.c_str(), "w");
    if (f != nullptr) {
      fputs(":00000001FF\n", f);
      fclose(f);
      mFiles.push_back(file);
    }
    return file;
  }

 private:
  std::string mPath;
  std::vector<std::string> mFolders;
  std::vector<std::string> mFiles;
};

// Sets an environment variable for one test and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : mName(name) {
    const char* old = getenv(name);
    mHad = old != nullptr;
    if (mHad) mOld = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (mHad) {
      setenv(mName, mOld.c_str(), 1);
    } else {
      unsetenv(mName);
    }
  }

 private:
  const char* mName;
  bool mHad = false;
  std::string mOld;
};

// One order for every kind of image: beside the program when the file is
// there, else the folder the environment names (even without the file, so
// the error names the user's choice), else the build's cache.
TEST(BoardImages, BesideTheProgramThenTheEnvironmentThenTheCache) {
  const Board& uno = *pwcatalogue::FindBoard("uno");
  struct Case {
    ImageKind mKind;
    const char* mBeside;  // the image's file below the program's folder
    const char* mFile;
  };
  for (const Case c : {Case{ImageKind::kFirmware, "firmware/", "uno-StandardFirmata.hex"},
                       Case{ImageKind::kBootloader, "bootloaders/", "uno-bootloader.hex"}}) {
    SCOPED_TRACE(c.mFile);
    ImageFolder program, given;
    ASSERT_FALSE(program.Path().empty());
    ASSERT_FALSE(given.Path().empty());
    const std::string programFolder = program.Path() + "/";
    const std::string givenFile = given.Path() + "/" + c.mFile;
    const char* variable = pwcatalogue::ImageVariable(c.mKind);

    pwcatalogue::ImageFolders folders;
    folders.mBesideProgram = programFolder;
    {
      ScopedVariable set(variable, given.Path().c_str());
      // Nothing beside the program: the named folder, though it is empty.
      EXPECT_EQ(pwcatalogue::FindBoardImage(folders, c.mKind, uno), givenFile);
      given.Put(c.mFile);
      EXPECT_EQ(pwcatalogue::FindBoardImage(folders, c.mKind, uno), givenFile);
      const std::string beside = program.Put(std::string(c.mBeside) + c.mFile);
      EXPECT_EQ(pwcatalogue::FindBoardImage(folders, c.mKind, uno), beside);
      // A program that ships no images (the tests) takes the variable's.
      EXPECT_EQ(pwcatalogue::FindBoardImage(pwcatalogue::ImageFolders(), c.mKind, uno), givenFile);
    }
    {
      ScopedVariable cleared(variable, "");
      // The build's cache holds the image; an empty variable is no choice.
      const std::string cached =
          pwcatalogue::FindBoardImage(pwcatalogue::ImageFolders(), c.mKind, uno);
      EXPECT_EQ(cached.find(given.Path()), std::string::npos) << cached;
      EXPECT_NE(cached.find(c.mFile), std::string::npos) << cached;
      FILE* f = fopen(cached.c_str(), "rb");
      EXPECT_NE(f, nullptr) << cached << " (the build's cache)";
      if (f != nullptr) fclose(f);
      // Beside the program still comes first.
      EXPECT_EQ(pwcatalogue::FindBoardImage(folders, c.mKind, uno),
                programFolder + c.mBeside + c.mFile);
    }
  }
}

}  // namespace
