// The runtime's control, list, log and message-box operations, called from the UI thread and
// from workers while the UI thread runs its events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/runtime_internal.h"
#include "support/gui_test_support.h"
#include "support/temp_folder.h"

namespace {

using platform::Text;
using test_support::WaitUntil;

// The four list controls that SetUp empties before each test and AddColumns gives columns.
constexpr platform::ControlRef kLists[] = {app::ProvinceList, app::CityList, app::CountyList,
                                           app::TownList};

// Three plain columns per list stand in for the program's own set-up.
void AddColumns() {
  // Each insert at position 0 pushes the earlier columns right; the tests depend only on there
  // being three columns.
  for (platform::ControlRef list : kLists) {
    for (const char* title : {"code", "name", "link"}) {
      platform::ListInsertColumn(list, 0, 120, title);
    }
  }
}
// Handler for window events these tests do not use.
void DoNothing() {}

class GuiRuntimeTest : public ::testing::Test {
 protected:
  // One window serves the whole suite; its ready event adds the columns once.
  static void SetUpTestSuite() {
    test_support::StartWindow({{"OnWindowReady", &AddColumns},
                               {"OnFetchClick", &DoNothing},
                               {"OnExportProvinces", &DoNothing},
                               {"OnExportCities", &DoNothing},
                               {"OnExportCounties", &DoNothing},
                               {"OnExportTowns", &DoNothing}});
  }
  // Clears what a test could pass on to the next one: list rows, log text and any message-box
  // handler.
  void SetUp() override {
    for (platform::ControlRef list : kLists) platform::ListClearForTesting(list);
    platform::WriteControlText(app::LogBox, "");
    platform::SetMessageBoxHandlerForTesting(nullptr);
  }
  void TearDown() override { platform::SetMessageBoxHandlerForTesting(nullptr); }

  // Runs work on a new thread while the UI thread keeps running its events.
  static void OnWorker(const std::function<void()>& work) {
    // The worker's calls may need the UI thread, so the test polls done through WaitUntil, which
    // keeps events running, instead of blocking in join at once.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    const bool finished = WaitUntil([&] { return done.load(); });
    worker.join();
    // Asserted only after join, so the thread is never left running when the test stops.
    ASSERT_TRUE(finished);
  }

