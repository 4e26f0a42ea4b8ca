#include "boards/avr/avr_board.h"

#include <avr_adc.h>
#include <avr_extint.h>
#include <avr_ioport.h>
#include <avr_uart.h>
#include <ctype.h>
#include <sim_avr.h>
#include <sim_io.h>
#include <sim_irq.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flash/intel_hex.h"

// simavr's avr_terminate and free_ihex_chunks leave the processor's IRQ
// tables and the chunk list allocated; that is the library's, not ours, so
// LeakSanitizer (the sanitize preset) is told to look past it.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsimavr.so\n";
}

namespace pwavr {
namespace {

constexpr uint32_t kClockHz = 16000000;
// How often RunUntil looks at its condition when nothing else happens:
// 800 cycles are 50 us, under a third of one byte time on the line.
constexpr avr_cycle_count_t kCheckCycles = 800;
// INT0-INT7 on the ATmega2560; the ATmega328P has two and simavr ignores the rest.
constexpr uint8_t kExternalInterrupts = 8;
// MCUSR, the reset cause (data-space address on the ATmega328P and 2560
// alike), and its external-reset flag. simavr sets no reset cause itself;
// the bootloaders run only when this flag says a reset came from outside.
constexpr uint16_t kMcusrAddress = 0x54;
constexpr uint8_t kMcusrExtrf = 0x02;
// UART 0's status and speed registers (data-space addresses, the same on
// the ATmega328P and 2560) and the double-speed bit.
constexpr uint16_t kUcsr0aAddress = 0xC0;
constexpr uint16_t kUbrr0Address = 0xC4;
constexpr uint8_t kUcsr0aU2x = 0x02;
// What erased flash reads as.
constexpr uint8_t kErasedByte = 0xFF;
// The stack pointer's data-space address (low byte; the high byte follows).
constexpr uint16_t kStackPointerLow = 0x5D;

struct PinLocation {
  char mPort;
  uint8_t mBit;
};

// The Uno's and the Nano's digital pins 0-19 (14-19 are A0-A5).
const PinLocation sUnoPins[] = {
    {'D', 0}, {'D', 1}, {'D', 2}, {'D', 3}, {'D', 4}, {'D', 5}, {'D', 6},
    {'D', 7}, {'B', 0}, {'B', 1}, {'B', 2}, {'B', 3}, {'B', 4}, {'B', 5},
    {'C', 0}, {'C', 1}, {'C', 2}, {'C', 3}, {'C', 4}, {'C', 5},
};

// The Mega 2560's digital pins 0-69 (54-69 are A0-A15).
const PinLocation sMegaPins[] = {
    {'E', 0}, {'E', 1}, {'E', 4}, {'E', 5}, {'G', 5}, {'E', 3}, {'H', 3}, {'H', 4},  // 0-7
    {'H', 5}, {'H', 6}, {'B', 4}, {'B', 5}, {'B', 6}, {'B', 7}, {'J', 1}, {'J', 0},  // 8-15
    {'H', 1}, {'H', 0}, {'D', 3}, {'D', 2}, {'D', 1}, {'D', 0}, {'A', 0}, {'A', 1},  // 16-23
    {'A', 2}, {'A', 3}, {'A', 4}, {'A', 5}, {'A', 6}, {'A', 7}, {'C', 7}, {'C', 6},  // 24-31
    {'C', 5}, {'C', 4}, {'C', 3}, {'C', 2}, {'C', 1}, {'C', 0}, {'D', 7}, {'G', 2},  // 32-39
    {'G', 1}, {'G', 0}, {'L', 7}, {'L', 6}, {'L', 5}, {'L', 4}, {'L', 3}, {'L', 2},  // 40-47
    {'L', 1}, {'L', 0}, {'B', 3}, {'B', 2}, {'B', 1}, {'B', 0}, {'F', 0}, {'F', 1},  // 48-55
    {'F', 2}, {'F', 3}, {'F', 4}, {'F', 5}, {'F', 6}, {'F', 7}, {'K', 0}, {'K', 1},  // 56-63
    {'K', 2}, {'K', 3}, {'K', 4}, {'K', 5}, {'K', 6}, {'K', 7},                      // 64-69
};

// simavr (1.6) runs the timers but does not drive the compare output pins
// in the PWM modes, so a PWM pin shows no edges. Its waveform is derived from
// the timer's registers instead, as the hardware would produce it. Data-space
// addresses of the registers; 0 where the timer has none.
struct TimerRegs {
  uint16_t mTccrA, mTccrB, mIcr;
  uint16_t mOcr[3];
  bool mSixteenBit;
  bool mTimer2Prescaler;  // 1, 8, 32, 64, 128, 256, 1024 instead of 1, 8, 64, 256, 1024
};

const TimerRegs sTimer0 = {0x44, 0x45, 0, {0x47, 0x48, 0}, false, false};
const TimerRegs sTimer1 = {0x80, 0x81, 0x86, {0x88, 0x8A, 0x8C}, true, false};
const TimerRegs sTimer2 = {0xB0, 0xB1, 0, {0xB3, 0xB4, 0}, false, true};
const TimerRegs sTimer3 = {0x90, 0x91, 0x96, {0x98, 0x9A, 0x9C}, true, false};
const TimerRegs sTimer4 = {0xA0, 0xA1, 0xA6, {0xA8, 0xAA, 0xAC}, true, false};
const TimerRegs sTimer5 = {0x120, 0x121, 0x126, {0x128, 0x12A, 0x12C}, true, false};

struct PwmPin {
  int mPin;
  const TimerRegs* mTimer;
  int mChannel;  // 0 = A, 1 = B, 2 = C
};

const PwmPin sUnoPwm[] = {
    {3, &sTimer2, 1}, {5, &sTimer0, 1},  {6, &sTimer0, 0},
    {9, &sTimer1, 0}, {10, &sTimer1, 1}, {11, &sTimer2, 0},
};

const PwmPin sMegaPwm[] = {
    {2, &sTimer3, 1},  {3, &sTimer3, 2},  {4, &sTimer0, 1},  {5, &sTimer3, 0},  {6, &sTimer4, 0},
    {7, &sTimer4, 1},  {8, &sTimer4, 2},  {9, &sTimer2, 1},  {10, &sTimer2, 0}, {11, &sTimer1, 0},
    {12, &sTimer1, 1}, {13, &sTimer0, 0}, {44, &sTimer5, 2}, {45, &sTimer5, 1}, {46, &sTimer5, 0},
};

template <typename T, size_t N>
constexpr int CountOf(const T (&)[N]) {
  return static_cast<int>(N);
}

// How the emulator wires a catalogue board: which port bit each Arduino pin
// is and which timer drives each PWM pin. The chip, the boot section and the
// analog inputs are the catalogue's.
struct ModelRow {
  AvrBoardModel mModel;
  const char* mName;  // the catalogue's name of the board
  const PinLocation* mPins;
  int mPinCount;  // the catalogue's port pins
  const PwmPin* mPwm;
  size_t mPwmCount;
};

const ModelRow sModels[] = {
    {AvrBoardModel::kUno, "uno", sUnoPins, CountOf(sUnoPins), sUnoPwm, 6},
    {AvrBoardModel::kNano, "nano", sUnoPins, CountOf(sUnoPins), sUnoPwm, 6},
    {AvrBoardModel::kMega, "mega", sMegaPins, CountOf(sMegaPins), sMegaPwm, 15},
};

uint32_t Read16(const avr_t* avr, uint16_t low) {
  return static_cast<uint32_t>(avr->data[low]) | (static_cast<uint32_t>(avr->data[low + 1u]) << 8);
}

// The waveform a compare output drives on its pin; false when the compare
// output is disconnected (the pin is then an ordinary port pin) or the
// timer is in a mode Arduino cores do not use for PWM.
bool TimerWaveform(const avr_t* avr, const PwmPin& pwm, PinWaveform& wave) {
  const TimerRegs& t = *pwm.mTimer;
  const uint8_t tccrA = avr->data[t.mTccrA];
  const uint8_t tccrB = avr->data[t.mTccrB];
  const unsigned com = (tccrA >> (6 - 2 * pwm.mChannel)) & 3u;
  if (com < 2) return false;  // 0: disconnected; 1: toggle, not PWM
  const uint16_t ocrAddr = t.mOcr[pwm.mChannel];
  const uint32_t ocr = t.mSixteenBit ? Read16(avr, ocrAddr) : avr->data[ocrAddr];
  unsigned wgm = tccrA & 3u;
  bool fast = false;
  uint32_t top = 0;
  if (t.mSixteenBit) {
    wgm |= ((tccrB >> 3) & 3u) << 2;
    switch (wgm) {
      case 1:
        top = 0xFF;
        break;
      case 2:
        top = 0x1FF;
        break;
      case 3:
        top = 0x3FF;
        break;
      case 5:
        top = 0xFF;
        fast = true;
        break;
      case 6:
        top = 0x1FF;
        fast = true;
        break;
      case 7:
        top = 0x3FF;
        fast = true;
        break;
      case 8:
      case 10:
        top = Read16(avr, t.mIcr);
        break;
      case 9:
      case 11:
        top = Read16(avr, t.mOcr[0]);
        break;
      case 14:
        top = Read16(avr, t.mIcr);
        fast = true;
        break;
      case 15:
        top = Read16(avr, t.mOcr[0]);
        fast = true;
        break;
      default:
        return false;
    }
  } else {
    wgm |= ((tccrB >> 3) & 1u) << 2;
    switch (wgm) {
      case 1:
        top = 0xFF;
        break;
      case 3:
        top = 0xFF;
        fast = true;
        break;
      case 5:
        top = avr->data[t.mOcr[0]];
        break;
      case 7:
        top = avr->data[t.mOcr[0]];
        fast = true;
        break;
      default:
        return false;
    }
  }
  if (top == 0) return false;
  static const uint32_t kPrescale[8] = {0, 1, 8, 64, 256, 1024, 0, 0};
  static const uint32_t kPrescale2[8] = {0, 1, 8, 32, 64, 128, 256, 1024};
  const uint32_t prescale = (t.mTimer2Prescaler ? kPrescale2 : kPrescale)[tccrB & 7u];
  double duty = fast ? static_cast<double>(ocr + 1) / static_cast<double>(top + 1)
                     : static_cast<double>(ocr) / static_cast<double>(top);
  if (duty > 1.0) duty = 1.0;
  if (com == 3) duty = 1.0 - duty;  // inverting
  const double ticks = fast ? static_cast<double>(top + 1) : 2.0 * static_cast<double>(top);
  wave.mFromTimer = true;
  wave.mDutyCycle = duty;
  wave.mPeriodUs =
      prescale == 0 ? 0.0 : ticks * prescale * 1e6 / static_cast<double>(avr->frequency);
  wave.mHighPulseUs = wave.mPeriodUs * duty;
  return true;
}

const ModelRow& RowFor(AvrBoardModel model) {
  for (const ModelRow& row : sModels) {
    if (row.mModel == model) return row;
  }
  return sModels[0];
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// simavr's raw sleep handler sleeps on the wall clock; simulated time must
// not depend on it.
void SleepNever(avr_t* avr, avr_cycle_count_t howLong) {
  (void)avr;
  (void)howLong;
}

void UartOutputHook(avr_irq_t* irq, uint32_t value, void* param) {
  (void)irq;
  static_cast<AvrBoard*>(param)->OnUartOutput(static_cast<uint8_t>(value & 0xFFu));
}
void UartXonHook(avr_irq_t* irq, uint32_t value, void* param) {
  (void)irq;
  (void)value;
  static_cast<AvrBoard*>(param)->OnXon();
}
void UartXoffHook(avr_irq_t* irq, uint32_t value, void* param) {
  (void)irq;
  (void)value;
  static_cast<AvrBoard*>(param)->OnXoff();
}

struct PinHook {
  AvrBoard* mBoard;
  int mPin;
};

void PinHookProc(avr_irq_t* irq, uint32_t value, void* param) {
  (void)irq;
  const PinHook* hook = static_cast<const PinHook*>(param);
  hook->mBoard->OnPinLevel(hook->mPin, value);
}

const std::vector<PinEdge> sNoEdges;

void DirectionHook(avr_irq_t* irq, uint32_t value, void* param) {
  (void)irq;
  (void)value;
  *static_cast<bool*>(param) = true;
}

// simavr models a level-triggered external interrupt by polling its pin on
// every cycle while the pin is low, whether or not the interrupt is enabled.
// StandardFirmata drives its digital pins low as outputs and never enables
// INT0-INT7, so the poll ran for good and cost most of each step (an ioctl per
// cycle per low pin: the Mega ran at a seventh of real time). Without it a low
// level acts as a falling edge, which nothing on these images can tell apart.
// simavr's reset turns the poll back on, so this follows every reset: ours,
// and the watchdog reset optiboot starts the sketch with (simavr's own, in
// the middle of a run), which left a client that opened the port in the
// sketch's first second with a board at a fifth of its speed.
void QuietExternalInterrupts(avr_t* avr) {
  for (uint8_t extint = 0; extint < kExternalInterrupts; ++extint) {
    avr_extint_set_strict_lvl_trig(avr, extint, 0);
  }
}

// Copies the Intel HEX file at `path` into flash; every byte must lie in
// [low, high). False with the reason in *error. (simavr's own reader
// complains on stderr of the start-address records the bootloaders carry.)
bool LoadImage(avr_t* avr, const std::string& path, uint32_t low, uint32_t high,
               std::string* error) {
  pwflash::HexImage image;
  std::string why;
  if (!pwflash::ReadIntelHexFile(path, &image, &why, nullptr)) {
    SetError(error, "not a readable Intel HEX image: " + why);
    return false;
  }
  if (image.mBase < low || image.End() > high) {
    SetError(error, "image does not fit the flash of " + std::string(avr->mmcu) + ": " + path);
    return false;
  }
  // Gaps between records stay as they were (erased).
  for (size_t i = 0; i < image.mBytes.size(); ++i) {
    if (image.mBytes[i] != 0xFF) avr->flash[image.mBase + i] = image.mBytes[i];
  }
  return true;
}

// A bootloader with no sketch to start jumps to address 0 of an erased
// flash. The chip runs through it to the boot section, back into the
// bootloader, and round again, its stack pointer wrapping around as it
// drifts down with each call the bootloader never returns from; simavr
// calls such a stack a crash. The run through erased flash does nothing,
// so it is skipped, and the stack starts where a reset would put it.
void SkipErasedFlash(avr_t* avr, uint32_t bootStart) {
  if (bootStart == 0) return;
  avr->pc = bootStart;
  avr->data[kStackPointerLow] = static_cast<uint8_t>(avr->ramend & 0xFF);
  avr->data[kStackPointerLow + 1] = static_cast<uint8_t>((avr->ramend >> 8) & 0xFF);
}

}  // namespace

struct AvrBoard::Impl {
  avr_t* mAvr = nullptr;
  // A port's direction register was written: a pin the outside world
  // drives may have become an input, whose PIN bit must show that level.
  bool mDirectionChanged = false;
  const ModelRow* mRow = nullptr;
  const pwcatalogue::Board* mBoard = nullptr;
  avr_irq_t* mUartInput = nullptr;
  std::vector<avr_irq_t*> mPinIrqs;
  std::vector<PinHook> mPinHooks;
  std::vector<avr_irq_t*> mAdcIrqs;

