// The record-by-record data pass against reading the same records from a
// data file: 1,000,000 generated records of 20 columns (15 continuous with
// two decimals, 4 categorical of 8 texts, a categorical target), once
// written to a file and read by the file reader, once handed to the data
// pass line by line from memory. The target is a data pass within 1.5
// times the file read.
//
//   bench_data_pass [ROWS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "deploy/HostInterface.h"
#include "foundation/MersenneRandom.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Continuous = 15;
const int Categorical = 4;
// The draw below multiplies by 8, so this list must keep eight entries or that number must change
// with it.
const char* const Texts[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
  int rows = argc > 1 ? atoi(argv[1]) : 1000000;
  MersenneRandom random(7);
  std::string header;
  // The file reader learns roles from these marks, while the data pass declares them by calls.
  // Names, order and kinds must agree in both places for the comparison to hold.
  for (int c = 0; c < Continuous; c++)
    header += "x" + std::to_string(c) + "{P},";
  for (int c = 0; c < Categorical; c++)
    header += "c" + std::to_string(c) + "{P,CAT},";
  header += "y{TARGET,CAT}";
  std::vector<std::string> lines;
  // All records are built in memory before either clock starts, so generating them counts in
  // neither time.
  lines.reserve(rows);
  char number[32];
  for (int r = 0; r < rows; r++)
  {
    std::string line;
    for (int c = 0; c < Continuous; c++)
    {
      snprintf(number, sizeof(number), "%.2f,", random.NextDouble() * 100);
      line += number;
    }
    // A draw of 0.37 gives 2.96, cut to index 2, "gamma". The remainder keeps the index below 8
    // even for a draw of exactly 1.
    for (int c = 0; c < Categorical; c++)
      line += std::string(Texts[static_cast<int>(random.NextDouble() * 8) % 8]) + ",";
    line += random.NextDouble() < 0.5 ? "no" : "yes";
    lines.push_back(line);
  }
  // mkstemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char path[] = "/tmp/kavex_data_pass_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return 1;
  FILE* file = fdopen(fd, "w");
  fprintf(file, "%s\n", header.c_str());
  for (const std::string& line : lines)
    fprintf(file, "%s\n", line.c_str());
  // Closing flushes the buffered lines, which must be on file before LoadData opens it by name.
  fclose(file);

  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", path);
  auto start = std::chrono::steady_clock::now();
  int result = project.LoadData(false);
  double fileSeconds = Seconds(start);
  // Removed before the result is checked, so a failed read leaves no file behind either.
  unlink(path);
  if (result != RESULT_SUCCESS)
  {
    fprintf(stderr, "file read failed: %d\n", result);
    return 1;
  }

  kavex_initialize();
  KavexProject* host = kavex_create_project();
  start = std::chrono::steady_clock::now();
  // From here each step runs only while result is 0. The first failure skips the rest and reaches
  // the single check after the project is freed.
  result = kavex_reset_data_pass(host);
  for (int c = 0; c < Continuous && result == 0; c++)
    result = kavex_add_variable(host, ("x" + std::to_string(c)).c_str(), KAVEX_ROLE_PREDICTOR, 0);
  // The last argument is 1 for the columns marked CAT in the header and 0 for the continuous ones.
  for (int c = 0; c < Categorical && result == 0; c++)
    result = kavex_add_variable(host, ("c" + std::to_string(c)).c_str(), KAVEX_ROLE_PREDICTOR, 1);
  if (result == 0)
    result = kavex_add_variable(host, "y", KAVEX_ROLE_TARGET, 1);
  if (result == 0)
    result = kavex_finish_variables(host);
  if (result == 0)
    result = kavex_start_data_pass(host, ",", rows);
  // Record numbers start at 1, while the lines are indexed from 0.
  for (int r = 0; r < rows && result == 0; r++)
    result = kavex_pass_record(host, lines[r].c_str(), r + 1);
  if (result == 0)
    result = kavex_end_data_pass(host);
  // Taken before the project is freed, so its release is not timed; declaring the variables and
  // ending the pass are.
  double passSeconds = Seconds(start);
  kavex_free_project(host);
  if (result != 0)
  {
    fprintf(stderr, "data pass failed: %d\n", result);
    return 1;
  }
  printf("records: %d x %d columns\n", rows, Continuous + Categorical + 1);
  printf("file read:  %.3f s (%d rows)\n", fileSeconds, project.RowCount);
  printf("data pass:  %.3f s\n", passSeconds);
  // A pass of 0.9 s against a read of 0.6 s prints 1.50, just within the target.
  printf("ratio:      %.2f (target at most 1.5)\n", passSeconds / fileSeconds);
  return 0;
}
