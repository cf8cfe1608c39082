/*
 * Tests the four list export handlers, each of which reads one list control, asks a save dialog
 * for a path and writes one "code----name\r\n" line per row to that path with ".txt" appended,
 * then reports the outcome in a message box. ListExportTest hooks message boxes and file dialogs:
 * boxes are recorded in messages_, and each dialog request is recorded in requests_ and answered
 * by popping answers_. SaveDialogTest does one answered export and then removes the dialog hook,
 * so the real Qt dialog appears and a ModalScript plays the person's part. The concurrency tests
 * add rows from a worker thread under the list's row lock while the handler runs, to check which
 * rows reach the file.
 */
#include "app/list_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "app/main_window.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/gui/runtime.h"
#include "support/gui_test_support.h"
#include "support/temp_folder.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::Text;

// The program's texts in GBK.
const Text Caption = "\xCC\xE1\xCA\xBE";
// Shown when the chosen list has no rows; in that case no save dialog is opened.
const Text EmptyListMessage =
    "\xC1\xD0\xB1\xED\xCE\xAA\xBF\xD5,\xB2\xBB\xC4\xDC\xB5\xBC\xB3\xF6\xA3\xA1";
// Shown after the file has been written.
const Text ExportedMessage =
    "\xB9\xA7\xCF\xB2\xC4\xE3\xA3\xA1\xB3\xC9\xB9\xA6\xB5\xBC\xB3\xF6\xA3\xA1";
// First line of the failure text; the tests expect it to be followed by the GBK path plus ".txt"
// and the error reason, each on its own line.
const Text ExportFailedMessage = "\xB5\xBC\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xA1";
const Text Beijing = "\xB1\xB1\xBE\xA9\xCA\xD0";    // 北京市
const Text Districts = "\xCA\xD0\xCF\xBD\xC7\xF8";  // 市辖区
// A two-byte blank that TrimBlanks keeps, since only ASCII spaces are removed.
const Text FullWidthSpace = "\xA1\xA1";

// The three cells a row fills in list columns 1 to 3; only code and name reach the exported file,
// the link never does.
struct Row {
  Text code;
  Text name;
  Text link;
};

// Ties a handler to the list it reads; trimsNames is true only for cities, the one export whose
// names pass through TrimBlanks.
struct Export {
  const char* name;
  platform::Routine handler;
  ControlRef list;
  bool trimsNames;
};

// The tests loop over this table, and each name doubles as the file name the dialog answer gives.
const Export kExports[] = {
    {"provinces", &OnExportProvinces, ProvinceList, false},
    {"cities", &OnExportCities, CityList, true},
    {"counties", &OnExportCounties, CountyList, false},
    {"towns", &OnExportTowns, TownList, false},
};

// A crawl adds a row and sets its cells as one step under the list's row lock; a pause
// between the add and the cells widens the window in which a reader could see a bare row.
void AddRow(ControlRef list, const Row& row,
            std::chrono::microseconds pause = std::chrono::microseconds(0)) {
  // The lock is held until the function returns, so a reader that takes it sees either no row or a
  // row with all three cells.
  const auto lock = platform::LockListRows(list);
  // The returned number addresses the new row; cells are set in columns 1 to 3.
  const int32_t number = platform::ListAddRow(list);
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
  platform::ListSetCellText(list, number, 1, row.code);
  platform::ListSetCellText(list, number, 2, row.name);
  platform::ListSetCellText(list, number, 3, row.link);
}

// For i = 7 this gives code "100000000007", name Beijing followed by "7" and link "7.html"; the
// 64-bit base keeps codes at 12 digits for every i the tests use.
Row NumberedRow(int i) {
  return {std::to_string(100000000000 + i), Beijing + std::to_string(i),
          std::to_string(i) + ".html"};
}