  ~Impl() {
    if (mAvr != nullptr) {
      avr_terminate(mAvr);
      free(mAvr);
    }
  }
};

const pwcatalogue::Board& AvrBoardOf(AvrBoardModel model) {
  const pwcatalogue::Board* board = pwcatalogue::FindBoard(RowFor(model).mName);
  // Every model's name is one of the catalogue's (tests/catalogue holds it).
  return board != nullptr ? *board : pwcatalogue::sBoards[0];
}

const char* AvrBoardModelName(AvrBoardModel model) {
  return AvrBoardOf(model).mName;
}

bool AvrBoardModelFromName(const std::string& name, AvrBoardModel* model) {
  for (const ModelRow& row : sModels) {
    if (name != row.mName) continue;
    *model = row.mModel;
    return true;
  }
  return false;
}

std::unique_ptr<AvrBoard> AvrBoard::Create(AvrBoardModel model, std::string* error) {
  return CreateWithSetup(model, AvrBoardSetup(), error);
}

std::unique_ptr<AvrBoard> AvrBoard::CreateFromImage(AvrBoardModel model,
                                                    const std::string& imagePath,
                                                    std::string* error) {
  AvrBoardSetup setup;
  setup.mImagePath = imagePath;
  return CreateWithSetup(model, setup, error);
}

std::unique_ptr<AvrBoard> AvrBoard::CreateWithSetup(AvrBoardModel model, const AvrBoardSetup& setup,
                                                    std::string* error) {
  const ModelRow& row = RowFor(model);
  const pwcatalogue::Board& catalogued = AvrBoardOf(model);
  using pwcatalogue::ImageKind;
  const std::string imagePath =
      setup.mBlank ? std::string()
      : setup.mImagePath.empty()
          ? pwcatalogue::FindBoardImage(setup.mImages, ImageKind::kFirmware, catalogued)
          : setup.mImagePath;
  const std::string bootPath =
      !setup.mBootloader ? std::string()
      : setup.mBootloaderPath.empty()
          ? pwcatalogue::FindBoardImage(setup.mImages, ImageKind::kBootloader, catalogued)
          : setup.mBootloaderPath;
  for (const std::string* path : {&imagePath, &bootPath}) {
    if (path->empty()) continue;
    FILE* probe = fopen(path->c_str(), "rb");
    if (probe == nullptr) {
      SetError(error, std::string(path == &bootPath ? "bootloader" : "firmware") +
                          " image not found: " + *path +
                          " (run scripts/install-deps.sh avr, or set " +
                          pwcatalogue::ImageVariable(path == &bootPath ? ImageKind::kBootloader
                                                                       : ImageKind::kFirmware) +
                          ")");
      return nullptr;
    }
    fclose(probe);
  }

  auto impl = std::make_unique<Impl>();
  impl->mRow = &row;
  impl->mBoard = &catalogued;
  // simavr names its cores as avr-gcc's -mmcu does: the chip in lower case.
  std::string mcu = catalogued.mChip;
  for (char& c : mcu) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (row.mPinCount != catalogued.mPortPins) {
    SetError(error, std::string("the emulator wires ") + std::to_string(row.mPinCount) +
                        " pins of the " + catalogued.mTitle + ", which has " +
                        std::to_string(catalogued.mPortPins));
    return nullptr;
  }
  impl->mAvr = avr_make_mcu_by_name(mcu.c_str());
  if (impl->mAvr == nullptr) {
    SetError(error, std::string("simavr does not know the processor ") + mcu);
    return nullptr;
  }
  avr_t* avr = impl->mAvr;
  avr->log = LOG_ERROR;
  if (avr_init(avr) != 0) {
    SetError(error, std::string("simavr could not initialise ") + mcu);
    return nullptr;
  }
  avr->frequency = kClockHz;
  // The Arduino boards run the ADC against AVcc at 5 V.
  avr->vcc = 5000;
  avr->avcc = 5000;
  avr->aref = 5000;
  avr->sleep = SleepNever;
  QuietExternalInterrupts(avr);
  // Erased flash reads 0xFF, as on a chip fresh from the factory.
  memset(avr->flash, 0xFF, static_cast<size_t>(avr->flashend) + 1u);

  if (!imagePath.empty() && !LoadImage(avr, imagePath, 0, catalogued.mBootStart, error))
    return nullptr;
  if (!bootPath.empty() &&
      !LoadImage(avr, bootPath, catalogued.mBootStart, avr->flashend + 1u, error)) {
    return nullptr;
  }
  avr->codeend = avr->flashend;
  // BOOTRST: every reset starts in the boot section. Power-on starts the
  // sketch at once: the Uno's and the Nano's bootloaders would hand over to
  // it within a few cycles (no external reset), and the Mega's after a wait
  // of 0.83 s that a board just switched on is spared here. A board with no
  // sketch starts in its bootloader.
  avr->reset_pc = bootPath.empty() ? 0 : catalogued.mBootStart;
  avr->pc = !bootPath.empty() && imagePath.empty() ? catalogued.mBootStart : 0;

  std::unique_ptr<AvrBoard> board(new AvrBoard(model, std::move(impl)));
  Impl& im = *board->mImpl;

  // Without this, simavr echoes every line the firmware sends to stdout and
  // sleeps on the wall clock whenever the firmware polls an empty receiver.
  uint32_t flags = 0;
  avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
  flags &= ~static_cast<uint32_t>(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
  avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);

  im.mUartInput = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                          UartOutputHook, board.get());
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                          UartXonHook, board.get());
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                          UartXoffHook, board.get());

  im.mPinHooks.resize(static_cast<size_t>(row.mPinCount));
  im.mPinIrqs.resize(static_cast<size_t>(row.mPinCount), nullptr);
  board->mEdges.resize(static_cast<size_t>(row.mPinCount));
  board->mLevels.resize(static_cast<size_t>(row.mPinCount), 0);
  board->mDriven.resize(static_cast<size_t>(row.mPinCount), -1);
  board->mDrivenPinTakenOver.resize(static_cast<size_t>(row.mPinCount), false);
  board->mAnalogMillivolts.resize(static_cast<size_t>(catalogued.mAnalogChannels), -1);
  for (int pin = 0; pin < row.mPinCount; ++pin) {
    const PinLocation& loc = row.mPins[pin];
    const size_t k = static_cast<size_t>(pin);
    avr_irq_t* irq =
        avr_io_getirq(avr, static_cast<uint32_t>(AVR_IOCTL_IOPORT_GETIRQ(loc.mPort)), loc.mBit);
    im.mPinIrqs[k] = irq;
    im.mPinHooks[k] = PinHook{board.get(), pin};
    if (irq != nullptr) avr_irq_register_notify(irq, PinHookProc, &im.mPinHooks[k]);
  }
  // simavr takes a driven level into the PIN register only while the pin is
  // an input, and does not look again when the firmware makes it one (as
  // StandardFirmata does after its start-up made every pin an output): the
  // direction writes are watched, and the driven levels held after them.
  std::string portsSeen;
  for (int pin = 0; pin < row.mPinCount; ++pin) {
    const char port = row.mPins[pin].mPort;
    if (portsSeen.find(port) != std::string::npos) continue;
    portsSeen += port;
    avr_irq_t* direction = avr_io_getirq(avr, static_cast<uint32_t>(AVR_IOCTL_IOPORT_GETIRQ(port)),
                                         IOPORT_IRQ_DIRECTION_ALL);
    if (direction != nullptr)
      avr_irq_register_notify(direction, DirectionHook, &im.mDirectionChanged);
  }
  for (int channel = 0; channel < catalogued.mAnalogChannels; ++channel) {
    im.mAdcIrqs.push_back(
        avr_io_getirq(avr, AVR_IOCTL_ADC_GETIRQ, static_cast<int>(ADC_IRQ_ADC0) + channel));
  }
  return board;
}

