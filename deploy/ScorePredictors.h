// The score predictors of the model types: the Score entries of their
// registrations, each predicting through the type's row predictor.
#pragma once

// Registers, for every model type, the score predictor that predicts a
// scored record through the row predictor of its registration; a single
// tree also reports the terminal group it reached. Calling it again is
// harmless.
void InstallScorePredictors();
