// An uncompressed 24-bit BMP: a 14-byte file header, a 40-byte information
// header and the rows from the bottom up, each padded to 4 bytes.
#include <cstdint>
#include <vector>

#include "charts/imagelib/ImageWriters.h"
#include "foundation/WholeFileOutput.h"

namespace
{

// Writes a bitmap as an uncompressed BMP file: the header is assembled in memory and written in
// one go, then the scan lines follow one at a time through a single row buffer. Numbers are split
// into bytes by shifting, lowest first, so the file does not depend on the machine's byte order.
void PutLittle(std::vector<unsigned char>* bytes, uint32_t value, int size)
{
  for (int i = 0; i < size; i++)
    bytes->push_back((unsigned char)(value >> (8 * i)));
}

} // namespace

ImageResult WriteBmpFile(const QImage& bitmap, const char* fileName, int width, int height,
                         const ImageWriterOptions& options)
{
  WholeFileOutput output;
  if (!output.Open(fileName))
    return IMAGE_CANNOT_OPEN;

  const int rowSize = BitmapRowSize(width);
  const uint32_t imageSize = (uint32_t)rowSize * (uint32_t)height;
  const uint32_t resolution =
      options.pixelsPerInch > 0 ? (uint32_t)PixelsPerMetre(options.pixelsPerInch) : 0;
  std::vector<unsigned char> header;
  header.push_back('B');
  header.push_back('M');
  // For rows of 32 bytes and a height of 3, the image takes 96 bytes and the file 150.
  PutLittle(&header, imageSize + 54, 4);
  PutLittle(&header, 0, 2);
  PutLittle(&header, 0, 2);
  PutLittle(&header, 54, 4);
  PutLittle(&header, 40, 4);
  PutLittle(&header, (uint32_t)width, 4);
  // A positive height declares bottom-up rows, so the loop below must deliver them in that order.
  PutLittle(&header, (uint32_t)height, 4);
  PutLittle(&header, 1, 2);
  PutLittle(&header, 24, 2);
  PutLittle(&header, 0, 4);          // no compression
  PutLittle(&header, imageSize, 4);
  PutLittle(&header, resolution, 4);
  PutLittle(&header, resolution, 4);
  PutLittle(&header, 0, 4);          // colours used: all
  PutLittle(&header, 0, 4);          // important colours: all

  FILE* file = output.Stream();
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size())
    return IMAGE_CANNOT_OPEN;
  std::vector<unsigned char> row(rowSize);
  for (int line = 0; line < height; line++)
  {
    FetchScanLine(bitmap, line, row.data(), width);
    if (std::fwrite(row.data(), 1, rowSize, file) != (size_t)rowSize)
      return IMAGE_CANNOT_OPEN;
  }
  // A failed commit is reported with the same code as a failed open or write; the early returns
  // leave without committing.
  return output.Commit() ? IMAGE_OK : IMAGE_CANNOT_OPEN;
}
