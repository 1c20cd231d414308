// An 8-bit RGB PNG through libpng: significant bits 8/8/8, the Title and
// Author texts (and a compressed Description when there is one), pHYs when a
// resolution is given, rows from the top.
#include <csetjmp>
#include <vector>

#include <png.h>

#include "charts/imagelib/ImageWriters.h"
#include "foundation/WholeFileOutput.h"

namespace
{

// libpng's messages would go to standard error; the writer reports through
// its result instead. An error still ends in libpng's long jump.
void QuietPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietPngWarning(png_structp, png_const_charp) {}

// libpng's errors come back here by long jump; nothing with a destructor
// lives in this frame.
bool WritePngStream(png_structp png, png_infop info, FILE* file, const QImage& bitmap, int width,
                    int height, const ImageWriterOptions& options, unsigned char* row)
{
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_8 bits;
  bits.red = 8;
  bits.green = 8;
  bits.blue = 8;
  bits.gray = 0;
  bits.alpha = 0;
  png_set_sBIT(png, info, &bits);
  png_text texts[3] = {};
  texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[0].key = const_cast<char*>("Title");
  texts[0].text = const_cast<char*>(options.title.c_str());
  texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[1].key = const_cast<char*>("Author");
  texts[1].text = const_cast<char*>(options.author.c_str());
  texts[2].compression = PNG_TEXT_COMPRESSION_zTXt;
  texts[2].key = const_cast<char*>("Description");
  texts[2].text = const_cast<char*>(options.description.c_str());
  png_set_text(png, info, texts, options.description.empty() ? 2 : 3);
  if (options.pixelsPerInch > 0)
  {
    png_uint_32 metre = (png_uint_32)PixelsPerMetre(options.pixelsPerInch);
    png_set_pHYs(png, info, metre, metre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int i = 0; i < height; i++)
  {
    FetchScanLine(bitmap, height - 1 - i, row, width);
    for (int x = 0; x < width; x++)
    {
      unsigned char blue = row[3 * x];
      row[3 * x] = row[3 * x + 2];
      row[3 * x + 2] = blue;
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

} // namespace

ImageResult WritePngFile(const QImage& bitmap, const char* fileName, int width, int height,
                         const ImageWriterOptions& options)
{
  WholeFileOutput output;
  if (!output.Open(fileName))
    return IMAGE_CANNOT_OPEN;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietPngError,
                                            QuietPngWarning);
  if (png == nullptr)
    return IMAGE_PNG_FAILED;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr)
  {
    png_destroy_write_struct(&png, nullptr);
    return IMAGE_PNG_FAILED;
  }
  std::vector<unsigned char> row(BitmapRowSize(width));
  bool written = WritePngStream(png, info, output.Stream(), bitmap, width, height, options,
                                row.data());
  png_destroy_write_struct(&png, &info);
  if (!written)
    return IMAGE_PNG_FAILED;
  return output.Commit() ? IMAGE_OK : IMAGE_PNG_FAILED;
}
