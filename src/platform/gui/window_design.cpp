/*
 * Reads a window design from a JSON file. ReadWindowDesign opens and parses the file, then a
 * DesignReader walks the root's "window" object and its "controls" array, building one
 * WindowDesign with a ControlDesign for each array entry, in array order. Each reader method
 * records only the first fault and still returns a value, so reading runs to the end and the
 * caller checks Failed once. A failed open, a failed parse or a content fault gives nullopt, with
 * the reason stored when the caller passes a string.
 */
#include "platform/gui/window_design.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <utility>

namespace platform::gui_internal {
namespace {

// Matching is exact and case-sensitive, so "EditBox" and "EditboxEx" name two different kinds and
// "editbox" names none.
constexpr std::array<std::pair<const char*, ControlKind>, 7> kKinds{{
    {"WindowEx", ControlKind::WindowEx},
    {"CommonDlg", ControlKind::CommonDlg},
    {"EditboxEx", ControlKind::EditboxEx},
    {"LabelEx", ControlKind::LabelEx},
    {"ButtonEx", ControlKind::ButtonEx},
    {"SuperlistboxEx", ControlKind::SuperlistboxEx},
    {"EditBox", ControlKind::EditBox},
}};

// Reading stops at the first fault; the message says where.
class DesignReader {
 public:
  bool Failed() const { return !fault_.isEmpty(); }
  QString Fault() const { return fault_; }

  // Later faults are dropped, so the reported message is the first one met.
  void Fail(const QString& what) {
    if (fault_.isEmpty()) fault_ = what;
  }

  uint32_t Id(const QJsonObject& object, const char* key) {
    const double value = object.value(key).toDouble(-1);
    if (value < 1 || value > 4294967295.0) Fail(QString("missing or bad id '%1'").arg(key));
    return static_cast<uint32_t>(value);
  }

  QString String(const QJsonObject& object, const char* key, bool required) {
    const QJsonValue value = object.value(key);
    if (value.isString()) return value.toString();
    // An absent optional key is accepted, but a present non-string value such as null or a number
    // fails even when the key is optional.
    if (required || !value.isUndefined()) Fail(QString("missing or bad text '%1'").arg(key));
    return {};
  }

  std::pair<int, int> Pair(const QJsonObject& object, const char* key) {
    const QJsonArray array = object.value(key).toArray();
    if (array.size() != 2 || !array[0].isDouble() || !array[1].isDouble()) {
      Fail(QString("missing or bad pair '%1'").arg(key));
      return {};
    }
    return {array[0].toInt(), array[1].toInt()};
  }

  QStringList Images(const QJsonObject& object, const char* key, qsizetype count) {
    QStringList images;
    // Non-string entries become empty strings and still count, because only the number of entries
    // is checked.
    for (const QJsonValue& value : object.value(key).toArray()) images << value.toString();
    if (images.size() != count) Fail(QString("'%1' needs %2 images").arg(key).arg(count));
    return images;
  }

  std::map<QString, QString> Events(const QJsonObject& object) {
    std::map<QString, QString> events;
    const QJsonObject table = object.value("events").toObject();
    // A value that is not a string becomes an empty handler name; a missing "events" object gives
    // an empty map.
    for (auto it = table.begin(); it != table.end(); ++it) events[it.key()] = it->toString();
    return events;
  }

  ControlKind Kind(const QString& name) {
    for (const auto& [kindName, kind] : kKinds) {
      if (name == QLatin1String(kindName)) return kind;
    }
    Fail(QString("unknown kind '%1'").arg(name));
    // Reading goes on with LabelEx, but the recorded fault still makes the whole read fail.
    return ControlKind::LabelEx;
  }

  ControlDesign Control(const QJsonObject& object) {
    ControlDesign control;
    control.formName = String(object, "form", true);
    control.roleName = String(object, "role", true);
    control.kind = Kind(String(object, "kind", true));
    control.id = Id(object, "id");
    // A CommonDlg needs no place or size, so both keep their defaults.
    if (control.kind != ControlKind::CommonDlg) {
      const auto [left, top] = Pair(object, "place");
      const auto [width, height] = Pair(object, "size");
      control.place = {left, top};
      control.size = {width, height};
    }
    control.caption = String(object, "caption", false);
    control.fontFace = String(object, "font", false);
    // Absent or mistyped keys fall back to 12 pixels, visible, enabled, no tab stop.
    control.fontPixelSize = object.value("fontPixelSize").toInt(12);
    control.visible = object.value("visible").toBool(true);
    control.enabled = object.value("enabled").toBool(true);
    control.tabStop = object.value("tabStop").toBool(false);
    control.listFurtherSetting = object.value("furtherSetting").toBool(false);
    control.events = Events(object);
    if (control.kind == ControlKind::WindowEx) ReadSkin(object, control);
    return control;
  }

  void ReadSkin(const QJsonObject& object, ControlDesign& skin) {
    skin.title = String(object, "title", true);
    skin.titleFace = String(object, "titleFont", false);
    skin.background = String(object, "background", false);
    // Images are needed in threes (normal, hover, pressed): one set each for minimise and close,
    // and two sets for maximise and restore.
    skin.minimiseImages = Images(object, "minimiseImages", 3);
    skin.maximiseImages = Images(object, "maximiseImages", 6);
    skin.closeImages = Images(object, "closeImages", 3);
  }

  WindowDesign Window(const QJsonObject& root) {
    WindowDesign design;
    // A missing "window" object becomes an empty one, so its required keys fail instead of being
    // skipped.
    const QJsonObject window = root.value("window").toObject();
    design.id = Id(window, "id");
    design.formName = String(window, "form", true);
    const auto [left, top] = Pair(window, "place");
    const auto [width, height] = Pair(window, "size");
    design.designPlace = {left, top};
    design.size = {width, height};
    design.caption = String(window, "caption", false);
    design.events = Events(window);
    const QJsonArray controls = root.value("controls").toArray();
    if (controls.isEmpty()) Fail("no controls");
    // An entry that is not an object is read as an empty object, whose required keys then fail.
    for (const QJsonValue& value : controls) design.controls.push_back(Control(value.toObject()));
    return design;
  }

 private:
  QString fault_;
};

}  // namespace

std::optional<WindowDesign> ReadWindowDesign(const QString& path, QString* reason) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (reason) *reason = file.errorString();
    return std::nullopt;
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
  // A top-level array or any other non-object is refused just like text that does not parse.
  if (!document.isObject()) {
    if (reason) *reason = parseError.errorString();
    return std::nullopt;
  }
  DesignReader reader;
  WindowDesign design = reader.Window(document.object());
  if (reader.Failed()) {
    if (reason) *reason = reader.Fault();
    return std::nullopt;
  }
  return design;
}

}  // namespace platform::gui_internal
