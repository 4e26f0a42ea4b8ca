// Double-clicking the actor, through the loaded plug-in: the dialog it opens,
// what accepting and cancelling store, and the undo steps of edits and of
// the plug-in's own undo records.
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "actor/actor_data.h"
#include "boards/scripted/scripted_board.h"
#include "editor_support.h"

namespace {

using editor_test::kEditStepName;
using editor_test::kInitialText;
using editor_test::PinInputNames;
using editor_test::PinOutputNames;

class EditorTest : public PluginTest {
 protected:
  // Double-clicks and runs `script` in the dialog; returns the changed flag.
  uint8_t Edit(orvsim::Actor& actor, const orvsim::EditorScript& script) {
    uint8_t changed = 0xEE;
    EXPECT_EQ(actor.DoubleClick(script, &changed), 1);
    return changed;
  }
  void Register(orvsim::Actor& actor, const std::string& oldText, const std::string& newText,
                const char* name) {
    OrvelloParameters* ip = host().Parameters();
    ip->mCallbacks->RegisterUndo(ip, actor.Info(), new CFirmataUndo(oldText, newText), name);
  }
  void SendMessage(orvsim::Actor& actor, uint32_t code, void* record) {
    actor.Info()->mHandleActorMessage(host().Parameters(), actor.Info(), code, record);
  }
};

TEST_F(EditorTest, DialogShowsTheStoredTextUnderItsTitle) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  std::string shown, title;
  EXPECT_EQ(Edit(*actor,
                 [&](orvsim::EditorSession& session) {
                   shown = session.Text();
                   title = session.Title();
                   return false;
                 }),
            0);
  EXPECT_EQ(shown, kInitialText);
  EXPECT_EQ(title, "Firmata Setup Editor");
  EXPECT_EQ(actor->DialogsOpened(), 1);
}

// Accepting hands the change to the host as one undoable step; the host
// stores the new text, and undo and redo swap the texts and the pins.
TEST_F(EditorTest, AcceptStoresAnUndoableEdit) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  const std::string edited = "PIN 13 \"lamp\" DIGITAL OUTPUT\r\nPIN 2 \"button\" DIGITAL INPUT";
  EXPECT_EQ(Edit(*actor,
                 [&](orvsim::EditorSession& session) {
                   session.SetText(edited);
                   return true;
                 }),
            1);
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kEditStepName});
  EXPECT_EQ(actor->SavePrivateData(), edited);  // stored as typed, CR LF and all
  EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
  EXPECT_EQ(PinOutputNames(*actor), std::vector<std::string>{"button"});

  ASSERT_TRUE(host().Undo());
  EXPECT_EQ(actor->SavePrivateData(), kInitialText);
  EXPECT_TRUE(PinInputNames(*actor).empty());
  EXPECT_TRUE(PinOutputNames(*actor).empty());

  ASSERT_TRUE(host().Redo());
  EXPECT_EQ(actor->SavePrivateData(), edited);
  EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
}

TEST_F(EditorTest, AcceptWithTheTextUnchangedStillRegisters) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(Edit(*actor, [](orvsim::EditorSession&) { return true; }), 1);
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kEditStepName});
  EXPECT_EQ(actor->SavePrivateData(), kInitialText);
}

// A text that does not parse is accepted and stored all the same; the pins
// stay those of the last text that parsed.
TEST_F(EditorTest, AcceptingABadTextStoresItAndKeepsThePins) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 13 \"lamp\" DIGITAL OUTPUT");
  EXPECT_EQ(Edit(*actor,
                 [](orvsim::EditorSession& session) {
                   session.SetText("PIN 13 LAMP OUTPUT");
                   return true;
                 }),
            1);
  EXPECT_EQ(actor->SavePrivateData(), "PIN 13 LAMP OUTPUT");
  EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
}

