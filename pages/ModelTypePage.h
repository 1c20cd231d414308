// The base of the pages of one model type: the model-type combo, the table
// of number boxes, and the rule that a page of another model type leaves
// only a few controls usable.
#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "pages/ModelPage.h"
#include "pages/PageFields.h"

class QComboBox;

class CModelTypePage : public CModelPage
{
public:
  CModelTypePage(const char* caption, int modelType);
  // Shows the model type and the boxes, then what the page shows besides
  // (ShowOtherControls), then runs the refresh.
  void OnSetActive() override;

  QComboBox* ModelTypeList;
  // The number boxes in the order they are read.
  std::vector<NumberField> Fields;
  // The texts the boxes were last shown with.
  std::vector<QString> Shown;

protected:
  // What the page shows at activation besides the combo and the boxes.
  virtual void ShowOtherControls() {}
  // A new combo of model types: choosing a type stores it and refreshes.
  QComboBox* AddModelTypeCombo();
  // True when the project's model type is the page's own.
  bool IsPageType() const;
  // Fills the combo, builds the categories when needed and shows the boxes.
  void ShowTypeAndFields();
  // The page base's rule (FollowModelType) with the page's combo.
  void EnableControls(bool on);
  // Reads the boxes in order (ReadFieldTable); `adjust` may set a box's
  // bounds from what the boxes before it stored.
  void ReadFields(const std::function<void(NumberField& field)>& adjust = nullptr);

private:
  int PageType;
};
