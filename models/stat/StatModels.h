// Plugs the statistical model types into the model-type registrations.
#pragma once

// Fills the registrations of the statistical models (linear and logistic
// regression, discriminant analysis, the support vector machine, K-Means and
// latent class analysis): builder, row predictor, release of the model
// object and the project-file items. Safe to call more than once.
void InstallStatModels();
