// Image files: the BMP layout, PNG and JPEG read back with libpng's and
// libjpeg's own decoders, what pngcheck and file say about them, the export
// options, and failures that leave no file behind.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <vector>
#include <png.h>
#include <jpeglib.h>

#include "../foundation/ScratchFolder.h"
#include "ChartTestSupport.h"
#include "charts/imagelib/Image.h"

namespace
{

// A white bitmap whose top 16 rows are red and whose bottom row is blue.
QImage MakeBitmap(int width, int height)
{
  QImage bitmap(width, height, QImage::Format_RGB32);
  bitmap.fill(QColor(255, 255, 255));
  for (int y = 0; y < 16 && y < height; y++)
    for (int x = 0; x < width; x++)
      bitmap.setPixel(x, y, qRgb(255, 0, 0));
  for (int x = 0; x < width; x++)
    bitmap.setPixel(x, height - 1, qRgb(0, 0, 255));
  return bitmap;
}

uint32_t Little(const std::string& bytes, size_t offset, int size)
{
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; i--)
    value = (value << 8) | (unsigned char)bytes[offset + i];
  return value;
}

// Output of a command line.
std::string RunCommand(const std::string& command)
{
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return output;
  char chunk[512];
  size_t count;
  while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, count);
  pclose(pipe);
  return output;
}

// Names in a folder, without "." and "..".
std::vector<std::string> FolderNames(const std::string& folder)
{
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = dir ? readdir(dir) : nullptr)
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
      names.push_back(entry->d_name);
  if (dir)
    closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ImageWritersTest, BmpRowsArePaddedAndStoredBottomUp)
{
  ScratchFolder scratch;
  const std::string path = scratch.Path("ten.bmp");
  ASSERT_EQ(WriteBmpFile(MakeBitmap(10, 20), path.c_str(), 10, 20), IMAGE_OK);
  std::string bytes = ScratchFolder::ReadFile(path);
  // 10 pixels are 30 bytes, padded to 32; 32 x 20 + 54.
  ASSERT_EQ(bytes.size(), 32u * 20 + 54);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  struct
  {
    size_t offset;
    int size;
    uint32_t value;
  } fields[] = {{2, 4, 32 * 20 + 54}, {10, 4, 54}, {14, 4, 40}, {18, 4, 10}, {22, 4, 20},
                {26, 2, 1},           {28, 2, 24}, {30, 4, 0},  {34, 4, 640}, {38, 4, 0}};
  for (const auto& f : fields)
    EXPECT_EQ(Little(bytes, f.offset, f.size), f.value) << "offset " << f.offset;
  // The first stored row is the bottom (blue) row, the last one the top
  // (red) row: blue, green, red bytes, then two zero bytes of padding.
  const size_t first = 54, last = 54 + 32 * 19;
  EXPECT_EQ(bytes.substr(first, 3), std::string("\xFF\x00\x00", 3));
  EXPECT_EQ(bytes.substr(last, 3), std::string("\x00\x00\xFF", 3));
  EXPECT_EQ(bytes.substr(last + 30, 2), std::string("\x00\x00", 2));
}

struct DecodedImage
{
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top
  int At(int x, int y, int channel) const { return rgb[(size_t)(y * width + x) * 3 + channel]; }
};

DecodedImage ReadPng(const std::string& path)
{
  DecodedImage decoded;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return decoded;
  image.format = PNG_FORMAT_RGB;
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr))
  {
    decoded.width = image.width;
    decoded.height = image.height;
  }
  return decoded;
}

struct JpegReadErrors
{
  jpeg_error_mgr standard;
  jmp_buf jump;
};

void JumpOnJpegError(j_common_ptr info) { longjmp(((JpegReadErrors*)info->err)->jump, 1); }

