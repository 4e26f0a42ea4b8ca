// The virtual boards' entries: the text a board leaves is read strictly
// (anything another program could have put there is no entry), the folder
// is read only when it is this user's own and closed to others, and an
// entry whose board is gone is neither listed nor kept.
#include "serial/virtual_boards.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

using pwserial::ListVirtualBoards;
using pwserial::ParseVirtualBoardEntry;
using pwserial::RegisterVirtualBoard;
using pwserial::VirtualBoard;

const char kGood[] = "pinwright board 1\nmodel uno\nport /tmp/ttyPW\npid 4242\n";

TEST(VirtualBoardEntry, ReadsWhatABoardWrites) {
  for (const char* port : {"/tmp/ttyPW", "/run/user/1000/my board", "tcp:127.0.0.1:40123"}) {
    VirtualBoard written;
    written.mModel = "mega";
    written.mPort = port;
    written.mPid = INT_MAX;
    VirtualBoard read;
    std::string why;
    ASSERT_TRUE(ParseVirtualBoardEntry(pwserial::VirtualBoardEntryText(written), &read, &why))
        << port << ": " << why;
    EXPECT_EQ(read.mModel, "mega");
    EXPECT_EQ(read.mPort, port);
    EXPECT_EQ(read.mPid, INT_MAX);
  }
  // The lines in another order are the same entry.
  VirtualBoard read;
  ASSERT_TRUE(ParseVirtualBoardEntry("pinwright board 1\npid 7\nport /dev/x\nmodel nano\n", &read,
                                     nullptr));
  EXPECT_EQ(read.mPid, 7);
  EXPECT_EQ(read.mModel, "nano");
}

TEST(VirtualBoardEntry, RefusesEveryOtherText) {
  const std::string head = "pinwright board 1\n";
  const std::string model = "model uno\n", port = "port /tmp/ttyPW\n", pid = "pid 4242\n";
  const struct {
    const char* mWhat;
    std::string mText;
  } cases[] = {
      {"empty", ""},
      {"no last newline", std::string(kGood, sizeof kGood - 2)},
      {"another format", "pinwright board 2\n" + model + port + pid},
      {"no first line", model + port + pid},
      {"an unknown line", head + model + port + pid + "exec rm -rf ~\n"},
      {"an empty line", head + model + "\n" + port + pid},
      {"a repeated port", head + model + port + "port /tmp/other\n" + pid},
      {"no pid", head + model + port},
      {"no port", head + model + pid},
      {"no model", head + port + pid},
      {"a model in capitals", head + "model UNO\n" + port + pid},
      {"a model with a slash", head + "model ../uno\n" + port + pid},
      {"an empty model", head + "model \n" + port + pid},
      {"a long model", head + "model " + std::string(17, 'a') + "\n" + port + pid},
      {"a relative port", head + model + "port ttyPW\n" + pid},
      {"auto", head + model + "port auto\n" + pid},
      {"an emulated board", head + model + "port sim:uno\n" + pid},
      {"a TCP port out of range", head + model + "port tcp:127.0.0.1:70000\n" + pid},
      {"an escape in the port", head + model + "port /tmp/\x1b[2Jx\n" + pid},
      {"a carriage return", head + "model uno\r\n" + port + pid},
      {"pid 0", head + model + port + "pid 0\n"},
      {"a negative pid", head + model + port + "pid -1\n"},
      {"a pid with a sign", head + model + port + "pid +5\n"},
      {"a pid with letters", head + model + port + "pid 12a\n"},
      {"a pid past any pid", head + model + port + "pid 2147483648\n"},
      {"a pid with a leading zero", head + model + port + "pid 0123\n"},
      {"a pid of many digits", head + model + port + "pid 99999999999999999999\n"},
      {"over the size", head + model + "port /" + std::string(1100, 'a') + "\n" + pid},
  };
  for (const auto& c : cases) {
    VirtualBoard read;
    read.mPid = -7;
    std::string why;
    EXPECT_FALSE(ParseVirtualBoardEntry(c.mText, &read, &why)) << c.mWhat;
    EXPECT_FALSE(why.empty()) << c.mWhat;
    EXPECT_EQ(read.mPid, -7) << c.mWhat << ": a refused entry left its mark";
  }
}

