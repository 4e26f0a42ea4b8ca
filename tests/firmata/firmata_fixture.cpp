/*
 * Converts between bytes and hex text, and runs each connection test against a simulated host.
 * SetUp creates the host and then an actor on it, which Connect and Listen both need. Connections
 * are kept in a list until Release or TearDown lets them go, while incoming bytes travel from the
 * host's receiver through Receive to the one listening connection.
 */
#include "firmata_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

std::string Hex(const Bytes& bytes) {
  std::string text;
  char byte[4];
  for (uint8_t b : bytes) {
    snprintf(byte, sizeof byte, "%02X", b);
    if (!text.empty()) text += ' ';
    text += byte;
  }
  return text;
}

// Nothing is validated: strtoul turns text that is not hex into 0, so the input must be well
// formed, with two digits for each byte.
Bytes FromHex(const std::string& text) {
  Bytes bytes;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(strtoul(text.substr(at, 2).c_str(), nullptr, 16)));
    at += 2;
  }
  return bytes;
}

// A run of other characters becomes a single underscore, with none at either end: "pins 8, 10!"
// gives pins_8_10.
std::string TestNameOf(const char* label) {
  std::string name;
  for (const char* p = label; *p != '\0'; ++p) {
    const char ch = *p;
    const bool word =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (word) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

void ListEveryPin(s_firmata* f) {
  for (FirmataPin& p : f->mPins) {
    p.mPresent = 1;
    for (int m = 0; m < kFirmataModeCount; ++m) p.mSupportedModes[m] = 1;
  }
  f->mExchange.mPinTableKnown = 1;
}

void FirmataTest::SetUp() {
  orvsim::HostOptions options;
  options.mPluginPath = orvsim::DefaultPluginPath();
  mHost = orvsim::Host::Create(options);
  ASSERT_EQ(mHost->LoadError(), "") << "plug-in " << options.mPluginPath;
  mActor = mHost->CreateBareActor();
  ASSERT_NE(mActor, nullptr);
}

void FirmataTest::TearDown() {
  if (!mHost) return;
  // Everything the test holds is given back before the balance is read, so whatever is still
  // counted is a leak. The host goes last because the receiver and the actor are disposed of
  // through it.
  for (s_firmata* f : mConnections) FirmataRelease(f);
  mConnections.clear();
  if (mReceiver != nullptr) {
    OrvelloParameters* ip = mHost->Parameters();
    ip->mCallbacks->DisposeMessageReceiver(ip, mReceiver);
    mReceiver = nullptr;
  }
  mHost->DisposeActor(mActor);
  const orvsim::Accounts a = mHost->Balance();
  EXPECT_EQ(a.mMemoryBlocks, 0u);
  EXPECT_EQ(a.mReceivers, 0u);
  for (const std::string& fault : mHost->Faults()) ADD_FAILURE() << "host fault: " << fault;
  mHost.reset();
}

s_firmata* FirmataTest::Connect(NotificationLog* notifications, int port) {
  s_firmata* f = CreateFirmata(mHost->Parameters(), mActor->Info(), port, &NotificationLog::Record,
                               notifications != nullptr ? notifications : &mLog);
  if (f != nullptr) mConnections.push_back(f);
  return f;
}

void FirmataTest::Release(s_firmata* f) {
  // Taken off the list first, so TearDown does not release it a second time.
  mConnections.erase(std::remove(mConnections.begin(), mConnections.end(), f), mConnections.end());
  if (mListener == f) mListener = nullptr;
  FirmataRelease(f);
}

void FirmataTest::Listen(s_firmata* f, int port) {
  mListener = f;
  mListenPort = port;
  // The receiver is created once; later calls only redirect it, so one connection listens at a
  // time.
  if (mReceiver == nullptr) {
    OrvelloParameters* ip = mHost->Parameters();
    mReceiver = ip->mCallbacks->CreateMessageReceiver(ip, &FirmataTest::Receive, 0, 0,
                                                      mActor->Info(), 0, this);
  }
}

void FirmataTest::Receive(OrvelloParameters*, uint32_t, uint16_t port, const uint8_t* bytes,
                          uint32_t count, void* context) {
  // The context is the fixture passed in by Listen.
  auto* self = static_cast<FirmataTest*>(context);
  if (self->mListener == nullptr || port != self->mListenPort) return;
  ParseBytes(self->mListener, bytes, static_cast<int>(count));
}

std::vector<Bytes> FirmataTest::Sent(int port) const {
  std::vector<Bytes> sent;
  for (const orvsim::SentBytes& s : mHost->SerialLog()) {
    if (s.mPort == port) sent.push_back(s.mBytes);
  }
  return sent;
}
