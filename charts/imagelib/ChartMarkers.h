// Marker symbols shared by XY charts and tables. Types 1 to 3 (circle,
// square, triangle) are filled with the marker colour, 4 to 6 with the
// surface background; other types draw nothing. The outline is a 1-pixel
// pen of the marker colour.
#pragma once

#include "charts/imagelib/ImageTypes.h"

class Image;

// A marker of size s centred on the logical point (px, py).
void DrawPointMarker(Image* image, int type, int size, ImageColour colour, ImageColour background,
                     int px, int py);
// An unfilled circle (1), square (2) or triangle (3) of the pen width.
void DrawOutlineMarker(Image* image, int type, int size, ImageColour colour, int penWidth, int px,
                       int py);
// A marker in the square of side size whose top-left corner is (left, top).
void DrawCellMarker(Image* image, int type, ImageColour colour, ImageColour background, int size,
                    int left, int top);
