// Boards that misbehave, on the scripted board: a reset in the middle of an
// exchange, silence in the middle of a capability response, a megabyte of
// noise, a 100 KB sysex, capability responses naming 128 pins with every mode,
// state answers for pins that are not there. None may crash the host, leave
// memory behind, or hang in a way the user cannot end by triggering gen spec
// again or setting the port.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "actor_test.h"

namespace {

using orvsim::BoardProfile;
using orvsim::PinCapability;
using orvsim::ScriptedBoard;

// A board of 128 pins, each offering all twelve modes.
BoardProfile EveryPinEveryMode() {
  BoardProfile p = orvsim::UnoProfile();
  p.mName = "wide";
  p.mPins.assign(kFirmataPinCount, {});
  for (auto& pin : p.mPins)
    for (uint8_t m = 0; m < kFirmataModeCount; ++m) pin.push_back(PinCapability{m, 1});
  p.mAnalogChannels.assign(kFirmataPinCount, 127);
  return p;
}

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

class HostileBoardTest : public ActorTest {
 protected:
  // A connected actor asking for one digital input and one digital output.
  orvsim::Actor* GenSpecActor(ScriptedBoard& board) {
    host().AttachEndpoint(1, &board);
    orvsim::Actor* actor = NewActor();
    actor->Activate(true);
    actor->SetInput(kInputDigitalIn, 1);
    actor->SetInput(kInputDigitalOut, 1);
    actor->SetInput(kInputPort, 1);
    host().Pump();
    return actor;
  }
  // The user's way out: trigger gen spec again and let the board answer.
  bool GenSpecAgain(orvsim::Actor* actor) {
    actor->Trigger(kInputGenSpec);
    host().Pump();
    return actor->OutputText(kOutputStatus) == "ready";
  }
};

TEST_F(HostileBoardTest, TheUserCanAlwaysEndWhatAHostileBoardStarted) {
  const struct {
    const char* mLabel;
    std::function<void(ScriptedBoard&, HostileBoardTest&, orvsim::Actor*)> mAttack;
  } rows[] = {
      {"reset in the middle of the exchange",
       [](ScriptedBoard& b, HostileBoardTest& t, orvsim::Actor* a) {
         b.DropReplies(0x6D, 3);
         a->Trigger(kInputGenSpec);
         t.host().Pump();
         b.Reset(true);
         t.host().Pump();
       }},
      {"silence in the middle of a capability response",
       [](ScriptedBoard& b, HostileBoardTest& t, orvsim::Actor* a) {
         b.DropReplies(0x6B, 1);
         a->Trigger(kInputGenSpec);
         t.host().Pump();
         b.SendRaw({0xF0, 0x6C, 0x7F, 0x7F, 0x00, 0x01, 0x01});  // and then nothing
         t.host().Pump();
       }},
      {"a megabyte of noise",
       [](ScriptedBoard&, HostileBoardTest& t, orvsim::Actor*) {
         const std::vector<uint8_t> noise = Noise(1 << 20, 15);
         for (size_t at = 0; at < noise.size(); at += 4096)
           t.host().DeliverSerial(1, noise.data() + at, 4096);
       }},
      {"a 100 KB sysex of every command",
       [](ScriptedBoard&, HostileBoardTest& t, orvsim::Actor*) {
         for (int command : {0x6A, 0x6C, 0x6E, 0x79, 0x71}) {
           std::vector<uint8_t> sysex(100 * 1024, 0x01);
           sysex.front() = 0xF0;
           sysex[1] = static_cast<uint8_t>(command);
           sysex.back() = 0xF7;
           t.host().DeliverSerial(1, sysex.data(), sysex.size());
         }
       }},
      {"state answers for pins that are not there",
       [](ScriptedBoard& b, HostileBoardTest& t, orvsim::Actor* a) {
         a->Trigger(kInputGenSpec);
         for (int pin : {0x00, 0x01, 0x7F, 0x40, 0x13})
           b.SendRaw({0xF0, 0x6E, static_cast<uint8_t>(pin), 0x05, 0x7F, 0x7F, 0x7F, 0xF7});
         t.host().Pump();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    ScriptedBoard board(orvsim::UnoProfile());
    orvsim::Actor* actor = GenSpecActor(board);
    const size_t blocks = host().Balance().mMemoryBlocks;
    row.mAttack(board, *this, actor);
    EXPECT_TRUE(host().Faults().empty());
    EXPECT_TRUE(GenSpecAgain(actor)) << actor->OutputText(kOutputStatus);
    EXPECT_EQ(host().Balance().mMemoryBlocks, blocks) << "memory flat: the text block replaced";
    EXPECT_EQ(host().Balance().mStringValues, 0u);
    // Setting the port (away and back) starts afresh just as well.
    actor->SetInput(kInputPort, 2);
    actor->SetInput(kInputPort, 1);
    host().Pump();
    EXPECT_EQ(actor->OutputText(kOutputStatus), "connected");
    actor->Activate(false);
    DisposeActor(actor);
    host().DetachEndpoint(1);
  }
}

TEST_F(HostileBoardTest, BoardOfEveryPinWithEveryModeGenerates) {
  ScriptedBoard board(EveryPinEveryMode());
  orvsim::Actor* actor = GenSpecActor(board);
  for (uint16_t input = kInputDigitalIn; input <= kInputServoOut; ++input)
    actor->SetInput(input, 16);
  ASSERT_TRUE(GenSpecAgain(actor)) << actor->OutputText(kOutputStatus);
  PinInfoList list;
  std::string error;
  ASSERT_TRUE(ParseFirmataSetupSpec(actor->SavePrivateData(), list, error)) << error;
  EXPECT_EQ(list.size(), 6u * 16u);
  // The capability comment lists every one of the 128 pins.
  EXPECT_NE(actor->SavePrivateData().find("// PIN 127: "), std::string::npos);
  actor->Activate(false);
  DisposeActor(actor);
  host().DetachEndpoint(1);
}

}  // namespace
