// The chart export's image writers: a finished chart bitmap as a BMP, PNG
// or JPEG file with the export's texts and resolution. They write through
// the chart library's writers (a private temporary file renamed over the
// target when complete) and answer with the project's result codes, whose
// messages ResultCodeText gives: 0, RESULT_CHART_FILE_FAILED (15) when the
// file cannot be opened or written, RESULT_PNG_FAILED (16) when libpng
// fails, RESULT_JPEG_FAILED (17) when libjpeg fails.
#pragma once

#include <QImage>

int SaveBitmapAsBmp(const QImage& bitmap, const char* fileName, int width, int height,
                    int pixelsPerInch);
int SaveBitmapAsPng(const QImage& bitmap, const char* fileName, int width, int height,
                    int pixelsPerInch);
int SaveBitmapAsJpeg(const QImage& bitmap, const char* fileName, int width, int height,
                     int pixelsPerInch);
