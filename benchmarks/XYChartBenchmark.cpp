// Drawing an XY chart of 100,000 points on a 1000 x 618 bitmap: setup,
// feeding the points and drawing. Target: under 0.5 s per chart.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdlib>

#include "charts/imagelib/Image.h"
#include "foundation/MersenneRandom.h"

namespace
{

// Fills one random walk before the timed loop, so generating it costs nothing in the result. Each
// pass then opens a fresh chart, feeds it the whole walk, draws it and closes it again.
const int Points = 100000;

void DrawLargeXYChart(benchmark::State& state)
{
  MersenneRandom random(20261216);
  std::vector<double> ys(Points);
  double level = 0;
  for (int i = 0; i < Points; i++)
  {
    level += random.NextDouble() - 0.5;
    ys[i] = level;
  }
  for (auto _ : state)
  {
    Image image;
    image.BeginChartOnDC(nullptr, 1000, 618);
    image.SetAxisFont("Arial", 10, 0, false, false, 0);
    image.SetChartFont("Arial", 22, 0, false, false, 0);
    image.SetChartTitle("Random walk of 100,000 steps");
    image.SetupXYChart(0, 0, 1000, 618, 1);
    for (int i = 0; i < Points; i++)
      image.AddSeriesPoint(i, ys[i], 0);
    image.SetSeriesStyle(MakeImageColour(200, 0, 0), 1, 0);
    image.DrawXYChart();
    // Marks the pixels as used so that the compiler can't drop the work, and does so before
    // EndChart closes the chart.
    benchmark::DoNotOptimize(image.GetChartDC()->constBits());
    image.EndChart();
  }
}
BENCHMARK(DrawLargeXYChart)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  // The 0 keeps a platform already set in the environment. This must come before QGuiApplication,
  // which picks its platform when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
