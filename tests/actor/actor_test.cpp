/*
 * Turns serial traffic into readable hex and back, and drives an actor through the simulated host.
 * SentTo and Writes both read the host's serial log, which accumulates until cleared, so a test
 * clears it before the step it measures. The other helpers act through the actor's inputs and
 * text, or reach into its data directly.
 */
#include "actor_test.h"

#include <stdio.h>

#include <sstream>

const char kInitialText[] =
    "// Define the Arduino input/output pins below. Click the 'Help' button to learn how.";

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[4];
  for (uint8_t b : bytes) {
    snprintf(pair, sizeof pair, "%02X", b);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

// Tokens split on whitespace; std::stoul throws on one that doesn't start as a number, and a value
// above FF keeps only its low byte.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

std::vector<uint8_t> FirmwareReport(uint8_t major, uint8_t minor, const std::string& name) {
  std::vector<uint8_t> bytes{0xF0, 0x79, major, minor};
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Low seven bits go first, then the top bit: 'A' (0x41) becomes 41 00, and 0xE9 becomes 69 01.
    bytes.push_back(static_cast<uint8_t>(c & 0x7F));
    bytes.push_back(static_cast<uint8_t>(c >> 7));
  }
  bytes.push_back(0xF7);
  return bytes;
}

std::string FourCC(OrvyFourCC id) {
  std::string text;
  // Takes the most significant byte first, so 0x41424344 reads "ABCD".
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((id >> shift) & 0xFF);
  return text;
}

// Joins separate writes into one string, losing their boundaries; Writes keeps them.
std::string ActorTest::SentTo(int32_t port) const {
  std::vector<uint8_t> all;
  for (const orvsim::SentBytes& sent : mHost->SerialLog()) {
    if (sent.mPort == port) all.insert(all.end(), sent.mBytes.begin(), sent.mBytes.end());
  }
  return Hex(all);
}

std::vector<std::string> ActorTest::Writes() const {
  std::vector<std::string> writes;
  for (const orvsim::SentBytes& sent : mHost->SerialLog()) {
    writes.push_back(std::to_string(sent.mPort) + ": " + Hex(sent.mBytes));
  }
  return writes;
}

void ActorTest::Deliver(uint16_t port, const std::vector<uint8_t>& bytes) {
  host().DeliverSerial(port, bytes.data(), bytes.size());
}

void ActorTest::CallChange(orvsim::Actor* actor, uint16_t index, int64_t value) {
  Value v{};
  v.mType = kValueTypeInteger;
  v.mValue.mInteger = value;
  ActorInfo* info = actor->Info();
  info->mHandlePropertyChangeValue(host().Parameters(), info, index, &v, &v, 0);
}

orvsim::Actor* ActorTest::ActiveActor(const std::string& spec) {
  orvsim::Actor* actor = NewActor();
  if (actor == nullptr) return nullptr;
  actor->Activate(true);
  actor->SetPrivateData(spec);
  return actor;
}

void ActorTest::Connect(orvsim::Actor* actor, int64_t port) {
  actor->SetInput(kInputPort, port);
  host().Pump();
}

void ActorTest::ListEveryPin(orvsim::Actor* actor) {
  s_firmata* f = DataOf(actor)->mFirmata;
  // Without a connection object nothing is marked, so set the port first.
  if (f == nullptr) return;
  for (FirmataPin& p : f->mPins) {
    p.mPresent = 1;
    for (int m = 0; m < kFirmataModeCount; ++m) p.mSupportedModes[m] = 1;
  }
  f->mExchange.mPinTableKnown = 1;
}

void ActorTest::FlushPendingModes(orvsim::Actor* actor) {
  actor->SetInput(kInputDigitalIn, DataOf(actor)->mDigitalInCount);
  host().Pump();
  // Clearing after the pump also drops whatever the actor sent in reply to board answers.
  ClearSent();
}
