// The main window as the program opens it: controls, captions, columns, preset address, and
// the skin's minimise and maximise/restore.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QWindow>
#include <memory>

#include "app/addresses.h"
#include "app/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/runtime_internal.h"
#include "platform/gui/skin_window.h"
#include "support/gui_test_support.h"

namespace {

using platform::gui_internal::ControlWidget;
using platform::gui_internal::SkinWindow;
using test_support::WaitUntil;

// Looks the main window widget up afresh on each call and treats it as the skin window; callers
// check it against nullptr before relying on it.
SkinWindow* Window() {
  return static_cast<SkinWindow*>(platform::gui_internal::MainWindowWidget());
}

// The whole suite shares one window, started once in SetUpTestSuite, so anything one test writes
// would reach the next unless TearDown puts it back.
class MainWindowTest : public ::testing::Test {
 protected:
  // Starts the window with the application's bindings before the first test; no test starts or
  // closes it again.
  static void SetUpTestSuite() { test_support::StartWindow(app::MainWindowBindings()); }
  // Puts back what a test wrote, so that every test sees the window as first shown.
  void TearDown() override {
    // Empties all four lists, including any rows that FillSomeContent or a test added.
    for (const platform::ControlRef list :
         {app::ProvinceList, app::CityList, app::CountyList, app::TownList}) {
      platform::ListClearForTesting(list);
    }
    // Empties the log before the address is reset, so the next test sees both as
    // StartsWithThePresetAddressAnEmptyLogAndEmptyLists expects.
    platform::WriteControlText(app::LogBox, "");
    platform::WriteControlText(app::AddressBox, app::PresetAddress);
  }
};

// The expected design of one control: its object name, its geometry in window coordinates, and the
// caption its text must equal.
struct ControlPlace {
  platform::ControlRef control;
  const char* roleName;
  QRect geometry;
  const char* caption;  // UTF-8; nullptr where the control has none
};

// Rectangles are x, y, width, height. For example, AddressLabel ends at 40 + 72 = 112, where
// AddressBox begins, and AddressBox ends at 112 + 808 = 920, just left of FetchButton at 928.
const ControlPlace kPlaces[] = {
    {app::AddressBox, "AddressBox", {112, 56, 808, 32}, nullptr},
    {app::AddressLabel, "AddressLabel", {40, 59, 72, 26}, "地址："},
    {app::FetchButton, "FetchButton", {928, 59, 80, 26}, "获取"},
    {app::ProvinceList, "ProvinceList", {24, 128, 320, 352}, nullptr},
    {app::CityList, "CityList", {360, 128, 328, 352}, nullptr},
    {app::CountyList, "CountyList", {704, 128, 328, 352}, nullptr},
    {app::ExportProvincesButton, "ExportProvincesButton", {120, 496, 96, 26}, "导出省份(txt)"},
    {app::ExportCitiesButton, "ExportCitiesButton", {472, 496, 96, 26}, "导出地市(txt)"},
    {app::ExportCountiesButton, "ExportCountiesButton", {824, 496, 96, 26}, "导出区县(txt)"},
    {app::TownList, "TownList", {24, 544, 320, 352}, nullptr},
    {app::ExportTownsButton, "ExportTownsButton", {120, 912, 96, 26}, "导出乡镇(txt)"},
    {app::LogBox, "LogBox", {360, 544, 328, 368}, nullptr},
};

// Shared by the opening, maximise and minimise tests, so the design places must hold in every
// window state. An ASSERT_NE failure leaves only this helper, and the controls after it in the
// table go unchecked.
void ExpectControlsInPlace() {
  for (const ControlPlace& place : kPlaces) {
    QWidget* widget = ControlWidget(place.control);
    ASSERT_NE(widget, nullptr) << place.roleName;
    EXPECT_EQ(widget->objectName(), place.roleName);
    EXPECT_EQ(widget->geometry(), place.geometry) << place.roleName;
    EXPECT_TRUE(widget->isVisible()) << place.roleName;
    EXPECT_TRUE(widget->isEnabled()) << place.roleName;
    // Controls without a caption are checked for place, visibility and enabled state only. Their
    // text is left to other tests.
    if (place.caption) {
      // ReadControlText's result is turned into a QString before it is compared with the UTF-8
      // caption.
      EXPECT_EQ(platform::gui_internal::ToQString(platform::ReadControlText(place.control)),
                QString::fromUtf8(place.caption))
          << place.roleName;
    }
  }
}

TEST_F(MainWindowTest, OpensWithItsControlsAtTheirDesignPlaces) {
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->isVisible());
  // 1059 by 960 is also the size that IsCentredOnThePrimaryScreen and
  // MinimiseAndRestoreKeepContent expect.
  EXPECT_EQ(Window()->size(), QSize(1059, 960));
  EXPECT_TRUE(Window()->windowFlags() & Qt::FramelessWindowHint);
  // Title() is the skin's drawn caption, separate from the system caption, which
  // TheSystemCaptionIsEmpty requires to be empty.
  EXPECT_EQ(Window()->Title(), "Tessaly(by:Pellow)");
  ExpectControlsInPlace();
  // The skin and the save dialog are controls without a widget of their own.
  EXPECT_EQ(ControlWidget(app::WindowSkin), nullptr);
  EXPECT_EQ(ControlWidget(app::SaveDialog), nullptr);
}