AvrBoard::AvrBoard(AvrBoardModel model, std::unique_ptr<Impl> impl)
    : mModel(model), mImpl(std::move(impl)) {}

AvrBoard::~AvrBoard() = default;

bool AvrBoard::HasBootloader() const {
  return mImpl->mAvr->reset_pc != 0;
}

bool AvrBoard::InBootSection() const {
  const avr_t* avr = mImpl->mAvr;
  return avr->reset_pc != 0 && avr->pc >= avr->reset_pc;
}

std::vector<uint8_t> AvrBoard::Flash() const {
  const avr_t* avr = mImpl->mAvr;
  return std::vector<uint8_t>(avr->flash, avr->flash + avr->flashend + 1u);
}

int AvrBoard::DigitalPinCount() const {
  return mImpl->mRow->mPinCount;
}
int AvrBoard::AnalogChannelCount() const {
  return mImpl->mBoard->mAnalogChannels;
}

void AvrBoard::AttachToHost(hostrt::Host* host, uint16_t port) {
  mHost = host;
  mPort = port;
}

size_t AvrBoard::OnBytesFromHost(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr) return 0;
  mInputQueue.insert(mInputQueue.end(), bytes, bytes + count);
  return count;
}

void AvrBoard::Send(const std::vector<uint8_t>& bytes) {
  mInputQueue.insert(mInputQueue.end(), bytes.begin(), bytes.end());
}

