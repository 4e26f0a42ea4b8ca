// Where -o may write, judged on real files by the OS's own answers: never
// onto an input, whatever name reaches it, and only to a regular file.
#include "tools/pinwright/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with what it holds.
class Folder {
 public:
  // Tries up to 1000 numbered names and keeps the first one it creates itself. create_directory
  // returns false for a folder that already exists, so another run's folder is never adopted, nor
  // deleted later by the destructor. The seed can be the same in two runs; the number after it
  // then keeps them apart. When no name works, mPath stays empty.
  Folder() {
    const fs::path base = fs::temp_directory_path();
    const std::string stem = "pinwright-output-" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                             "-";
    for (int n = 0; n < 1000 && mPath.empty(); ++n) {
      std::error_code error;
      if (fs::create_directory(base / (stem + std::to_string(n)), error)) {
        mPath = (base / (stem + std::to_string(n))).string();
      }
    }
  }
  ~Folder() {
    std::error_code error;
    // The error_code overload reports a failed removal without throwing, which matters inside a
    // destructor.
    if (!mPath.empty()) fs::remove_all(mPath, error);
  }
  const std::string& Path() const { return mPath; }
  std::string Put(const std::string& name) {
    const std::string file = mPath + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before its path is returned.
    std::ofstream(file) << "PIN 3 DIGITAL OUTPUT 0 1\n";
    return file;
  }

 private:
  std::string mPath;
};

TEST(CheckOutputFile, RefusesAnInputByAnyNameAndWhatIsNotAFile) {
  Folder folder;
  // With an empty path, Put would write to "/in.spec" at the root.
  ASSERT_FALSE(folder.Path().empty());
  const std::string input = folder.Put("in.spec");
  const std::string other = folder.Put("other.spec");
  fs::create_directory(folder.Path() + "/sub");
  // The path runs through "sub", which therefore has to exist already for the OS to resolve it to
  // in.spec.
  const std::string byAnotherName = folder.Path() + "/sub/../in.spec";
  const struct {
    const char* mLabel;
    std::string mPath;
    std::vector<std::string> mInputs;
    std::string mProblem;  // empty: may be written
  } rows[] = {
      {"standard output", "-", {input}, ""},
      {"a new file", folder.Path() + "/new.spec", {input}, ""},
      {"another existing file", other, {input}, ""},
      {"no inputs", input, {}, ""},
      {"an empty input name", other, {""}, ""},
      {"the input itself",
       input,
       {input},
       "-o " + input + " is the input " + input + "; give another file"},
      {"the input by another name",
       byAnotherName,
       {"", input},
       "-o " + byAnotherName + " is the input " + input + "; give another file"},
      {"a folder",
       folder.Path() + "/sub",
       {input},
       "-o " + folder.Path() +
           "/sub is not a regular file; give a file (or - for standard output)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    std::string problem;
    // Since problem starts empty in each row, an accepted path must also leave it empty.
    EXPECT_EQ(pwtool::CheckOutputFile(row.mPath, row.mInputs, &problem), row.mProblem.empty());
    EXPECT_EQ(problem, row.mProblem);
  }
}

}  // namespace