// The system caption is empty, on the taskbar too. Qt hands the window system the title, and
// where that is empty the application's display name in its place, so both must be empty.
TEST_F(MainWindowTest, TheSystemCaptionIsEmpty) {
  // Asserted first because the loop below reads the title through this handle.
  ASSERT_NE(Window()->windowHandle(), nullptr);
  for (const QString& shown :
       {Window()->windowTitle(), Window()->windowHandle()->title(),
        QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName()}) {
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
  }
}

// Qt's own texts read in Simplified Chinese, as every text of the program does, whatever the
// system's language: the message boxes' button and the edit boxes' context menus.
TEST_F(MainWindowTest, QtsOwnTextsAreChinese) {
  // The box is built only so that its Ok button's text can be read. It is never shown.
  QMessageBox box(QMessageBox::NoIcon, "", "", QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
  // Each edit control must be either a line edit or a plain text edit. If neither cast matches,
  // menu stays null and the assert below fails.
  for (const platform::ControlRef control : {app::AddressBox, app::LogBox}) {
    QWidget* widget = ControlWidget(control);
    // The caller owns the menu that createStandardContextMenu returns, so it is held here and
    // deleted when each pass ends.
    std::unique_ptr<QMenu> menu;
    if (auto* line = qobject_cast<QLineEdit*>(widget))
      menu.reset(line->createStandardContextMenu());
    if (auto* log = qobject_cast<QPlainTextEdit*>(widget))
      menu.reset(log->createStandardContextMenu());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    // Cuts each action's text at the tab, so the shortcut after it is dropped and only the label
    // is compared.
    for (const QAction* action : menu->actions()) texts << action->text().section('\t', 0, 0);
    EXPECT_TRUE(texts.contains(QString::fromUtf8("复制(&C)"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("全选"))) << texts.join('|').toStdString();
  }
}

TEST_F(MainWindowTest, IsCentredOnThePrimaryScreen) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  // CentredPlace works out the expected top-left corner from the screen size and the design size.
  EXPECT_EQ(Window()->pos(), platform::gui_internal::CentredPlace(screen, {1059, 960}));
}

TEST_F(MainWindowTest, StartsWithThePresetAddressAnEmptyLogAndEmptyLists) {
  // Checking both the constant and the literal below also keeps PresetAddress fixed to that
  // address.
  EXPECT_EQ(platform::ReadControlText(app::AddressBox), app::PresetAddress);
  EXPECT_EQ(platform::ReadControlText(app::AddressBox),
            "http://www.stats.gov.cn/tjsj/tjbz/tjyqhdmhcxhfdm/2018/index.html");
  EXPECT_EQ(platform::ReadControlText(app::LogBox), "");
}

TEST_F(MainWindowTest, ListsHaveTheirColumnTitlesAndNoRows) {
  struct Columns {
    platform::ControlRef list;
    QStringList titles;
  };
  const Columns table[] = {
      {app::ProvinceList, {"省份编号", "省份名称"}},
      {app::CityList, {"地市编号", "地市名称", "跳转代码"}},
      {app::CountyList, {"区县编号", "区县名称", "跳转代码"}},
      {app::TownList, {"街道编号", "街道名称", "跳转代码"}},
  };
  for (const Columns& columns : table) {
    auto* view = qobject_cast<QTableView*>(ControlWidget(columns.list));
    ASSERT_NE(view, nullptr);
    // The row count is checked through both the platform call and the view's model, so the two
    // cannot disagree.
    EXPECT_EQ(platform::ListRowCount(columns.list), 0);
    EXPECT_EQ(view->model()->rowCount(), 0);
    // Asserted, not expected, so the column loop below never asks for header data past the last
    // column.
    ASSERT_EQ(view->model()->columnCount(), columns.titles.size());
    for (int column = 0; column < columns.titles.size(); ++column) {
      EXPECT_EQ(view->model()->headerData(column, Qt::Horizontal).toString(),
                columns.titles[column]);
      EXPECT_EQ(view->columnWidth(column), 120);
    }
    EXPECT_TRUE(view->horizontalHeader()->isVisible());
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
  }
}

// The log shows its selection while it has the focus, and looks as without one otherwise.
TEST_F(MainWindowTest, TheLogHidesItsSelectionWithoutTheFocus) {
  auto* log = qobject_cast<QPlainTextEdit*>(ControlWidget(app::LogBox));
  ASSERT_NE(log, nullptr);
  // Writes two CRLF-separated lines, so there is text whose selection can show in the captured
  // image.
  platform::WriteControlText(app::LogBox, "\xd5\xfd\xd4\xda...\r\nline\r\n");
  ControlWidget(app::AddressBox)->setFocus();
  // Focus changes arrive through the event loop, so the test polls until the address box really
  // has the focus.
  ASSERT_TRUE(WaitUntil([&] { return ControlWidget(app::AddressBox)->hasFocus(); }));
  const QImage unselected = log->viewport()->grab().toImage();
  log->selectAll();
  // With the focus elsewhere, select-all must leave the viewport's pixels exactly as before.
  EXPECT_EQ(log->viewport()->grab().toImage(), unselected);
  log->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return log->hasFocus(); }));
  EXPECT_NE(log->viewport()->grab().toImage(), unselected);
  ControlWidget(app::AddressBox)->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return !log->hasFocus(); }));
  EXPECT_EQ(log->viewport()->grab().toImage(), unselected);
}