// Cancelling after a good check: the pins stay as checked, the stored text
// stays the old one, and there is nothing to undo.
// A dialog that ends without its text being stored (cancelled, the buffer
// unreadable after accepting, the host refusing the block for the text)
// reports no change, keeps the stored text, and puts the stored text's pins
// back in place of those its check applied: the properties show what the
// document will save.
TEST_F(EditorTest, DialogThatStoresNothingLeavesTheStoredTextAndItsPins) {
  const std::string stored = "PIN 13 \"lamp\" DIGITAL OUTPUT";
  struct Case {
    const char* mLabel;
    bool mAccept;
    std::function<void(orvsim::Host&)> mArm;  // run after the check, before closing
    const char* mAssertion;                   // expected report, or null
  };
  const std::vector<Case> cases = {
      {"cancelled after a good check", false, [](orvsim::Host&) {}, nullptr},
      {"accepted, the buffer cannot be locked", true,
       [](orvsim::Host& h) { h.FailTextBufferLock(1); }, "LockTextBuffer(textBuffer) != nil"},
      {"accepted, no block for the text", true, [](orvsim::Host& h) { h.FailAllocation(1); },
       "info->mSpecText != nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    auto* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    actor->SetPrivateData(stored);
    if (c.mAssertion != nullptr) ExpectAssertion(c.mAssertion);
    std::vector<std::string> during;
    EXPECT_EQ(Edit(*actor,
                   [&](orvsim::EditorSession& session) {
                     session.SetText("PIN 9 \"dimmer\" PWM OUTPUT 0 255");
                     std::string message;
                     EXPECT_TRUE(session.Validate(message));
                     during = PinInputNames(*actor);
                     c.mArm(host());
                     return c.mAccept;
                   }),
              0);
    EXPECT_EQ(during, std::vector<std::string>{"dimmer"});
    EXPECT_EQ(actor->SavePrivateData(), stored);
    EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
    VerifyAssertions();
    host().CloseDocument();
    DisposeActor(actor);
  }
}

// An empty stored text, or none at all, opens the dialog on an empty buffer;
// accepting a text then records the empty one as the text to undo to.
TEST_F(EditorTest, EmptyOrMissingTextOpensAnEmptyBuffer) {
  auto* emptied = NewActor();
  ASSERT_NE(emptied, nullptr);
  emptied->SetPrivateData("");
  auto* bare = CreateBareActor();
  ASSERT_NE(bare, nullptr);
  for (orvsim::Actor* actor : {emptied, bare}) {
    std::string shown = "not shown";
    EXPECT_EQ(Edit(*actor,
                   [&](orvsim::EditorSession& session) {
                     shown = session.Text();
                     session.SetText("PIN 13 DIGITAL OUTPUT");
                     return true;
                   }),
              1);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(actor->DialogsOpened(), 1);
    ASSERT_TRUE(host().Undo());
    EXPECT_EQ(actor->SavePrivateData(), "");
    EXPECT_TRUE(PinInputNames(*actor).empty());
  }
}

TEST_F(EditorTest, NoTextBufferMeansNoDialog) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  host().FailTextBuffer(1);
  ExpectAssertion("textBuffer != nil");
  bool scriptRan = false;
  EXPECT_EQ(Edit(*actor,
                 [&](orvsim::EditorSession&) {
                   scriptRan = true;
                   return true;
                 }),
            0);
  EXPECT_FALSE(scriptRan);
  EXPECT_EQ(actor->DialogsOpened(), 0);
  EXPECT_TRUE(host().UndoNames().empty());
}

// An instance whose CreateActor got no record has nothing to edit: the
// double-click is still handled, with nothing changed.
TEST_F(EditorTest, InstanceWithoutItsRecordIgnoresTheDoubleClick) {
  host().FailAllocation(1);
  ExpectAssertion("info != nil");
  ExpectAssertion("ioActorInfo->mActorDataPtr != nil");  // at disposal
  auto* actor = CreateBareActor();
  ASSERT_NE(actor, nullptr);
  ASSERT_EQ(actor->Data(), nullptr);
  EXPECT_EQ(Edit(*actor, [](orvsim::EditorSession&) { return true; }), 0);
  EXPECT_EQ(actor->DialogsOpened(), 0);
  // A record handed back for disposal is still freed; undo and redo find no
  // record to apply to and change nothing.
  auto* undo = new CFirmataUndo("old", "new");
  SendMessage(*actor, 0, undo);
  SendMessage(*actor, 1, undo);
  SendMessage(*actor, 2, undo);
}

// The plug-in's own undo records: undo applies the old text, redo the new
// one, any number of times; the host's disposal frees the record.
TEST_F(EditorTest, UndoRecordSwapsTextsUntilDisposed) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  const std::string before = "PIN 13 \"lamp\" DIGITAL OUTPUT";
  const std::string after = "PIN 14 \"light\" ANALOG INPUT\nPIN 3 BROKEN";  // does not parse
  actor->SetPrivateData(before);
  Register(*actor, before, after, "Generate Firmata Specification");
  actor->SetPrivateData(after);
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{"Generate Firmata Specification"});

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(host().Undo());
    EXPECT_EQ(actor->SavePrivateData(), before);
    EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
    ASSERT_TRUE(host().Redo());
    EXPECT_EQ(actor->SavePrivateData(), after);  // stored although it does not parse
    EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
  }
  // Undo, then a new edit: the undone record leaves the stack (code 2).
  ASSERT_TRUE(host().Undo());
  EXPECT_EQ(Edit(*actor, [](orvsim::EditorSession&) { return true; }), 1);
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{kEditStepName});
  EXPECT_EQ(host().Balance().mUndoRecords, 0u);
}

// Codes other than undo, redo and dispose, and a missing record, do nothing.
TEST_F(EditorTest, OtherMessagesAndNullRecordsDoNothing) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 13 DIGITAL OUTPUT");
  CFirmataUndo undo("PIN 2 DIGITAL INPUT", "PIN 3 DIGITAL INPUT");
  for (uint32_t code : {3u, 4u, 255u, 0xFFFFFFFFu}) SendMessage(*actor, code, &undo);
  for (uint32_t code : {0u, 1u, 2u, 3u}) SendMessage(*actor, code, nullptr);
  EXPECT_EQ(actor->SavePrivateData(), "PIN 13 DIGITAL OUTPUT");
  EXPECT_EQ(undo.mOldText, "PIN 2 DIGITAL INPUT");
}

