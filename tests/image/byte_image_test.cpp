// ByteImage: conversion into Qt images and pixmaps, colour tables, the window.
#include <gtest/gtest.h>

#include <QColor>
#include <QWidget>

#include "src/image/byte_image.h"
#include "tests/view/gui_fixture.h"

namespace {

// Fills small ByteImages with known values and checks the Qt image, pixmap or window made from
// them. Array indices run row first, Qt's pixel coordinates column first, and by default row 0
// becomes the bottom line. The fixture sets up the application before each test, because QPixmap
// and QWidget need one.
class ByteImageTest : public testing::Test {
 protected:
  void SetUp() override { QVTest::useOffscreenApplication(); }
};

TEST_F(ByteImageTest, GreyImageIsMirroredIntoAnIndexedImage) {
  ByteImage a;
  a.resize(2, 3);
  // Gives row 0 the values 1 to 3 and row 1 the values 11 to 13, so each value tells its row and
  // column.
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) a(i, j) = (unsigned char)(10 * i + j + 1);
  QImage q = a.getQImage();
  EXPECT_EQ(q.width(), 3);
  EXPECT_EQ(q.height(), 2);
  EXPECT_EQ(q.format(), QImage::Format_Indexed8);
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(q.pixelIndex(j, 0), 11 + j);  // top line: row 1
    EXPECT_EQ(q.pixel(j, 0), qRgb(11 + j, 11 + j, 11 + j));
    EXPECT_EQ(q.pixelIndex(j, 1), 1 + j);
  }
  a.flipRows = false;
  EXPECT_EQ(a.getQImage().pixelIndex(0, 0), 1);
  // False colour swaps only the colour table: the element of value 1 now looks up entry 1.
  a.falseColour = true;
  EXPECT_EQ(a.getQImage().pixel(0, 0), ByteImage::falseColourTable[1]);
}

TEST_F(ByteImageTest, ColourTablesAreGreyAndHuesSixtyThreeDegreesApart) {
  ByteImage a;
  ASSERT_EQ(ByteImage::greyTable.size(), 256);
  ASSERT_EQ(ByteImage::falseColourTable.size(), 256);
  EXPECT_EQ(ByteImage::greyTable[77], qRgb(77, 77, 77));
  // Hues follow 63 * (index - 1) modulo 360: index 7 gives 378 - 360 = 18, index 255 gives 162.
  // Index 0 is outside this sequence and is white.
  struct Case {
    int index, hue;
  } cases[] = {{1, 0}, {2, 63}, {3, 126}, {6, 315}, {7, 18}, {255, (63 * 254) % 360}};
  EXPECT_EQ(ByteImage::falseColourTable[0], qRgb(255, 255, 255));
  EXPECT_EQ(ByteImage::falseColourTable[1], qRgb(255, 0, 0));
  for (const Case& c : cases)
    EXPECT_EQ(ByteImage::falseColourTable[c.index], QColor::fromHsv(c.hue, 255, 255).rgb())
        << c.index;
}

TEST_F(ByteImageTest, FourChannelsAreBlueGreenRedAlpha) {
  ByteImage a;
  a.resize(2, 2, 4);
  // Alpha stays 0, yet qRgb has alpha 255, so the expected pixels are opaque whatever the array's
  // alpha.
  a.fill(0);
  a(0, 0, 0) = 200;  // row 0 blue
  a(1, 1, 2) = 150;  // row 1 red
  QImage q = a.getQImage();
  EXPECT_EQ(q.width(), 2);
  EXPECT_EQ(q.height(), 2);
  EXPECT_EQ(q.pixel(0, 1), qRgb(0, 0, 200));  // row 0 is the bottom line
  EXPECT_EQ(q.pixel(1, 0), qRgb(150, 0, 0));
  a.swapRedBlue = true;
  a.flipRows = false;
  q = a.getQImage();
  EXPECT_EQ(q.pixel(0, 0), qRgb(200, 0, 0));
  EXPECT_EQ(q.pixel(1, 1), qRgb(0, 0, 150));
  // the result does not point into the array
  a.fill(0);
  EXPECT_EQ(q.pixel(0, 0), qRgb(200, 0, 0));
}

TEST_F(ByteImageTest, WrongShapesStop) {
  ByteImage a;
  EXPECT_TRUE(a.getQImage().isNull());  // no elements: an empty image
  a.resize(400, 400, 3);
  EXPECT_DEATH(a.getQImage(), "getQImage: image buffer has wrong dim");
  // EXPECT_DEATH runs its statement in a child process, so this image is still usable here.
  a.resize(12);
  EXPECT_DEATH(a.getQImage(), "getQImage: image buffer has wrong dim");
}

TEST_F(ByteImageTest, PixmapIsScaledAndKeptForAnEmptyImage) {
  ByteImage a;
  a.resize(4, 4, 4);
  a.fill(255);
  QPixmap p = a.toPixmap(0, 0);
  EXPECT_EQ(p.size(), QSize(4, 4));
  EXPECT_EQ(a.toPixmap(8, 6).size(), QSize(8, 6));
  ByteImage empty;
  QPixmap before = empty.toPixmap(0, 0);
  // Equal cache keys show that an empty image hands back the stored pixmap itself, not a newly
  // converted one.
  empty.pixmap = p;
  EXPECT_EQ(empty.toPixmap(0, 0).cacheKey(), p.cacheKey());
  EXPECT_TRUE(before.isNull());
}

TEST_F(ByteImageTest, SecondShowReusesTheWindowAndItsCaption) {
  ByteImage a;
  a.resize(10, 20, 4);
  a.fill(128);
  a.display(0, 0, nullptr, "first", 5, 6);
  ASSERT_NE(a.displayWindow, nullptr);
  QWidget* window = a.displayWindow;
  EXPECT_TRUE(a.ownsWindow);
  // Sizes of 0 take the image's own: 10 rows by 20 columns give width 20, height 10.
  EXPECT_EQ(window->size(), QSize(20, 10));
  EXPECT_EQ(window->windowTitle(), "first");
  a.display(40, 30, nullptr, "second", 0, 0);
  EXPECT_EQ(a.displayWindow, window);
  EXPECT_EQ(window->size(), QSize(40, 30));
  EXPECT_EQ(a.caption, "second");
  EXPECT_EQ(window->windowTitle(), "first");
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