void AvrBoard::DropQueuedInput() {
  mInputQueue.clear();
}

uint32_t AvrBoard::UartBaud() const {
  const avr_t* avr = mImpl->mAvr;
  const uint32_t ubrr = Read16(avr, kUbrr0Address) & 0x0FFFu;
  const uint32_t divisor = (avr->data[kUcsr0aAddress] & kUcsr0aU2x) != 0 ? 8u : 16u;
  return kClockHz / (divisor * (ubrr + 1u));
}

SimTime AvrBoard::Now() const {
  const uint64_t cycle = mCycleBase + mImpl->mAvr->cycle;
  return (cycle / kClockHz) * kSimSecond + ((cycle % kClockHz) * kSimSecond) / kClockHz;
}

void AvrBoard::ClearWireRecord() {
  mToBoard.clear();
  mFromBoard.clear();
}

void AvrBoard::OnUartOutput(uint8_t byte) {
  mFromBoard.push_back(WireByte{Now(), byte});
  mPendingToHost.push_back(byte);
}

void AvrBoard::OnPinLevel(int pin, uint32_t level) {
  if (pin < 0 || pin >= DigitalPinCount()) return;
  const size_t k = static_cast<size_t>(pin);
  // The level is bit 0; simavr may mark a raise as the port's own output.
  const int v = (level & 1u) != 0 ? 1 : 0;
  if (v == mLevels[k]) return;
  mLevels[k] = v;
  mEdges[k].push_back(PinEdge{Now(), static_cast<uint8_t>(v)});
}

