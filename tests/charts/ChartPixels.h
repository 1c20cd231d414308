// Looking at what a chart drew: pixel colours, ink rows, bounding boxes.
#pragma once

#include <QImage>

#include "charts/imagelib/ImageTypes.h"

inline ImageColour PixelAt(const QImage& image, int x, int y)
{
  QRgb p = image.pixel(x, y);
  return MakeImageColour(qRed(p), qGreen(p), qBlue(p));
}

// A box of bitmap pixels; empty when right < left.
struct PixelBox
{
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < left; }
  void Add(int x, int y)
  {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

// The box of every pixel for which test(colour) holds.
template <typename Test>
PixelBox FindPixels(const QImage& image, Test test)
{
  PixelBox box;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++)
      if (test(PixelAt(image, x, y)))
        box.Add(x, y);
  return box;
}

inline bool IsInk(ImageColour c) { return RedOf(c) < 128 && GreenOf(c) < 128 && BlueOf(c) < 128; }
inline bool IsRed(ImageColour c) { return RedOf(c) > 200 && GreenOf(c) < 60 && BlueOf(c) < 60; }
inline bool IsBlue(ImageColour c) { return BlueOf(c) > 200 && RedOf(c) < 60 && GreenOf(c) < 60; }