TEST_F(MainWindowTest, TitleFontCarriesChinese) {
  const QFontInfo info(Window()->TitleFont());
  const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(info.family());
  // Checked only when the system has at least one Simplified Chinese family. Otherwise the test
  // passes without a check.
  if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
    EXPECT_TRUE(systems.contains(QFontDatabase::SimplifiedChinese)) << info.family().toStdString();
  }
}

// Rows, log and address that minimising and maximising must keep.
void FillSomeContent() {
  // Clears the list first, so the row added next is its only row.
  platform::ListClearForTesting(app::CountyList);
  const int32_t row = platform::ListAddRow(app::CountyList);
  platform::ListSetCellText(app::CountyList, row, 2, "\xb3\xaf\xd1\xf4\xc7\xf8");  // 朝阳区
  platform::WriteControlText(app::LogBox, "line\r\n");
  platform::WriteControlText(app::AddressBox, "http://127.0.0.1/x.html");
}

void ExpectContentKept() {
  // Expects the added cell at row 1, column 2. FillSomeContent added that row to the list it had
  // just cleared.
  EXPECT_EQ(platform::ListCellText(app::CountyList, 1, 2), "\xb3\xaf\xd1\xf4\xc7\xf8");
  EXPECT_EQ(platform::ReadControlText(app::LogBox), "line\r\n");
  EXPECT_EQ(platform::ReadControlText(app::AddressBox), "http://127.0.0.1/x.html");
}

TEST_F(MainWindowTest, MaximiseAndRestoreKeepCoordinatesAndContent) {
  FillSomeContent();
  const QRect normal = Window()->geometry();
  // The same button both maximises and restores. The second click below restores.
  Window()->MaximiseButton()->click();
  ASSERT_TRUE(WaitUntil([] { return Window()->isMaximized(); }));
  ExpectControlsInPlace();
  ExpectContentKept();
  // The caption buttons follow the right edge of the maximised window.
  EXPECT_EQ(Window()->CloseButton()->geometry().right(), Window()->width() - 3);
  Window()->MaximiseButton()->click();
  ASSERT_TRUE(WaitUntil([] { return !Window()->isMaximized(); }));
  // The restored geometry can settle after the maximised state clears, so it is polled rather than
  // compared once.
  EXPECT_TRUE(WaitUntil([&] { return Window()->geometry() == normal; }));
  ExpectControlsInPlace();
  ExpectContentKept();
  // Puts the preset address back right away, on top of the same step in TearDown.
  platform::WriteControlText(app::AddressBox, app::PresetAddress);
}

TEST_F(MainWindowTest, MinimiseAndRestoreKeepContent) {
  FillSomeContent();
  Window()->MinimiseButton()->click();
  ASSERT_TRUE(WaitUntil([] { return Window()->isMinimized(); }));
  // The window is brought back with showNormal, and afterwards it must have its design size again.
  Window()->showNormal();
  ASSERT_TRUE(WaitUntil([] { return !Window()->isMinimized(); }));
  EXPECT_EQ(Window()->size(), QSize(1059, 960));
  ExpectControlsInPlace();
  ExpectContentKept();
  platform::WriteControlText(app::AddressBox, app::PresetAddress);
}

}  // namespace
