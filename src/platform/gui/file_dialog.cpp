// SaveDialog, the runtime's common-dialog control, as a Qt file dialog. Its settings live
// here between uses (the chosen name above all), guarded by one mutex; the dialog itself is
// shown on the UI thread only.
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <utility>

#include "platform/gui/runtime.h"
#include "platform/gui/runtime_internal.h"

namespace platform {
namespace {

using gui_internal::PathToQString;
using gui_internal::QStringToPath;
using gui_internal::ToQString;

struct DialogState {
  int32_t type = kFileDialogOpen;
  Text filter;
  std::filesystem::path initialFolder;
  std::filesystem::path fileName;
};

std::mutex stateMutex;
std::map<std::pair<uint32_t, uint32_t>, DialogState> dialogs;  // guarded by stateMutex

// Callers hold stateMutex.
DialogState& StateOf(ControlRef dialog) { return dialogs[{dialog.windowId, dialog.controlId}]; }

std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)>
    testHandler;  // UI thread

// "description|pattern|description|pattern" becomes Qt's "description (pattern)" entries;
// patterns separated by ";" are separated by spaces in Qt. Qt reads the patterns from the
// parentheses; the dialog shows the description alone (HideNameFilterDetails), as given.
QStringList NameFilters(const Text& filter) {
  const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns.simplified() + QLatin1Char(')');
  }
  return filters;
}

// The common dialog's flags: an existing file is confirmed before it is overwritten (Qt's
// default), and a name in a folder that does not exist is refused while the dialog stays
// open. Qt's own dialog keeps these the same on every desktop.
class SaveFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    if (acceptMode() == AcceptSave && !files.isEmpty()) {
      const QFileInfo chosen(files.first());
      if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
        QMessageBox::warning(this, windowTitle(),
                             QFileDialog::tr("%1\nDirectory not found.\nPlease verify the "
                                             "correct directory name was given.")
                                 .arg(chosen.absolutePath()));
        return;
      }
    }
    QFileDialog::accept();
  }
};

std::optional<std::filesystem::path> AskPerson(const FileDialogRequest& request) {
  SaveFileDialog dialog(gui_internal::MainWindowWidget());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const bool save = request.type == kFileDialogSave;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.initialFolder.empty()) dialog.setDirectory(PathToQString(request.initialFolder));
  // A kept full path opens the dialog in that path's folder, before the initial folder.
  if (!request.fileName.empty()) dialog.selectFile(PathToQString(request.fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QStringToPath(dialog.selectedFiles().first());
}

}  // namespace

void SetFileDialogType(ControlRef dialog, int32_t type) {
  const std::lock_guard lock(stateMutex);
  StateOf(dialog).type = type;
}

void SetFileDialogFilter(ControlRef dialog, const Text& filter) {
  const std::lock_guard lock(stateMutex);
  StateOf(dialog).filter = filter;
}

void SetFileDialogInitialFolder(ControlRef dialog, const std::filesystem::path& folder) {
  const std::lock_guard lock(stateMutex);
  StateOf(dialog).initialFolder = folder;
}

std::filesystem::path FileDialogFileName(ControlRef dialog) {
  const std::lock_guard lock(stateMutex);
  return StateOf(dialog).fileName;
}

bool ShowFileDialog(ControlRef dialog) {
  FileDialogRequest request;
  {
    const std::lock_guard lock(stateMutex);
    const DialogState& state = StateOf(dialog);
    request = {state.type, state.filter, state.initialFolder, state.fileName};
  }
  const std::optional<std::filesystem::path> chosen =
      testHandler ? testHandler(request) : AskPerson(request);
  if (!chosen) return false;
  const std::lock_guard lock(stateMutex);
  StateOf(dialog).fileName = *chosen;
  return true;
}

void SetFileDialogHandlerForTesting(
    std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)> handler) {
  testHandler = std::move(handler);
}

}  // namespace platform