// Binary mode keeps "\r\n" byte for byte; a file that does not exist reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ListExportTest : public ::testing::Test {
 protected:
  // The lists are emptied so rows added by an earlier test do not show up in this one.
  void SetUp() override {
    test_support::StartWindow(MainWindowBindings());
    for (const Export& e : kExports) platform::ListClearForTesting(e.list);
    ASSERT_FALSE(folder_.path().empty());
    platform::SetMessageBoxHandlerForTesting(
        [this](const platform::MessageBoxRecord& box) { messages_.push_back(box); });
    // Each request is recorded and onDialog_ runs before the answer is chosen, which lets a test
    // act while the dialog counts as open; an empty answers_ queue yields nullopt, which the
    // handlers treat as Cancel.
    platform::SetFileDialogHandlerForTesting([this](const platform::FileDialogRequest& request) {
      requests_.push_back(request);
      if (onDialog_) onDialog_();
      std::optional<fs::path> answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      return answer;
    });
  }

  // Both hooks capture this, so they are removed before the fixture is destroyed.
  void TearDown() override {
    platform::SetMessageBoxHandlerForTesting(nullptr);
    platform::SetFileDialogHandlerForTesting(nullptr);
  }

  // A path in the test folder, as the dialog would return it.
  fs::path PathOf(const std::string& utf8Name) const { return folder_.path() / utf8Name; }

  // Queues the result of one dialog; nullopt is a cancelled dialog.
  void Answer(const std::optional<fs::path>& answer) { answers_.push_back(answer); }

  // Checks that every recorded box has the program's caption, is OK-only and task-modal and
  // unskinned, and returns the texts in the order shown.
  std::vector<Text> MessageTexts() const {
    std::vector<Text> texts;
    for (const auto& box : messages_) {
      EXPECT_EQ(box.caption, Caption);
      EXPECT_EQ(box.type, platform::MB_OK | platform::MB_TASKMODAL);
      EXPECT_FALSE(box.skinBox);
      texts.push_back(box.text);
    }
    return texts;
  }

  test_support::TempFolder folder_;
  std::vector<platform::MessageBoxRecord> messages_;
  std::vector<platform::FileDialogRequest> requests_;
  std::deque<std::optional<fs::path>> answers_;
  // Runs inside the dialog hook before it answers.
  std::function<void()> onDialog_;
};

// The queued answer is never consumed because no dialog opens, so it is cleared before the next
// handler.
TEST_F(ListExportTest, EmptyListShowsTheMessageAndNoDialog) {
  for (const Export& e : kExports) {
    SCOPED_TRACE(e.name);
    messages_.clear();
    Answer(PathOf("out"));
    e.handler();
    EXPECT_EQ(MessageTexts(), std::vector<Text>{EmptyListMessage});
    EXPECT_TRUE(requests_.empty());
    answers_.clear();
  }
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

// The rows cover surrounding ASCII spaces, an empty name, an empty code, a name holding the
// separator and a CRLF, and a full-width space with a tab; all are written as stored except that
// cities trim the ASCII spaces of row 2.
TEST_F(ListExportTest, WritesCodeSeparatorNameCrLfPerRowAndTrimsOnlyCityNames) {
  const std::vector<Row> rows = {
      {"110000000000", Beijing, "11.html"},
      {"110100000000", "  " + Districts + " ", "11/1101.html"},
      {"120000000000", "", "12.html"},
      {"", Beijing, ""},
      {"130000000000", "a----b\r\nc", "13.html"},
      {"140000000000", FullWidthSpace + Districts + "\t", "14.html"},
  };
  // Only the second row differs between the two expected files, so the rest is shared.
  const Text common1 = "110000000000----" + Beijing + "\r\n";
  const Text common2 = "120000000000----\r\n----" + Beijing +
                       "\r\n130000000000----a----b\r\nc\r\n" + "140000000000----" + FullWidthSpace +
                       Districts + "\t\r\n";
  const Text asRead = common1 + "110100000000----  " + Districts + " \r\n" + common2;
  const Text trimmed = common1 + "110100000000----" + Districts + "\r\n" + common2;

  for (const Export& e : kExports) {
    SCOPED_TRACE(e.name);
    // Each list receives these six rows once, as the loop visits each export once.
    for (const Row& row : rows) AddRow(e.list, row);
    messages_.clear();
    requests_.clear();
    const std::string file = std::string(e.name);
    Answer(PathOf(file));
    e.handler();

    // The chosen name "provinces" becomes "provinces.txt" on disk.
    EXPECT_EQ(ReadAll(folder_.path() / (file + ".txt")), e.trimsNames ? trimmed : asRead);
    EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportedMessage});
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].type, platform::kFileDialogSave);
    EXPECT_EQ(requests_[0].filter, TextFileFilter);
    EXPECT_EQ(requests_[0].initialFolder, platform::ProgramFolder());
    // The list itself keeps what the crawl wrote.
    EXPECT_EQ(platform::ListCellText(e.list, 2, 2), rows[1].name);
  }
  EXPECT_EQ(test_support::FileNames(folder_.path()),
            (std::vector<std::string>{"cities.txt", "counties.txt", "provinces.txt", "towns.txt"}));
}

