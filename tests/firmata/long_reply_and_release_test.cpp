// Two limits of the engine that a real board or owner reaches: a capability
// response longer than the 1024-byte bound of every other message, and an
// owner that releases its connection from inside a notification.
#include <gtest/gtest.h>

#include "firmata/protocol.h"
#include "firmata_fixture.h"

namespace {

// A capability response listing `pins` pins, each with `modes` modes (0..n-1)
// at resolution 1.
Bytes CapabilityResponse(int pins, int modes) {
  Bytes b = {0xF0, 0x6C};
  for (int p = 0; p < pins; ++p) {
    for (int m = 0; m < modes; ++m) {
      b.push_back(static_cast<uint8_t>(m));
      b.push_back(1);
    }
    b.push_back(0x7F);
  }
  b.push_back(0xF7);
  return b;
}

size_t StateQueries(const std::vector<Bytes>& sent) {
  size_t n = 0;
  for (const Bytes& m : sent)
    if (m.size() == 4 && m[0] == firmata::kStartSysex && m[1] == firmata::kPinStateQuery) ++n;
  return n;
}

TEST_F(FirmataTest, CapabilityResponseOfAnyValidLengthIsTaken) {
  const struct {
    const char* mLabel;
    int mPins;
    int mModes;
    size_t mLength;
  } rows[] = {
      {"128 pins with four modes", 128, 4, 1155},
      {"128 pins with all twelve modes", 128, 12, 3203},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    s_firmata* f = Connect();
    const Bytes response = CapabilityResponse(row.mPins, row.mModes);
    ASSERT_EQ(response.size(), row.mLength);
    ClearSent();
    Feed(f, response);
    EXPECT_EQ(f->mExchange.mCapabilitiesReceived, 1);
    EXPECT_EQ(f->mExchange.mAwaitedStatePin, 127);
    for (int pin : {0, 64, 127}) {
      EXPECT_EQ(f->mPins[pin].mPresent, 1) << pin;
      EXPECT_EQ(f->mPins[pin].mSupportedModes[row.mModes - 1], 1) << pin;
    }
    EXPECT_GT(StateQueries(Sent()), 0u) << "the exchange goes on";
    // The next message frames as usual.
    Feed(f, FromHex("F0 6E 00 01 00 F7"));
    EXPECT_EQ(f->mPins[0].mMode, 1);
    Release(f);
  }
}

// Every other sysex keeps the 1024-byte bound, and so does a capability
// response past its longest valid form: each is dropped whole, and what
// follows frames normally.
TEST_F(FirmataTest, OtherLongMessagesKeepTheirBound) {
  const struct {
    const char* mLabel;
    Bytes mMessage;
  } rows[] = {
      {"an analog mapping response of 1100 bytes",
       [] {
         Bytes b = {0xF0, 0x6A};
         b.insert(b.end(), 1097, 0x01);
         b.push_back(0xF7);
         return b;
       }()},
      {"a capability response of 129 pins with twelve modes", CapabilityResponse(129, 12)},
      {"a capability response of 100 KB",
       [] {
         Bytes b = {0xF0, 0x6C};
         b.insert(b.end(), 100 * 1024, 0x00);
         b.push_back(0xF7);
         return b;
       }()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    s_firmata* f = Connect();
    Feed(f, row.mMessage);
    EXPECT_EQ(f->mExchange.mCapabilitiesReceived, 0);
    EXPECT_EQ(f->mPins[16].mAnalogChannel, 127) << "a cut mapping response sets nothing";
    EXPECT_LE(f->mFramer.mReceivedLength, kFirmataCapabilityResponseCapacity);
    f->mPins[8].mMode = kFirmataModeInput;
    UpdatePinReading(f, 8);
    log().mEntries.clear();
    Feed(f, FromHex("91 01 00"));
    EXPECT_EQ(log().mEntries, (std::vector<Notification>{{8, 1}}));
    Release(f);
  }
}

// An owner that releases the connection while it is being parsed (a host
// that deactivates the actor when an output changes): the record lives until
// the parse returns, and nothing more is notified or sent for it.
struct Releaser {
  s_firmata* mConnection = nullptr;
  int mNotifications = 0;
  static void Notify(void* context, int32_t, int32_t) {
    auto* self = static_cast<Releaser*>(context);
    ++self->mNotifications;
    FirmataRelease(self->mConnection);
  }
};

TEST_F(FirmataTest, ReleaseFromInsideANotificationWaitsForTheParse) {
  OrvelloParameters* ip = host().Parameters();
  Releaser releaser;
  releaser.mConnection = CreateFirmata(ip, mActor->Info(), kPort, Releaser::Notify, &releaser);
  ASSERT_NE(releaser.mConnection, nullptr);
  s_firmata* f = releaser.mConnection;
  for (int pin = 8; pin < 16; ++pin) {
    f->mPins[pin].mMode = kFirmataModeInput;
    UpdatePinReading(f, pin);
  }
  ClearSent();
  // A digital message that changes eight pins, then a firmware report that
  // would send the burst, then more readings: one notification, nothing sent,
  // and the record freed on the way out (AddressSanitizer would see a use).
  const Bytes bytes = FromHex("91 7F 01 F0 79 02 05 F7 91 00 00");
  ParseBytes(f, bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(releaser.mNotifications, 1);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
