// The levels last written to the digital output pins of each host serial
// port, kept for every connection on that port (see shared_levels.h).
#include "firmata/shared_levels.h"

#include "firmata/marshaller.h"

namespace firmata {

namespace {

constexpr int kSharedSerialPortCount = kLastSharedSerialPort - kFirstSharedSerialPort + 1;

struct SharedPin {
  const s_firmata* mHolder;  // the connection that last wrote the pin; null: nobody
  uint8_t mLevel;            // 0 or 1
};

// One row per host serial port, one entry per pin: a fixed table, so that
// nothing is allocated and nothing grows however many actors come and go.
// Several instances use it, and it takes no lock: it assumes, as the picture
// that every instance shares does, that the host makes its calls into the
// plug-in one at a time, whichever instance they are for, and never two at
// once (it promises this for the calls of one instance). Entries name live
// connections only: a connection takes its pins out before it is freed.
SharedPin sSharedPins[kSharedSerialPortCount][kFirmataPinCount];

// The row of f's host serial port, or null when the record does not cover it.
SharedPin* RowOf(const s_firmata* f) {
  const int32_t port = f->mSerialPort;
  if (port < kFirstSharedSerialPort || port > kLastSharedSerialPort) return nullptr;
  return sSharedPins[port - kFirstSharedSerialPort];
}

bool IsValidPort(int port) {
  return static_cast<unsigned>(port) < static_cast<unsigned>(kFirmataPortCount);
}

}  // namespace

uint8_t SharedPortLevels(const s_firmata* f, int port) {
  const SharedPin* row = RowOf(f);
  if (row == nullptr || !IsValidPort(port)) return 0;
  unsigned bits = 0;
  for (int i = 0; i < kPinsPerPort; ++i) {
    const SharedPin& entry = row[port * kPinsPerPort + i];
    if (entry.mHolder != nullptr && entry.mHolder != f && entry.mLevel != 0) bits |= 1u << i;
  }
  return static_cast<uint8_t>(bits);
}

void RecordPortLevels(const s_firmata* f, int port, uint8_t decided, uint8_t bits) {
  SharedPin* row = RowOf(f);
  if (row == nullptr || !IsValidPort(port) || f->mReleasePending != 0) return;
  for (int i = 0; i < kPinsPerPort; ++i) {
    if ((decided & (1u << i)) == 0) continue;
    SharedPin& entry = row[port * kPinsPerPort + i];
    entry.mHolder = f;
    entry.mLevel = static_cast<uint8_t>((bits >> i) & 1u);
  }
}

void ForgetSharedLevel(const s_firmata* f, int pin) {
  SharedPin* row = RowOf(f);
  if (row == nullptr || !IsValidPin(pin)) return;
  row[pin].mHolder = nullptr;
  row[pin].mLevel = 0;
}

void ReleaseSharedLevel(const s_firmata* f, int pin) {
  SharedPin* row = RowOf(f);
  if (row == nullptr || !IsValidPin(pin) || row[pin].mHolder != f) return;
  row[pin].mHolder = nullptr;
  row[pin].mLevel = 0;
}

void ForgetSharedLevels(const s_firmata* f) {
  // Every row, not only that of f's port as it stands now: no entry may
  // outlive the connection it names.
  for (SharedPin(&row)[kFirmataPinCount] : sSharedPins) {
    for (SharedPin& entry : row) {
      if (entry.mHolder != f) continue;
      entry.mHolder = nullptr;
      entry.mLevel = 0;
    }
  }
}

}  // namespace firmata
