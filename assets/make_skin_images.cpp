// Draws the skin's pictures: the 640 x 640 JPEG background and the caption buttons' PNG state
// images (normal, hover, pressed). Run it with the assets folder as its argument; the images
// it writes are committed beside it.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

using Glyph = std::function<void(QPainter&, QRectF)>;

// One picture state: suffix names the PNG as "<name>_<suffix>.png", and fill is painted over the
// whole button in that state.
struct ButtonState {
  const char* suffix;
  QColor fill;
};

// Normal's fill has alpha 0 and paints nothing, so normal images stay transparent; hover lightens
// the button and pressed darkens it.
const ButtonState kStates[] = {
    {"normal", QColor(0, 0, 0, 0)},
    {"hover", QColor(255, 255, 255, 70)},
    {"pressed", QColor(0, 0, 0, 60)},
};

// RGB32 carries no alpha, which suits the JPEG it is saved as; the gradient runs from deep blue at
// the top to near white at the bottom.
QImage Background() {
  QImage image(640, 640, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 640);
  sky.setColorAt(0.0, QColor(54, 104, 158));
  sky.setColorAt(0.08, QColor(120, 165, 206));
  sky.setColorAt(0.35, QColor(222, 233, 243));
  sky.setColorAt(1.0, QColor(244, 247, 250));
  painter.fillRect(image.rect(), sky);
  // Faint contour lines, a nod to the maps that the division codes describe.
  for (int i = 0; i < 9; ++i) {
    QPainterPath path;
    // Nine lines, with y running from 240 to 592 (240 + 8 × 44), all in the lower part of the
    // picture.
    const double y = 240 + i * 44;
    path.moveTo(0, y);
    // Control points shift with i, so each curve bends differently; for i = 0 they sit 50 above
    // and 60 below the start, ending 10 higher.
    path.cubicTo(160, y - 50 + i * 3, 420, y + 60 - i * 4, 640, y - 10);
    painter.setPen(QPen(QColor(150, 175, 200, 60), 1.5));
    painter.drawPath(path);
  }
  return image;
}

QImage Button(QSize size, const ButtonState& state, QColor base, const Glyph& glyph) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The base is painted only when the state has a visible fill, so the close button's red shows on
  // hover and pressed while its normal image stays transparent.
  if (base.alpha() > 0 && state.fill.alpha() > 0) painter.fillRect(image.rect(), base);
  painter.fillRect(image.rect(), state.fill);
  painter.setPen(QPen(Qt::white, 1.4));
  // For 28 × 20 the glyph box is x 9 to 19 and y 5 to 15, a 10 × 10 square centred horizontally;
  // for 39 wide it is x 14.5 to 24.5.
  glyph(painter,
        QRectF(image.rect()).adjusted(size.width() / 2.0 - 5, 5, -size.width() / 2.0 + 5, -5));
  return image;
}

bool SaveButtonSet(const QDir& folder, const char* name, QSize size, QColor base,
                   const Glyph& glyph) {
  for (const ButtonState& state : kStates) {
    const QString file = folder.filePath(QString("%1_%2.png").arg(name, state.suffix));
    // Stops at the first failed save, so the later states of the set are not written.
    if (!Button(size, state, base, glyph).save(file, "PNG")) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QGuiApplication is created, so that no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_skin_images <assets folder>\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const QSize narrow(28, 20);
  const QColor none(0, 0, 0, 0);
  const Glyph minimise = [](QPainter& p, QRectF r) {
    p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
  };
  const Glyph maximise = [](QPainter& p, QRectF r) { p.drawRect(r); };
  const Glyph restore = [](QPainter& p, QRectF r) {
    // Front window moved 3 down and narrowed by 3; the polyline draws the back window's edges
    // peeking out 3 up and to the right.
    p.drawRect(r.adjusted(0, 3, -3, 0));
    p.drawPolyline(QPolygonF({QPointF(r.left() + 3, r.top() + 3), QPointF(r.left() + 3, r.top()),
                              QPointF(r.right(), r.top()), QPointF(r.right(), r.bottom() - 3),
                              QPointF(r.right() - 3, r.bottom() - 3)}));
  };
  const Glyph close = [](QPainter& p, QRectF r) {
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
  };
  // && stops at the first failure, so images after it are not written; the exit code is 1 then and
  // 2 for wrong usage.
  const bool saved = Background().save(folder.filePath("background.jpg"), "JPEG", 85) &&
                     SaveButtonSet(folder, "min", narrow, none, minimise) &&
                     SaveButtonSet(folder, "max", narrow, none, maximise) &&
                     SaveButtonSet(folder, "restore", narrow, none, restore) &&
                     SaveButtonSet(folder, "close", QSize(39, 20), QColor(200, 40, 40), close);
  if (!saved) {
    std::fprintf(stderr, "make_skin_images: cannot write the images into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
