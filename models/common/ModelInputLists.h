// The model inputs of a neural network or GEP model in the project file: one
// nested list per input with its data column and category code.
#pragma once

class TioItemList;
struct ModelInput;
struct TioListView;

// Adds one nested list per model input (10 its data column, 11 its
// category code) at tags firstTag + i; false when memory runs out.
bool AddModelInputLists(TioItemList* list, int firstTag, const ModelInput* inputs, int count);
// Reads those lists back into the inputs' data columns and category codes;
// false when one of them is missing.
bool ReadModelInputLists(TioListView list, int firstTag, ModelInput* inputs, int count);
