// The install of the tree models' translators.
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/ForestTranslation.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "deploy/translate/trees/TreeBoostTranslators.h"
#include "deploy/translate/trees/TreeSasTranslation.h"
#include "deploy/translate/trees/TreeTranslation.h"

// Each block fetches the registration of one model type and overwrites its four writer slots in
// place. The slots take plain function addresses, so a second run stores the same values again and
// adds nothing.
void InstallTreeTranslators()
{
  // The registration is used without a null check, so the model type must already have one.
  ModelRegistration* singleTree = EditModelRegistration(MODEL_SINGLE_TREE);
  singleTree->TranslateSource = TranslateSingleTree;
  singleTree->SourceComment = WriteSingleTreeComment;
  singleTree->TranslateSwitch = TranslateSingleTreeSwitch;
  singleTree->TranslateSas = TranslateSingleTreeSas;

  // The TreeBoost and forest slots follow the single tree's pattern; a new output language needs
  // its slot set in all three blocks.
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