void AvrBoard::FeedUart() {
  // The UART's receive queue is short; it says XOFF when full and XON when
  // there is room again. Bytes wait here meanwhile, so nothing is lost.
  while (mXon && !mInputQueue.empty()) {
    const uint8_t byte = mInputQueue.front();
    mInputQueue.pop_front();
    mToBoard.push_back(WireByte{Now(), byte});
    avr_raise_irq(mImpl->mUartInput, byte);
  }
}

void AvrBoard::FlushToHost() {
  if (mPendingToHost.empty()) return;
  // Copy first: the plug-in may write in reply, which only queues input, but
  // the pending buffer must be free before anything else can reach it.
  std::vector<uint8_t> bytes;
  bytes.swap(mPendingToHost);
  if (mHost != nullptr) mHost->DeliverSerial(mPort, bytes.data(), bytes.size());
}

bool AvrBoard::Step(SimTime until, const std::function<bool()>* done) {
  if (mCrashed) return false;
  avr_t* avr = mImpl->mAvr;
  const uint64_t absolute =
      (until / kSimSecond) * kClockHz + ((until % kSimSecond) * kClockHz) / kSimSecond;
  const avr_cycle_count_t target = absolute > mCycleBase ? absolute - mCycleBase : 0;
  avr_cycle_count_t nextCheck = avr->cycle + kCheckCycles;
  while (avr->cycle < target) {
    if (mXon && !mInputQueue.empty()) FeedUart();
    const int state = avr_run(avr);
    // At the reset address: a reset the chip gave itself (the bootloader
    // starts the sketch through a watchdog reset), which turned the poll on.
    if (avr->pc == avr->reset_pc) QuietExternalInterrupts(avr);
    if (avr->pc == 0 && avr->flash[0] == kErasedByte && avr->flash[1] == kErasedByte) {
      SkipErasedFlash(avr, avr->reset_pc);
    }
    if (mImpl->mDirectionChanged) HoldDrivenInputs();
    if (state == cpu_Done || state == cpu_Crashed) {
      mCrashed = true;
      FlushToHost();
      return false;
    }
    if (!mPendingToHost.empty() || avr->cycle >= nextCheck) {
      FlushToHost();
      if (done != nullptr && (*done)()) return true;
      nextCheck = avr->cycle + kCheckCycles;
    }
  }
  FlushToHost();
  return done == nullptr || (*done)();
}

