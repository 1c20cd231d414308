// The earlier combined tree-design page ("Design"): split criterion, tree
// size, validation and pruning, surrogate splitters and the cluster
// analysis of predictor categories on one page. The New Project wizard
// holds one but never adds it, and the model sheet has no slot for it:
// these settings are edited on the Design, Decision Tree and Missing data
// pages, which this page only mirrors.
#pragma once

#include <QString>
#include <vector>

#include "pages/ModelPage.h"
#include "pages/ModelPageControls.h"

class QCheckBox;
class QLineEdit;

class CModelMisc : public CModelPage
{
public:
  CModelMisc();
  bool OnKillActive() override;

  CCodeRadios Criteria;    // SplitCriterion: Gini 2, Entropy 3, cost 5, variance 1
  CCodeRadios Validation;  // TreeValidationMethod: 1 none, 2 V-fold, 3 percent
  CCodeRadios Pruning;     // TreePruneMethod 1 to 4
  QCheckBox* UseSurrogates;
  // Rows in a node, node to split, levels, folds, percent, S.E. allowance,
  // cluster threshold, in the order they are read when the page is left.
  std::vector<NumberField> Numbers;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  std::vector<QString> Shown; // the texts the boxes were shown with
};
