/*
 * Draws the skinned, frameless main window and its caption buttons. SkinWindow takes its title,
 * title font and background picture from the skin design, creates minimise, maximise and close
 * buttons, and re-places them at the right edge on every resize. A window-state change switches
 * the maximise button to its second image set, and a close emits Closed. A left-button drag in the
 * title band moves the window, through the window system or by hand through dragOffset_, which
 * press, move and release share.
 */
#include "platform/gui/skin_window.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace platform::gui_internal {
namespace {

// Tried in this order after the design's own face.
const QStringList kCjkFallbackFaces = {"SimSun",           "NSimSun",           "WenQuanYi Zen Hei",
                                       "Noto Sans CJK SC", "Noto Serif CJK SC", "AR PL UMing CN"};

constexpr QSize kNarrowButton{28, 20};
constexpr QSize kCloseButton{39, 20};
constexpr int kButtonGap = 2;

}  // namespace

QFont FontWithCjkFallback(const QString& face, int pixelSize) {
  QFont font;
  QStringList faces;
  if (!face.isEmpty()) faces << face;
  faces << kCjkFallbackFaces;
  font.setFamilies(faces);
  font.setPixelSize(pixelSize);
  return font;
}

CaptionButton::CaptionButton(const QStringList& images, QSize size, QWidget* parent)
    : QAbstractButton(parent) {
  for (const QString& path : images) images_.emplace_back(path);
  setFixedSize(size);
  setFocusPolicy(Qt::NoFocus);
}

void CaptionButton::ShowSecondImages(bool second) {
  // The second set needs indices 3 to 5, so with fewer than six images the button stays on its
  // first set.
  second_ = second && images_.size() >= 6;
  update();
}

void CaptionButton::paintEvent(QPaintEvent*) {
  // The index adds the state to the set offset: pressed on the second set gives 2 + 3 = 5, and
  // hovered on the first set gives 1. A missing or unloadable image falls back to flat grey,
  // darker while idle.
  const size_t state = isDown() ? 2 : hovered_ ? 1 : 0;
  const size_t index = state + (second_ ? 3 : 0);
  QPainter painter(this);
  if (index < images_.size() && !images_[index].isNull()) {
    painter.drawPixmap(rect(), images_[index]);
  } else {
    painter.fillRect(rect(), state == 0 ? QColor(60, 60, 60) : QColor(110, 110, 110));
  }
}

void CaptionButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CaptionButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

SkinWindow::SkinWindow(const WindowDesign& design, const ControlDesign* skin)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint) {
  setWindowTitle(design.caption);
  resize(design.size);
  // Without a skin, the title stays empty, the font is the default and the background is null, so
  // paintEvent fills a plain colour.
  if (skin) {
    title_ = skin->title;
    titleFont_ = FontWithCjkFallback(skin->titleFace, 14);
    background_ = QPixmap(skin->background);
  }
  // With no skin, the buttons get no images and paint grey.
  const QStringList none;
  minimise_ = new CaptionButton(skin ? skin->minimiseImages : none, kNarrowButton, this);
  maximise_ = new CaptionButton(skin ? skin->maximiseImages : none, kNarrowButton, this);
  close_ = new CaptionButton(skin ? skin->closeImages : none, kCloseButton, this);
  connect(minimise_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
  connect(maximise_, &QAbstractButton::clicked, this, &SkinWindow::ToggleMaximised);
  connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
  PlaceCaptionButtons();
}

void SkinWindow::ToggleMaximised() {
  if (isMaximized()) {
    showNormal();
  } else {
    showMaximized();
  }
}

void SkinWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (background_.isNull()) {
    painter.fillRect(rect(), QColor(236, 240, 245));
  } else {
    painter.drawPixmap(rect(), background_);
  }
  painter.setPen(QColor(40, 40, 40));
  painter.setFont(titleFont_);
  // The title starts 12 px in and leaves 160 px at the right for the caption buttons, which take
  // 97 px with the gap.
  painter.drawText(QRect(12, 0, width() - 160, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   title_);
  painter.setPen(QColor(90, 100, 115));
  // The rectangle is shrunk by one so that the right and bottom border lines fall inside the
  // widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SkinWindow::resizeEvent(QResizeEvent* event) {
  PlaceCaptionButtons();
  QWidget::resizeEvent(event);
}

void SkinWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) maximise_->ShowSecondImages(isMaximized());
  QWidget::changeEvent(event);
}

void SkinWindow::closeEvent(QCloseEvent* event) {
  // Closed is emitted for every accepted close, whether from the skin's button or the system
  // close.
  event->accept();
  emit Closed();
}

// Dragging the title area moves the window: through the window system where it offers that,
// by hand otherwise.
void SkinWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || event->position().y() >= kTitleHeight || isMaximized()) {
    QWidget::mousePressEvent(event);
    return;
  }
  // When the system move starts, dragOffset_ stays unset, so mouseMoveEvent leaves the drag to the
  // window system.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  // For a press at global (500,320) with the frame at (400,300), the offset is (100,20).
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SkinWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *dragOffset_);
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void SkinWindow::mouseReleaseEvent(QMouseEvent* event) {
  // Any release ends a manual drag.
  dragOffset_.reset();
  QWidget::mouseReleaseEvent(event);
}

// For a width of 800, close goes to x 759, maximise to 731 and minimise to 703, all at the top
// edge.
void SkinWindow::PlaceCaptionButtons() {
  const int right = width() - kButtonGap;
  close_->move(right - kCloseButton.width(), 0);
  maximise_->move(close_->x() - kNarrowButton.width(), 0);
  minimise_->move(maximise_->x() - kNarrowButton.width(), 0);
}

}  // namespace platform::gui_internal