// A runtime folder of the test's own, put in XDG_RUNTIME_DIR (and TMPDIR,
// for the fallback), both given back afterwards.
class VirtualBoardFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("XDG_RUNTIME_DIR", &mSavedRuntime);
    Save("TMPDIR", &mSavedTemp);
    char name[] = "/tmp/pw-vboards-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    mRoot = name;
    setenv("XDG_RUNTIME_DIR", mRoot.c_str(), 1);
  }
  void TearDown() override {
    Restore("XDG_RUNTIME_DIR", mSavedRuntime);
    Restore("TMPDIR", mSavedTemp);
    const std::string command =
        "chmod -R u+rwx '" + mRoot + "' 2>/dev/null; rm -rf '" + mRoot + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  std::string Boards() const { return mRoot + "/pinwright/boards"; }

  void MakeBoards() const {
    ASSERT_EQ(mkdir((mRoot + "/pinwright").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Boards().c_str(), 0700), 0);
  }

  static void Write(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
  }

  // An entry by hand, as a board of `pid` would leave it.
  void WriteEntry(long pid, const std::string& port = "/tmp/ttyPW") const {
    Write(Boards() + "/" + std::to_string(pid) + ".board",
          "pinwright board 1\nmodel uno\nport " + port + "\npid " + std::to_string(pid) + "\n");
  }

  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  std::string mRoot;

 private:
  struct Saved {
    bool mSet = false;
    std::string mValue;
  };
  static void Save(const char* name, Saved* saved) {
    const char* value = getenv(name);
    saved->mSet = value != nullptr;
    saved->mValue = value != nullptr ? value : "";
  }
  static void Restore(const char* name, const Saved& saved) {
    if (saved.mSet) {
      setenv(name, saved.mValue.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  Saved mSavedRuntime, mSavedTemp;
};

// A pid that belonged to a process and no longer does.
long DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<long>(child);
}

TEST_F(VirtualBoardFolder, ABoardIsListedWhileItsEntryLives) {
  std::string problem;
  EXPECT_TRUE(ListVirtualBoards(&problem).empty()) << "no folder yet is no board";
  EXPECT_EQ(problem, "");
  {
    // A relative link is listed as the absolute path a client elsewhere opens.
    std::unique_ptr<pwserial::VirtualBoardEntry> entry =
        RegisterVirtualBoard("nano", "ttyRel", &problem);
    ASSERT_TRUE(entry) << problem;
    struct stat st;
    ASSERT_EQ(stat(Boards().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string file = Boards() + "/" + std::to_string(getpid()) + ".board";
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<VirtualBoard> boards = ListVirtualBoards(&problem);
    ASSERT_EQ(boards.size(), 1u);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(boards[0].mPort, std::string(here) + "/ttyRel");
    EXPECT_EQ(boards[0].mModel, "nano");
    EXPECT_EQ(boards[0].mPid, static_cast<long>(getpid()));
  }
  EXPECT_TRUE(ListVirtualBoards(&problem).empty()) << "the entry outlived its board";
  EXPECT_EQ(problem, "");
}

TEST_F(VirtualBoardFolder, AGoneBoardsEntryIsRemovedAndABadOneSkipped) {
  MakeBoards();
  const long dead = DeadPid();
  WriteEntry(dead);
  // Another process alive under the pid (used again): on Linux no
  // pinwright, so no board of ours.
  const pid_t other = fork();
  if (other == 0) {
    pause();
    _exit(0);
  }
  WriteEntry(other, "/tmp/other");
  // Not entries: a text of the wrong form, a name that does not match its
  // pid, a link to a good entry, a FIFO (which an open would wait on).
  const long self = static_cast<long>(getpid());
  const std::string mine =
      "pinwright board 1\nmodel uno\nport /tmp/x\npid " + std::to_string(self) + "\n";
  Write(Boards() + "/2.board", "model uno\n");
  Write(Boards() + "/1.board", mine);
  Write(mRoot + "/elsewhere", mine);
  const std::string link = "/" + std::to_string(self) + ".board";
  ASSERT_EQ(symlink((mRoot + "/elsewhere").c_str(), (Boards() + link).c_str()), 0);
  ASSERT_EQ(mkfifo((Boards() + "/3.board").c_str(), 0600), 0);

  std::string problem;
  const std::vector<VirtualBoard> boards = ListVirtualBoards(&problem);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(problem, "");
  std::vector<std::string> ports;
  for (const VirtualBoard& b : boards) ports.push_back(b.mPort);
#ifdef __linux__
  EXPECT_EQ(ports, std::vector<std::string>{});
  EXPECT_FALSE(Exists(Boards() + "/" + std::to_string(other) + ".board"));
#else
  EXPECT_EQ(ports, std::vector<std::string>{"/tmp/other"});
#endif
  EXPECT_FALSE(Exists(Boards() + "/" + std::to_string(dead) + ".board"))
      << "a gone board's entry was kept";
  // What is not an entry is not anyone's to remove.
  for (const std::string& kept :
       {std::string("/1.board"), std::string("/2.board"), std::string("/3.board"), link}) {
    EXPECT_TRUE(Exists(Boards() + kept)) << kept;
  }
}

#ifdef __linux__
// A child that takes the program's name, then pauses or ends at once.
pid_t NamedChild(bool live) {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_NAME, "pinwright", 0, 0, 0);
    if (live) pause();
    _exit(0);
  }
  return child;
}

std::string ProcText(pid_t pid, const char* file) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  FILE* in = fopen(path.c_str(), "r");
  if (in == nullptr) return std::string();
  char text[512];
  const size_t n = fread(text, 1, sizeof text, in);
  fclose(in);
  return std::string(text, n);
}

// Waits until `done` holds, for as long as a loaded machine might need.
template <typename Done>
bool WaitUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sched_yield();
  }
  return true;
}

