// Project-file items of the perceptron (item 228) and of the project's
// model-size table (item 70).
#pragma once

#include <cstdio>

class ProjectClass;
class TioItemList;
struct ModelInput;
struct TioListView;

const int MlpModelItemTag = 228;
const int ModelSizeItemTag = 70;

// False when an item is damaged (its counts disagree).
bool ReadNeuralItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
bool AddNeuralItems(ProjectClass* project, TioItemList* items);

// Adds one nested list per model input (10 its data column, 11 its
// category code) at tags firstTag + i; false when memory runs out.
bool AddModelInputLists(TioItemList* list, int firstTag, const ModelInput* inputs, int count);
// Reads those lists back into the inputs' data columns and category codes;
// false when one of them is missing.
bool ReadModelInputLists(TioListView list, int firstTag, ModelInput* inputs, int count);
