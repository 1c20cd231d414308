// One font of the chart object: face, size, weight, slant, colour and
// angle. The charts name faces as they were designed; on this platform the
// default face is DejaVu Sans, so text measures the same on every machine.
#pragma once

#include <string>

#include "charts/imagelib/ImageTypes.h"

// The face a font takes when none is named.
constexpr const char* ChartDefaultFace = "DejaVu Sans";
// Longest face a record keeps, and the longest the platform takes.
constexpr size_t ChartFontFaceMax = 51;
constexpr size_t PlatformFaceMax = 31;

struct ChartFont
{
  std::string Face = ChartDefaultFace; // at most ChartFontFaceMax characters
  int Size = 10;                       // before the scale and the font scale
  bool Bold = false;
  bool Italic = false;
  ImageColour Colour = 0;              // black
  int Angle = 0;                       // tenths of a degree, counter-clockwise

  ChartFont() = default;
  ChartFont(const char* face, int size, ImageColour colour = 0, bool bold = false,
            bool italic = false, int angle = 0)
      : Face(std::string(face ? face : "").substr(0, ChartFontFaceMax)), Size(size), Bold(bold),
        Italic(italic), Colour(colour), Angle(angle)
  {
  }
};
