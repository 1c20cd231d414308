/*
 * Hands a finished bitmap to the chart library's writer for one format and translates the outcome
 * into a project result code. The save functions differ just in the writer they call. Each builds
 * its writer options from pixelsPerInch and returns through ExportResult.
 */
#include "charts/model/ChartImageFiles.h"

#include "charts/imagelib/ImageWriters.h"
#include "project/ResultCodes.h"

namespace
{
// The chart library's result of a file writer as the project's result.
int ExportResult(ImageResult result)
{
  switch (result)
  {
  case IMAGE_OK: return RESULT_SUCCESS;
  case IMAGE_PNG_FAILED: return RESULT_PNG_FAILED;
  case IMAGE_JPEG_FAILED: return RESULT_JPEG_FAILED;
  // Any other failure, including a result added to the library later, is reported as a file
  // failure and never as success.
  default: return RESULT_CHART_FILE_FAILED;
  }
}
} // namespace

int SaveBitmapAsBmp(const QImage& bitmap, const char* fileName, int width, int height,
                    int pixelsPerInch)
{
  return ExportResult(
      WriteBmpFile(bitmap, fileName, width, height, ExportWriterOptions(pixelsPerInch)));
}

int SaveBitmapAsPng(const QImage& bitmap, const char* fileName, int width, int height,
                    int pixelsPerInch)
{
  return ExportResult(
      WritePngFile(bitmap, fileName, width, height, ExportWriterOptions(pixelsPerInch)));
}

int SaveBitmapAsJpeg(const QImage& bitmap, const char* fileName, int width, int height,
                     int pixelsPerInch)
{
  return ExportResult(
      WriteJpegFile(bitmap, fileName, width, height, ExportWriterOptions(pixelsPerInch)));
}
