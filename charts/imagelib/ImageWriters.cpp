#include "charts/imagelib/ImageWriters.h"

#include <cstring>

ImageWriterOptions ExportWriterOptions(int pixelsPerInch)
{
  ImageWriterOptions options;
  options.title = "KAVEX";
  options.author = "KAVEX";
  options.description = "Chart drawn by KAVEX";
  options.pixelsPerInch = pixelsPerInch;
  return options;
}

int PixelsPerMetre(int pixelsPerInch) { return pixelsPerInch * 394 / 10; }

int BitmapRowSize(int width) { return (width * 3 + 3) & ~3; }

void FetchScanLine(const QImage& bitmap, int line, unsigned char* row, int width)
{
  if (width <= 0)
    return;
  // The row holds the writer's width, which a caller may give apart from
  // the bitmap's own: only the pixels both have are copied, the rest of the
  // row stays black.
  std::memset(row, 0, BitmapRowSize(width));
  int y = bitmap.height() - 1 - line;
  if (y < 0 || y >= bitmap.height())
    return;
  const int copied = width < bitmap.width() ? width : bitmap.width();
  bool direct = bitmap.format() == QImage::Format_RGB32 ||
                bitmap.format() == QImage::Format_ARGB32;
  const QRgb* pixels = direct ? reinterpret_cast<const QRgb*>(bitmap.constScanLine(y)) : nullptr;
  for (int x = 0; x < copied; x++)
  {
    QRgb pixel = direct ? pixels[x] : bitmap.pixel(x, y);
    row[3 * x] = (unsigned char)qBlue(pixel);
    row[3 * x + 1] = (unsigned char)qGreen(pixel);
    row[3 * x + 2] = (unsigned char)qRed(pixel);
  }
}
