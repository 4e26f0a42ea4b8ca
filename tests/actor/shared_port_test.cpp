// Several actors on one host serial port: every port message carries the
// levels the other actors on the port last wrote to their digital outputs,
// until the actor that wrote them goes away or stops driving the pin. (That
// a port message sets every pin of the port is proven on the real firmware,
// in the conformance suite.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "actor_test.h"

namespace {

const char kLamp[] = "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 1\n";
const char kFan[] = "PIN 12 \"fan\" DIGITAL OUTPUT 0 1 0\n";
constexpr uint16_t kFirstDynamic = kFixedInputPropertyCount + 1;

class SharedPortTest : public ActorTest {
 protected:
  // An active actor with `text`, connected to `port`, its modes and values
  // sent (the log is cleared afterwards).
  orvsim::Actor* ConnectedActor(const char* text, int64_t port) {
    orvsim::Actor* actor = ActiveActor(text);
    if (actor == nullptr) return nullptr;
    actor->SetInput(kInputPort, port);
    ListEveryPin(actor);  // no board answers here
    FlushPendingModes(actor);
    return actor;
  }
};

TEST_F(SharedPortTest, AnActorsFirstWritesKeepAnotherActorsOutputs) {
  orvsim::Actor* lamp = ConnectedActor(kLamp, 1);
  ASSERT_NE(lamp, nullptr);
  orvsim::Actor* fan = ActiveActor(kFan);
  ASSERT_NE(fan, nullptr);
  fan->SetInput(kInputPort, 1);
  ListEveryPin(fan);
  ClearSent();
  fan->SetInput(kInputDigitalIn, 4);  // sends the modes owed, then the fan's value
  EXPECT_EQ(SentTo(1), "F4 0C 01 F0 69 F7 91 20 00") << "the lamp (bit 5) stays lit";
  ClearSent();
  fan->SetInput(kFirstDynamic, 1);
  EXPECT_EQ(SentTo(1), "91 30 00");
  ClearSent();
  lamp->SetInput(kFirstDynamic, 0);
  EXPECT_EQ(SentTo(1), "91 10 00") << "the fan (bit 4) keeps running";
}

TEST_F(SharedPortTest, OnlyActorsOnTheSamePortShareLevels) {
  orvsim::Actor* lamp = ConnectedActor(kLamp, 2);
  ASSERT_NE(lamp, nullptr);
  orvsim::Actor* fan = ConnectedActor(kFan, 1);
  ASSERT_NE(fan, nullptr);
  fan->SetInput(kFirstDynamic, 1);
  EXPECT_EQ(Writes(), std::vector<std::string>{"1: 91 10 00"});
}

// What the lamp's actor does, and what the fan's next write then carries for
// pin 13 (bit 5) and the other pins of port 1.
TEST_F(SharedPortTest, AnActorThatGoesAwayTakesItsPinsWithIt) {
  const struct {
    const char* mLabel;
    std::function<void(SharedPortTest&, orvsim::Actor*)> mGo;
    const char* mFanWrite;
  } cases[] = {
      {"it stays", [](SharedPortTest&, orvsim::Actor*) {}, "91 30 00"},
      {"deactivated", [](SharedPortTest&, orvsim::Actor* a) { a->Activate(false); }, "91 10 00"},
      {"disposed", [](SharedPortTest& t, orvsim::Actor* a) { t.DisposeActor(a); }, "91 10 00"},
      {"its port changed", [](SharedPortTest&, orvsim::Actor* a) { a->SetInput(kInputPort, 2); },
       "91 10 00"},
      {"a text without the pin",
       [](SharedPortTest&, orvsim::Actor* a) { a->SetPrivateData("PIN 5 DIGITAL OUTPUT\n"); },
       "91 10 00"},
      {"a text with the pin as an input (no pull-up for it)",
       [](SharedPortTest&, orvsim::Actor* a) { a->SetPrivateData("PIN 13 DIGITAL INPUT\n"); },
       "91 10 00"},
      {"a text that moves the lamp to pin 11 of the same port",
       [](SharedPortTest&, orvsim::Actor* a) {
         a->SetPrivateData("PIN 11 \"lamp\" DIGITAL OUTPUT 0 1 1\n");
       },
       "91 18 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mLabel);
    orvsim::Actor* lamp = ConnectedActor(kLamp, 1);
    ASSERT_NE(lamp, nullptr);
    orvsim::Actor* fan = ConnectedActor(kFan, 1);
    ASSERT_NE(fan, nullptr);
    c.mGo(*this, lamp);
    ClearSent();
    fan->SetInput(kFirstDynamic, 1);
    EXPECT_EQ(SentTo(1), c.mFanWrite);
    // The next case starts from an empty port.
    DisposeActor(fan);
    if (std::string(c.mLabel) != "disposed") DisposeActor(lamp);
  }
}

// The lamp's own writes stop repeating a pin its text dropped, as the other
// actors' do.
TEST_F(SharedPortTest, APinATextDropsIsNoLongerRepeated) {
  orvsim::Actor* lamp = ConnectedActor("PIN 13 DIGITAL OUTPUT 0 1 1\nPIN 12 DIGITAL OUTPUT\n", 1);
  ASSERT_NE(lamp, nullptr);
  lamp->SetPrivateData("PIN 12 DIGITAL OUTPUT\n");
  ClearSent();
  lamp->SetInput(kFirstDynamic, 1);
  EXPECT_EQ(SentTo(1), "91 10 00");
}

}  // namespace
