// C and C++ translators of the statistical classifiers: logistic
// regression (model type 4) and linear discriminant analysis (type 7).
// Type 19 has no translator: its translation says the type cannot be
// translated.
#pragma once

// Enters the C/C++ translators in the types' registrations; calling it
// again changes nothing.
void InstallStatTranslators();