bool AvrBoard::RunFor(SimTime duration) {
  return Step(Now() + duration, nullptr);
}

bool AvrBoard::RunUntil(const std::function<bool()>& done, SimTime timeout) {
  if (done()) return true;
  return Step(Now() + timeout, &done);
}

void AvrBoard::Reset() {
  avr_t* avr = mImpl->mAvr;
  // A processor that ran wild comes back from a reset as a watchdog's
  // would bring it back: the image in flash is intact, RAM is rebuilt by
  // its start-up code.
  mCrashed = false;
  ++mResets;
  // simavr's reset may or may not start the cycle count again; time on the
  // wire record must not go back, so the cycles run so far are carried.
  const uint64_t before = mCycleBase + avr->cycle;
  avr_reset(avr);
  QuietExternalInterrupts(avr);
  // The reset pin was pulled: with a bootloader, it runs and waits for one.
  if (avr->reset_pc != 0) avr->data[kMcusrAddress] |= kMcusrExtrf;
  mCycleBase = before - avr->cycle;
  mInputQueue.clear();
  mPendingToHost.clear();
  // The receiver is empty after a reset; it only says XOFF when full.
  mXon = true;
  // The test's stimuli are the outside world's: applied again as they stand.
  for (size_t pin = 0; pin < mDriven.size(); ++pin) {
    if (mDriven[pin] >= 0) DriveDigitalInput(static_cast<int>(pin), mDriven[pin] == 1);
  }
  for (size_t channel = 0; channel < mAnalogMillivolts.size(); ++channel) {
    if (mAnalogMillivolts[channel] >= 0) {
      SetAnalogInput(static_cast<int>(channel), static_cast<uint32_t>(mAnalogMillivolts[channel]));
    }
  }
}

