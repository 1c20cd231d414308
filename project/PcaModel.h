// The principal-components transformation that a project can bind from
// another project's file and apply to its own data.
//
// This is the part of the PCA model that the transformation needs: the
// input columns, the transformation matrix, the surrogate lists of the
// inputs and the component variables of the binding project. The
// correlation and factor analysis adds its own results to the model.
#pragma once

#include <newmat/newmat.h>

#include "project/VarClass.h"

// Kinds of an input column.
enum CorrelationColumnKind
{
  CORRELATION_CONTINUOUS = 1,    // the variable's value
  CORRELATION_INDICATOR = 2,     // 1 when the row holds the column's category, else 0
  CORRELATION_CATEGORICAL = 3    // an unexpanded categorical variable: the row's category index
};

// One input column of the transformation.
struct CorrelationColumn
{
  VarClass* Variable;               // the variable (borrowed), bound by name
  int IndicatorCategory;            // category of an indicator column (-1 none)
  int Kind;                         // CorrelationColumnKind
  double DefaultValue;              // value of a missing input without a usable surrogate
  char VariableName[60];            // name of the variable (matched with exact case)
  char CategoryText[150];           // text of the indicated category
  char DefaultCategoryText[150];    // text of the default category
  double Mean;                      // mean of the column's values in the analysed data
  double StdDev;                    // standard deviation of those values
  double TargetCorrelation;         // correlation with the chosen variable (one-variable mode)
  double* Values;                   // the column's value per data row (malloc), or null to read the data
};

// The surrogate list of one input variable.
struct PcaSurrogateList
{
  PcaSurrogateList* Next;           // next list
  char VariableName[60];            // the input variable it serves
  SurrogateEntry* First;            // first surrogate, owned
};

class PcaModel
{
public:
  PcaModel();
  ~PcaModel();

  PcaModel(const PcaModel&) = delete;
  PcaModel& operator=(const PcaModel&) = delete;

  // Room for `inputs` input columns (cleared, indicator category -1) and a
  // zero transformation matrix; false when memory runs out.
  bool Allocate(int inputs, int components);
  // Element (input, component) of the transformation matrix; input ==
  // InputCount is the row of the constants.
  double& Coefficient(int input, int component)
  {
    return Transform[input * ComponentCount + component];
  }
  // Adds an empty surrogate list for a variable at the end; null when
  // memory runs out.
  PcaSurrogateList* AddSurrogateList(const char* variableName);
  // The first surrogate of the list kept for a variable (names compared
  // without regard to case), or null when the model keeps none for it.
  SurrogateEntry* FindSurrogates(const char* variableName) const;
  // Frees every column's Values array.
  void FreeColumnValues();

  int InputCount;                   // input columns m
  CorrelationColumn* Inputs;        // the input columns (malloc)
  int ComponentCount;               // components of the transformation
  double* Transform;                // (m + 1) x components, row-major (malloc)
  PcaSurrogateList* SurrogateLists; // surrogate lists by variable name, owned
  VarClass** ComponentVariables;    // component variable of each component (borrowed; array malloc)

  // ---- Results of the analysis that built the model (not kept in files)
  int NameWidth;                    // longest column label, at least 1
  NEWMAT::SymmetricMatrix Correlation;       // correlation (or covariance) matrix, n x n
  int FactorCount;                  // factors or components retained, m
  int Iterations;                   // iterations of the principal factor analysis
  double FinalDifference;           // largest communality change of its last iteration
  NEWMAT::Matrix Loadings;          // factor loadings, n x m (rotated in place)
  NEWMAT::Matrix AxisCorrelations;  // correlations between Promax axes, m x m
  NEWMAT::Matrix Eigenvectors;      // eigenvectors of the retained factors, n x m
  NEWMAT::DiagonalMatrix Eigenvalues;           // all eigenvalues, largest first
  NEWMAT::DiagonalMatrix InitialCommunalities;  // communality estimates extraction starts from
  NEWMAT::DiagonalMatrix FinalCommunalities;    // communalities of the extracted factors
};

class ProjectClass;

// Links the model's own surrogate entries to the project's variables by
// name (and categorical ones to their categories by text): a missing input
// is estimated only from the surrogates the model was built with.
void ResolvePcaSurrogateLists(ProjectClass* project, PcaModel* model);

// Deletes the surrogate entries of a list from first on.
void FreeSurrogateEntries(SurrogateEntry* first);
