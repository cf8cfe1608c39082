// WindowEx: the skinned, frameless main window with its drawn title, background picture and
// three caption buttons made of state images. UI thread only.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/gui/window_design.h"

namespace platform::gui_internal {

// A caption button drawn from its normal, hover and pressed images.
class CaptionButton : public QAbstractButton {
 public:
  CaptionButton(const QStringList& images, QSize size, QWidget* parent);
  // Switches between the first and the second set of three images (maximise / restore).
  void ShowSecondImages(bool second);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::vector<QPixmap> images_;
  bool second_ = false;
  bool hovered_ = false;
};

class SkinWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTitleHeight = 40;

  SkinWindow(const WindowDesign& design, const ControlDesign* skin);

  CaptionButton* MinimiseButton() { return minimise_; }
  CaptionButton* MaximiseButton() { return maximise_; }
  CaptionButton* CloseButton() { return close_; }
  QString Title() const { return title_; }
  QFont TitleFont() const { return titleFont_; }

  void ToggleMaximised();

 signals:
  void Closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PlaceCaptionButtons();

  QString title_;
  QFont titleFont_;
  QPixmap background_;
  CaptionButton* minimise_ = nullptr;
  CaptionButton* maximise_ = nullptr;
  CaptionButton* close_ = nullptr;
  std::optional<QPoint> dragOffset_;
};

// The face first, then installed faces that carry Chinese, for when the face is missing.
QFont FontWithCjkFallback(const QString& face, int pixelSize);

}  // namespace platform::gui_internal
