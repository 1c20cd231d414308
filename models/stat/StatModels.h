// Plugs the statistical model types into the model-type registrations.
#pragma once

// Fills the registrations of linear regression, K-Means and latent class
// analysis: builder, row predictor,
// release of its model object and its project-file items. Safe to call more than once.
void InstallStatModels();
