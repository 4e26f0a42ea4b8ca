// The simulated host's OS loader, the same test on every platform: the .so
// through dlopen here, the DLL through LoadLibrary under wine.
#include "hostrt/loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/orvello.h"
#include "hostrt/check/sim_host.h"

namespace {

using orvsim::PluginLibrary;

// Calls the plug-in's export as the host does and reads back its identity.
void ExpectDeclaresTheActor(PluginLibrary& library) {
  void* symbol = library.FindSymbol("GetActorInfo");
  ASSERT_NE(symbol, nullptr) << library.LastError();
  EXPECT_EQ(library.LastError(), "");
  ActorInfo info{};
  reinterpret_cast<GetActorInfoProc>(symbol)(nullptr, &info);
  EXPECT_EQ(info.mClass, ORVY_FOURCC('c', 'o', 'm', 'm'));
  EXPECT_EQ(info.mID, ORVY_FOURCC('_', 'p', 'w', 't'));
  ASSERT_NE(info.mName, nullptr);
  EXPECT_STREQ(info.mName, "Pinwright ALPHA");
}

TEST(PluginLibraryTest, OpensThePluginUnloadsAndOpensItAgain) {
  PluginLibrary library;
  const std::string path = orvsim::DefaultPluginPath();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(library.Open(path)) << path << ": " << library.LastError();
    EXPECT_TRUE(library.IsOpen());
    ExpectDeclaresTheActor(library);
    library.Close();
    EXPECT_FALSE(library.IsOpen());
    library.Close();  // harmless when nothing is open
    EXPECT_EQ(library.FindSymbol("GetActorInfo"), nullptr);
    EXPECT_NE(library.LastError(), "");
  }
}

TEST(PluginLibraryTest, RefusalsLeaveItClosedWithTheReason) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pinwright-loader-" + std::to_string(std::rand()));
  std::filesystem::create_directories(folder);
  const std::string textFile = (folder / "not-a-library.dll").string();
  std::ofstream(textFile) << "PIN 3 DIGITAL OUTPUT\n";
  struct Case {
    const char* mLabel;
    std::string mPath;
  } cases[] = {
      {"missing file", (folder / "missing.dll").string()},
      {"a text file", textFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    PluginLibrary library;
    EXPECT_FALSE(library.Open(c.mPath));
    EXPECT_FALSE(library.IsOpen());
    EXPECT_NE(library.LastError(), "");
    EXPECT_EQ(library.FindSymbol("GetActorInfo"), nullptr);
  }
  // A failed Open also closes what was open before.
  PluginLibrary library;
  ASSERT_TRUE(library.Open(orvsim::DefaultPluginPath())) << library.LastError();
  EXPECT_FALSE(library.Open(textFile));
  EXPECT_FALSE(library.IsOpen());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST(PluginLibraryTest, FindsNothingButTheExport) {
  PluginLibrary library;
  ASSERT_TRUE(library.Open(orvsim::DefaultPluginPath())) << library.LastError();
  // The actor's entries reach the host only through the record GetActorInfo
  // fills; by name (plain or as the compiler mangles them) the OS finds none.
  for (const char* name :
       {"CreateActor", "FillActorInfo", "_Z11CreateActorP17OrvelloParametersP9ActorInfo",
        "_Z13FillActorInfoP9ActorInfo", "gPictInfo", "getactorinfo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(library.FindSymbol(name), nullptr);
    EXPECT_NE(library.LastError(), "");
  }
}

}  // namespace
