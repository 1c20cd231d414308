#pragma once

// Registers the neural network models (perceptron, PNN/GRNN, RBF, cascade,
// GMDH): builders, row predictors, releases, project-file items, and the
// network's evaluation buffers.
void InstallNeuralModels();
