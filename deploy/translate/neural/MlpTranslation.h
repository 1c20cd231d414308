// Translation of multilayer perceptrons (model type 9) into C, C++ and SAS
// scoring code: the trained weights as one constant table, the forward
// pass layer by layer with the network's own activations (the logistic
// through the same 100-entry lookup table the system uses, so the code
// predicts exactly as the system does), and for a categorical target the
// clipping and normalisation of the outputs into probabilities with the
// shared category decision.
#pragma once

class SourceTranslator;

// The C/C++ and SAS bodies of model type 9 (its registration's
// TranslateSource and TranslateSas); false with "A neural network model has
// not been generated." in message when the project holds no perceptron,
// false without a message when an input's column has no variable.
bool TranslateMlpC(SourceTranslator& t, char* message, int passThrough);
bool TranslateMlpSas(SourceTranslator& t, char* message, int passThrough);

// Registers the perceptron translators in the model type's registration;
// calling it again changes nothing.
void InstallMlpTranslators();

class NetworkModel;
// The project's perceptron with its inputs bound to the project's
// variables; null with the reason in message when there is none, null
// without a message when an input's column has no variable.
NetworkModel* BoundPerceptron(SourceTranslator& t, char* message);
