// The prediction and probability variables of the classification writers.
#include "deploy/translate/frame/ClassifierBlocks.h"

#include "deploy/translate/frame/SourceTranslator.h"

void WriteClassOutputDeclarations(SourceTranslator& t, const std::string& target,
                                  bool textCategories,
                                  const std::vector<std::string>& probabilityNames)
{
  const char* P = t.Prefix;
  const char* name = target.c_str();
  // In C++ the outputs go to the header alone and carry no initial value; WriteKMeans, for one,
  // has its routine set the probabilities to 0.0 before it computes anything.
  if (t.Language == 2)
  {
    t.WriteHeader("/*\n");
    t.WriteHeader(" *  Variable that will receive predicted value of %s.\n", name);
    t.WriteHeader(" */\n");
    if (textCategories)
      t.WriteHeader("\tchar %sPredictedValue[%d];\t/* Gets computed predicted category */\n", P,
                    GeneratedTextSize);
    else
      t.WriteHeader("\tlong %sPredictedValue;\t/* Gets computed predicted category */\n", P);
    t.WriteHeader("/*\n");
    t.WriteHeader(" *  Variables that will receive probability values for the categories of %s.\n",
                  name);
    t.WriteHeader(" */\n");
    // The names are used as they stand, without adding the prefix as is done for PredictedValue,
    // so they must arrive complete.
    for (const std::string& probability : probabilityNames)
      t.WriteHeader("\tdouble %s;\n", probability.c_str());
    return;
  }

  // In C each output is written twice, to the source with an initial value and to the header
  // behind StoragePrefix. A change of type or array size has to be made in both, or the two
  // declarations conflict.
  t.WriteSource("/*\n");
  t.WriteSource(" *  Define variable that will receive predicted value of %s.\n", name);
  t.WriteSource(" */\n");
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Variable that will receive predicted value of %s.\n", name);
  t.WriteHeader(" */\n");
  if (textCategories)
  {
    // The {0} makes the prediction an empty string until the scoring routine assigns a category.
    t.WriteSource("char %sPredictedValue[%d] = {0};\t/* Gets computed predicted category */\n", P,
                  GeneratedTextSize);
    t.WriteHeader("%schar %sPredictedValue[%d];\t/* Gets computed predicted category */\n",
                  t.StoragePrefix, P, GeneratedTextSize);
  }
  else
  {
    t.WriteSource("long %sPredictedValue = 0;\t/* Gets computed predicted category */\n", P);
    t.WriteHeader("%slong %sPredictedValue;\t/* Gets computed predicted category */\n",
                  t.StoragePrefix, P);
  }

  t.WriteSource("/*\n");
  t.WriteSource(" *  Define variables that will receive probability values for the categories of %s.\n",
                name);
  t.WriteSource(" */\n");
  for (const std::string& probability : probabilityNames)
    t.WriteSource("double %s = 0.0;\n", probability.c_str());
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Variables that will receive probability values for the categories of %s.\n",
                name);
  t.WriteHeader(" */\n");
  for (const std::string& probability : probabilityNames)
    t.WriteHeader("%sdouble %s;\n", t.StoragePrefix, probability.c_str());
}
