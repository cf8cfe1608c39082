/*
 * Checks the file helpers, mainly WriteFileBytes: it must write exactly the given bytes, keep an
 * existing file's permissions, and leave the folder as it was whenever a write fails. Each
 * WriteFileBytesTest works in its own temporary folder and looks at the outcome through ReadAll
 * and FileNames, so a temporary file left behind shows up as an extra name. The ProgramFolder
 * checks copy this test binary into folders with non-ASCII names and run it again from there,
 * filtered to the basic check, so the folder name is seen as the file system spells it.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

// Declared for posix_spawn, which hands this process's environment to the child.
extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps CR LF pairs as written; the temporary stream closes at the end of the
// statement.
void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class WriteFileBytesTest : public ::testing::Test {
 protected:
  // Stops the test before any write if the temporary folder could not be made.
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }

  fs::path PathOf(const std::string& utf8Name) const { return folder_ / utf8Name; }

  test_support::TempFolder tempFolder_;
  // Declared after tempFolder_, so it is bound only once the folder exists; reordering the two
  // members would bind it to an unconstructed object.
  const fs::path& folder_ = tempFolder_.path();
};

TEST(ToBytesTest, KeepsEveryByte) {
  // The last text has an explicit length of 3, so its embedded NUL is part of the input and must
  // not end the copy.
  for (const Text& text : {Text(), Text("a"), Text("\xB1\xB1\xBE\xA9\r\n"), Text("a\0b", 3)}) {
    EXPECT_EQ(ToBytes(text), text);
  }
}

TEST(ProgramFolderTest, IsTheFolderOfTheRunningProgram) {
  const fs::path folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  // The path must not end in a slash, because the next check appends the file name to it.
  EXPECT_NE(folder.native().back(), '/');
  std::error_code error;
  // Only holds while the binary is named files_test, which is why the copy below keeps that name.
  EXPECT_TRUE(fs::equivalent(folder / "files_test", "/proc/self/exe", error)) << folder;
}

// A folder whose name GBK cannot spell, and one with Chinese in it, come back as the file
// system spells them: this program, copied there, passes the test above.
TEST(ProgramFolderTest, KeepsTheFolderNameAsTheFileSystemSpellsIt) {
  const test_support::TempFolder temp;
  const fs::path folder = temp.path() / "Köln" / "导出";
  fs::create_directories(folder);
  // The child runs only the check above, but from the new folder, so a mis-spelt folder name makes
  // it fail.
  fs::copy_file("/proc/self/exe", folder / "files_test");
  const std::string program = (folder / "files_test").string();
  char filter[] = "--gtest_filter=ProgramFolderTest.IsTheFolderOfTheRunningProgram";
  char* argv[] = {const_cast<char*>(program.c_str()), filter, nullptr};
  pid_t child = 0;
  // The child's exit status is the result of its filtered test, so a zero exit means it found its
  // own folder.
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PathTextTest, SpellsThePathInGbkForAMessage) {
  // Characters GBK cannot encode become a question mark, and the rest become their GBK bytes; an
  // empty path gives empty text.
  EXPECT_EQ(PathText("/tmp/Köln/导出.txt"), "/tmp/K?ln/\xB5\xBC\xB3\xF6.txt");
  EXPECT_EQ(PathText(""), "");
}

TEST_F(WriteFileBytesTest, WritesExactlyTheBytesAndLeavesNothingElse) {
  static constexpr char kLine[] = "110000000000----\xB1\xB1\xBE\xA9\xCA\xD0\r\n\0end";
  // sizeof minus one drops only the terminator, so the NUL inside the line is kept.
  const std::string bytes(kLine, sizeof kLine - 1);
  Text reason = "untouched";
  ASSERT_TRUE(WriteFileBytes(PathOf("out.txt"), bytes, &reason));
  EXPECT_EQ(ReadAll(folder_ / "out.txt"), bytes);
  // A single name in the folder shows that no temporary file was left behind.
  EXPECT_EQ(test_support::FileNames(folder_), std::vector<std::string>{"out.txt"});
  // On success the reason is left untouched, not cleared.
  EXPECT_EQ(reason, "untouched");
}

// A five-byte write over a thousand bytes must truncate the file, and the file's mode must survive
// the replacement.
TEST_F(WriteFileBytesTest, ReplacesALongerFileAndKeepsItsPermissions) {
  WriteAll(folder_ / "out.txt", std::string(1000, 'x'));
  fs::permissions(folder_ / "out.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteFileBytes(PathOf("out.txt"), "new\r\n"));
  EXPECT_EQ(ReadAll(folder_ / "out.txt"), "new\r\n");
  EXPECT_EQ(fs::status(folder_ / "out.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(test_support::FileNames(folder_), std::vector<std::string>{"out.txt"});
}

TEST_F(WriteFileBytesTest, NewFileGetsTheUsualPermissions) {
  // With umask 022 a new file gets mode 0644; the old mask is put back at once so later tests are
  // not affected.
  const mode_t mask = umask(022);
  ASSERT_TRUE(WriteFileBytes(PathOf("new.txt"), "x"));
  umask(mask);
  EXPECT_EQ(fs::status(folder_ / "new.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// Empty content must still replace the old file with an empty one, neither leaving the old bytes
// nor deleting the file.
TEST_F(WriteFileBytesTest, EmptyContentGivesAnEmptyFile) {
  WriteAll(folder_ / "out.txt", "old");
  ASSERT_TRUE(WriteFileBytes(PathOf("out.txt"), ""));
  EXPECT_TRUE(fs::exists(folder_ / "out.txt"));
  EXPECT_EQ(fs::file_size(folder_ / "out.txt"), 0u);
}

TEST_F(WriteFileBytesTest, WritesThePathAsGiven) {
  // The folders are made here because WriteFileBytes does not create them, as the missing-folder
  // case below shows.
  fs::create_directory(folder_ / "导出");
  fs::create_directory(folder_ / "Köln");
  for (const char* name : {"导出/省份.txt", "Köln/Göteborg.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFileBytes(folder_ / name, "11----x\r\n"));
    EXPECT_EQ(ReadAll(folder_ / name), "11----x\r\n");
  }
  EXPECT_EQ(test_support::FileNames(folder_ / "Köln"), std::vector<std::string>{"Göteborg.txt"});
}

TEST_F(WriteFileBytesTest, FailuresLeaveTheFolderAsItWas) {
  fs::create_directory(folder_ / "a folder");
  WriteAll(folder_ / "kept.txt", "old content");
  const std::vector<std::string> before = test_support::FileNames(folder_);
  struct Case {
    const char* name;
    const char* target;
  };
  // Each case must fail with a reason and leave every name, the emptiness of the folder and the
  // kept file's content as they were.
  for (const Case& c : {Case{"missing folder", "missing/out.txt"},
                        Case{"folder in the way of the file", "a folder"},
                        Case{"file in the way of a folder", "kept.txt/out.txt"}}) {
    SCOPED_TRACE(c.name);
    Text reason;
    EXPECT_FALSE(WriteFileBytes(PathOf(c.target), "new", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(test_support::FileNames(folder_), before);
    EXPECT_TRUE(fs::is_empty(folder_ / "a folder"));
    EXPECT_EQ(ReadAll(folder_ / "kept.txt"), "old content");
  }
}

// Opening the file itself for writing would be refused, so replacing it must be too.
TEST_F(WriteFileBytesTest, ReadOnlyTargetIsRefusedAndKept) {
  // Root is not held back by permission bits, so the refusal cannot be seen there.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  WriteAll(folder_ / "kept.txt", "old content");
  fs::permissions(folder_ / "kept.txt", fs::perms::owner_read | fs::perms::group_read);
  Text reason;
  EXPECT_FALSE(WriteFileBytes(PathOf("kept.txt"), "new", &reason));
  EXPECT_EQ(reason, "Permission denied");
  EXPECT_EQ(ReadAll(folder_ / "kept.txt"), "old content");
  EXPECT_EQ(fs::status(folder_ / "kept.txt").permissions(),
            fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(test_support::FileNames(folder_), std::vector<std::string>{"kept.txt"});
}

// A full disk, reproduced with a file-size limit (which holds for root as well).
TEST_F(WriteFileBytesTest, WriteCutShortKeepsTheExistingTarget) {
  WriteAll(folder_ / "kept.txt", "old content");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past the limit raises SIGXFSZ, which ends the process by default; ignoring it makes the
  // write fail with EFBIG instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A 16-byte limit cuts the 4096-byte write short, while the 11 bytes of old content fit under it
  // and stay readable.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Text reason;
  const bool written = WriteFileBytes(PathOf("kept.txt"), std::string(4096, 'n'), &reason);
  // The limit and the handler are restored before any assertion, so a failed check cannot leave
  // them in force.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(reason, "File too large");
  EXPECT_EQ(ReadAll(folder_ / "kept.txt"), "old content");
  EXPECT_EQ(test_support::FileNames(folder_), std::vector<std::string>{"kept.txt"});
}

}  // namespace
}  // namespace platform
