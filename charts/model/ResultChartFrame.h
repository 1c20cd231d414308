// The frame every result chart shares, for the renderers in their own files.
#pragma once

class ChartClass;
class Image;
class ChartRequest;

// The chart W wide and W / golden ratio high (or the request's height when
// smaller), a white bitmap and an Image on it; with applyScaling the
// request's resolution and text size scale the Image.
bool BeginResultChart(ChartClass* chart, ChartRequest* request, Image* image, bool applyScaling = true);
// Font sizes of the charts that size their text from the width W: the
// title W x 22 / 850 (at least 6), the axis labels W x 20 / 850 (at least 4).
int WidthFontSize(int width, double at850, int minimum);
// The table box in the plot area's lower right corner: a grey heading over
// one value.
void DrawCornerBox(Image* image, const char* heading, const char* value);
// The legend font of the rate and time-series charts. Every face is drawn
// with the chart library's one face, so the legend names the library's
// default face.
constexpr const char* LegendFontFace = "Arial";
constexpr int LegendFontSize = 12;
