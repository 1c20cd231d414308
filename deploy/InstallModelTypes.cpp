/*
 * Runs the install call of every model library, then those that build on them: the score
 * predictors and the source translators. Nothing is returned or kept here; the effect lies in the
 * registrations the calls fill, so the order of the calls is the one thing this code has to get
 * right.
 */
#include "deploy/InstallModelTypes.h"

#include "deploy/ScorePredictors.h"
#include "deploy/translate/cluster/KMeansTranslation.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/gep/GepTranslation.h"
#include "deploy/translate/linear/LinearTranslation.h"
#include "deploy/translate/linear/StatTranslation.h"
#include "deploy/translate/neural/CascadeTranslation.h"
#include "deploy/translate/neural/GmdhTranslation.h"
#include "deploy/translate/neural/MlpTranslation.h"
#include "deploy/translate/neural/PnnTranslation.h"
#include "deploy/translate/neural/RbfTranslation.h"
#include "deploy/translate/svm/SvmTranslation.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "models/gep/GepModels.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"

void InstallAllModelTypes()
{
  // The model libraries first: a translator or score predictor fills the
  // registration its model library made.
  InstallTreeModels();
  InstallStatModels();
  InstallNeuralModels();
  InstallGepModels();
  // From here on the calls add to registrations made above, so a new model library's install
  // belongs before this line and its translator's after it.
  InstallScorePredictors();
  InstallTreeTranslators();
  InstallLinearTranslators();
  InstallGepTranslators();
  InstallStatTranslators();
  InstallSvmTranslators();
  InstallKMeansTranslators();
  InstallMlpTranslators();
  InstallCascadeTranslators();
  InstallGmdhTranslators();
  InstallPnnTranslators();
  InstallRbfTranslators();
}
