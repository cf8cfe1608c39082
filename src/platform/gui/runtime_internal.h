// Internals of the GUI runtime shared by its own source files (and by white-box tests): the
// UI-thread hand-off, the widgets behind control ids, the GBK <-> QString edge and the path
// <-> QString edge.
// Only code in platform/gui/ and tests include it; nothing here is part of the contract.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/codepage.h"
#include "platform/gui/runtime.h"

namespace platform::gui_internal {

// True on the thread that ran RuntimeStartup.
bool IsUiThread();

// Queues fn for the UI thread (runs it at once when called there). Calls queued from one
// thread run in the order in which they were made. Dropped once the window has closed.
void PostToUiThread(std::function<void()> fn);

// Runs fn on the UI thread and waits until it calls the completion it is given (it may do
// so later, e.g. when a box is dismissed). A worker whose call is still open when the window
// closes is parked for good.
void CallOnUiThreadAsync(std::function<void(std::function<void()> done)> fn);

// Runs fn on the UI thread and waits for it.
void CallOnUiThread(const std::function<void()>& fn);

// A worker that calls in after the window has closed stops here for good, so that it touches
// nothing more (no widget, no further request); the process ends around it. A worker that
// holds a list's row lock goes on, to stop at its first call after letting go.
void ParkIfClosed();

// The main window (null before it exists and after it has closed); UI thread only.
QWidget* MainWindowWidget();
// The widget of a control (null for controls without one, unknown ids or after the close).
QWidget* ControlWidget(ControlRef control);

// Where a window of the given size goes on a screen of the given size: centred, each
// coordinate a signed division that truncates toward zero.
QPoint CentredPlace(QSize screen, QSize window);

inline QString ToQString(std::string_view gbk) {
  return QString::fromStdU16String(GbkToUtf16(gbk));
}

inline Text ToText(const QString& text) {
  return Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<size_t>(text.size())));
}

// Paths cross between Qt and the file system by Qt's own rule for file names, never as GBK.
inline QString PathToQString(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

inline std::filesystem::path QStringToPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

}  // namespace platform::gui_internal
