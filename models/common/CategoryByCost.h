// The predicted category of a classifier from its category probabilities and
// the project's misclassification costs.
#pragma once

class ProjectClass;

// The category of least expected cost for probabilities of `count`
// categories (the threshold rule first for two categories in the threshold
// modes); the lowest index wins ties.
int ChooseCategoryByCost(ProjectClass* project, const double* probabilities, int count);
