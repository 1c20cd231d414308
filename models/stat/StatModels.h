// Plugs the statistical model types into the model-type registrations.
#pragma once

// Fills the registration of linear regression: builder, row predictor and
// release of its model object. Safe to call more than once.
void InstallStatModels();