// Every case writes chosen name plus ".txt", even when the chosen name already ends in ".txt", and
// the next dialog opens with the previous chosen name as given.
TEST_F(ListExportTest, TxtIsAlwaysAppendedAndTheChosenNameIsKept) {
  AddRow(ProvinceList, {"110000000000", Beijing, ""});
  AddRow(TownList, {"110101001000", Districts, "01/110101001.html"});
  const std::string oneLine = "110000000000----" + Beijing + "\r\n";
  struct Case {
    platform::Routine handler;
    const char* chosen;
    const char* written;
  };
  // Names as the file system spells them, also with characters that GBK lacks.
  fs::create_directory(folder_.path() / "Köln");
  // For example "out.txt" is written as "out.txt.txt", and "Köln/导出" lands inside the Köln folder.
  const Case cases[] = {{&OnExportProvinces, "out", "out.txt"},
                        {&OnExportTowns, "out.txt", "out.txt.txt"},
                        {&OnExportProvinces, "a.csv", "a.csv.txt"},
                        {&OnExportProvinces, "省份", "省份.txt"},
                        {&OnExportProvinces, "Köln/Göteborg", "Köln/Göteborg.txt"},
                        {&OnExportProvinces, "Köln/导出", "Köln/导出.txt"}};
  std::optional<fs::path> previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    requests_.clear();
    Answer(PathOf(c.chosen));
    c.handler();
    ASSERT_EQ(requests_.size(), 1u);
    // The first case has no earlier choice in this test; from the second on, the dialog is opened
    // with the previous chosen path, without ".txt".
    if (previous) {
      EXPECT_EQ(requests_[0].fileName, *previous);
    }
    EXPECT_TRUE(fs::exists(folder_.path() / c.written));
    EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportedMessage});
    // The kept name is the chosen path without the appended ".txt".
    EXPECT_EQ(platform::FileDialogFileName(SaveDialog), PathOf(c.chosen));
    previous = PathOf(c.chosen);
    messages_.clear();
  }
  EXPECT_EQ(ReadAll(folder_.path() / "out.txt"), oneLine);
  EXPECT_EQ(ReadAll(folder_.path() / "省份.txt"), oneLine);
  EXPECT_EQ(ReadAll(folder_.path() / "Köln" / "Göteborg.txt"), oneLine);
  // Five entries: out.txt, out.txt.txt, a.csv.txt, 省份.txt and the Köln folder.
  EXPECT_EQ(test_support::FileNames(folder_.path()).size(), 5u);
  EXPECT_EQ(test_support::FileNames(folder_.path() / "Köln"),
            (std::vector<std::string>{"Göteborg.txt", "导出.txt"}));
}

// A cancel writes nothing and shows nothing, both on a first export and after a successful one,
// and it keeps the previously chosen name.
TEST_F(ListExportTest, CancelledDialogWritesAndShowsNothing) {
  AddRow(CountyList, {"110101000000", Districts, "01/110101.html"});
  Answer(std::nullopt);
  OnExportCounties();
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(fs::is_empty(folder_.path()));

  Answer(PathOf("out"));
  OnExportCounties();
  const std::string first = ReadAll(folder_.path() / "out.txt");
  AddRow(CountyList, {"110102000000", Beijing, "01/110102.html"});
  messages_.clear();
  Answer(std::nullopt);
  OnExportCounties();
  // Each of the three calls opened the dialog once, since the list was never empty.
  EXPECT_EQ(requests_.size(), 3u);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ReadAll(folder_.path() / "out.txt"), first);
  EXPECT_EQ(test_support::FileNames(folder_.path()), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(platform::FileDialogFileName(SaveDialog), PathOf("out"));
}

