#include "project/VarClass.h"

#include <cstring>

VarClass::VarClass()
    : Next(nullptr), Column(-1), Role(ROLE_UNUSED), IsCategorical(false), IsCharacter(false),
      HasTextValues(false), ValuesScanned(false), IsKept(false), RangeLow(0.0), RangeHigh(0.0),
      Categories(nullptr), CategoryCount(0), Surrogates(nullptr), Importance(0.0),
      SecondImportance(0.0)
{
  Name[0] = '\0';
}

VarClass::~VarClass()
{
  FreeSurrogates();
  // The categories belong to the project's category pool; the category
  // set-up returns them before a variable is deleted.
}

void VarClass::FreeSurrogates()
{
  while (Surrogates)
  {
    SurrogateEntry* next = Surrogates->Next;
    delete Surrogates;
    Surrogates = next;
  }
}