  // Null when the control is not an item view, so callers can assert on it.
  static QAbstractItemModel* ModelOf(platform::ControlRef list) {
    auto* view = qobject_cast<QAbstractItemView*>(platform::gui_internal::ControlWidget(list));
    return view ? view->model() : nullptr;
  }
};

// GBK cell texts, including a lone byte >= 0x80 that GBK maps (0x80 is the euro sign).
const Text kCellTexts[] = {
    "\xb1\xb1\xbe\xa9\xca\xd0",                          // 北京市
    "\xc4\xda\xc3\xc9\xb9\xc5\xd7\xd4\xd6\xce\xc7\xf8",  // 内蒙古自治区
    "",
    "  \xca\xd0\xcf\xbd\xc7\xf8  ",  // 市辖区 with spaces
    "11/1101.html",
    "\x80",
};

// All 2000 rows written from a worker under the row lock must read back. ListCellText counts rows
// from 1, so row kRows is the last and row i+1 holds i.
TEST_F(GuiRuntimeTest, RowsFromAWorkerComeBackAsWrittenAndShowInTheView) {
  static constexpr int kRows = 2000;
  OnWorker([] {
    for (int i = 0; i < kRows; ++i) {
      auto lock = platform::LockListRows(app::CityList);
      const int32_t row = platform::ListAddRow(app::CityList);
      platform::ListSetCellText(app::CityList, row, 1, std::to_string(i));
      platform::ListSetCellText(app::CityList, row, 2, kCellTexts[i % std::size(kCellTexts)]);
      platform::ListSetCellText(app::CityList, row, 3, "link");
    }
    EXPECT_EQ(platform::ListRowCount(app::CityList), kRows);
    EXPECT_EQ(platform::ListCellText(app::CityList, kRows, 1), std::to_string(kRows - 1));
  });
  ASSERT_EQ(platform::ListRowCount(app::CityList), kRows);
  // Stepping by 97 samples rows all through the list and, since 97 and 6 share no factor, reaches
  // every one of the six cell texts.
  for (int i = 0; i < kRows; i += 97) {
    EXPECT_EQ(platform::ListCellText(app::CityList, i + 1, 1), std::to_string(i));
    EXPECT_EQ(platform::ListCellText(app::CityList, i + 1, 2),
              kCellTexts[i % std::size(kCellTexts)]);
  }
  QAbstractItemModel* model = ModelOf(app::CityList);
  ASSERT_NE(model, nullptr);
  // The model catches up asynchronously, so the count is awaited before cells are read. Model row
  // 0 and column 1 show list row 1 and column 2.
  ASSERT_TRUE(WaitUntil([&] { return model->rowCount() == kRows; }));
  EXPECT_EQ(model->index(0, 1).data().toString(), QString::fromUtf8("北京市"));
  // Row 5 holds kCellTexts[5], the single byte, which must come through the GBK conversion.
  EXPECT_EQ(model->index(5, 1).data().toString(), QString::fromUtf8("€"));
}

// The row is already shown before the worker sets its cell, so the view must pick up a change to
// an existing row.
TEST_F(GuiRuntimeTest, ACellSetAfterItsRowShowsWithoutARefresh) {
  const int32_t row = platform::ListAddRow(app::TownList);
  QAbstractItemModel* model = ModelOf(app::TownList);
  ASSERT_TRUE(WaitUntil([&] { return model->rowCount() == 1; }));
  OnWorker([row] { platform::ListSetCellText(app::TownList, row, 2, "\xbd\xd6\xb5\xc0"); });
  EXPECT_EQ(model->index(0, 1).data().toString(), QString::fromUtf8("街道"));
}

TEST_F(GuiRuntimeTest, EnsureVisibleFromAWorkerScrollsToRowsTheViewHasNotShownYet) {
  static constexpr int kRows = 400;
  OnWorker([] {
    for (int i = 0; i < kRows; ++i) platform::ListAddRow(app::CountyList);
    // Asks for the last row before the view has drawn any of the 400; the wait below holds until
    // that row, model row kRows-1, lies inside the viewport.
    platform::ListEnsureVisible(app::CountyList, kRows);
  });
  auto* view =
      qobject_cast<QAbstractItemView*>(platform::gui_internal::ControlWidget(app::CountyList));
  ASSERT_NE(view, nullptr);
  const auto lastRowShows = [&] {
    const QRect row = view->visualRect(view->model()->index(kRows - 1, 0));
    return row.isValid() && view->viewport()->rect().contains(row);
  };
  EXPECT_TRUE(WaitUntil(lastRowShows));
}

TEST_F(GuiRuntimeTest, CellsOutsideTheListAreRefusedAndReadEmpty) {
  platform::ListAddRow(app::ProvinceList);
  struct Case {
    int32_t row, column;
  };
  // Rows run from 1 to the row count and columns from 1 to 3, so row 0, row 2, column 0, column 4
  // and the negatives are all outside the list.
  for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{1, 0}, Case{1, 4}, Case{-1, -1}}) {
    EXPECT_FALSE(platform::ListSetCellText(app::ProvinceList, c.row, c.column, "x"))
        << c.row << "," << c.column;
    EXPECT_EQ(platform::ListCellText(app::ProvinceList, c.row, c.column), "");
  }
  // Ensuring an out-of-range row visible must just return.
  platform::ListEnsureVisible(app::ProvinceList, 0);
  platform::ListEnsureVisible(app::ProvinceList, 2);
  // An unknown control id, or a window id other than the main window, gives zero rows instead of
  // an error.
  EXPECT_EQ(platform::ListAddRow({platform::MainWindowId, 12345}), 0);
  EXPECT_EQ(platform::ListRowCount({platform::MainWindowId + 1, app::ProvinceList.controlId}), 0);
}