// A 10000-byte file replaced by one short line shows the old file is truncated, not written over
// in place.
TEST_F(ListExportTest, ExistingFileIsReplaced) {
  std::ofstream(folder_.path() / "out.txt", std::ios::binary) << std::string(10000, 'x');
  AddRow(ProvinceList, {"110000000000", Beijing, ""});
  Answer(PathOf("out"));
  OnExportProvinces();
  EXPECT_EQ(ReadAll(folder_.path() / "out.txt"), "110000000000----" + Beijing + "\r\n");
  EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportedMessage});
}

TEST_F(ListExportTest, FailedWriteIsReportedAndLeavesTheTargetAsItWas) {
  AddRow(CityList, {"110100000000", Districts, "11/1101.html"});
  fs::create_directory(folder_.path() / "locked");
  std::ofstream(folder_.path() / "locked" / "out.txt") << "old";
  std::ofstream(folder_.path() / "full.txt") << "old";
  // The owner may read and enter the folder but not create files in it.
  fs::permissions(folder_.path() / "locked",
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);

  struct Case {
    const char* chosen;
    const char* reason;
    bool onlyWithoutRoot;  // root writes into any folder
    rlim_t fileSizeLimit;  // 0: none; a small limit stands in for a full disk
  };
  const Case cases[] = {{"missing/out", "No such file or directory", false, 0},
                        {"locked/out", "Permission denied", true, 0},
                        {"full", "File too large", false, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    // As root the write into "locked" would succeed, so that case is skipped.
    if (c.onlyWithoutRoot && geteuid() == 0) continue;
    messages_.clear();
    Answer(PathOf(c.chosen));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with "File too large" instead of
    // ending the process; the old handler is restored below.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (c.fileSizeLimit) {
      rlimit small = saved;
      small.rlim_cur = c.fileSizeLimit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    OnExportCities();
    // The limit is restored right after the handler so the test's own reads and writes are not
    // limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // The path is converted from the file system's UTF-8 to GBK before ".txt" and the reason are
    // appended.
    EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportFailedMessage + "\n" +
                                                platform::Utf8ToGbk(PathOf(c.chosen).native()) +
                                                ".txt\n" + c.reason});
  }
  // Write permission is restored so the temporary folder can be listed and removed.
  fs::permissions(folder_.path() / "locked", fs::perms::owner_all);
  // The missing folder was never created, and nothing new appears in the test folder.
  EXPECT_EQ(test_support::FileNames(folder_.path()),
            (std::vector<std::string>{"full.txt", "locked"}));
  EXPECT_EQ(test_support::FileNames(folder_.path() / "locked"),
            std::vector<std::string>{"out.txt"});
  EXPECT_EQ(ReadAll(folder_.path() / "locked" / "out.txt"), "old");
  // The 8-byte limit would let part of a line through, yet full.txt still holds "old".
  EXPECT_EQ(ReadAll(folder_.path() / "full.txt"), "old");
}

// Rows that a crawl adds while the dialog is open are in the file; rows added once the file is
// written are not.
TEST_F(ListExportTest, RowsAddedWhileTheDialogIsOpenAreExported) {
  // Row 1 exists before the export, so the handler gets past the empty-list check.
  AddRow(TownList, NumberedRow(1));
  // Adds rows on another thread and waits for it, so the rows arrive while the main thread is
  // inside the handler.
  const auto addRowsOnWorker = [](int from, int to) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = from; i <= to; ++i) AddRow(TownList, NumberedRow(i));
      done = true;
    });
    EXPECT_TRUE(test_support::WaitUntil([&] { return done.load(); }));
    worker.join();
  };
  // Rows 2 to 50 are added while the dialog counts as open; they are expected in the file.
  onDialog_ = [&] { addRowsOnWorker(2, 50); };
  // Rows 51 to 60 are added when the result box shows, after the file is written; they are
  // expected in the list but not in the file.
  platform::SetMessageBoxHandlerForTesting([&](const platform::MessageBoxRecord& box) {
    messages_.push_back(box);
    addRowsOnWorker(51, 60);
  });
  Answer(PathOf("towns"));
  OnExportTowns();

  Text expected;
  for (int i = 1; i <= 50; ++i)
    expected += NumberedRow(i).code + "----" + NumberedRow(i).name + "\r\n";
  EXPECT_EQ(ReadAll(folder_.path() / "towns.txt"), expected);
  EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportedMessage});
  EXPECT_EQ(platform::ListRowCount(TownList), 60);
}

