/*
 * Runs the one window of the program on Qt and gives worker threads access to it. A single Runtime
 * holds the window design, the controls, the event handlers and the hand-off state. RuntimeStartup
 * must come first, on the thread that becomes the UI thread. LoadStartWindow then builds the
 * window and its controls, and RunMessageLoop runs Qt's loop, marks the window closed and runs the
 * exit routines. Workers reach widgets through PostToUiThread, which does not wait, or
 * CallOnUiThread, which waits for the answer. Once the window is closed, a worker entering these
 * calls is parked for good instead of touching deleted widgets. Lists skip the hand-off: workers
 * write the row store directly.
 */
#include "platform/gui/runtime.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/codepage.h"
#include "platform/gui/list_view.h"
#include "platform/gui/runtime_internal.h"
#include "platform/gui/skin_window.h"
#include "platform/gui/window_design.h"

namespace platform {
namespace gui_internal {
namespace {

// Looked up in the program's folder unless a test has set another path.
constexpr char kDesignFileName[] = "window_design.json";

struct Control {
  ControlDesign design;
  QPointer<QWidget> widget;
  std::unique_ptr<ListRowStore> rows;  // lists only; outlives the widgets
  // Becomes null once the view is deleted; ApplyProperty and the list calls check it before use.
  QPointer<ListView> list;
  // The log's text as written: GBK bytes with their CR LF, which the widget does not keep.
  Text logText;
};

struct Runtime {
  bool started = false;
  // Set by the first RuntimeStartup. IsUiThread is false for every thread until started is set.
  std::thread::id uiThread;
  // Created in RuntimeStartup. Before that, PostToUiThread drops calls that come from other
  // threads.
  QObject* dispatcher = nullptr;  // lives on the UI thread; carries calls from workers
  std::string designFileForTesting;
  std::optional<std::filesystem::path> qtTranslationsFolderForTesting;
  std::optional<WindowDesign> design;
  // Filled from RuntimeStartup's bindings; each handler named in the design is checked against it
  // there.
  std::map<QString, Routine> handlers;

  std::vector<Routine> exitRoutines;
  std::vector<Routine> exitRoutinesRun;
  bool exitRoutinesDone = false;

  // Filled by LoadStartWindow before any worker can exist and never changed afterwards, so
  // workers look controls up without a lock.
  std::map<uint32_t, Control> controls;
  QPointer<SkinWindow> window;
  // True while LoadStartWindow builds controls; the click connections made by BindEvents drop
  // clicks while it is set.
  bool creating = false;
  bool windowOpen = false;

  std::mutex callMutex;
  std::condition_variable callAnswered;  // with callMutex
  // Set under callMutex so that a worker in callAnswered.wait cannot check its predicate, miss the
  // change and then sleep through the notify.
  std::atomic<bool> closed{false};       // written under callMutex

  std::function<void(const MessageBoxRecord&)> messageBoxHandler;
  std::function<void()> windowShownHandler;

