// Project-file items of the perceptron (item 228) and of the project's
// model-size table (item 70).
#pragma once

#include <cstdio>

#include "models/common/ModelInputLists.h"

class ProjectClass;
class TioItemList;
struct ModelInput;
struct TioListView;

const int MlpModelItemTag = 228;
const int ModelSizeItemTag = 70;

// False when an item is damaged (its counts disagree).
bool ReadNeuralItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
bool AddNeuralItems(ProjectClass* project, TioItemList* items);