void AvrBoard::SetAnalogInput(int channel, uint32_t millivolts) {
  if (channel < 0 || static_cast<size_t>(channel) >= mImpl->mAdcIrqs.size()) return;
  mAnalogMillivolts[static_cast<size_t>(channel)] = millivolts;
  avr_irq_t* irq = mImpl->mAdcIrqs[static_cast<size_t>(channel)];
  if (irq != nullptr) avr_raise_irq(irq, millivolts);
}

void AvrBoard::HoldDrivenInputs() {
  mImpl->mDirectionChanged = false;
  const ModelRow& row = *mImpl->mRow;
  for (size_t pin = 0; pin < mDriven.size(); ++pin) {
    if (mDriven[pin] < 0) continue;
    const PinLocation& loc = row.mPins[pin];
    avr_ioport_state_t state = {};
    if (avr_ioctl(mImpl->mAvr, static_cast<uint32_t>(AVR_IOCTL_IOPORT_GETSTATE(loc.mPort)),
                  &state) != 0)
      continue;
    const unsigned bit = 1u << loc.mBit;
    if ((state.ddr & bit) != 0) {
      // An output: the firmware drives it, against the test.
      mDrivenPinTakenOver[pin] = true;
      continue;
    }
    if (((state.pin & bit) != 0) == (mDriven[pin] == 1)) continue;
    // Marked as the port's own output, which simavr takes into PIN whatever
    // it last saw on the line.
    avr_irq_t* irq = mImpl->mPinIrqs[pin];
    if (irq != nullptr) {
      avr_raise_irq(irq,
                    static_cast<uint32_t>(mDriven[pin]) | static_cast<uint32_t>(AVR_IOPORT_OUTPUT));
    }
  }
}

