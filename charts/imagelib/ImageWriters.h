// Image files of a finished chart bitmap: BMP (our own), PNG (libpng) and
// JPEG (libjpeg).
//
// Each writer reads the bitmap as 24-bit blue-green-red rows padded to a
// multiple of 4 bytes, writes into a private temporary file beside the
// target and renames it over the target only when every byte is written, so
// a failure leaves no partial file and an existing file of that name as it
// was. Results: 0; 5 when the file cannot be made (or written, for BMP);
// 6 for a libjpeg error; 7 for a libpng error.
#pragma once

#include <string>

#include <QImage>

#include "charts/imagelib/ImageTypes.h"

// What differs between the chart library's own files and the chart export
// of the chart windows: the PNG texts and the resolution.
struct ImageWriterOptions
{
  std::string title = "Drawkit";   // PNG "Title" text
  std::string author = "Drawkit";  // PNG "Author" text
  std::string description;         // PNG "Description" text (compressed); empty: none
  // Above 0: PNG pHYs, JPEG JFIF density and the BMP resolution fields from
  // this many pixels per inch; 0 leaves them out (density 0 in a BMP).
  int pixelsPerInch = 0;
};

// The export writers' options: the "KAVEX" texts, the description and the
// resolution.
ImageWriterOptions ExportWriterOptions(int pixelsPerInch);

// Pixels per metre for pixels per inch, as the files carry it: ppi * 394 / 10.
int PixelsPerMetre(int pixelsPerInch);

// Scan line `line` of bitmap counted from the bottom (0 is the lowest row),
// as `width` blue-green-red pixels, into row (BitmapRowSize(width) bytes;
// the padding bytes, and pixels or lines the bitmap does not have, are zero).
void FetchScanLine(const QImage& bitmap, int line, unsigned char* row, int width);
int BitmapRowSize(int width);

ImageResult WriteBmpFile(const QImage& bitmap, const char* fileName, int width, int height,
                         const ImageWriterOptions& options = ImageWriterOptions());
ImageResult WritePngFile(const QImage& bitmap, const char* fileName, int width, int height,
                         const ImageWriterOptions& options = ImageWriterOptions());
ImageResult WriteJpegFile(const QImage& bitmap, const char* fileName, int width, int height,
                          const ImageWriterOptions& options = ImageWriterOptions());