// A crawl that keeps adding rows during the whole export: the file holds exactly the first N
// rows, each with both its cells, for an N no smaller than the count when the dialog closed.
TEST_F(ListExportTest, ConcurrentCrawlNeverYieldsAHalfWrittenRow) {
  // The worker pauses 1 ms between adding each row and setting its cells, and 100 µs between rows,
  // until stopped.
  std::atomic<bool> stop{false};
  std::atomic<int> added{0};
  std::thread worker([&] {
    for (int i = 1; !stop && i <= 500000; ++i) {
      AddRow(CityList, NumberedRow(i), std::chrono::milliseconds(1));
      added = i;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  int countWhenClosed = 0;
  // The dialog waits for at least 20 rows and records the count at the moment it closes.
  onDialog_ = [&] {
    EXPECT_TRUE(test_support::WaitUntil([&] { return added >= 20; }));
    countWhenClosed = platform::ListRowCount(CityList);
  };
  // At least one row must exist before the export, or the handler would only show the empty-list
  // message.
  ASSERT_TRUE(test_support::WaitUntil([&] { return added >= 1; }));
  Answer(PathOf("cities"));
  OnExportCities();
  const int countAfter = platform::ListRowCount(CityList);
  stop = true;
  worker.join();

  const std::string file = ReadAll(folder_.path() / "cities.txt");
  Text expected;
  int lines = 0;
  // Builds the lines for rows 1, 2, … until it is as long as the file or reaches the final row
  // count; a half-written row or a gap makes the strings differ.
  while (expected.size() < file.size() && lines < countAfter) {
    ++lines;
    expected += NumberedRow(lines).code + "----" + NumberedRow(lines).name + "\r\n";
  }
  EXPECT_EQ(file, expected);
  EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportedMessage});
  // The written row count lies between the count when the dialog closed and the count after the
  // handler returned.
  EXPECT_GE(countWhenClosed, 20);
  EXPECT_GE(lines, countWhenClosed);
  EXPECT_LE(lines, countAfter);
}

TEST(TrimBlanksTest, RemovesOnlyLeadingAndTrailingSpacesInPlace) {
  struct Case {
    Text text;
    Text trimmed;
  };
  // Only ASCII spaces at either end are removed; inner spaces, tabs, CR, LF and full-width spaces
  // stay, and the argument is changed in place as well as returned.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  " + Districts + "  ", Districts},
      {"a b", "a b"},
      {" a  b ", "a  b"},
      {"\ta\r\n", "\ta\r\n"},
      {FullWidthSpace + Beijing + FullWidthSpace, FullWidthSpace + Beijing + FullWidthSpace},
      {" " + FullWidthSpace + " ", FullWidthSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Text text = c.text;
    const Text result = TrimBlanks(text);
    EXPECT_EQ(result, c.trimmed);
    EXPECT_EQ(text, c.trimmed);
  }
}

// ---- The save dialog as a person sees it --------------------------------------------------

// What a person does: types a name into the dialog's name field, then presses Save.
void TypeName(QFileDialog* dialog, const QString& name) {
  // "fileNameEdit" is the object name of the name field in Qt's own file dialog.
  auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(field, nullptr);
  field->setText(name);
}
// Invokes the dialog's accept slot, as pressing Save does.
void Confirm(QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "accept"); }

class SaveDialogTest : public ListExportTest {
 protected:
  // One province row; the first export is answered by the hook and writes first.txt, leaving
  // "first" as the kept name, and then the hook is removed so later exports show the real dialog.
  void SetUp() override {
    ListExportTest::SetUp();
    AddRow(ProvinceList, {"110000000000", Beijing, ""});
    // A first export answered by the test leaves a known name in the dialog.
    Answer(PathOf("first"));
    OnExportProvinces();
    messages_.clear();
    platform::SetFileDialogHandlerForTesting(nullptr);
  }

  QString Native(const std::string& utf8Name) const {
    // The absolute path as a person would type it.
    return QString::fromStdString((folder_.path() / utf8Name).string());
  }
};