DecodedImage ReadJpeg(const std::string& path)
{
  // The whole file is read first: no open file lives across the jump that
  // a decoding error takes.
  DecodedImage decoded;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return decoded;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (bytes.empty())
    return decoded;
  jpeg_decompress_struct info;
  JpegReadErrors errors;
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = JumpOnJpegError;
  if (setjmp(errors.jump))
  {
    jpeg_destroy_decompress(&info);
    return DecodedImage();
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  decoded.width = info.output_width;
  decoded.height = info.output_height;
  decoded.rgb.resize((size_t)decoded.width * decoded.height * 3);
  while (info.output_scanline < info.output_height)
  {
    JSAMPROW row = &decoded.rgb[(size_t)info.output_scanline * decoded.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return decoded;
}

TEST(ImageWritersTest, PngAndJpegReadBackTopRowFirstInTrueColours)
{
  ScratchFolder scratch;
  const QImage bitmap = MakeBitmap(40, 30);
  const std::string png = scratch.Path("chart.png"), jpeg = scratch.Path("chart.jpg");
  ASSERT_EQ(WritePngFile(bitmap, png.c_str(), 40, 30), IMAGE_OK);
  ASSERT_EQ(WriteJpegFile(bitmap, jpeg.c_str(), 40, 30), IMAGE_OK);

  DecodedImage p = ReadPng(png);
  ASSERT_EQ(p.width, 40);
  ASSERT_EQ(p.height, 30);
  EXPECT_EQ(p.At(5, 0, 0), 255);  // the top row is red
  EXPECT_EQ(p.At(5, 0, 1), 0);
  EXPECT_EQ(p.At(5, 0, 2), 0);
  EXPECT_EQ(p.At(5, 29, 2), 255);  // the bottom row is blue
  EXPECT_EQ(p.At(5, 29, 0), 0);

  DecodedImage j = ReadJpeg(jpeg);
  ASSERT_EQ(j.width, 40);
  ASSERT_EQ(j.height, 30);
  EXPECT_NEAR(j.At(5, 4, 0), 255, 8);
  EXPECT_NEAR(j.At(5, 4, 1), 0, 8);
  EXPECT_NEAR(j.At(5, 4, 2), 0, 8);
  EXPECT_NEAR(j.At(5, 22, 1), 255, 8);  // white below the red band
}

TEST(ImageWritersTest, ToolsNameTypesSizesAndChunks)
{
  ScratchFolder scratch;
  const QImage bitmap = MakeBitmap(40, 30);
  const std::string png = scratch.Path("chart.png"), jpeg = scratch.Path("chart.jpg"),
                    bmp = scratch.Path("chart.bmp"), exported = scratch.Path("export.png");
  ASSERT_EQ(WritePngFile(bitmap, png.c_str(), 40, 30), IMAGE_OK);
  ASSERT_EQ(WriteJpegFile(bitmap, jpeg.c_str(), 40, 30), IMAGE_OK);
  ASSERT_EQ(WriteBmpFile(bitmap, bmp.c_str(), 40, 30), IMAGE_OK);

  std::string check = RunCommand("pngcheck -vt '" + png + "' 2>&1");
  ASSERT_NE(check.find("chunk IHDR"), std::string::npos) << "pngcheck missing? " << check;
  EXPECT_NE(check.find("40 x 30 image, 24-bit RGB"), std::string::npos) << check;
  EXPECT_NE(check.find("chunk sBIT"), std::string::npos) << check;
  EXPECT_NE(check.find("red = 8 = 0x08, green = 8 = 0x08, blue = 8 = 0x08"), std::string::npos)
      << check;
  EXPECT_NE(check.find("keyword: Title\n    Drawkit\n"), std::string::npos) << check;
  EXPECT_NE(check.find("keyword: Author\n    Drawkit\n"), std::string::npos) << check;
  EXPECT_EQ(check.find("pHYs"), std::string::npos) << check;
  EXPECT_EQ(check.find("zTXt"), std::string::npos) << check;
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;

  std::string types = RunCommand("file -b '" + png + "' '" + jpeg + "' '" + bmp + "'");
  EXPECT_NE(types.find("PNG image data, 40 x 30, 8-bit/color RGB"), std::string::npos) << types;
  EXPECT_NE(types.find("JPEG image data"), std::string::npos) << types;
  EXPECT_NE(types.find("40x30"), std::string::npos) << types;
  EXPECT_NE(types.find("PC bitmap"), std::string::npos) << types;
  EXPECT_NE(types.find("40 x 30 x 24"), std::string::npos) << types;

  // The chart export's writers: "KAVEX" texts, a compressed description
  // and 96 pixels per inch,
  // 96 * 394 / 10 = 3782 pixels per metre.
  const ImageWriterOptions options = ExportWriterOptions(96);
  ASSERT_EQ(WritePngFile(bitmap, exported.c_str(), 40, 30, options), IMAGE_OK);
  check = RunCommand("pngcheck -vt '" + exported + "' 2>&1");
  EXPECT_NE(check.find("3782x3782 pixels/meter"), std::string::npos) << check;
  EXPECT_NE(check.find("keyword: Title\n    KAVEX\n"), std::string::npos) << check;
  EXPECT_NE(check.find("keyword: Author\n    KAVEX\n"), std::string::npos) << check;
  EXPECT_NE(check.find("chunk zTXt"), std::string::npos) << check;
  EXPECT_NE(check.find("keyword: Description"), std::string::npos) << check;
  EXPECT_EQ(QImage(QString::fromStdString(exported)).text(QStringLiteral("Description")).toStdString(),
            "Chart drawn by KAVEX");
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  ASSERT_EQ(WriteJpegFile(bitmap, jpeg.c_str(), 40, 30, options), IMAGE_OK);
  EXPECT_NE(RunCommand("file -b '" + jpeg + "'").find("density 96x96"), std::string::npos);
  ASSERT_EQ(WriteBmpFile(bitmap, bmp.c_str(), 40, 30, options), IMAGE_OK);
  std::string bytes = ScratchFolder::ReadFile(bmp);
  EXPECT_EQ(Little(bytes, 38, 4), 3782u);
  EXPECT_EQ(Little(bytes, 42, 4), 3782u);
}

TEST(ImageWritersTest, WriterSizeApartFromTheBitmapStaysInsideTheRow)
{
  // The writers take the image size from their caller. Narrower than the
  // bitmap: only that many pixels of each line are written (no byte past
  // the row). Wider: the pixels the bitmap lacks are black.
  ScratchFolder scratch;
  const QImage bitmap = MakeBitmap(40, 30);
  const std::string narrow = scratch.Path("narrow.bmp");
  ASSERT_EQ(WriteBmpFile(bitmap, narrow.c_str(), 4, 30), IMAGE_OK);
  std::string bytes = ScratchFolder::ReadFile(narrow);
  ASSERT_EQ(bytes.size(), 54u + 12u * 30u);
  // Bottom row first: four blue pixels, blue-green-red.
  for (int x = 0; x < 4; x++)
  {
    EXPECT_EQ((unsigned char)bytes[54 + 3 * x], 255);
    EXPECT_EQ((unsigned char)bytes[54 + 3 * x + 2], 0);
  }
  const std::string png = scratch.Path("narrow.png");
  const std::string jpeg = scratch.Path("narrow.jpg");
  EXPECT_EQ(WritePngFile(bitmap, png.c_str(), 4, 30), IMAGE_OK);
  EXPECT_EQ(WriteJpegFile(bitmap, jpeg.c_str(), 4, 30), IMAGE_OK);

  const std::string wide = scratch.Path("wide.bmp");
  ASSERT_EQ(WriteBmpFile(bitmap, wide.c_str(), 41, 30), IMAGE_OK);
  bytes = ScratchFolder::ReadFile(wide);
  const size_t rowSize = (41 * 3 + 3) & ~3;
  ASSERT_EQ(bytes.size(), 54u + rowSize * 30u);
  // Pixel 40 of the top row (the last row in the file) is black; pixel 39 red.
  const size_t top = 54 + rowSize * 29;
  EXPECT_EQ((unsigned char)bytes[top + 3 * 39 + 2], 255);
  for (int b = 0; b < 3; b++)
    EXPECT_EQ((unsigned char)bytes[top + 3 * 40 + b], 0);
  EXPECT_EQ(WriteJpegFile(bitmap, scratch.Path("wide.jpg").c_str(), 41, 30), IMAGE_OK);
}

TEST(ImageWritersTest, FailuresLeaveNoFileAndKeepTheOldOne)
{
  ScratchFolder scratch;
  const QImage bitmap = MakeBitmap(20, 20);
  const std::string missing = scratch.Path("no-such-folder/chart");
  EXPECT_EQ(WriteBmpFile(bitmap, missing.c_str(), 20, 20), IMAGE_CANNOT_OPEN);
  EXPECT_EQ(WritePngFile(bitmap, missing.c_str(), 20, 20), IMAGE_CANNOT_OPEN);
  EXPECT_EQ(WriteJpegFile(bitmap, missing.c_str(), 20, 20), IMAGE_CANNOT_OPEN);
  EXPECT_TRUE(FolderNames(scratch.folder).empty());

  // A library that refuses the image: libjpeg takes no width above 65500,
  // libpng no width of 0. The file already there stays as it was and no
  // temporary file is left beside it.
  const std::string jpeg = scratch.WriteFile("old.jpg", "old");
  const std::string png = scratch.WriteFile("old.png", "old");
  QImage wide(70000, 1, QImage::Format_RGB32);
  wide.fill(0);
  EXPECT_EQ(WriteJpegFile(wide, jpeg.c_str(), 70000, 1), IMAGE_JPEG_FAILED);
  EXPECT_EQ(WritePngFile(bitmap, png.c_str(), 0, 20), IMAGE_PNG_FAILED);
  EXPECT_EQ(ScratchFolder::ReadFile(jpeg), "old");
  EXPECT_EQ(ScratchFolder::ReadFile(png), "old");
  EXPECT_EQ(FolderNames(scratch.folder), (std::vector<std::string>{"old.jpg", "old.png"}));
}

TEST(ImageWritersTest, EndChartWritesTheFileOnce)
{
  EnsureGuiApplication();
  ScratchFolder scratch;
  const std::string path = scratch.Path("chart.bmp");
  Image image;
  ASSERT_EQ(image.BeginChartToFile(path.c_str(), IMAGE_FILE_BMP, 30, 20), IMAGE_OK);
  image.SetChartPen(MakeImageColour(255, 0, 0), 1, 0);
  image.SetChartBrush(MakeImageColour(255, 0, 0), -1);
  image.DrawRectangleScaled(0, 19, 30, 20);  // the top row
  EXPECT_EQ(image.EndChart(), IMAGE_OK);
  std::string bytes = ScratchFolder::ReadFile(path);
  ASSERT_EQ(bytes.size(), 92u * 20 + 54);  // 90 bytes padded to 92
  EXPECT_EQ(bytes.substr(54 + 92 * 19, 3), std::string("\x00\x00\xFF", 3));
  EXPECT_EQ(bytes.substr(54, 3), std::string("\xFF\xFF\xFF", 3));
  std::remove(path.c_str());
  EXPECT_EQ(image.EndChart(), IMAGE_OK);
  EXPECT_TRUE(FolderNames(scratch.folder).empty());
}

} // namespace