TEST_F(GuiRuntimeTest, WorkerCallsReachTheUiThreadInOrder) {
  const Text address = "http://\xd6\xd0\xce\xc4/index.html";  // 中文
  // Each call from the worker takes effect before the next one, so a read right after a write sees
  // it, and the 50 appends arrive in order.
  OnWorker([&] {
    platform::WriteControlProperty(app::ProvinceList, platform::kPropertyDisabled, 1);
    EXPECT_FALSE(platform::ControlEnabled(app::ProvinceList));
    platform::WriteControlProperty(app::ProvinceList, platform::kPropertyDisabled, 0);
    EXPECT_TRUE(platform::ControlEnabled(app::ProvinceList));
    for (int i = 0; i < 50; ++i) {
      platform::AppendEditText(app::LogBox, std::to_string(i) + "\xd0\xd0\r\n");  // 行
    }
    platform::WriteControlText(app::AddressBox, address);
    EXPECT_EQ(platform::ReadControlText(app::AddressBox), address);
  });
  Text expected;
  for (int i = 0; i < 50; ++i) expected += std::to_string(i) + "\xd0\xd0\r\n";
  EXPECT_EQ(platform::ReadControlText(app::LogBox), expected);
  auto* log = qobject_cast<QPlainTextEdit*>(platform::gui_internal::ControlWidget(app::LogBox));
  ASSERT_NE(log, nullptr);
  // The view shows each CR LF as one line break, while ReadControlText returns the CR LF pairs.
  EXPECT_TRUE(log->toPlainText().startsWith(QString::fromUtf8("0行\n1行\n")));
}

TEST_F(GuiRuntimeTest, TheTestHandlerSeesEachBoxWhileItIsOpen) {
  std::vector<platform::MessageBoxRecord> seen;
  // The handler must run on the UI thread even for boxes a worker raises, and it records
  // SkinMessageBox with skinBox set.
  platform::SetMessageBoxHandlerForTesting([&](const platform::MessageBoxRecord& record) {
    EXPECT_TRUE(platform::gui_internal::IsUiThread());
    seen.push_back(record);
  });
  OnWorker([] {
    // While the handler is set, ShowMessageBox returns 1 without waiting for anyone.
    EXPECT_EQ(platform::ShowMessageBox("\xb2\xe9", platform::MB_TASKMODAL, "\xcc\xe1"), 1);
    platform::SkinMessageBox("skin");
  });
  platform::ShowMessageBox("ui", 0, "c");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].text, "\xb2\xe9");
  EXPECT_EQ(seen[0].caption, "\xcc\xe1");
  EXPECT_EQ(seen[0].type, platform::MB_TASKMODAL);
  EXPECT_TRUE(seen[0].fromWorker);
  EXPECT_FALSE(seen[0].skinBox);
  EXPECT_TRUE(seen[1].skinBox);
  EXPECT_FALSE(seen[2].fromWorker);
}

// A worker's box has no owner and leaves the window usable; the worker waits for the OK.
TEST_F(GuiRuntimeTest, AWorkersBoxWaitsForItsOkWhileTheWindowStaysUsable) {
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    platform::ShowMessageBox("done", 0, "\xcc\xe1\xca\xbe");  // 提示
    returned = true;
  });
  QMessageBox* box = nullptr;
  // Looks for a visible message box among the top-level widgets while events keep running.
  const bool shown = WaitUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible()) {
        box = found;
      }
    }
    return box != nullptr;
  });
  // OK is clicked only if the box appeared, so the worker does not wait forever; the assertion on
  // shown comes after join.
  if (shown) {
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示"));
    EXPECT_EQ(box->text(), "done");
    // With no active modal widget, the box holds nothing in the window.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(platform::gui_internal::MainWindowWidget()->isEnabled());
    EXPECT_FALSE(returned.load());
    box->button(QMessageBox::Ok)->click();
  }
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  worker.join();
  ASSERT_TRUE(shown);
}

// Returns the first visible message box among the top-level widgets, or null.
QMessageBox* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  }
  return nullptr;
}

