// A JPEG through libjpeg: RGB input, quality 100 with baseline tables, the
// floating-point DCT, JFIF density when a resolution is given, rows from the
// top.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "charts/imagelib/ImageWriters.h"
#include "foundation/WholeFileOutput.h"

namespace
{

struct JpegErrorManager
{
  jpeg_error_mgr standard;  // first, so libjpeg's pointer is ours
  jmp_buf jump;
};

void ExitByJump(j_common_ptr info)
{
  longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Warnings do not stop the file and are not shown.
void IgnoreMessage(j_common_ptr) {}

// libjpeg's errors come back here by long jump; nothing with a destructor
// lives in this frame.
bool WriteJpegStream(FILE* file, const QImage& bitmap, int width, int height,
                     const ImageWriterOptions& options)
{
  jpeg_compress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = ExitByJump;
  errors.standard.output_message = IgnoreMessage;
  if (setjmp(errors.jump))
  {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  info.dct_method = JDCT_FLOAT;
  if (options.pixelsPerInch > 0)
  {
    info.density_unit = 1;  // dots per inch
    info.X_density = (UINT16)options.pixelsPerInch;
    info.Y_density = (UINT16)options.pixelsPerInch;
  }
  jpeg_start_compress(&info, TRUE);
  JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             (JDIMENSION)BitmapRowSize(width), 1);
  unsigned char* row = rows[0];
  for (int i = 0; i < height; i++)
  {
    FetchScanLine(bitmap, height - 1 - i, row, width);
    for (int x = 0; x < width; x++)
    {
      unsigned char blue = row[3 * x];
      row[3 * x] = row[3 * x + 2];
      row[3 * x + 2] = blue;
    }
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

} // namespace

ImageResult WriteJpegFile(const QImage& bitmap, const char* fileName, int width, int height,
                          const ImageWriterOptions& options)
{
  WholeFileOutput output;
  if (!output.Open(fileName))
    return IMAGE_CANNOT_OPEN;
  if (!WriteJpegStream(output.Stream(), bitmap, width, height, options))
    return IMAGE_JPEG_FAILED;
  return output.Commit() ? IMAGE_OK : IMAGE_JPEG_FAILED;
}
