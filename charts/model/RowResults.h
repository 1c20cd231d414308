// The per-row results the lift/gain and ROC charts read (the training
// predictions and the probabilities of the lift/gain category) are not
// kept in a project file. For a project opened from a file they are made
// again, when a chart asks for them, by predicting every analysis row of
// the data file with the project's model. Where the build held rows out
// (a random percent or a control variable's category) the same rows are
// chosen again, so the test results come back too; the test results of a
// cross-validated model came from the folds' models and cannot.
#pragma once

#include <string>

class ProjectClass;

// True when the project holds the per-row results, or a model whose results
// can be made again from its data file (a model type with a row predictor,
// not a forest, whose out-of-bag predictions cannot be remade, and a data
// file that is there). Cheap: reads no data.
bool RowResultsAvailable(ProjectClass* project);

// Makes the per-row results again when they are missing. True when the
// project holds them afterwards; false with the reason in why (the data
// file cannot be read, a forest, no model).
bool RestoreRowResults(ProjectClass* project, std::string* why);

// Why a model's test results cannot be charted after a project was
// reopened (a cross-validated model, a forest), or null when they are
// there or the model was not validated.
const char* MissingTestResultsText(ProjectClass* project);
