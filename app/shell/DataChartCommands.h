// The rules that enable the main frame's data-chart commands.
#pragma once

class ProjectClass;

// The X-Y data plot: a project with variables.
bool XYDataPlotEnabled(ProjectClass* project);
// The time-series chart of the code (11 to 14): a time-series project with
// a built model of a continuous target; the trend chart also needs a
// removed trend.
bool TimeSeriesChartEnabled(ProjectClass* project, int code);