void AvrBoard::DriveDigitalInput(int pin, bool high) {
  if (pin < 0 || pin >= DigitalPinCount()) return;
  mDriven[static_cast<size_t>(pin)] = high ? 1 : 0;
  avr_irq_t* irq = mImpl->mPinIrqs[static_cast<size_t>(pin)];
  if (irq != nullptr) avr_raise_irq(irq, high ? 1u : 0u);
}

int AvrBoard::DigitalLevel(int pin) const {
  if (pin < 0 || pin >= DigitalPinCount()) return 0;
  return mLevels[static_cast<size_t>(pin)];
}

const std::vector<PinEdge>& AvrBoard::PinEdges(int pin) const {
  if (pin < 0 || pin >= DigitalPinCount()) return sNoEdges;
  return mEdges[static_cast<size_t>(pin)];
}

bool AvrBoard::FirmwareDroveDrivenPin(int pin) const {
  if (pin < 0 || pin >= DigitalPinCount()) return false;
  return mDrivenPinTakenOver[static_cast<size_t>(pin)];
}

void AvrBoard::ClearPinEdges() {
  for (auto& edges : mEdges) edges.clear();
  mDrivenPinTakenOver.assign(mDrivenPinTakenOver.size(), false);
}

PinWaveform AvrBoard::MeasurePin(int pin, SimTime from, SimTime to) const {
  PinWaveform wave;
  const ModelRow& row = *mImpl->mRow;
  for (size_t i = 0; i < row.mPwmCount; ++i) {
    if (row.mPwm[i].mPin == pin && TimerWaveform(mImpl->mAvr, row.mPwm[i], wave)) return wave;
  }
  const std::vector<PinEdge>& edges = PinEdges(pin);
  std::vector<SimTime> rising;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].mTime < from || edges[i].mTime > to) continue;
    if (edges[i].mLevel == 1) rising.push_back(edges[i].mTime);
  }
  wave.mRisingEdges = static_cast<int>(rising.size());
  // The falling edge that follows a rising edge at `t`, or 0 when none in the window.
  auto fallAfter = [&](SimTime t) -> SimTime {
    for (const PinEdge& e : edges) {
      if (e.mTime > t && e.mTime <= to && e.mLevel == 0) return e.mTime;
    }
    return 0;
  };
  double highSum = 0.0;
  int pulses = 0;
  for (SimTime r : rising) {
    const SimTime f = fallAfter(r);
    if (f == 0) continue;
    highSum += static_cast<double>(f - r);
    ++pulses;
  }
  if (pulses > 0) wave.mHighPulseUs = highSum / pulses / static_cast<double>(kSimMicrosecond);
  if (rising.size() >= 2) {
    const double span = static_cast<double>(rising.back() - rising.front());
    wave.mPeriodUs =
        span / static_cast<double>(rising.size() - 1) / static_cast<double>(kSimMicrosecond);
    double highInPeriods = 0.0;
    for (size_t i = 0; i + 1 < rising.size(); ++i) {
      const SimTime f = fallAfter(rising[i]);
      if (f != 0 && f <= rising[i + 1]) highInPeriods += static_cast<double>(f - rising[i]);
    }
    wave.mDutyCycle = span > 0 ? highInPeriods / span : 0.0;
  } else {
    // No whole period: the pin sat at one level (or pulsed once).
    wave.mDutyCycle = DigitalLevel(pin) != 0 && rising.empty() ? 1.0 : 0.0;
  }
  return wave;
}

}  // namespace pwavr
