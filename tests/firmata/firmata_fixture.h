// Connections made through the simulated host: the plug-in is loaded, a bare
// actor stands in for the owner, every byte the engine writes goes through
// the host's SendSerialBytes (and its log), and a host message receiver feeds
// what arrives on the port to ParseBytes, as the actor's receiver would.
#ifndef PINWRIGHT_TESTS_FIRMATA_FIRMATA_FIXTURE_H
#define PINWRIGHT_TESTS_FIRMATA_FIRMATA_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "firmata/firmata.h"
#include "hostrt/check/sim_host.h"

using Bytes = std::vector<uint8_t>;

struct Notification {
  int32_t mCode;
  int32_t mValue;
  bool operator==(const Notification& o) const { return mCode == o.mCode && mValue == o.mValue; }
};
inline std::ostream& operator<<(std::ostream& os, const Notification& n) {
  return os << "(" << n.mCode << ", " << n.mValue << ")";
}

// Collects what a connection notifies.
struct NotificationLog {
  std::vector<Notification> mEntries;
  static void Record(void* context, int32_t code, int32_t value) {
    static_cast<NotificationLog*>(context)->mEntries.push_back({code, value});
  }
};

// Hex text of bytes, for failure messages: "F0 79 F7".
std::string Hex(const Bytes& bytes);
// Bytes from hex text: "F0 79 F7".
Bytes FromHex(const std::string& text);
// A table row's label as a test name: its words joined by '_'.
std::string TestNameOf(const char* label);

// Leaves the record as a capability answer listing every mode on every pin
// would, without the state queries such an answer sets off: modes and values
// go to any pin at once, as they do only to pins a board has listed.
void ListEveryPin(s_firmata* f);

class FirmataTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 3;

  void SetUp() override;
  // Releases every connection, disposes of the receiver and the actor and
  // fails on host faults or unbalanced accounts.
  void TearDown() override;

  // A connection on kPort through the host, with its notifications logged to
  // `log` (or to log() when null). Released at TearDown.
  s_firmata* Connect(NotificationLog* log = nullptr, int port = kPort);
  void Release(s_firmata* f);
  // Routes serial deliveries on `port` to ParseBytes of `f`.
  void Listen(s_firmata* f, int port = kPort);

  // Every SendSerialBytes call since the last ClearSent, one entry per call.
  std::vector<Bytes> Sent(int port = kPort) const;
  void ClearSent() { mHost->ClearSerialLog(); }

  void Feed(s_firmata* f, const Bytes& bytes) {
    ParseBytes(f, bytes.data(), static_cast<int>(bytes.size()));
  }

  orvsim::Host& host() { return *mHost; }
  NotificationLog& log() { return mLog; }

  std::unique_ptr<orvsim::Host> mHost;
  orvsim::Actor* mActor = nullptr;
  NotificationLog mLog;

 private:
  static void Receive(OrvelloParameters* ip, uint32_t reserved, uint16_t port, const uint8_t* bytes,
                      uint32_t count, void* context);
  std::vector<s_firmata*> mConnections;
  s_firmata* mListener = nullptr;
  int mListenPort = 0;
  MessageReceiverRef mReceiver = nullptr;
};

#endif  // PINWRIGHT_TESTS_FIRMATA_FIRMATA_FIXTURE_H
