// ByteImage: a picture held as an array of bytes, 2D (height x width) grey
// levels or 3D (height x width x 4) pixels in blue, green, red, alpha order,
// the order in which the view's frame grab fills it. It converts itself into
// Qt's image and pixmap types and can show itself in a small window.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QVector>
#include <string>

#include "array/array.h"

class QWidget;

class ByteImage : public QV::Array<unsigned char> {
 public:
  QWidget* displayWindow = nullptr;  // created on the first showPixmap
  QPixmap pixmap;                    // result of the last toPixmap
  QImage greyImage;                  // reused by getQImage for 2D images
  std::string caption = "image display";
  bool ownsWindow = false;
  bool flipRows = true;      // mirror top to bottom when converting
  bool falseColour = false;  // grey images use falseColourTable
  bool swapRedBlue = false;  // swap red and blue of four-channel images

  // shared by all images, rebuilt by every construction
  static QVector<QRgb> greyTable;
  static QVector<QRgb> falseColourTable;

  ByteImage();
  ~ByteImage();
  ByteImage(const ByteImage&) = delete;
  ByteImage& operator=(const ByteImage&) = delete;

  // the pixels as a Qt image (mirrored when flipRows is set)
  QImage getQImage();

  // the image as a pixmap, smoothly scaled to w x h when w is not 0
  QPixmap toPixmap(int w, int h);

  // shows toPixmap(w, h) in the display window
  void display(int w, int h, QWidget* parent = nullptr, const char* caption = nullptr, int x = 0,
               int y = 0);

  // shows a pixmap as the background of the display window, creating it once
  void showPixmap(const QPixmap& p, QWidget* parent = nullptr, const char* caption = nullptr,
                  int x = 0, int y = 0);
};
