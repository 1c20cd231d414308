// The project as the minimisers' status: activity line, current error,
// report table and the stop request of its status block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/minimise/ConjugateGradientBrent.h"
#include "foundation/minimise/DifferentialEvolution.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{

double Bowl(void*, double* x, double* g, double* h, int with)
{
  if (with)
  {
    g[0] = 2.0 * (x[0] - 1.0);
    h[0] = 2.0;
  }
  return (x[0] - 1.0) * (x[0] - 1.0) + 0.5;
}

double Sphere(void*, int n, double* x, int, int, char*, int)
{
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += x[i] * x[i];
  return sum;
}

std::string ReportOf(ProjectClass& project)
{
  char* text = project.GetReportText();
  std::string result = text ? text : "";
  free(text);
  return result;
}

} // namespace

TEST(ProjectMinimizerStatus, MinimisersReportThroughTheStatusBlock)
{
  ProjectClass project;
  ASSERT_NE(project.CreateStatus(10), nullptr);
  double x[1] = {4.0};
  const double y = ConjugateGradientBrentMinimize(&project, 1, x, 1e30, Bowl, nullptr, 1, -1,
                                                  1e-8, 1e-8, -1e30, 0, 0, 0, true);
  EXPECT_STREQ(project.Status->ActivityLine, "Iteration = 1, Steps without improvement = 0");
  EXPECT_EQ(project.Status->CurrentError, y);
  const std::string report = ReportOf(project);
  EXPECT_NE(report.find(" --  Conjugate Gradient --"), std::string::npos);
  EXPECT_NE(report.find("          0      9.5000e+00"), std::string::npos);

  // A finished text goes to the line as it is, percent signs included.
  project.ShowMinimizerActivity("Creating initial population (50%)");
  EXPECT_STREQ(project.Status->ActivityLine, "Creating initial population (50%)");

  const double low[2] = {-1, -1}, high[2] = {1, 1};
  DifferentialEvolution evolution(2, 5, 0);
  evolution.SetObjective(Sphere, nullptr, 1, 0.7, 0.5, 0);
  double best[2];
  evolution.Minimize(&project, low, high, best, -1, 10, 0, 0, 0, false);
  EXPECT_STREQ(project.Status->ActivityLine, "Evolving initial population");
  EXPECT_EQ(project.Status->CurrentError, evolution.GetBestValue());

  // A stop request of the block ends the next minimisation at once.
  project.Status->RequestStop("Stop Analysis");
  x[0] = 4.0;
  EXPECT_EQ(ConjugateGradientBrentMinimize(&project, 1, x, 1e30, Bowl, nullptr, 10, -1, 1e-8,
                                           1e-8, -1e30, 0, 0, 0, false),
            0.0);
  EXPECT_EQ(x[0], 4.0);
  project.DestroyStatus();
}
