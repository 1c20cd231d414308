// Plain types of the chart library: result codes, file types, colours and
// font records.
#pragma once

#include <cstdint>
#include <string>

// Result of every begin, setup, fill and draw of the chart library.
typedef int ImageResult;
const ImageResult IMAGE_OK = 0;
const ImageResult IMAGE_TEXT_TOO_LONG = 1;   // file name, face, title, axis title, label
const ImageResult IMAGE_BAD_ARGUMENT = 2;    // index, region, size or count out of range
const ImageResult IMAGE_NO_SURFACE = 3;      // the bitmap could not be created
const ImageResult IMAGE_NOT_SET_UP = 4;      // the chart or table has not been set up
const ImageResult IMAGE_CANNOT_OPEN = 5;     // the image file could not be opened
const ImageResult IMAGE_JPEG_FAILED = 6;     // libjpeg reported an error
const ImageResult IMAGE_PNG_FAILED = 7;      // libpng could not start or reported an error

// Type of the file EndChart writes.
const int IMAGE_FILE_JPEG = 1;
const int IMAGE_FILE_BMP = 2;
const int IMAGE_FILE_PNG = 3;

// A colour laid out as 0x00BBGGRR: red in bits 0-7, green 8-15, blue 16-23.
typedef uint32_t ImageColour;

inline ImageColour MakeImageColour(int red, int green, int blue)
{
  return (ImageColour)(red & 255) | ((ImageColour)(green & 255) << 8) |
         ((ImageColour)(blue & 255) << 16);
}
inline int RedOf(ImageColour colour) { return colour & 255; }
inline int GreenOf(ImageColour colour) { return (colour >> 8) & 255; }
inline int BlueOf(ImageColour colour) { return (colour >> 16) & 255; }

// Each part of colour scaled by trunc(factor * 100) / 100 in integer
// arithmetic (a part of 0 counts as 1), capped at 255. 1.15 scales by 114
// percent, because 1.15 * 100 is just below 115 in double precision.
ImageColour ShadeColour(ImageColour colour, double factor);

// Longest face name a font record keeps (the record holds 52 bytes).
const int IMAGE_FACE_MAX = 49;

// One font record. Chart elements copy the current record when they are set.
struct ImageFont
{
  std::string face = "Arial";  // empty: the surface's default face
  int size = 10;               // logical units before the font scale; 0: none
  bool bold = false;
  bool italic = false;
  ImageColour colour = 0;      // the text colour
  int angle = 0;               // tenths of a degree

  // A record with no face or no size: drawing takes another font in its place.
  bool IsEmpty() const { return face.empty() || size <= 0; }
};
