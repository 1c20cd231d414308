// The translators of the model types, reached through their registrations,
// and the install of the tree models' translators.
#include "deploy/translate/ForestTranslation.h"
#include "deploy/translate/SasTranslation.h"
#include "deploy/translate/SourceTranslator.h"
#include "deploy/translate/SwitchTranslation.h"
#include "deploy/translate/TreeBoostTranslators.h"
#include "deploy/translate/TreeTranslation.h"

// The two pointers are copied out of the registration, so an entry fetched before the type's
// install ran does not pick up what is installed later.
ModelTranslatorEntry FindModelTranslator(int modelType)
{
  const ModelRegistration& registration = GetModelRegistration(modelType);
  return {registration.TranslateSource, registration.SourceComment};
}

// Each tree type gets the same four entries, and the other fields of its registration, such as
// Score, stay as they were, so this install and the score predictors' install can run in either
// order. The returned pointers are used without a null test, so the three types must have
// registrations.
void InstallTreeTranslators()
{
  ModelRegistration* singleTree = EditModelRegistration(MODEL_SINGLE_TREE);
  singleTree->TranslateSource = TranslateSingleTree;
  singleTree->SourceComment = WriteSingleTreeComment;
  singleTree->TranslateSwitch = TranslateSingleTreeSwitch;
  singleTree->TranslateSas = TranslateSingleTreeSas;

  ModelRegistration* boost = EditModelRegistration(MODEL_TREEBOOST);
  boost->TranslateSource = TranslateTreeBoost;
  boost->SourceComment = WriteTreeBoostComment;
  boost->TranslateSwitch = TranslateTreeBoostSwitch;
  boost->TranslateSas = TranslateTreeBoostSas;

  ModelRegistration* forest = EditModelRegistration(MODEL_FOREST);
  forest->TranslateSource = TranslateForest;
  forest->SourceComment = WriteForestComment;
  forest->TranslateSwitch = TranslateForestSwitch;
  forest->TranslateSas = TranslateForestSas;
}
