// The real Uno image misbehaving as boards do: restarted in the middle of a
// gen spec exchange, silenced in the middle of its capability response, and
// its stream interleaved with a megabyte of line noise. The plug-in must not
// crash or leave memory behind, and the user ends whatever was left hanging
// by triggering gen spec again.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "avr_fixture.h"
#include "firmata/protocol.h"

namespace {

using orvsim::AvrBoardModel;
using orvsim::kSimMillisecond;
using orvsim::kSimSecond;

class HostileUno : public AvrPluginTest {
 protected:
  void SetUp() override {
    AvrPluginTest::SetUp();
    ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  }

 public:
  // For the table's attacks.
  orvsim::AvrBoard* Board() { return mBoard; }
  // Runs the board until the capability response has begun but not ended.
  bool RunIntoCapabilityResponse(size_t from) {
    return mBoard->RunUntil(
        [&] {
          const auto& wire = mBoard->FromBoard();
          for (size_t i = from; i + 1 < wire.size(); ++i)
            if (wire[i].mByte == firmata::kStartSysex &&
                wire[i + 1].mByte == firmata::kCapabilityResponse)
              return wire.size() > i + 40;
          return false;
        },
        kSimSecond);
  }
};

TEST_F(HostileUno, GenSpecAgainEndsWhatTheBoardLeftHanging) {
  const struct {
    const char* mLabel;
    std::function<void(HostileUno&, orvsim::Actor*)> mAttack;
  } rows[] = {
      {"restarted in the middle of the exchange",
       [](HostileUno& t, orvsim::Actor* a) {
         const size_t from = t.Board()->FromBoard().size();
         a->Trigger(8);
         ASSERT_TRUE(t.RunIntoCapabilityResponse(from));
         t.Board()->Reset();
         t.Board()->RunFor(2 * kSimSecond);
       }},
      {"silenced in the middle of its capability response",
       [](HostileUno& t, orvsim::Actor* a) {
         const size_t from = t.Board()->FromBoard().size();
         a->Trigger(8);
         ASSERT_TRUE(t.RunIntoCapabilityResponse(from));
         // What the board says from here on is lost on the line.
         t.host().DetachEndpoint(1);
         t.Board()->AttachToHost(nullptr, 0);
         t.Board()->RunFor(200 * kSimMillisecond);
         t.host().AttachEndpoint(1, t.Board());
         t.Board()->AttachToHost(&t.host(), 1);
       }},
      {"a megabyte of noise between its messages",
       [](HostileUno& t, orvsim::Actor*) {
         std::mt19937 random(7);
         std::vector<uint8_t> noise(4096);
         for (int chunk = 0; chunk < 256; ++chunk) {
           for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
           t.host().DeliverSerial(1, noise.data(), noise.size());
           t.Board()->RunFor(kSimMillisecond);
         }
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    orvsim::Actor* actor = ConnectActor();
    ASSERT_NE(actor, nullptr);
    actor->SetInput(2, 1);
    actor->SetInput(5, 1);
    const size_t blocks = host().Balance().mMemoryBlocks;
    row.mAttack(*this, actor);
    EXPECT_TRUE(host().Faults().empty());
    actor->Trigger(8);
    EXPECT_TRUE(RunUntilStatus(actor, "ready")) << actor->OutputText(2);
    EXPECT_EQ(host().Balance().mMemoryBlocks, blocks);
    actor->Activate(false);
    DisposeActor(actor);
  }
}

}  // namespace