  // Threads started by StartThread whose routine has not returned; EndProcess decides on it how to
  // exit.
  std::atomic<int> threadsAlive{0};
};

// Never destroyed: parked workers may still wait on its members while the process ends.
Runtime& R() {
  static Runtime* runtime = new Runtime;
  return *runtime;
}

// Row locks that this thread holds. A thread that holds one is not parked: a parked thread
// never lets go, and whoever reads that list next (the end of the program included) would
// wait for good.
thread_local int rowLocksHeld = 0;

[[noreturn]] void Park() {
  // The thread never returns. It wakes each hour only to sleep again, holding whatever it held.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

Control* FindControl(ControlRef ref) {
  Runtime& r = R();
  // There is only one window: a ref naming any other window id finds nothing.
  if (!r.design || ref.windowId != r.design->id) return nullptr;
  auto it = r.controls.find(ref.controlId);
  return it == r.controls.end() ? nullptr : &it->second;
}

ListRowStore* FindRows(ControlRef ref) {
  Control* control = FindControl(ref);
  return control ? control->rows.get() : nullptr;
}

// Qt's own texts (the save dialog, the message boxes' buttons, the edit boxes' context menus)
// in Simplified Chinese, as every text of the program is, whatever the system's language.
// Without the translations they stay English and the program runs on.
void LoadQtTranslations() {
  const std::optional<std::filesystem::path>& chosen = R().qtTranslationsFolderForTesting;
  // A folder set by a test replaces Qt's installed translations folder.
  const QString folder =
      chosen ? PathToQString(*chosen) : QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(qApp);
  // When the file is absent, the translator is deleted and none is installed.
  if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

bool PersonCanSee() {
  const QString platform = QGuiApplication::platformName();
  // The offscreen and minimal platforms show nothing to a person, so FatalError does not open a
  // box that no one could close.
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// ---- Creating the controls ---------------------------------------------------------------

QWidget* CreateEditBox(const ControlDesign& design, Control& control, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  // The box paints its selection in the inactive colours while it lacks the focus; painted as
  // plain text there, the selection is hidden until the box has the focus again.
  palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  edit->setPalette(palette);
  edit->setPlainText(design.caption);
  // Kept as Text so that ControlText returns the caption in its own bytes rather than the widget's
  // copy.
  control.logText = ToText(design.caption);
  return edit;
}

QWidget* CreateWidget(const ControlDesign& design, Control& control, QWidget* parent) {
  switch (design.kind) {
    case ControlKind::WindowEx:
    case ControlKind::CommonDlg:
      // These kinds get no widget here: CreateControl stores their design and stops.
      // LoadStartWindow passes the WindowEx design to SkinWindow.
      return nullptr;
    case ControlKind::EditboxEx:
      return new QLineEdit(design.caption, parent);
    case ControlKind::LabelEx:
      return new QLabel(design.caption, parent);
    case ControlKind::ButtonEx:
      return new QPushButton(design.caption, parent);
    case ControlKind::SuperlistboxEx: {
      control.rows = std::make_unique<ListRowStore>();
      auto* view = new ListView(control.rows.get(), parent);
      view->SetFullRowSelection(design.listFurtherSetting);
      control.list = view;
      QPointer<ListModel> model = view->Model();
      // The listener runs on the thread that changed the store. The QPointer lets a notification
      // that arrives after the view is gone do nothing.
      control.rows->SetChangeListener([model] {
        PostToUiThread([model] {
          if (model) model->ScheduleFlush();
        });
      });
      return view;
    }
    case ControlKind::EditBox:
      return CreateEditBox(design, control, parent);
  }
  return nullptr;
}

void CreateControl(const ControlDesign& design, QWidget* window) {
  // Creates the map entry even for kinds that get no widget, so FindControl still finds their
  // design.
  Control& control = R().controls[design.id];
  control.design = design;
  QWidget* widget = CreateWidget(design, control, window);
  if (!widget) return;
  control.widget = widget;
  widget->setObjectName(design.roleName);
  widget->setProperty("formName", design.formName);
  widget->setProperty("controlId", design.id);
  widget->setGeometry(QRect(design.place, design.size));
  if (!design.fontFace.isEmpty()) {
    widget->setFont(FontWithCjkFallback(design.fontFace, design.fontPixelSize));
  }
  // A control without tabStop keeps the widget's own focus policy rather than losing focus.
  widget->setFocusPolicy(design.tabStop ? Qt::StrongFocus : widget->focusPolicy());
  widget->setEnabled(design.enabled);
  widget->setVisible(design.visible);
}

// Events raised while the window is being created are dropped.
void BindEvents(const ControlDesign& design) {
  Runtime& r = R();
  // qobject_cast gives null for anything but a button, so only buttons get click events.
  // handlers.at cannot miss here, because RuntimeStartup already ended the program for an unknown
  // handler name.
  auto* button = qobject_cast<QPushButton*>(r.controls[design.id].widget.data());
  auto click = design.events.find("click");
  if (!button || click == design.events.end()) return;
  const Routine handler = r.handlers.at(click->second);
  QObject::connect(button, &QPushButton::clicked, [handler] {
    if (!R().creating) handler();
  });
}

// Marks the boxes that hold no window, so that the window's close finds those still open
// without a list that would have to forget them.
constexpr char kModelessBoxProperty[] = "modelessBox";

// Boxes still open when the window closes go with it; their callers stay parked.
void CloseModelessBoxes() {
  QList<QPointer<QWidget>> open;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->property(kModelessBoxProperty).toBool()) open << widget;
  }
  // Held as QPointer so that a box already gone when its turn comes is deleted as null, which does
  // nothing.
  for (const QPointer<QWidget>& box : open) delete box.data();
}

void MarkClosed() {
  Runtime& r = R();
  {
    std::lock_guard lock(r.callMutex);
    // Set before notify_all, so each worker waiting for an answer wakes, sees closed and parks.
    r.closed = true;
  }
  r.callAnswered.notify_all();
  CloseModelessBoxes();
  // Deleting the window clears the QPointers to it and its controls, so later lookups find no
  // widget.
  delete r.window.data();
}

void RunExitRoutines() {
  Runtime& r = R();
  // Guards against a second run: the routines run once per process.
  if (r.exitRoutinesDone) return;
  r.exitRoutinesDone = true;
  for (Routine routine : r.exitRoutines) {
    r.exitRoutinesRun.push_back(routine);
    routine();
  }
}

// ---- Message boxes -----------------------------------------------------------------------

QMessageBox* NewBox(const MessageBoxRecord& record, QWidget* parent) {
  const QString caption =
      record.skinBox && R().window ? R().window->Title() : ToQString(record.caption);
  auto* box = new QMessageBox(QMessageBox::NoIcon, caption, ToQString(record.text), QMessageBox::Ok,
                              parent);
  if (parent) box->setWindowFlags(box->windowFlags() | Qt::Dialog);
  return box;
}

void ShowBoxModal(const MessageBoxRecord& record) {
  Runtime& r = R();
  // A test handler replaces the box entirely; nothing is shown.
  if (r.messageBoxHandler) {
    r.messageBoxHandler(record);
    return;
  }
  // Deleted when this returns, after exec has ended.
  std::unique_ptr<QMessageBox> box(NewBox(record, record.skinBox ? r.window.data() : nullptr));
  box->setWindowModality(Qt::ApplicationModal);
  // Runs a nested event loop on the UI thread until the box is dismissed.
  box->exec();
}

// A box that holds no window: the window stays usable and the caller waits until the box is
// dismissed; dismissed, it deletes itself.
void ShowBoxModeless(const MessageBoxRecord& record, const std::function<void()>& done) {
  Runtime& r = R();
  if (r.messageBoxHandler) {
    r.messageBoxHandler(record);
    // With a test handler, done comes at once, so the caller does not wait.
    done();
    return;
  }
  QMessageBox* box = NewBox(record, record.skinBox ? r.window.data() : nullptr);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // done wakes the caller: a worker waiting in CallOnUiThreadAsync, or the local event loop when
  // the caller is the UI thread.
  QObject::connect(box, &QDialog::finished, [done] { done(); });
  box->setProperty(kModelessBoxProperty, true);
  box->show();
}

// A task-modal box holds the windows of the thread that shows it, and only the UI thread has
// windows; the kit's box is modal for the window on the UI thread, as the kit decides. Every
// other box has no owner and holds no window.
void ShowBox(const MessageBoxRecord& record) {
  // On the UI thread, a skin box or a task-modal box is modal. Any other box, there or from a
  // worker, is modeless, and its caller still waits until it is dismissed.
  if (IsUiThread() && (record.skinBox || (record.type & MB_TASKMODAL) != 0)) {
    ShowBoxModal(record);
    return;
  }
  CallOnUiThreadAsync([record](std::function<void()> done) { ShowBoxModeless(record, done); });
}

// ---- Control text ------------------------------------------------------------------------

Text ControlText(ControlRef ref) {
  Control* control = FindControl(ref);
  if (!control || !control->widget) return {};
  QWidget* widget = control->widget;
  // Checked before the widget casts, so a log returns its text as written, with CR LF, instead of
  // the widget's text.
  if (control->design.kind == ControlKind::EditBox) return control->logText;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return ToText(edit->text());
  if (auto* button = qobject_cast<QPushButton*>(widget)) return ToText(button->text());
  if (auto* label = qobject_cast<QLabel*>(widget)) return ToText(label->text());
  return {};
}

QString ForDisplay(const Text& text) {
  QString shown = ToQString(text);
  // The widget takes plain LF. "a\r\nb" shows as two lines, while logText keeps the CR LF.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return shown;
}

void SetControlText(ControlRef ref, const Text& text) {
  Control* control = FindControl(ref);
  if (!control || !control->widget) return;
  QWidget* widget = control->widget;
  if (auto* log = qobject_cast<QPlainTextEdit*>(widget)) {
    control->logText = text;
    log->setPlainText(ForDisplay(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(ToQString(text));
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(ToQString(text));
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(ToQString(text));
  }
}

void AppendControlText(ControlRef ref, const Text& text) {
  Control* control = FindControl(ref);
  if (!control || !control->widget) return;
  if (auto* log = qobject_cast<QPlainTextEdit*>(control->widget.data())) {
    control->logText += text;
    log->moveCursor(QTextCursor::End);
    log->insertPlainText(ForDisplay(text));
    log->ensureCursorVisible();
  } else if (auto* edit = qobject_cast<QLineEdit*>(control->widget.data())) {
    edit->setText(edit->text() + ToQString(text));
    // end(false) moves the cursor to the end without selecting.
    edit->end(false);
  }
}

void ApplyProperty(ControlRef ref, int32_t property, int32_t value) {
  Control* control = FindControl(ref);
  if (!control || !control->widget) return;
  // Any value other than 0 disables the control.
  if (property == kPropertyDisabled) control->widget->setEnabled(value == 0);
  if (property == kPropertyListFurtherSetting && control->list) {
    control->list->SetFullRowSelection(value != 0);
  }
}

}  // namespace

// ---- UI-thread hand-off ------------------------------------------------------------------

bool IsUiThread() { return R().started && std::this_thread::get_id() == R().uiThread; }

void ParkIfClosed() {
  // Only a worker thread that holds no row lock is parked, and only after the window has closed.
  if (R().closed.load() && !IsUiThread() && rowLocksHeld == 0) Park();
}

void PostToUiThread(std::function<void()> fn) {
  Runtime& r = R();
  if (IsUiThread()) {
    fn();
    return;
  }
  ParkIfClosed();
  // Before RuntimeStartup has made the dispatcher, the call is dropped.
  if (!r.dispatcher) return;
  QMetaObject::invokeMethod(
      r.dispatcher,
      [fn = std::move(fn)] {
        // Checked when the call runs: a call queued before the close but run after it is dropped,
        // so it never touches the deleted window.
        if (!R().closed) fn();
      },
      Qt::QueuedConnection);
}

void CallOnUiThreadAsync(std::function<void(std::function<void()> done)> fn) {
  Runtime& r = R();
  if (IsUiThread()) {
    bool finished = false;
    QEventLoop loop;
    fn([&] {
      finished = true;
      loop.quit();
    });
    // fn may call done before returning; finished then skips the loop, which otherwise runs until
    // done quits it.
    if (!finished) loop.exec();
    return;
  }
  ParkIfClosed();
  // Shared so that the flag lives as long as any copy of done, wherever fn keeps it.
  auto answered = std::make_shared<bool>(false);  // guarded by callMutex
  auto done = [answered] {
    {
      std::lock_guard lock(R().callMutex);
      // After the close, done changes nothing; the waiting worker sees closed and parks.
      if (R().closed) return;
      *answered = true;
    }
    R().callAnswered.notify_all();
  };
  PostToUiThread([fn = std::move(fn), done] { fn(done); });
  std::unique_lock lock(r.callMutex);
  // The predicate guards against spurious wakeups. The wait ends on an answer or on the close.
  r.callAnswered.wait(lock, [&] { return *answered || r.closed; });
  if (!*answered) {
    // The lock is released first, so that a parked thread does not keep callMutex from every other
    // caller.
    lock.unlock();
    Park();
  }
}

void CallOnUiThread(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return;
  }
  // Capturing fn by reference holds up because this call waits for done or parks; it never returns
  // early.
  CallOnUiThreadAsync([&fn](std::function<void()> done) {
    fn();
    done();
  });
}

QWidget* MainWindowWidget() { return R().window.data(); }

QWidget* ControlWidget(ControlRef control) {
  Control* found = FindControl(control);
  return found ? found->widget.data() : nullptr;
}

QPoint CentredPlace(QSize screen, QSize window) {
  // Integer halves of the spare room. A 1920 by 1080 screen and an 800 by 600 window give (560,
  // 240); a window larger than the screen gets negative coordinates.
  return {(screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2};
}

}  // namespace gui_internal

using namespace gui_internal;

// ---- Program start and end ---------------------------------------------------------------

void RuntimeStartup(std::vector<EventBinding> handlers) {
  Runtime& r = R();
  if (!r.started) {
    r.uiThread = std::this_thread::get_id();
    // An application that already exists is used as it is.
    if (!QApplication::instance()) {
      // The application has no name: Qt hands the window system its name as the caption of a
      // window whose title is empty, and the system caption stays empty (the skin draws the
      // title the user sees).
      static int argc = 1;
      static char noName[] = "";
      static char* argv[] = {noName, nullptr};
      new QApplication(argc, argv);
    }
    // The program ends only through the window's Closed signal, never because the last window
    // closed.
    qApp->setQuitOnLastWindowClosed(false);
    LoadQtTranslations();
    // Created on the UI thread, so the calls queued to it run there.
    r.dispatcher = new QObject;
    r.started = true;
  }
  // Without its code page the program would show and keep every Chinese character as "?".
  std::string codePageFailure;
  if (!LoadCodePage(&codePageFailure)) FatalError(codePageFailure);
  // Relative paths then resolve in the program's folder.
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  // A later binding with the same name replaces an earlier one.
  for (const EventBinding& binding : handlers) r.handlers[binding.name] = binding.handler;

  const QString path = r.designFileForTesting.empty()
                           ? QDir(QCoreApplication::applicationDirPath()).filePath(kDesignFileName)
                           : QString::fromStdString(r.designFileForTesting);
  QString reason;
  r.design = ReadWindowDesign(path, &reason);
  // FatalError ends the process, so r.design holds a design from here on.
  if (!r.design) FatalError(ToText("The window design cannot be read: " + path + ": " + reason));

  // The window's own events come first, then those of each control. Any handler name that was not
  // registered ends the program.
  std::vector<std::map<QString, QString>> eventTables{r.design->events};
  for (const ControlDesign& control : r.design->controls) eventTables.push_back(control.events);
  for (const auto& table : eventTables) {
    for (const auto& [event, handler] : table) {
      if (!r.handlers.count(handler)) {
        FatalError(ToText("The window design names an unknown handler: " + handler));
      }
    }
  }
}

void RegisterExitRoutine(Routine routine) {
  std::vector<Routine>& routines = R().exitRoutines;
  // Null routines and routines already registered are ignored; the order of registration is kept.
  if (routine && std::find(routines.begin(), routines.end(), routine) == routines.end()) {
    routines.push_back(routine);
  }
}

void LoadStartWindow(uint32_t windowId) {
  Runtime& r = R();
  // No screen at all also counts as failure, since the window is placed on the primary screen.
  if (!r.design || windowId != r.design->id || !QGuiApplication::primaryScreen()) {
    FatalError("The window cannot be created.");
  }
  // A second call does nothing once the window exists.
  if (r.window) return;
  r.creating = true;
  const ControlDesign* skin = nullptr;
  for (const ControlDesign& control : r.design->controls) {
    // The last WindowEx in the design is the one used.
    if (control.kind == ControlKind::WindowEx) skin = &control;
  }
  auto* window = new SkinWindow(*r.design, skin);
  window->move(CentredPlace(QGuiApplication::primaryScreen()->geometry().size(), r.design->size));
  // Every control exists before any event is bound, because BindEvents finds its widget by id.
  for (const ControlDesign& control : r.design->controls) CreateControl(control, window);
  for (const ControlDesign& control : r.design->controls) BindEvents(control);
  r.window = window;
  r.windowOpen = true;
  QObject::connect(window, &SkinWindow::Closed, [] {
    R().windowOpen = false;
    // Ends QApplication::exec in RunMessageLoop.
    QCoreApplication::quit();
  });
  // Cleared before the created handler runs, so clicks raised by that handler are delivered.
  r.creating = false;

  auto created = r.design->events.find("created");
  // Runs on the UI thread before the window is shown.
  if (created != r.design->events.end()) r.handlers.at(created->second)();
  window->show();
  window->raise();
  window->activateWindow();
  if (r.windowShownHandler) r.windowShownHandler();
}

void RunMessageLoop() {
  // If the window never opened, the loop is skipped, but the close and the exit routines still
  // run.
  if (R().windowOpen) QApplication::exec();
  // Workers are released into parking before the exit routines run, so they no longer reach the
  // window.
  MarkClosed();
  RunExitRoutines();
}

void FatalError(const Text& message) {
  const QString text = ToQString(message);
  // Written to stderr every time, even when no box can be shown.
  std::fprintf(stderr, "division-codes: %s\n", text.toUtf8().constData());
  if (QApplication::instance() && IsUiThread() && PersonCanSee()) {
    QMessageBox::critical(nullptr, QStringLiteral("division-codes"), text);
  }
  std::fflush(nullptr);
  // Flushed first, because _Exit need not flush the streams. It runs no destructors or atexit
  // handlers.
  std::_Exit(-1);
}

void EndProcess(int32_t exitCode) {
  std::fflush(nullptr);
  // With workers still running, nothing is destroyed that they might be using.
  if (R().threadsAlive.load() > 0) std::_Exit(exitCode);
  // With no workers left, the application is deleted before the normal exit.
  delete QApplication::instance();
  std::exit(exitCode);
}

// ---- Control properties ------------------------------------------------------------------

void WriteControlProperty(ControlRef control, int32_t property, int32_t value) {
  // Does not wait: the property changes once the UI thread runs the call.
  PostToUiThread([=] { ApplyProperty(control, property, value); });
}

bool ControlEnabled(ControlRef control) {
  bool enabled = false;
  // Waits for the UI thread, since reading a widget is not done from other threads.
  CallOnUiThread([&] {
    QWidget* widget = ControlWidget(control);
    enabled = widget && widget->isEnabled();
  });
  return enabled;
}

Text ReadControlText(ControlRef control) {
  Text text;
  CallOnUiThread([&] { text = ControlText(control); });
  return text;
}

void WriteControlText(ControlRef control, const Text& text) {
  PostToUiThread([=] { SetControlText(control, text); });
}

void AppendEditText(ControlRef control, const Text& text) {
  PostToUiThread([=] { AppendControlText(control, text); });
}

// ---- Lists -------------------------------------------------------------------------------

ListRowsLock::ListRowsLock(std::recursive_mutex& rows) : lock_(rows) { ++rowLocksHeld; }

// Counts the row locks this thread holds, so that ParkIfClosed leaves a holder running.
ListRowsLock::~ListRowsLock() { --rowLocksHeld; }

ListRowsLock LockListRows(ControlRef list) {
  ParkIfClosed();
  // An unknown list locks a shared static mutex, so the caller still gets a lock to hold.
  static std::recursive_mutex noList;
  ListRowStore* rows = FindRows(list);
  return ListRowsLock(rows ? rows->Mutex() : noList);
}

// The position and the attribute are ignored: each column is appended after the last.
int32_t ListInsertColumn(ControlRef list, int32_t /*position*/, int32_t width, const Text& title,
                         int32_t /*attribute*/) {
  int32_t number = 0;
  CallOnUiThread([&] {
    Control* control = FindControl(list);
    if (!control || !control->list) return;
    number = control->list->Model()->InsertColumn(title);
    // Column numbers count from 1 and Qt's columns from 0. An unknown list returns 0 and sets no
    // width.
    control->list->setColumnWidth(number - 1, width);
  });
  return number;
}

int32_t ListAddRow(ControlRef list) {
  ParkIfClosed();
  ListRowStore* rows = FindRows(list);
  // Called from any thread: the row goes straight into the store, and the view is told through the
  // store's listener.
  return rows ? rows->AddRow() : 0;
}

bool ListSetCellText(ControlRef list, int32_t row, int32_t column, const Text& text) {
  ParkIfClosed();
  ListRowStore* rows = FindRows(list);
  return rows && rows->SetCell(row, column, text);
}

Text ListCellText(ControlRef list, int32_t row, int32_t column) {
  ParkIfClosed();
  ListRowStore* rows = FindRows(list);
  return rows ? rows->Cell(row, column) : Text();
}

int32_t ListRowCount(ControlRef list) {
  ParkIfClosed();
  ListRowStore* rows = FindRows(list);
  return rows ? rows->RowCount() : 0;
}

void ListEnsureVisible(ControlRef list, int32_t row) {
  ParkIfClosed();
  ListRowStore* rows = FindRows(list);
  // Rows outside 1 to the current count are ignored.
  if (!rows || row < 1 || row > rows->RowCount()) return;
  PostToUiThread([list, row] {
    Control* control = FindControl(list);
    if (!control || !control->list) return;
    ListModel* model = control->list->Model();
    // Flushed first, so the view already has the row before it scrolls to it.
    model->Flush();
    // The view lays out new rows lazily; without this its scroll range still ends at the old
    // last row and the scroll stops short.
    control->list->doItemsLayout();
    control->list->scrollTo(model->index(row - 1, 0));
  });
}

void ListClearForTesting(ControlRef list) {
  if (ListRowStore* rows = FindRows(list)) rows->ClearForTesting();
}

// ---- Message boxes -----------------------------------------------------------------------

int32_t ShowMessageBox(const Text& text, uint32_t type, const Text& caption) {
  // Returns 1 whichever way the box was dismissed.
  ShowBox(MessageBoxRecord{text, caption, type, false, !IsUiThread()});
  return 1;
}

void SkinMessageBox(const Text& text) {
  ShowBox(MessageBoxRecord{text, Text(), 0, true, !IsUiThread()});
}

// ---- Threads -----------------------------------------------------------------------------

bool StartThread(Routine routine) {
  Runtime& r = R();
  // Counted before the thread starts, so EndProcess sees the thread even if its routine has not
  // begun. The count is undone when std::thread cannot start one.
  ++r.threadsAlive;
  try {
    std::thread([routine] {
      routine();
      // A routine that never returns, a parked one included, keeps the count above zero, so
      // EndProcess then exits with _Exit.
      --R().threadsAlive;
    }).detach();
    return true;
  } catch (const std::system_error&) {
    --r.threadsAlive;
    return false;
  }
}

// ---- Test hooks --------------------------------------------------------------------------

void SetWindowDesignFileForTesting(const std::string& path) { R().designFileForTesting = path; }

void SetQtTranslationsFolderForTesting(const std::filesystem::path& folder) {
  R().qtTranslationsFolderForTesting = folder;
}

void SetWindowShownHandlerForTesting(std::function<void()> handler) {
  R().windowShownHandler = std::move(handler);
}

void CloseWindowForTesting(uint32_t windowId, WindowCloseWay way) {
  PostToUiThread([windowId, way] {
    Runtime& r = R();
    if (!r.window || !r.design || windowId != r.design->id) return;
    if (way == WindowCloseWay::kSkinCloseButton) {
      // Clicks the skin's own close button; the other way closes the window directly.
      r.window->CloseButton()->click();
    } else {
      r.window->close();
    }
  });
}

std::vector<Routine> ExitRoutinesRunForTesting() { return R().exitRoutinesRun; }

void SetMessageBoxHandlerForTesting(std::function<void(const MessageBoxRecord&)> handler) {
  R().messageBoxHandler = std::move(handler);
}

}  // namespace platform
