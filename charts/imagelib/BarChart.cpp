// Setting up a bar chart and feeding it: values and colours by category,
// row, bar and layer, labels, axis titles, reference lines.
#include <new>

#include "charts/imagelib/Image.h"

namespace
{

// Holds a bar chart's data between setup and drawing. SetupBarChart fixes the four counts and
// allocates one flat array of cells, and the setters then check their indexes against those counts
// and fill in single cells or labels. Setup has to come first, since it discards the values,
// labels and reference lines given before it.
const double MaxBarCells = 1 << 26;

} // namespace

// Leaves the four counts as they were, which is why the cell setters also test for an empty
// barCells: after a failed allocation the counts alone would still accept an index.
void Image::ClearBarChart()
{
  barSetUp = false;
  barCells.clear();
  barLabels.clear();
  barRowLabels.clear();
  barReferenceLines.clear();
}

// Refused arguments leave the previous chart untouched, while a failed allocation leaves none.
// Zero layers are accepted but give no cells, so the cell setters then refuse every index.
ImageResult Image::SetupBarChart(int x, int y, int width, int height, int categories, int rows,
                                 int barsPerGroup, int layers)
{
  // The sums are made in long long because x + width could overflow an int.
  if (x < 0 || y < 0 || (long long)x + width > bitmapWidth ||
      (long long)y + height > bitmapHeight || categories <= 0 || rows <= 0 ||
      barsPerGroup <= 0 || layers < 0)
    return IMAGE_BAD_ARGUMENT;
  // More cells than any chart can show (or than memory holds) is a count
  // out of range.
  const double cellCount = (double)categories * rows * barsPerGroup * layers;
  // The product is a double, so large counts can't wrap round to a small one: 100,000 categories
  // of 1,000 rows make 100,000,000 cells and are refused.
  if (cellCount > MaxBarCells)
    return IMAGE_BAD_ARGUMENT;
  regionX = x;
  regionY = y;
  // The size is kept in unscaled units: at a scale of 2, a width of 1000 is stored as 500.
  regionWidth = (int)(width / coordinateScale);
  regionHeight = (int)(height / coordinateScale);
  barCategories = categories;
  barRows = rows;
  barGroupBars = barsPerGroup;
  barLayers = layers;
  ResetChartDefaults();
  ClearBarChart();
  try
  {
    barCells.assign((size_t)cellCount, BarCell());
    barLabels.assign(categories, std::string());
    barRowLabels.assign(rows, std::string());
  }
  catch (const std::bad_alloc&)
  {
    ClearBarChart();
    return IMAGE_BAD_ARGUMENT;
  }
  // Set last, so it is true only when all the arrays exist.
  barSetUp = true;
  return IMAGE_OK;
}

namespace
{

bool BarIndexFits(int category, int row, int bar, int layer, int categories, int rows, int bars,
                  int layers)
{
  return category >= 0 && category < categories && row >= 0 && row < rows && bar >= 0 &&
         bar < bars && layer >= 0 && layer < layers;
}

} // namespace

ImageResult Image::SetBarValue(double value, int category, int row, int bar, int layer)
{
  if (!BarIndexFits(category, row, bar, layer, barCategories, barRows, barGroupBars, barLayers) ||
      barCells.empty())
    return IMAGE_BAD_ARGUMENT;
  // The layer varies fastest, then bar, row and category. With 2 rows, 3 bars and 2 layers,
  // category 1, row 1, bar 2, layer 1 is cell ((1 * 2 + 1) * 3 + 2) * 2 + 1 = 23.
  barCells[(((size_t)category * barRows + row) * barGroupBars + bar) * barLayers + layer].value =
      value;
  return IMAGE_OK;
}

ImageResult Image::SetBarColour(ImageColour colour, int category, int row, int bar, int layer)
{
  if (!BarIndexFits(category, row, bar, layer, barCategories, barRows, barGroupBars, barLayers) ||
      barCells.empty())
    return IMAGE_BAD_ARGUMENT;
  // Must use the same index formula as SetBarValue, or colours would land on other bars.
  barCells[(((size_t)category * barRows + row) * barGroupBars + bar) * barLayers + layer].colour =
      colour;
  return IMAGE_OK;
}

ImageResult Image::SetBarLabel(const char* text, int category)
{
  if (category < 0 || category >= (int)barLabels.size())
    return IMAGE_BAD_ARGUMENT;
  // A null text becomes an empty label, and a long one is cut at BAR_LABEL_MAX.
  barLabels[category] = std::string(text ? text : "").substr(0, BAR_LABEL_MAX);
  // One font serves all the category labels, so the font current at the last call wins.
  axisLabelFont = currentFont;
  return IMAGE_OK;
}

ImageResult Image::SetBarRowLabel(const char* text, int row)
{
  if (row < 0 || row >= (int)barRowLabels.size())
    return IMAGE_BAD_ARGUMENT;
  barRowLabels[row] = std::string(text ? text : "").substr(0, BAR_LABEL_MAX);
  rowLabelFont = currentFont;
  return IMAGE_OK;
}

ImageResult Image::SetBarLabelRows(int flag)
{
  if (flag != 0 && flag != 1)
    return IMAGE_BAD_ARGUMENT;
  barLabelRows = flag;
  return IMAGE_OK;
}

ImageResult Image::SetBarXAxisTitle(const char* text, int unused)
{
  return SetXAxisTitle(text, unused);
}

ImageResult Image::SetBarYAxisTitle(const char* text, int mode) { return SetYAxisTitle(text, mode); }

ImageResult Image::AddBarReferenceLine(double value, ImageColour colour, int width)
{
  // Needs no setup to succeed, but a later SetupBarChart that accepts its arguments drops the
  // line.
  barReferenceLines.push_back(ReferenceLine{colour, width, value, 0});
  return IMAGE_OK;
}

void Image::SetBarAxisTop(double value) { barAxisTop = value; }