// Whether the window takes a person's input while a box is open depends on where the box is
// shown and on its type: a task-modal box holds the windows of its own thread, and only the
// UI thread has windows; any other box has no owner and holds none.
TEST_F(GuiRuntimeTest, OnlyATaskModalBoxOnTheUiThreadKeepsInputFromTheWindow) {
  struct Case {
    const char* name;
    bool fromWorker;
    uint32_t type;
    bool windowTakesInput;
  };
  const Case cases[] = {
      {"UI thread, task-modal", false, platform::MB_OK | platform::MB_TASKMODAL, false},
      {"UI thread, OK only", false, platform::MB_OK, true},
      {"worker, task-modal", true, platform::MB_OK | platform::MB_TASKMODAL, true},
      {"worker, OK only", true, platform::MB_OK, true},
  };
  QWidget* window = platform::gui_internal::MainWindowWidget();
  auto* button =
      qobject_cast<QAbstractButton*>(platform::gui_internal::ControlWidget(app::FetchButton));
  ASSERT_NE(button, nullptr);
  int clicks = 0;
  const QMetaObject::Connection counting =
      QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicks = 0;
    std::atomic<bool> returned{false};
    bool answered = false;
    bool returnedWhileOpen = false;
    // While the box is open: a person clicks FetchButton, then the box's OK.
    QTimer person;
    person.setInterval(10);
    QObject::connect(&person, &QTimer::timeout, [&] {
      QMessageBox* box = OpenBox();
      // answered makes the clicks happen once per box even if the timer fires again before the box
      // closes.
      if (!box || answered) return;
      answered = true;
      QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                        button->mapTo(window, button->rect().center()));
      // Taken before OK, so it must still be false: ShowMessageBox may not return while its box is
      // open.
      returnedWhileOpen = returned;
      box->button(QMessageBox::Ok)->click();
    });
    person.start();
    const auto show = [&] {
      platform::ShowMessageBox("\xb2\xe9\xd1\xaf\xb3\xc9\xb9\xa6", c.type, "\xcc\xe1\xca\xbe");
      returned = true;
    };
    if (c.fromWorker) {
      OnWorker(show);
    } else {
      show();
    }
    EXPECT_TRUE(answered);
    EXPECT_FALSE(returnedWhileOpen);
    // The click reaches FetchButton only when the box does not hold the window.
    EXPECT_EQ(clicks, c.windowTakesInput ? 1 : 0);
    // Dismissed, the box is gone, not only hidden.
    EXPECT_TRUE(WaitUntil([] {
      const QWidgetList windows = QApplication::topLevelWidgets();
      return std::none_of(windows.begin(), windows.end(),
                          [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; });
    }));
  }
  QObject::disconnect(counting);
}

// The save dialog opens in an initial folder whose name GBK cannot spell, and a name typed
// there comes back with that folder, both as the file system spells them.
TEST_F(GuiRuntimeTest, TheSaveDialogKeepsPathsAsTheFileSystemSpellsThem) {
  const test_support::TempFolder temp;
  const std::filesystem::path folder = temp.path() / "Köln 导出";
  std::filesystem::create_directory(folder);
  // The type and initial folder are set on the dialog control before it is shown.
  platform::SetFileDialogType(app::SaveDialog, platform::kFileDialogSave);
  platform::SetFileDialogInitialFolder(app::SaveDialog, folder);
  // The script acts on the dialog once it opens, because ShowFileDialog blocks until the dialog
  // closes.
  test_support::ModalScript script;
  script.Then<QFileDialog>([&](QFileDialog* dialog) {
    EXPECT_EQ(std::filesystem::path(dialog->directory().absolutePath().toStdString()), folder);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromUtf8("Göteborg"));
    // accept is called by name, so the dialog closes as if the person had confirmed it.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  script.Start();
  EXPECT_TRUE(platform::ShowFileDialog(app::SaveDialog));
  EXPECT_TRUE(script.Done());
  // The result joins the folder and the typed name and keeps the file system's spelling of both.
  EXPECT_EQ(platform::FileDialogFileName(app::SaveDialog), folder / "Göteborg");
}

TEST(CentredPlace, TruncatesTowardZero) {
  struct Case {
    QSize screen;
    QPoint place;
  };
  // The cases fit (screen minus 1059x960) / 2 per axis, truncated toward zero: 1920 gives 861/2 =
  // 430, 1024 gives -35/2 = -17 and not -18, 768 gives -96, and a difference of -1 gives 0.
  for (const Case& c : {Case{{1920, 1080}, {430, 60}}, Case{{1024, 768}, {-17, -96}},
                        Case{{1059, 960}, {0, 0}}, Case{{1058, 959}, {0, 0}}}) {
    EXPECT_EQ(platform::gui_internal::CentredPlace(c.screen, {1059, 960}), c.place)
        << c.screen.width() << "x" << c.screen.height();
  }
}

}  // namespace
