// The GUI runtime and skin kit over Qt 6 Widgets: the window built from its design file,
// controls addressed by ControlRef, message boxes, the save dialog and the thread starter.
// Every control, list, log and message-box operation may be called from any thread: on the
// UI thread it acts at once; from another thread it is carried to the UI thread (or works on
// the lists' thread-safe row store) and returns its result to the caller. Once the window is
// closed, a worker that calls one of them is parked until the process ends, though never
// while it holds a list's row lock: it parks at its first call after letting go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace platform {

// A control as the design names it: the window's id and the control's own id.
struct ControlRef {
  uint32_t windowId = 0;
  uint32_t controlId = 0;
  friend bool operator==(const ControlRef&, const ControlRef&) = default;
};

inline constexpr uint32_t MainWindowId = 1375797249;

// ---- Program start and end (UI thread) -------------------------------------------------

using Routine = void (*)();

// A handler that the design's event bindings name ("OnFetchClick" -> &OnFetchClick).
struct EventBinding {
  const char* name;
  Routine handler;
};

// Creates the application (with Qt's own texts in Simplified Chinese where Qt's translations
// are installed), loads code page 936 (LoadCodePage), makes the program's folder the current
// directory and reads the window design found beside the program file. Handlers named by the
// design are resolved against `handlers`. A code page that cannot be loaded, or a design that
// cannot be read or names a handler that is not given, ends the process through a fatal-error
// box with exit code -1.
void RuntimeStartup(std::vector<EventBinding> handlers);

// Adds a routine to the end-of-program list; a routine already in the list is not added twice.
void RegisterExitRoutine(Routine routine);

// Creates the window and its controls from the design (centred on the primary screen, no
// events while creating), raises its created event, then shows and activates it.
// A window that cannot be created ends the process through a fatal-error box with -1.
void LoadStartWindow(uint32_t windowId);

// Dispatches events until the last window is closed (at once when none is open). Then runs
// the end-of-program routines in registration order and returns; workers still running are
// parked so that they touch nothing more.
void RunMessageLoop();

// Shows a fatal-error box (answered at once when no person can see it) and ends the process
// with exit code -1; the end-of-program routines do not run.
[[noreturn]] void FatalError(const Text& message);

// Ends the process with exitCode once ProgramEntry has returned. While a thread of
// StartThread is still alive (parked or busy) the process ends at once, without running
// static destructors under its feet.
[[noreturn]] void EndProcess(int32_t exitCode);

// ---- Control properties ------------------------------------------------------------------

enum ControlProperty : int32_t {
  // 1 disables the control for the user, 0 enables it again.
  kPropertyDisabled = 1,
  // The lists' further kit setting (full-row selection in this kit); on by design.
  kPropertyListFurtherSetting = 2,
};

void WriteControlProperty(ControlRef control, int32_t property, int32_t value);
bool ControlEnabled(ControlRef control);

// The text of an edit box or the caption of a button or label.
Text ReadControlText(ControlRef control);
void WriteControlText(ControlRef control, const Text& text);
// Adds text at the end of an edit box and scrolls it into view.
void AppendEditText(ControlRef control, const Text& text);

// ---- SuperlistboxEx (report view over a thread-safe row store) ---------------------------
// Rows and columns count from 1. Each call is atomic; to make several calls one step that
// no other thread can observe half done (a row's add and its cells), hold LockListRows.
// Never hold it while waiting for the UI thread.

// A list's row lock, held by the thread that took it for as long as the object lives.
class ListRowsLock {
 public:
  ~ListRowsLock();
  ListRowsLock(const ListRowsLock&) = delete;
  ListRowsLock& operator=(const ListRowsLock&) = delete;

 private:
  friend ListRowsLock LockListRows(ControlRef list);
  explicit ListRowsLock(std::recursive_mutex& rows);

  std::lock_guard<std::recursive_mutex> lock_;
};

// Takes the list's row lock (another thread's add or read waits until it is let go); a thread
// may take it again while it holds it.
[[nodiscard]] ListRowsLock LockListRows(ControlRef list);

