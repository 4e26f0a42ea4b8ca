// The parser decides readings from tables it keeps beside the pin records
// (which pins of a port would take a digital bit, each channel's last
// reading). Whatever changes the records in between, those tables must give
// the plain rule read off the records themselves:
//   a digital message stores and notifies each pin of its port that is in
//   INPUT or PULLUP mode and whose bit differs from its value or that has not
//   reported yet, lowest pin first;
//   an analog message does the same for the lowest pin mapped to its channel
//   while that pin is in ANALOG mode.
// Random owners interleave mode changes, writes (some cut short, so that
// what they lost goes out ahead of a reading), state answers, mappings and
// board restarts with runs of readings fed whole, one byte at a time or cut
// at random, and every run is checked against that rule.
#include <random>

#include "firmata_fixture.h"

namespace {

struct ModelPin {
  int mMode;
  int mChannel;
  int32_t mValue;
  bool mReported;
};

std::vector<ModelPin> ModelOf(const s_firmata& f) {
  std::vector<ModelPin> pins;
  for (const FirmataPin& p : f.mPins) {
    pins.push_back({p.mMode, p.mAnalogChannel, p.mValue, p.mHasReported != 0});
  }
  return pins;
}

void Take(std::vector<ModelPin>& pins, int pin, int32_t value, std::vector<Notification>& out) {
  ModelPin& p = pins[static_cast<size_t>(pin)];
  if (value == p.mValue && p.mReported) return;
  p.mValue = value;
  p.mReported = true;
  out.push_back({pin, value});
}

// What the plain rule notifies for `messages` (three bytes each), updating
// the model as it goes.
std::vector<Notification> Expected(std::vector<ModelPin>& pins, const Bytes& messages) {
  std::vector<Notification> out;
  for (size_t at = 0; at + 3 <= messages.size(); at += 3) {
    const int low = messages[at] & 0x0F;
    const int32_t value = messages[at + 1] | (messages[at + 2] << 7);
    if ((messages[at] & 0xF0) == 0x90) {
      for (int i = 0; i < 8; ++i) {
        const int pin = low * 8 + i;
        const int mode = pins[static_cast<size_t>(pin)].mMode;
        if (mode == kFirmataModeInput || mode == kFirmataModePullup) {
          Take(pins, pin, (value >> i) & 1, out);
        }
      }
    } else {
      for (int pin = 0; pin < kFirmataPinCount; ++pin) {
        if (pins[static_cast<size_t>(pin)].mChannel != low) continue;
        if (pins[static_cast<size_t>(pin)].mMode == kFirmataModeAnalog) Take(pins, pin, value, out);
        break;
      }
    }
  }
  return out;
}

class ReadingRule : public FirmataTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ReadingRule, TablesGiveWhatTheRecordsSay) {
  std::mt19937 random(GetParam());
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  s_firmata* f = Connect();
  ASSERT_NE(f, nullptr);
  // Pins 0-23 and channels 0-5 only, so that readings often meet pins in
  // reading modes and repeat their last values.
  const int modes[] = {kFirmataModeInput,  kFirmataModePullup, kFirmataModeOutput,
                       kFirmataModeAnalog, kFirmataModePwm,    kFirmataModeServo};
  for (int step = 0; step < 3000; ++step) {
    const int pin = below(24);
    switch (below(10)) {
      case 0:
        SetPinMode(f, pin, modes[below(6)]);
        break;
      case 1:
        if (below(2) == 0) {
          DigitalWrite(f, pin, below(2));
        } else {
          AnalogWrite(f, pin, below(3));
        }
        break;
      case 2:  // a state answer, asked for or not
        Feed(f, {0xF0, 0x6E, static_cast<uint8_t>(pin), static_cast<uint8_t>(modes[below(6)]),
                 static_cast<uint8_t>(below(2)), 0xF7});
        break;
      case 3: {  // a mapping of the first pins to random channels, some none
        Bytes mapping = {0xF0, 0x6A};
        for (int k = 0; k < 24; ++k) {
          mapping.push_back(static_cast<uint8_t>(below(3) == 0 ? 127 : below(6)));
        }
        mapping.push_back(0xF7);
        Feed(f, mapping);
        break;
      }
      case 4:
        if (below(20) == 0) {
          Feed(f, FromHex("F9 02 05 F0 79 02 05 41 00 F7"));  // the board restarted
        } else if (below(3) == 0) {
          // The next write is cut short: what it lost is owed, and goes out
          // ahead of the next message from the board.
          host().ShortWrite(1, below(3));
        }
        break;
      default: {
        Bytes run;
        const int messages = 1 + below(6);
        for (int m = 0; m < messages; ++m) {
          const bool digital = below(2) == 0;
          const int value = digital ? below(256) : below(3);
          run.push_back(static_cast<uint8_t>((digital ? 0x90 : 0xE0) | below(digital ? 3 : 6)));
          run.push_back(static_cast<uint8_t>(value & 0x7F));
          run.push_back(static_cast<uint8_t>(value >> 7));
        }
        std::vector<ModelPin> model = ModelOf(*f);
        const std::vector<Notification> expected = Expected(model, run);
        log().mEntries.clear();
        // Whole, a byte at a time, or cut once at a random point.
        const int how = below(3);
        if (how == 0) {
          Feed(f, run);
        } else if (how == 1) {
          for (uint8_t b : run) Feed(f, {b});
        } else {
          const size_t cut = static_cast<size_t>(below(static_cast<int>(run.size())));
          Feed(f, Bytes(run.begin(), run.begin() + static_cast<long>(cut)));
          Feed(f, Bytes(run.begin() + static_cast<long>(cut), run.end()));
        }
        ASSERT_EQ(log().mEntries, expected) << "step " << step << ": " << Hex(run);
        const std::vector<ModelPin> after = ModelOf(*f);
        for (int k = 0; k < kFirmataPinCount; ++k) {
          ASSERT_EQ(after[static_cast<size_t>(k)].mValue, model[static_cast<size_t>(k)].mValue)
              << "pin " << k << " at step " << step;
          ASSERT_EQ(after[static_cast<size_t>(k)].mReported,
                    model[static_cast<size_t>(k)].mReported)
              << "pin " << k << " at step " << step;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReadingRule, ::testing::Range(1u, 9u));

}  // namespace