TEST_F(SaveDialogTest, SavesWithTheTextFilterAndNoDefaultSuffix) {
  test_support::ModalScript script;
  script.Then<QFileDialog>([this](QFileDialog* dialog) {
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Qt's own texts, in Chinese as the program's.
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("另存为"));
    EXPECT_EQ(dialog->findChild<QLabel*>("lookInLabel")->text(), QString::fromUtf8("查找范围："));
    EXPECT_EQ(dialog->findChild<QLabel*>("fileNameLabel")->text(),
              QString::fromUtf8("文件名称(&N)："));
    // The filter reads as its description alone and matches its pattern.
    auto* fileTypes = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(fileTypes, nullptr);
    ASSERT_EQ(fileTypes->count(), 1);
    EXPECT_EQ(fileTypes->itemText(0), QString::fromUtf8("文本文件（*.txt）"));
    auto* files = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->nameFilters(), QStringList{"*.txt"});
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // The kept name opens the dialog in its folder.
    EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), folder_.path());
    EXPECT_EQ(dialog->selectedFiles(), QStringList{Native("first")});
    TypeName(dialog, Native("second"));
    Confirm(dialog);
  });
  script.Start();
  // Runs the modal dialog; the script acts on it once it is shown.
  OnExportProvinces();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(ReadAll(folder_.path() / "second.txt"), "110000000000----" + Beijing + "\r\n");
  EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportedMessage});
  EXPECT_EQ(platform::FileDialogFileName(SaveDialog), PathOf("second"));
}

// Names as the file system spells them: characters that GBK lacks, and Chinese ones, in the
// file's name and in its folder's.
TEST_F(SaveDialogTest, WritesExactlyTheChosenPath) {
  fs::create_directory(folder_.path() / "Köln");
  fs::create_directory(folder_.path() / "导出");
  // Plain names and names under subfolders, with characters GBK lacks and with Chinese ones.
  const char* const typedNames[] = {"Göteborg", "Köln/Göteborg", "导出/省份", "Köln/省份"};
  for (const char* typedName : typedNames) {
    SCOPED_TRACE(typedName);
    messages_.clear();
    test_support::ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
      TypeName(dialog, Native(typedName));
      Confirm(dialog);
    });
    script.Start();
    OnExportProvinces();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(ReadAll(folder_.path() / (std::string(typedName) + ".txt")),
              "110000000000----" + Beijing + "\r\n");
    EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportedMessage});
    EXPECT_EQ(platform::FileDialogFileName(SaveDialog), PathOf(typedName));
  }
  // first.txt comes from SetUp.
  EXPECT_EQ(test_support::FileNames(folder_.path()),
            (std::vector<std::string>{"Göteborg.txt", "Köln", "first.txt", "导出"}));
  EXPECT_EQ(test_support::FileNames(folder_.path() / "Köln"),
            (std::vector<std::string>{"Göteborg.txt", "省份.txt"}));
}

TEST_F(SaveDialogTest, AnExistingFileIsConfirmedBeforeItIsChosen) {
  // The file has no ".txt", so the dialog's overwrite question is raised by the typed name itself,
  // though the export then writes exists.txt.
  std::ofstream(folder_.path() / "exists") << "x";
  test_support::ModalScript script;
  script.Then<QFileDialog>([this](QFileDialog* dialog) {
    TypeName(dialog, Native("exists"));
    Confirm(dialog);
  });
  script.Then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  script.Start();
  OnExportProvinces();
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(fs::exists(folder_.path() / "exists.txt"));
  EXPECT_EQ(MessageTexts(), std::vector<Text>{ExportedMessage});
}

// Qt refuses a name in a missing folder with a box while the dialog stays open; the later cancel
// writes nothing and keeps "first" as the chosen name.
TEST_F(SaveDialogTest, AMissingFolderIsRefusedAndCancelWritesNothing) {
  test_support::ModalScript script;
  QFileDialog* shown = nullptr;
  script.Then<QFileDialog>([&](QFileDialog* dialog) {
    shown = dialog;
    TypeName(dialog, Native("missing/out"));
    Confirm(dialog);
  });
  script.Then<QMessageBox>([&](QMessageBox* box) {
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(box->text().contains(QString::fromUtf8("目录未找到"))) << box->text().toStdString();
    box->accept();
  });
  // After the box closes the same dialog is still shown, and this step cancels it.
  script.Then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  script.Start();
  OnExportProvinces();
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(test_support::FileNames(folder_.path()), std::vector<std::string>{"first.txt"});
  EXPECT_EQ(platform::FileDialogFileName(SaveDialog), PathOf("first"));
}

}  // namespace
}  // namespace app
