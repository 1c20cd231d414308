// The glue between the project's forest and the tree writers of the goto,
// switch and SAS forms: each hands over the forest's first tree.
#include "deploy/translate/trees/ForestTranslation.h"

#include <cstdio>

#include "deploy/translate/trees/TreeSasTranslation.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "models/trees/forest/ForestClass.h"
#include "project/ProjectClass.h"

namespace
{

// The forest's first tree, with every tree's groups while trees is in use,
// or null: with the message when there is none, without when memory ran out
// for the groups (as the writers fail).
TreeClass* ForestTrees(SourceTranslator& t, char* message, const ForestTreesInUse& trees)
{
  ForestClass* forest = t.Project->Forest;
  if (forest && forest->FirstTree)
    return trees.Ready() ? forest->FirstTree : nullptr;
  if (message)
    snprintf(message, TranslationMessageSize, "No model has been built for the project.");
  return nullptr;
}

} // namespace

bool TranslateForest(SourceTranslator& t, char* message, int)
{
  ForestTreesInUse trees(t.Project->Forest);
  TreeClass* first = ForestTrees(t, message, trees);
  if (!first)
    return false;
  TreeSourceWriter writer(t, TREE_KIND_FOREST);
  return t.Project->TargetIsCategorical ? writer.TranslateForestClassification(first)
                                        : writer.TranslateForestRegression(first);
}

void WriteForestComment(SourceTranslator& t)
{
  if (ForestClass* forest = t.Project->Forest)
    t.WriteSource(" *  Number of trees in the forest: %d\n", forest->TreeCount);
  t.WriteSource(" *  Maximum tree depth: %d\n", t.Project->ForestMaxLevels);
}

bool TranslateForestSwitch(SourceTranslator& t, char* message, int)
{
  ForestTreesInUse trees(t.Project->Forest);
  TreeClass* first = ForestTrees(t, message, trees);
  if (!first)
    return false;
  SwitchTreeWriter writer(t, TREE_KIND_FOREST);
  return t.Project->TargetIsCategorical ? writer.WriteForestClassification(first)
                                        : writer.WriteForestRegression(first);
}

bool TranslateForestSas(SourceTranslator& t, char* message, int)
{
  ForestTreesInUse trees(t.Project->Forest);
  TreeClass* first = ForestTrees(t, message, trees);
  if (!first)
    return false;
  SasTreeWriter writer(t, TREE_KIND_FOREST);
  return t.Project->TargetIsCategorical ? writer.WriteForestClassification(first)
                                        : writer.WriteForestRegression(first);
}