// Appends a column after the existing ones (this kit always adds at the end, whatever the
// position). Returns its number, 0 when the list does not exist.
int32_t ListInsertColumn(ControlRef list, int32_t position, int32_t width, const Text& title,
                         int32_t attribute = 0);
// Appends an empty row; returns its number (0 when the list does not exist).
int32_t ListAddRow(ControlRef list);
// False when the row or column does not exist.
bool ListSetCellText(ControlRef list, int32_t row, int32_t column, const Text& text);
// The cell's text; empty for a row or column that does not exist.
Text ListCellText(ControlRef list, int32_t row, int32_t column);
int32_t ListRowCount(ControlRef list);
// Scrolls so that the row shows; a row outside 1..count is ignored.
void ListEnsureVisible(ControlRef list, int32_t row);

// ---- Message boxes -----------------------------------------------------------------------

inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;

// The runtime's box: no owner window; the caller waits until it is dismissed. With
// MB_TASKMODAL on the UI thread the window takes no input while it is open; from a worker, or
// without MB_TASKMODAL, the window stays usable. Returns the button pressed (1 = OK).
int32_t ShowMessageBox(const Text& text, uint32_t type, const Text& caption);
// The kit's own box, called with its text alone; returns once it is dismissed.
void SkinMessageBox(const Text& text);

// ---- Common dialog (SaveDialog) ----------------------------------------------------------

inline constexpr int32_t kFileDialogOpen = 0;
inline constexpr int32_t kFileDialogSave = 1;

// Paths here are the file system's own (see platform/files.h), never GBK text.

void SetFileDialogType(ControlRef dialog, int32_t type);
// Filter entries in the form "description|pattern|description|pattern".
void SetFileDialogFilter(ControlRef dialog, const Text& filter);
void SetFileDialogInitialFolder(ControlRef dialog, const std::filesystem::path& folder);
// The chosen full path of the last confirmed dialog, exactly as the dialog gave it (kept
// between uses); empty before.
std::filesystem::path FileDialogFileName(ControlRef dialog);
// Shows the dialog modally (UI thread). True when the user confirmed a file.
bool ShowFileDialog(ControlRef dialog);

// ---- Threads -----------------------------------------------------------------------------

// Starts routine on a new detached thread. False when the thread could not be started.
bool StartThread(Routine routine);

// ---- Test hooks --------------------------------------------------------------------------

// Reads the window design from path instead of the file beside the program (set it before
// RuntimeStartup; test binaries do not live beside the program).
void SetWindowDesignFileForTesting(const std::string& path);

// Looks for Qt's translations in folder instead of where Qt keeps them (set it before
// RuntimeStartup).
void SetQtTranslationsFolderForTesting(const std::filesystem::path& folder);

// Runs on the UI thread right after LoadStartWindow has shown the window.
void SetWindowShownHandlerForTesting(std::function<void()> handler);

enum class WindowCloseWay {
  kSkinCloseButton,  // the skin's close button
  kSystemClose,      // what Alt+F4, the system menu and the taskbar do
};
// Closes the window (from any thread) the way a person would.
void CloseWindowForTesting(uint32_t windowId, WindowCloseWay way);

// The end-of-program routines that have run, in the order in which they ran (UI thread).
std::vector<Routine> ExitRoutinesRunForTesting();

// Removes every row of a list (lists are never cleared otherwise).
void ListClearForTesting(ControlRef list);

struct MessageBoxRecord {
  Text text;
  Text caption;  // empty for the kit's box
  uint32_t type = 0;
  bool skinBox = false;
  bool fromWorker = false;
};
// While set, a message box is not shown: the handler runs on the UI thread while the box
// counts as open, and the box counts as dismissed (OK) when it returns.
void SetMessageBoxHandlerForTesting(std::function<void(const MessageBoxRecord&)> handler);

struct FileDialogRequest {
  int32_t type = 0;
  Text filter;
  std::filesystem::path initialFolder;
  std::filesystem::path fileName;  // the name the dialog opens with
};
// While set, ShowFileDialog asks this handler (on the UI thread, while the dialog counts as
// open) instead of a person: a path confirms it, nullopt cancels it.
void SetFileDialogHandlerForTesting(
    std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)> handler);

}  // namespace platform
