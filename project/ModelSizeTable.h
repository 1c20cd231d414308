// The model-size table: a builder's error figures at every model size
// (trees, terminal nodes, neurons, generations, layers, clusters, factors).
//
// The project keeps one current table (ModelSizeRows with ModelSizeRowCount
// rows, ModelSizeStep, and the size markers ValidationOptimalSize,
// TrainingOptimalSize and SelectedModelSize); builders allocate tables of
// their own with ProjectClass::AllocateModelSizeTable and merge them into the
// current one with ProjectClass::MergeModelSizeTable.
#pragma once

// One row of a model-size table (one contiguous malloc array per table).
// A figure that was not measured holds the missing-value code.
struct ModelSizeRow
{
  int size;                          // the model size this row describes
  int contributions;                 // runs that added to the row (averaging builders)
  double spare;                      // not used
  double trainingError;              // main error figure on training data
  double trainingMeasure2;           // second training figure (the builder's)
  double validationError;            // main error figure on validation data
  double validationMeasure2;         // second validation figure
  double trainingFocusImpurity;      // focus-category impurity, training data
  double trainingFocusMisclassified; // focus-category rows misclassified, training data
  double validationFocusImpurity;    // focus-category impurity, validation data
  double validationFocusMisclassified; // focus-category rows misclassified, validation data
  double extra;                      // spare kept in the project file
};

// Tables of more rows than this are thinned when the caller takes the step.
const int ModelSizeThinLimit = 5000;
