// The "GEP" tab: a page holding a nested sheet of its own with the pages
// "General" (validation, missing values, population, stopping, fitness and
// simplification), "Functions" (the functions expressions may use),
// "Evolution" (genetic operator rates), "Linking" (how genes are joined)
// and "Constants" (random and fixed constants).
//
// The General, Evolution, Linking and Constants pages store their boxes
// when they are left and again when their windows go, so what was typed
// there is kept even when the sheet is cancelled.
#pragma once

#include <vector>

#include "pages/ModelPageControls.h"
#include "pages/ModelPage.h"
#include "pages/ModelTypePage.h"
#include "pages/PageFields.h"
#include "pages/PropertySheet.h"

class CCheckList;
class CPageTabs;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CModelGepGeneral : public CModelTypePage
{
public:
  CModelGepGeneral();
  ~CModelGepGeneral() override;
  bool OnKillActive() override;

  CValidationRadios* Validation;
  CMissingRadios* Missing;
  QGroupBox* ImportanceGroup;
  QCheckBox* ComputeImportance;
  QLineEdit* PopulationBox;
  QLineEdit* InitialTriesBox;
  QLineEdit* GenesBox;
  QLineEdit* HeadLengthBox;
  QLineEdit* GenerationsBox;
  QLineEdit* StallGenerationsBox;
  QLineEdit* TrainingMinutesBox;
  QComboBox* Fitness;
  QLineEdit* HitPrecisionBox;
  QLineEdit* SelectionRangeBox;
  QLineEdit* StopFitnessBox;
  QCheckBox* AlgebraicSimplification;
  QCheckBox* UseParsimony;
  QLineEdit* ParsimonyBox;
  QCheckBox* SimplifyAfterTraining;
  QLineEdit* SimplifyGenerationsBox;
  QLineEdit* SimplifyStallBox;
  QLineEdit* SimplifyMinutesBox;
  QPushButton* Simplifier;  // null when GEP is not part of this build

protected:
  void InitialisePage() override;
  void ShowOtherControls() override;
  void Refresh() override;

private:
  void Store();
};

class CModelGepFunctions : public CModelPage
{
public:
  CModelGepFunctions();
  void OnSetActive() override;

  void OnCellClicked(int row, int column);
  void ClearAllSelections();

  QGroupBox* ListGroup;
  CCheckList* List;
  QPushButton* ClearAll;

protected:
  void InitialisePage() override;
};

class CModelGepEvolution : public CModelPage
{
public:
  CModelGepEvolution();
  ~CModelGepEvolution() override;
  void OnSetActive() override;
  bool OnKillActive() override;

  std::vector<NumberField> Fields;
  std::vector<QString> Shown;

protected:
  void InitialisePage() override;
};

class CModelGepLinking : public CModelPage
{
public:
  CModelGepLinking();
  ~CModelGepLinking() override;
  void OnSetActive() override;
  bool OnKillActive() override;

  void OnCellClicked(int row, int column);

  CCodeRadios HowToLink;       // GepEvolveLinking
  QGroupBox* HowGroup;
  QGroupBox* LinkGroup;
  QComboBox* LinkFunction;
  QGroupBox* EvolvingGroup;
  QLineEdit* HeadLengthBox;
  std::vector<QLineEdit*> RateBoxes;
  QGroupBox* ListGroup;
  CCheckList* List;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void Store();
  std::vector<NumberField> Fields;
  std::vector<QString> Shown;
};

class CModelGepConstants : public CModelPage
{
public:
  CModelGepConstants();
  ~CModelGepConstants() override;
  void OnSetActive() override;
  bool OnKillActive() override;

  QGroupBox* RandomGroup;
  QCheckBox* UseRandom;
  QLineEdit* PerGeneBox;
  QLineEdit* MinBox;
  QLineEdit* MaxBox;
  CCodeRadios ConstantType;    // GepConstantType
  QGroupBox* MutationGroup;
  QCheckBox* Mutate;
  QLineEdit* MutationRateBox;
  QGroupBox* RefineGroup;
  QCheckBox* Refine;
  QLineEdit* RefineIterationsBox;
  QLineEdit* RefineToleranceBox;
  QGroupBox* FixedGroup;
  QCheckBox* UseFixed;
  QPlainTextEdit* FixedBox;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void Store();
  std::vector<NumberField> Fields;
  std::vector<QString> Shown;
};

// The "GEP" tab of the model sheet.
class CModelGepProperties : public CModelPage
{
public:
  CModelGepProperties();
  void OnSetActive() override;
  bool OnKillActive() override;

  CPageTabs* Nested;
  CModelGepGeneral* General;
  CModelGepFunctions* Functions;
  CModelGepEvolution* Evolution;
  CModelGepLinking* Linking;
  CModelGepConstants* Constants;

protected:
  void InitialisePage() override;
};

// A sheet of its own holding only a General page. Nothing opens it: the
// model sheet's "GEP" tab hosts the full nested set instead.
class CModelGEP : public CPropertySheet
{
public:
  explicit CModelGEP(QWidget* parent);

  CModelGepGeneral* General;
};
