// The chart export's writers: the project's result codes and their
// messages, the export texts and resolution, and the chart's store calls.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "charts/model/ChartClass.h"
#include "charts/model/ChartImageFiles.h"
#include "project/ResultCodes.h"
#include "tests/charts/ChartTestSupport.h"
#include "tests/foundation/ScratchFolder.h"

namespace
{
uint32_t LittleAt(const std::string& bytes, size_t offset)
{
  uint32_t value = 0;
  for (int i = 3; i >= 0; i--)
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}
} // namespace

TEST(ChartImageFiles, ResultCodesAndMessages)
{
  ScratchFolder scratch;
  QImage bitmap(20, 10, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  const std::string missing = scratch.Path("no-such-folder/chart");
  EXPECT_EQ(SaveBitmapAsBmp(bitmap, missing.c_str(), 20, 10, 96), 15);
  EXPECT_EQ(SaveBitmapAsPng(bitmap, missing.c_str(), 20, 10, 96), 15);
  EXPECT_EQ(SaveBitmapAsJpeg(bitmap, missing.c_str(), 20, 10, 96), 15);
  // libpng takes no width of 0, libjpeg none above 65500.
  const std::string png = scratch.WriteFile("old.png", "old");
  const std::string jpeg = scratch.WriteFile("old.jpg", "old");
  EXPECT_EQ(SaveBitmapAsPng(bitmap, png.c_str(), 0, 10, 96), 16);
  QImage wide(70000, 1, QImage::Format_RGB32);
  wide.fill(0);
  EXPECT_EQ(SaveBitmapAsJpeg(wide, jpeg.c_str(), 70000, 1, 96), 17);
  // A failed write leaves the file that was there.
  EXPECT_EQ(ScratchFolder::ReadFile(png), "old");
  EXPECT_EQ(ScratchFolder::ReadFile(jpeg), "old");
  EXPECT_STREQ(ResultCodeText(15), "Unable to create chart output file.");
  EXPECT_STREQ(ResultCodeText(16), "Error creating compressed PNG image.");
  EXPECT_STREQ(ResultCodeText(17), "Error creating compressed JPEG image.");

  // Success: 0, and a BMP of width 1 has rows of 4 bytes (54 + 4 x height
  // bytes) with 192 pixels per inch as 192 * 394 / 10 = 7564 per metre.
  const std::string bmp = scratch.Path("narrow.bmp");
  QImage narrow(1, 5, QImage::Format_RGB32);
  narrow.fill(Qt::white);
  ASSERT_EQ(SaveBitmapAsBmp(narrow, bmp.c_str(), 1, 5, 192), 0);
  const std::string bytes = ScratchFolder::ReadFile(bmp);
  EXPECT_EQ(bytes.size(), 54u + 4 * 5);
  EXPECT_EQ(LittleAt(bytes, 2), 54u + 4 * 5);
  EXPECT_EQ(LittleAt(bytes, 38), 7564u);
  EXPECT_EQ(SaveBitmapAsPng(narrow, scratch.Path("n.png").c_str(), 1, 5, 96), 0);
  EXPECT_EQ(SaveBitmapAsJpeg(narrow, scratch.Path("n.jpg").c_str(), 1, 5, 96), 0);
}

// The chart's store calls answer with the export writers' codes.
TEST(ChartImageFiles, ChartStoreCallsGiveTheExportCodes)
{
  EnsureGuiApplication();
  ScratchFolder scratch;
  ChartClass chart; // nothing drawn: an empty bitmap
  const std::string missing = scratch.Path("no-such-folder/chart");
  EXPECT_EQ(chart.StoreAsBmp(missing.c_str()), RESULT_CHART_FILE_FAILED);
  EXPECT_EQ(chart.StoreAsPng(missing.c_str()), RESULT_CHART_FILE_FAILED);
  EXPECT_EQ(chart.StoreAsJpeg(missing.c_str()), RESULT_CHART_FILE_FAILED);
  // An empty bitmap has no rows libpng could write.
  EXPECT_EQ(chart.StoreAsPng(scratch.Path("empty.png").c_str()), RESULT_PNG_FAILED);
}