bool IsZombie(pid_t pid) {
  const std::string text = ProcText(pid, "stat");
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'Z';
}

// A board killed outright is a zombie under its own name until its parent
// collects it: kill -0 finds it, yet it serves nothing.
TEST_F(VirtualBoardFolder, AKilledBoardNotYetCollectedIsNotListed) {
  MakeBoards();
  const pid_t live = NamedChild(true);
  const pid_t killed = NamedChild(false);
  ASSERT_TRUE(WaitUntil([&] { return IsZombie(killed); }));
  // The live one may not have taken its name yet.
  ASSERT_TRUE(WaitUntil([&] { return ProcText(live, "comm") == "pinwright\n"; }));
  WriteEntry(live, "/tmp/live");
  WriteEntry(killed, "/tmp/killed");
  std::string problem;
  const std::vector<VirtualBoard> boards = ListVirtualBoards(&problem);
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  waitpid(killed, nullptr, 0);
  std::vector<std::string> ports;
  for (const VirtualBoard& b : boards) ports.push_back(b.mPort);
  EXPECT_EQ(ports, std::vector<std::string>{"/tmp/live"});
  EXPECT_FALSE(Exists(Boards() + "/" + std::to_string(killed) + ".board"));
}
#endif

TEST_F(VirtualBoardFolder, AFolderOthersMayWriteOrDoNotOwnIsNotRead) {
  MakeBoards();
  const struct {
    const char* mWhat;
    std::string mPath;  // the folder made untrustworthy
    mode_t mMode;
    uid_t mOwner;  // 0: this user
    const char* mSaid;
  } cases[] = {
      {"boards open to all", Boards(), 0777, 0, "may be written by other users"},
      {"boards open to the group", Boards(), 0770, 0, "may be written by other users"},
      {"pinwright open to all", mRoot + "/pinwright", 0777, 0, "may be written by other users"},
      {"the runtime folder open to all", mRoot, 01777, 0, "may be written by other users"},
      {"boards of another user", Boards(), 0700, 54321, "is not this user's own"},
  };
  for (const auto& c : cases) {
    if (c.mOwner != 0 && geteuid() != 0) {
      printf("skipped: %s (only root can give a folder away)\n", c.mWhat);
      continue;
    }
    WriteEntry(getpid());
    ASSERT_EQ(chmod(c.mPath.c_str(), c.mMode), 0);
    if (c.mOwner != 0) {
      ASSERT_EQ(chown(c.mPath.c_str(), c.mOwner, static_cast<gid_t>(-1)), 0);
    }
    std::string problem;
    EXPECT_TRUE(ListVirtualBoards(&problem).empty()) << c.mWhat;
    EXPECT_NE(problem.find(c.mPath + " " + c.mSaid), std::string::npos)
        << c.mWhat << ": " << problem;
    std::string refused;
    EXPECT_FALSE(RegisterVirtualBoard("uno", "/tmp/ttyPW", &refused)) << c.mWhat;
    EXPECT_NE(refused.find(c.mSaid), std::string::npos) << c.mWhat << ": " << refused;
    ASSERT_EQ(chmod(c.mPath.c_str(), 0700), 0);
    if (c.mOwner != 0) {
      ASSERT_EQ(chown(c.mPath.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    }
    ASSERT_EQ(ListVirtualBoards(&problem).size(), 1u) << c.mWhat << ": not read once mended";
  }
}

TEST_F(VirtualBoardFolder, WithoutARuntimeFolderAPlantedTempFolderIsRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", mRoot.c_str(), 1);
  const std::string own = mRoot + "/pinwright-" + std::to_string(geteuid());
  {
    // Made for this user alone on first use.
    std::string problem;
    std::unique_ptr<pwserial::VirtualBoardEntry> entry =
        RegisterVirtualBoard("uno", "/tmp/ttyPW", &problem);
    ASSERT_TRUE(entry) << problem;
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ListVirtualBoards(&problem).size(), 1u);
  }
  ASSERT_EQ(system(("rm -rf '" + own + "'").c_str()), 0);
  // Another user's trick: the name made first, as a link to a folder of
  // entries, or as a folder anyone may write.
  ASSERT_EQ(mkdir((mRoot + "/planted").c_str(), 0700), 0);
  ASSERT_EQ(symlink((mRoot + "/planted").c_str(), own.c_str()), 0);
  std::string problem;
  EXPECT_FALSE(RegisterVirtualBoard("uno", "/tmp/ttyPW", &problem));
  EXPECT_NE(problem.find("is a link or not a folder"), std::string::npos) << problem;
  EXPECT_FALSE(Exists(mRoot + "/planted/pinwright")) << "wrote through the planted link";
  ASSERT_EQ(unlink(own.c_str()), 0);
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(chmod(own.c_str(), 0777), 0);
  problem.clear();
  EXPECT_FALSE(RegisterVirtualBoard("uno", "/tmp/ttyPW", &problem));
  EXPECT_NE(problem.find("may be written by other users"), std::string::npos) << problem;
}

}  // namespace
