#pragma once

// Registers the multilayer perceptron (type 9): builder, row predictor,
// release, project-file items, and the network's evaluation buffers.
void InstallNeuralModels();
