// The shared actor picture: loaded once for every instance, drawn only for
// the picture selector once it is loaded.
#include "support/plugin_test.h"

namespace {

struct Area {
  uint8_t mResult = 0;
  int16_t mWidth = -7, mHeight = -7, mThird = -7, mFourth = -7;  // unwritten marks
};

Area AreaOf(orvsim::Actor& actor) {
  Area a;
  a.mResult = actor.GetDefinedArea(a.mWidth, a.mHeight, a.mThird, a.mFourth);
  return a;
}

}  // namespace

using PictureTest = PluginTest;

TEST_F(PictureTest, LoadedOnceForTwoInstancesAndReportedByBoth) {
  orvsim::Actor* first = NewActor();
  orvsim::Actor* second = NewActor();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(host().PictureLoads(), 0);  // nothing is loaded before it is asked for

  for (orvsim::Actor* actor : {second, first, second}) {
    Area a = AreaOf(*actor);
    EXPECT_EQ(a.mResult, 1);
    EXPECT_EQ(a.mWidth, 64);
    EXPECT_EQ(a.mHeight, 48);
    EXPECT_EQ(a.mThird, 0);
    EXPECT_EQ(a.mFourth, 0);
  }
  EXPECT_EQ(host().PictureLoads(), 1);

  first->DrawDefinedArea(1, 0x5A);
  second->DrawDefinedArea(1, 0);
  EXPECT_EQ(host().PictureDraws(), 2);
  ASSERT_NE(host().LastDrawnPicture(), nullptr);
  EXPECT_NE(host().LastDrawnPicture()->mLoaded, 0);
}

TEST_F(PictureTest, DrawsNothingForOtherSelectorsOrBeforeLoading) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->DrawDefinedArea(1, 0);  // picture selector, but nothing loaded yet
  EXPECT_EQ(host().PictureDraws(), 0);

  AreaOf(*actor);
  for (int value : {0, 2, 3, 0x100, 0xFFFF}) {
    const auto selector = static_cast<uint16_t>(value);
    SCOPED_TRACE(selector);
    actor->DrawDefinedArea(selector, 0);
    EXPECT_EQ(host().PictureDraws(), 0);
  }
  actor->DrawDefinedArea(1, 0);
  EXPECT_EQ(host().PictureDraws(), 1);
}

class UnloadablePictureTest : public PluginTest {
 protected:
  void ConfigureHost(orvsim::HostOptions& options) override { options.mPictureLoads = false; }
};

TEST_F(UnloadablePictureTest, AskedAgainWhileTheLoadedFlagStaysZero) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE(call);
    Area a = AreaOf(*actor);
    EXPECT_EQ(a.mResult, 1);
    // The record holds nothing the host wrote, so the dimensions are zero.
    EXPECT_EQ(a.mWidth, 0);
    EXPECT_EQ(a.mHeight, 0);
    EXPECT_EQ(a.mThird, 0);
    EXPECT_EQ(a.mFourth, 0);
    EXPECT_EQ(host().PictureLoads(), call);
  }
  actor->DrawDefinedArea(1, 0);
  EXPECT_EQ(host().PictureDraws(), 0);
}
