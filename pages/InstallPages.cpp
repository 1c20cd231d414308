/*
 * Connects the model pages to the rest of the program. It registers one factory function per page
 * under the numbers 0 to 29, then hands over the functions that open the model sheet and run the
 * new project wizard. The code that uses these hooks can thus reach the pages without including
 * their headers.
 */
#include "pages/InstallPages.h"

#include "app/shell/ModelPageHooks.h"
#include "pages/ModelDialog.h"
#include "pages/ModelWizard.h"
#include "pages/BoostPage.h"
#include "pages/CascadePage.h"
#include "pages/CategoryWeightsPage.h"
#include "pages/CorrelationPage.h"
#include "pages/CostPage.h"
#include "pages/DataPage.h"
#include "pages/DesignPage.h"
#include "pages/DiscriminantPage.h"
#include "pages/ForestPage.h"
#include "pages/GepPages.h"
#include "pages/GmdhPage.h"
#include "pages/KMeansPage.h"
#include "pages/LabelsPage.h"
#include "pages/LinearRegressionPage.h"
#include "pages/LogisticPage.h"
#include "pages/MlpPage.h"
#include "pages/PnnPage.h"
#include "pages/RbfPage.h"
#include "pages/ScoringPage.h"
#include "pages/SeedsPage.h"
#include "pages/SvmPage.h"
#include "pages/TimeSeriesPage.h"
#include "pages/TranslationPage.h"
#include "pages/TreeGrowthPage.h"
#include "pages/TreePages.h"
#include "pages/ValidationPage.h"
#include "pages/VariableWeightsPage.h"
#include "pages/VariablesPage.h"
#include "pages/XfmProgramPage.h"

namespace
{
// Gives every page class a plain function of the same type, which is what lets one registry hold
// them all. Page must derive from CModelPage and have a constructor that needs no arguments. Each
// call allocates a new page, which this function does not keep.
template <typename Page> CModelPage* MakePage() { return new Page(); }
} // namespace

// No page is constructed here, since only function addresses are passed; a page comes into being
// when its factory is called. Each number must stay unique and keep matching the number by which
// the page is requested.
void InstallModelPages()
{
  RegisterModelPage(0, MakePage<CModelDesign>);
  RegisterModelPage(1, MakePage<CModelData>);
  RegisterModelPage(2, MakePage<CModelVariables>);
  RegisterModelPage(3, MakePage<CModelValidation>);
  RegisterModelPage(4, MakePage<CModelTimeSeries2>);
  RegisterModelPage(5, MakePage<CModelSingleTree>);
  RegisterModelPage(6, MakePage<CModelBoost>);
  RegisterModelPage(7, MakePage<CModelForest>);
  RegisterModelPage(8, MakePage<CModelSVM>);
  // Only the hosting GEP tab is registered. Its General, Functions, Evolution, Linking and
  // Constants pages are members of that tab and have no numbers of their own.
  RegisterModelPage(9, MakePage<CModelGepProperties>);
  RegisterModelPage(10, MakePage<CModelNeural>);
  RegisterModelPage(11, MakePage<CModelPNN>);
  RegisterModelPage(12, MakePage<CModelRBF>);
  RegisterModelPage(13, MakePage<CModelGMDH>);
  RegisterModelPage(14, MakePage<CModelCascade>);
  RegisterModelPage(15, MakePage<CModelLDA>);
  RegisterModelPage(16, MakePage<CModelKMeans>);
  RegisterModelPage(17, MakePage<CModelLinear>);
  RegisterModelPage(18, MakePage<CModelLogistic>);
  RegisterModelPage(19, MakePage<CModelPCA>);
  RegisterModelPage(20, MakePage<CModelLabels>);
  RegisterModelPage(21, MakePage<CModelIsplit>);
  RegisterModelPage(22, MakePage<CModelPriors>);
  RegisterModelPage(23, MakePage<CModelMisclassification1>);
  RegisterModelPage(24, MakePage<CModelMissing>);
  RegisterModelPage(25, MakePage<CModelVarWeight>);
  RegisterModelPage(26, MakePage<CModelXFM>);
  RegisterModelPage(27, MakePage<CModelScore>);
  RegisterModelPage(28, MakePage<CModelTranslate>);
  RegisterModelPage(29, MakePage<CModelExtra>);
  // Both members are filled in before the structure is handed over, so the receiver never sees a
  // half-set pair.
  ModelPageHooks hooks;
  hooks.openSheet = OpenModelSheet;
  hooks.runWizard = RunNewProjectWizard;
  SetModelPageHooks(&hooks);
}
