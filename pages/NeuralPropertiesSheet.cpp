/*
 * Builds a two-page sheet for the perceptron's training settings. Each page lists its boxes in
 * AddControls with label, setting name, number format and lowest value, and relies on CFieldsPage
 * for the rest. The training method is the exception: its two radios write the project's field at
 * once and are then redrawn from it. The radios are null until AddControls has run, so Refresh
 * must come after it.
 */
#include "pages/NeuralPropertiesSheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/UiHooks.h"
#include "project/ProjectClass.h"

CNeuralPropCG::CNeuralPropCG()
    : CFieldsPage("Conjugate gradient"), Scaled(nullptr), Traditional(nullptr)
{
}

// The time box carries a scale of 1/60, so 300 stored seconds show as 5, and typing 5 stores 300
// again.
void CNeuralPropCG::AddControls()
{
  AddField("Maximum total iterations:", "MlpMaxIterations", "%d", 0);
  AddField("Iterations without improvement:", "MlpIterationsWithoutImprovement", "%d", 0);
  AddField("Min. improvement delta:", "MlpMinImprovementDelta", "%.3le", 0);
  AddField("Convergence tolerance:", "MlpCgTolerance", "%.3le", 0);
  AddField("Min. gradient:", "MlpMinGradient", "%.3le", 0);
  // Shown and typed in minutes, kept in seconds.
  AddField("Max. minutes execution time:", "MlpMaxSeconds", "@10,20,drop", 0, 1.0 / 60.0);
  auto* group = new QGroupBox(QStringLiteral("Training method"), Grid->parentWidget());
  auto* groupLayout = new QVBoxLayout(group);
  Scaled = new QRadioButton(QStringLiteral("Scaled conjugate gradient (recommended)"), group);
  Traditional = new QRadioButton(QStringLiteral("Traditional conjugate gradient"), group);
  // With auto-exclusion off, a click on the chosen radio unchecks it and a click on the other
  // leaves both checked; the Refresh in ChooseMethod then sets both from the stored method.
  Scaled->setAutoExclusive(false);
  Traditional->setAutoExclusive(false);
  groupLayout->addWidget(Scaled);
  groupLayout->addWidget(Traditional);
  // The group takes a new row under the boxes added so far, across the label and box columns, so
  // it has to be added after them.
  Grid->addWidget(group, Grid->rowCount(), 0, 1, 2);
  AddFlag("Write progress report to project log", "MlpWriteProgressReport", false);
  connect(Scaled, &QRadioButton::clicked, this, [this]() { ChooseMethod(1); });
  connect(Traditional, &QRadioButton::clicked, this, [this]() { ChooseMethod(2); });
}

void CNeuralPropCG::ChooseMethod(int method)
{
  Project()->MlpTrainingMethod = method;
  MarkModified();
  Refresh();
}

// Any method other than 1 shows as traditional, so exactly one radio ends up checked.
void CNeuralPropCG::Refresh()
{
  Scaled->setChecked(Project()->MlpTrainingMethod == 1);
  Traditional->setChecked(Project()->MlpTrainingMethod != 1);
}

CNeuralPropDiffEv::CNeuralPropDiffEv()
    : CFieldsPage("Differential evolution"), UseMethod1(nullptr), UseMethod2(nullptr)
{
}

void CNeuralPropDiffEv::AddControls()
{
  AddField("Initial population size:", "DePopulation", "%d", 0);
  AddField("Over-population amount:", "DeOverPopulation", "%d", 0);
  AddField("Max. generations:", "DeMaxGenerations", "%d", 0);
  AddField("Generations with no improvement:", "DeGenerationsWithoutImprovement", "%d", 0);
  AddField("Conjugate gradient steps:", "DeCgSteps", "%d", 0);
  AddField("Convergence tolerance:", "DeTolerance", "%.4le", 0);
  AddField("Mutation scale factor:", "DeMutationFactor", "@10,20,keep", 0);
  AddField("Crossover probability:", "DeCrossover", "@10,20,keep", 0);
  AddField("Max. minutes populating:", "DeMaxPopulatingTime", "@10,20,drop", 0);
  AddField("Max. minutes evolving:", "DeMaxEvolvingTime", "@10,20,drop", 0);
  // Unlike the boxes above, the two weights are not held at 0 or more by the page; the setting's
  // own range still applies.
  AddField("Min. search weight:", "DeMinWeight", "@10,20,drop", NoPageBound);
  AddField("Max. search weight:", "DeMaxWeight", "@10,20,drop", NoPageBound);
  AddFlag("Write progress report to project log", "DeWriteReport", false);
  UseMethod1 = AddFlag("Use method 1", "DeUseMethod1", false);
  UseMethod2 = AddFlag("Use method 2", "DeUseMethod2", false);
  UseMethod1->hide();
  UseMethod2->hide();
}

CNeuralProperties::CNeuralProperties(const char* caption, QWidget* parent, int firstPage)
    : CPropertySheet(caption, parent), DiffEv(new CNeuralPropDiffEv()), Cg(new CNeuralPropCG())
{
  AddPage(DiffEv);
  AddPage(Cg);
  Start(firstPage);
}
