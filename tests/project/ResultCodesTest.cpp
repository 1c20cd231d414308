/*
 * Pins down the text that ResultCodeText() returns for a numeric result code. One test walks a
 * table of codes that have a text of their own, the other a list of codes that fall back to
 * "Unknown error". The two lists complement each other: together they name each number from 0 to
 * 69 once, so a code that gains a text has to move from the second list to the table. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "project/ResultCodes.h"

// A changed, added or dropped character in a text fails here, punctuation included, so a
// deliberate rewording has to be made in this table as well.
TEST(ResultCodes, EveryCodeHasItsExactText)
{
  // The code is stored beside its text instead of being taken from the position, because the
  // numbering has gaps: 12 is followed by 14, 36 by 38, 39 by 41 and 50 by 57. Long texts are
  // split into adjacent literals, which the compiler joins without a separator, so the space
  // before the break belongs to the text.
  const struct
  {
    int code;
    const char* text;
  } expected[] = {
      {0, "Success."},
      {1, "Unable to open the KAVEX project (.kvx) file."},
      {2, "The project file is corrupt."},
      {3, "No KAVEX project file is currently open."},
      {4, "The variable name or index is not valid."},
      {5, "Invalid category value."},
      {6, "Unable to compute a score for the predictor values."},
      {7, "No model has been built for the project."},
      {8, "Error in XFM program."},
      {9, "Error setting up PCA transformation."},
      {10, "A password must be provided to open this project."},
      {11, "The supplied password is incorrect."},
      {12, "Error while reading the data file."},
      {14, "Argument string is too long."},
      {15, "Unable to create chart output file."},
      {16, "Error creating compressed PNG image."},
      {17, "Error creating compressed JPEG image."},
      {18, "Unable to allocate required memory."},
      {19, "Invalid variable index number."},
      {20, "Invalid row index number."},
      {21, "No predictor variables were selected."},
      {22, "No target variable was defined."},
      {23, "No data rows were specified."},
      {24, "Text (non-numeric) data for continuous variable."},
      {25, "Error while building the model."},
      {26, "No data file has been specified for this project."},
      {27, "More than one target variable was specified."},
      {28, "The cross validation control variable is not categorical."},
      {29, "The validation row selection control variable is not categorical."},
      {30, "Type type of model you selected cannot be used for a time series."},
      {31, "The type of model you selected can only be used when the target variable is "
           "categorical."},
      {32, "A time series cannot be built for classification problems where the target variable "
           "is categorical."},
      {33, "All of the rows have missing values on the target or weight variables."},
      {34, "Unable to open the data file."},
      {35, "The first row of the data file does not contain the names of variables,"},
      {36, "A variable with the same name appears in more than one column of the data file."},
      {38, "A variable used in the PCA transformation is not in the main project."},
      {39, "A category for a variable in the PCA transformation is not available in the main "
           "project."},
      {41, "The input file for Score is empty."},
      {42, "Unable to open output file for Score."},
      {43, "An error occurred while running the XFM program."},
      {44, "Unable to creat the output file."},
      {45, "The length of the variable name is not valid."},
      {46, "Analysis aborted."},
      {47, "Unable to split top node of the tree."},
      {48, "Invalid argument value."},
      {49, "Unable to create output file"},
      {50, "A PNN model cannot be saved except after training when the training data is still "
           "in memory"},
      {57, "The target variable has only 1 category."},
      {58, "The input data row does not have enough columns to match number of variables"},
      {59, "The input data row has more columns than there are defined variables"},
      {60, "This type of model is not available in this version."},
      {61, "The output file is the same file as the input file."},
      {62, "None of the model's predictor variables is named in the header of the scoring file."},
      {63, "Unable to write the score output file (the disk may be full)."},
      {64, "The target of the time series has fewer than two values."},
      {65, "The time-series settings do not fit the data."},
      {66, "This type of model needs a target variable with two categories."},
      {67, "No rows were held out for validation."},
      {68, "The correlation/factor model has no transformation to score with: turn on \"Compute "
           "PCA transformation function\" (PcaComputeTransform=1) and build the model again from "
           "data rows."},
  };
  // EXPECT_STREQ compares the characters, not the pointers, and reports a null result as a
  // mismatch. The loop goes on after a failure, so one run lists every wrong text with its code.
  for (const auto& row : expected)
    EXPECT_STREQ(ResultCodeText(row.code), row.text) << "code " << row.code;
}

TEST(ResultCodes, CodesWithoutTextAreUnknown)
{
  // These are the gaps in the numbering, the first number after the last text (69), one far beyond
  // it and two negative ones. -46 is there because 46 has a text: a lookup that dropped the sign
  // would find it.
  for (int code : {13, 37, 40, 51, 52, 53, 54, 55, 56, 69, 1000, -1, -46})
    EXPECT_STREQ(ResultCodeText(code), "Unknown error") << "code " << code;
}
