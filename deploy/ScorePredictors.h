// The score predictors of the model types whose one-row predictors the
// project's row-predictor table holds (project/RowPredictors.h).
#pragma once

// Registers, for every model type, the score predictor that predicts a
// scored record through the row predictor of its model kind; a single tree
// also reports the terminal group it reached. Calling it again is harmless.
void InstallScorePredictors();
