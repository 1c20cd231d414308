/* An example host program: it feeds a CSV file to KAVEX record by record
 * through the C interface (no data file is read by the library), builds a
 * single decision tree, prints the analysis report, then predicts every
 * record again through the record-prediction interface.
 *
 *   kavex-example-host data.csv target [categorical-column ...]
 *
 * The first line of the file names the columns; the column named target is
 * predicted from the others; the columns listed after it are categorical
 * (the target too when listed). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "deploy/HostInterface.h"

static int IsListed(const char* name, int count, char** names)
{
  for (int i = 0; i < count; i++)
    if (strcmp(name, names[i]) == 0)
      return 1;
  return 0;
}

static void Strip(char* line)
{
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
    line[--n] = '\0';
}

int main(int argc, char** argv)
{
  if (argc < 3)
  {
    fprintf(stderr, "usage: %s data.csv target [categorical-column ...]\n", argv[0]);
    return 2;
  }
  FILE* input = fopen(argv[1], "r");
  if (!input)
  {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  kavex_initialize();
  KavexProject* project = kavex_create_project();
  if (!project)
    return 1;

  static char line[100000];
  int result = kavex_reset_data_pass(project);
  if (result == 0 && fgets(line, sizeof(line), input))
  {
    Strip(line);
    for (char* name = strtok(line, ","); name && result == 0; name = strtok(NULL, ","))
      result = kavex_add_variable(project, name,
                                  strcmp(name, argv[2]) == 0 ? KAVEX_ROLE_TARGET : KAVEX_ROLE_PREDICTOR,
                                  IsListed(name, argc - 3, argv + 3));
  }
  if (result == 0)
    result = kavex_finish_variables(project);
  if (result == 0)
    result = kavex_set_model_type(project, 1);
  if (result == 0)
    result = kavex_start_data_pass(project, ",", 0);
  long first = ftell(input);
  for (int number = 1; result == 0 && fgets(line, sizeof(line), input); number++)
  {
    Strip(line);
    if (line[0])
      result = kavex_pass_record(project, line, number);
  }
  if (result == 0)
    result = kavex_end_data_pass(project);
  if (result == 0)
    result = kavex_build_model(project);
  if (result != 0)
  {
    fprintf(stderr, "error %d: %s\n", result, kavex_result_text(result));
    kavex_free_project(project);
    fclose(input);
    return 1;
  }
  char* report = kavex_report_text(project);
  if (report)
    fputs(report, stdout);
  kavex_free(report);

  /* Each record again, through the current record of the prediction. */
  result = kavex_prepare_prediction(project);
  fseek(input, first, SEEK_SET);
  int target = kavex_find_column(project, argv[2]);
  int categorical = IsListed(argv[2], argc - 3, argv + 3);
  printf("\nrecord,predicted\n");
  for (int number = 1; result == 0 && fgets(line, sizeof(line), input); number++)
  {
    Strip(line);
    if (!line[0])
      continue;
    int column = 0;
    for (char* field = strtok(line, ","); field && result == 0; field = strtok(NULL, ","), column++)
      if (column != target)
        result = kavex_set_text(project, column, field);
    double predicted = 0;
    if (result == 0)
      result = kavex_predict(project, &predicted);
    if (result == 0 && categorical)
    {
      char text[160];
      kavex_category_text(project, (int)predicted, text, sizeof(text));
      printf("%d,%s\n", number, text);
    }
    else if (result == 0)
      printf("%d,%.10g\n", number, predicted);
  }
  if (result != 0)
    fprintf(stderr, "error %d: %s\n", result, kavex_result_text(result));
  kavex_free_project(project);
  fclose(input);
  return result == 0 ? 0 : 1;
}