// The Help button's address: "file:///", the folder exactly as the host
// gives it, and the document's name, with nothing added or escaped.
struct FolderCase {
  const char* mLabel;
  const char* mFolder;
  const char* mURL;
};

class HelpURLTest : public PluginTest, public ::testing::WithParamInterface<FolderCase> {
 protected:
  void ConfigureHost(orvsim::HostOptions& options) override {
    options.mPluginFolder = GetParam().mFolder;
  }
};

TEST_P(HelpURLTest, JoinsTheFolderAsGiven) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  std::string url;
  uint8_t changed = 0xEE;
  actor->DoubleClick(
      [&](orvsim::EditorSession& session) {
        url = session.HelpURL();
        return false;
      },
      &changed);
  EXPECT_EQ(url, GetParam().mURL);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HelpURLTest,
    ::testing::Values(FolderCase{"posix", "/opt/Orvello/Plug-ins/",
                                 "file:////opt/Orvello/Plug-ins/firmata-spec.html"},
                      FolderCase{"windows", "C:\\Program Files\\Orvello\\Plug-ins\\",
                                 "file:///C:\\Program Files\\Orvello\\Plug-ins\\firmata-spec.html"},
                      FolderCase{"escapable characters", "/Users/Zo\u00EB/50% #1 & more?/",
                                 "file:////Users/Zo\u00EB/50% #1 & more?/firmata-spec.html"}),
    [](const ::testing::TestParamInfo<FolderCase>& param) {
      std::string name;
      for (const char* c = param.param.mLabel; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// With the host's own folder (the plug-in file's), the address names the
// document the build installed there.
TEST_F(EditorTest, HelpURLNamesTheInstalledDocument) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  std::string url;
  Edit(*actor, [&](orvsim::EditorSession& session) {
    url = session.HelpURL();
    return false;
  });
  const std::string prefix = "file:///";
  ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
  struct stat info {};
  EXPECT_EQ(stat(url.substr(prefix.size()).c_str(), &info), 0) << "no document at " << url;
}

}  // namespace

// Every generated text the help document shows is what gen spec writes for
// that board and those counts, with the status it names; each generation is
// one undoable step of its own.
TEST_F(EditorTest, GeneratedTextsInTheHelpDocumentAreWhatGenSpecWrites) {
  std::string document;
  {
    const std::string plugin = orvsim::DefaultPluginPath();
    std::ifstream in(plugin.substr(0, plugin.find_last_of('/') + 1) + "firmata-spec.html");
    std::stringstream bytes;
    bytes << in.rdbuf();
    document = bytes.str();
  }
  static const std::regex kGenerated(
      R"re(<div class="generated" data-board="([a-z]+)" data-counts="([0-9 ]+)" )re"
      R"re(data-status="([^"]+)" data-capabilities="(full|omitted)">\s*)re"
      R"re(<pre class="spec-example">([^<]*)</pre>)re");
  static const std::regex kCapabilities(
      "// START OF BOARD CAPABILITIES\n[\\s\\S]*?// END OF BOARD CAPABILITIES\n\n");
  int examples = 0;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), kGenerated);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    SCOPED_TRACE(m[1].str() + " with counts " + m[2].str());
    ++examples;
    const orvsim::BoardProfile& profile =
        m[1] == "mega" ? orvsim::MegaProfile() : orvsim::UnoProfile();
    ASSERT_TRUE(m[1] == "mega" || m[1] == "uno");
    orvsim::ScriptedBoard board(profile);
    host().AttachEndpoint(1, &board);
    auto* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    actor->Activate(true);
    actor->SetInput(kInputPort, 1);
    host().Pump();
    std::istringstream counts(m[2].str());
    for (uint16_t input : {kInputAnalogIn, kInputDigitalIn, kInputEncoderIn, kInputDigitalOut,
                           kInputPwmOut, kInputServoOut}) {
      int64_t count = 0;
      counts >> count;
      actor->SetInput(input, count);
    }
    actor->Trigger(kInputGenSpec);
    host().Pump();

    std::string written = actor->SavePrivateData();
    if (m[4] == "omitted") written = std::regex_replace(written, kCapabilities, "");
    EXPECT_EQ(actor->OutputText(kOutputStatus), m[3].str());
    EXPECT_EQ(written, m[5].str() + "\n");
    EXPECT_EQ(host().UndoNames().back(), "Generate Firmata Specification");

    const std::vector<std::string> inputs = PinInputNames(*actor);
    EXPECT_FALSE(inputs.empty());
    ASSERT_TRUE(host().Undo());
    EXPECT_EQ(actor->SavePrivateData(), kInitialText);
    EXPECT_TRUE(PinInputNames(*actor).empty());
    ASSERT_TRUE(host().Redo());
    EXPECT_EQ(PinInputNames(*actor), inputs);

    actor->Activate(false);
    DisposeActor(actor);
    host().DetachEndpoint(1);
  }
  EXPECT_GE(examples, 4) << "the document's generated examples were not all found";
}
