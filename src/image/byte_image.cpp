#include "src/image/byte_image.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>
#include <cstring>

#include "std/check.h"

QVector<QRgb> ByteImage::greyTable;
QVector<QRgb> ByteImage::falseColourTable;

// Builds the two colour tables: grey ramp, and white then hues 63 degrees apart.
static void fillColourTables() {
  ByteImage::greyTable.resize(256);
  ByteImage::falseColourTable.resize(256);
  for (int i = 0; i < 256; i++) {
    ByteImage::greyTable[i] = qRgb(i, i, i);
    ByteImage::falseColourTable[i] =
        i == 0 ? qRgb(255, 255, 255) : QColor::fromHsv((63 * i - 63) % 360, 255, 255).rgb();
  }
}

// An empty image; the colour tables are (re)built.
ByteImage::ByteImage() { fillColourTables(); }

// Deletes the display window when this image created it.
ByteImage::~ByteImage() {
  if (ownsWindow) delete displayWindow;
}

// The pixels as a Qt image: 32-bit for four channels, 8-bit indexed for grey.
QImage ByteImage::getQImage() {
  if (!N()) return QImage();
  QV_CHECK(nd() == 2 || (nd() == 3 && d2() == 4), "getQImage: image buffer has wrong dim");
  int width = (int)d1(), height = (int)d0();

  // four channels: the bytes B, G, R, A are one 32-bit pixel each
  if (nd() == 3) {
    QImage direct(elements, width, height, width * 4, QImage::Format_RGB32);
    if (swapRedBlue) {
      QImage swapped = direct.rgbSwapped();
      return flipRows ? swapped.mirrored(false, true) : swapped;
    }
    // a copy, so that the result does not point into this array
    return flipRows ? direct.mirrored(false, true) : direct.copy();
  }

  // grey levels: row i of the array is line i of the indexed image
  if (greyImage.width() != width || greyImage.height() != height ||
      greyImage.format() != QImage::Format_Indexed8) {
    greyImage = QImage(width, height, QImage::Format_Indexed8);
    greyImage.setColorCount(256);
  }
  for (int i = 0; i < height; i++) std::memcpy(greyImage.scanLine(i), elements + i * width, width);
  greyImage.setColorTable(falseColour ? falseColourTable : greyTable);
  return flipRows ? greyImage.mirrored(false, true) : greyImage.copy();
}

// The image as a pixmap, smoothly scaled to w x h when w is not 0; an empty
// image returns the previous pixmap.
QPixmap ByteImage::toPixmap(int w, int h) {
  if (N()) {
    QImage image = getQImage();
    if (w) image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pixmap = QPixmap::fromImage(image);
  }
  return pixmap;
}

// Shows toPixmap(w, h) in the display window.
void ByteImage::display(int w, int h, QWidget* parent, const char* caption, int x, int y) {
  showPixmap(toPixmap(w, h), parent, caption, x, y);
}

// Shows a pixmap as the background of the display window, creating the window once.
void ByteImage::showPixmap(const QPixmap& p, QWidget* parent, const char* caption_, int x, int y) {
  if (caption_) caption = caption_;

  // the window, made once with the caption of that moment
  if (!displayWindow) {
    displayWindow = new QWidget(parent);
    displayWindow->setWindowTitle(QString::fromStdString(caption));
    displayWindow->move(x, y);
    ownsWindow = true;
  }

  // size and background follow the pixmap
  displayWindow->resize(p.size());
  QPalette palette = displayWindow->palette();
  palette.setBrush(QPalette::Window, QBrush(p));
  displayWindow->setPalette(palette);
  displayWindow->setAutoFillBackground(true);
  displayWindow->show();
  QApplication::processEvents();
}
