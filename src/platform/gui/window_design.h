// The window design: the window and its controls as data, read from a JSON file at start-up.
// Plain values; read once on the UI thread and not changed afterwards.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace platform::gui_internal {

enum class ControlKind {
  WindowEx,
  CommonDlg,
  EditboxEx,
  LabelEx,
  ButtonEx,
  SuperlistboxEx,
  EditBox
};

struct ControlDesign {
  QString formName;
  QString roleName;
  ControlKind kind = ControlKind::LabelEx;
  uint32_t id = 0;
  QPoint place;
  QSize size;
  QString caption;   // a button's or label's caption, an edit box's content
  QString fontFace;  // empty: the default GUI font
  int fontPixelSize = 12;
  bool visible = true;
  bool enabled = true;
  bool tabStop = false;
  bool listFurtherSetting = false;
  std::map<QString, QString> events;  // event name -> handler name

  // The skin (WindowEx) only.
  QString title;
  QString titleFace;
  QString background;
  QStringList minimiseImages;  // normal, hover, pressed
  QStringList maximiseImages;  // maximise: normal, hover, pressed; restore: the same
  QStringList closeImages;     // normal, hover, pressed
};

struct WindowDesign {
  uint32_t id = 0;
  QString formName;
  QPoint designPlace;  // kept as designed; the window is centred instead
  QSize size;
  QString caption;
  std::map<QString, QString> events;
  std::vector<ControlDesign> controls;  // in creation order
};

// The design in the JSON document at path; nullopt (with a reason) when the file cannot be
// read or lacks a value that the window needs.
std::optional<WindowDesign> ReadWindowDesign(const QString& path, QString* reason);

}  // namespace platform::gui_internal
