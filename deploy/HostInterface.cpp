// The C interface of host programs: each call forwards to the project's
// own operation and keeps every exception inside the library.
#include "deploy/HostInterface.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "deploy/InstallModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"
#include "xfm/runtime/XfmRecordProgram.h"

// The header declares this struct only by name, so a host holds a bare pointer and the project
// inside can change without the host being compiled again.
struct KavexProject
{
  ProjectClass Project;
};

namespace
{

// Runs a project operation; a failed allocation or any other exception
// becomes its result code instead of leaving through the C interface.
template <typename Operation>
int Guarded(KavexProject* project, Operation operation)
{
  // A null handle is answered before the operation runs, so the lambdas below can use their
  // project reference without a test of their own. The code is the same one a bad column gives.
  if (!project)
    return RESULT_BAD_VARIABLE;
  try
  {
    return operation(project->Project);
  }
  catch (const std::bad_alloc&)
  {
    // This handler has to stand before the catch-all, which would otherwise turn a lack of memory
    // into a failed build.
    return RESULT_OUT_OF_MEMORY;
  }
  catch (...)
  {
    return RESULT_BUILD_FAILED;
  }
}

} // namespace

extern "C" {

void kavex_initialize(void)
{
  // Every model type the program itself offers, so a host predicts with any
  // project it loads.
  InstallAllModelTypes();
  InstallXfmRecordProgram();
}

KavexProject* kavex_create_project(void)
{
  try
  {
    // Plain new throws when memory runs out, and so may the project's constructor; both end as
    // null for the host.
    return new KavexProject();
  }
  catch (...)
  {
    return nullptr;
  }
}

void kavex_free_project(KavexProject* project)
{
  delete project;
}

int kavex_open_project(KavexProject* project, const char* path, const char* password)
{
  return Guarded(project, [&](ProjectClass& p) {
    // Preparation follows only a successful open. The host can then set values at once, without
    // calling kavex_prepare_prediction. A failure code may come from either step, so it does not
    // prove that the file stayed unopened.
    int result = p.OpenProject(path, password, nullptr);
    return result != RESULT_SUCCESS ? result : p.PrepareRecordPrediction();
  });
}

int kavex_set_model_type(KavexProject* project, int model_type)
{
  return Guarded(project, [&](ProjectClass& p) { return p.SetDataPassModelType(model_type); });
}

int kavex_set_row_subset(KavexProject* project, double percent)
{
  return Guarded(project, [&](ProjectClass& p) {
    // A percentage of 100 or more switches the subset off, while 40 switches it on. The number is
    // stored in both cases.
    p.RandomRowSubset = percent < 100.0;
    p.RowSubsetPercent = percent;
    return RESULT_SUCCESS;
  });
}

int kavex_reset_data_pass(KavexProject* project)
{
  return Guarded(project, [&](ProjectClass& p) {
    p.ResetDataPass();
    // The reset reports nothing itself, so the pass object it leaves behind tells whether it
    // worked; without one the host gets the out-of-memory code.
    return p.DataPass ? RESULT_SUCCESS : RESULT_OUT_OF_MEMORY;
  });
}

int kavex_add_variable(KavexProject* project, const char* name, int role, int categorical)
{
  return Guarded(project,
                 [&](ProjectClass& p) { return p.AddDataPassVariable(name, role, categorical != 0); });
}

int kavex_finish_variables(KavexProject* project)
{
  return Guarded(project, [&](ProjectClass& p) { return p.FinishDataPassVariables(); });
}

int kavex_start_data_pass(KavexProject* project, const char* delimiter, int growth_step)
{
  return Guarded(project, [&](ProjectClass& p) { return p.StartDataPass(delimiter, growth_step); });
}

int kavex_pass_record(KavexProject* project, const char* record, int record_number)
{
  return Guarded(project, [&](ProjectClass& p) { return p.PassDataRecord(record, record_number); });
}

int kavex_end_data_pass(KavexProject* project)
{
  return Guarded(project, [&](ProjectClass& p) { return p.EndDataPass(); });
}

int kavex_build_model(KavexProject* project)
{
  return Guarded(project, [&](ProjectClass& p) {
    // The analysis starts only on settings that passed validation; otherwise the host gets the
    // validation's code and no analysis is run.
    int result = p.ValidateProjectSettings(true);
    return result != RESULT_SUCCESS ? result : p.RunAnalysis();
  });
}

char* kavex_report_text(KavexProject* project)
{
  // This returns a pointer and no result code, so it does not go through Guarded; a null handle
  // gives a null text.
  return project ? project->Project.GetReportText() : nullptr;
}

int kavex_prepare_prediction(KavexProject* project)
{
  return Guarded(project, [&](ProjectClass& p) { return p.PrepareRecordPrediction(); });
}

int kavex_set_value(KavexProject* project, int column, double value)
{
  return Guarded(project, [&](ProjectClass& p) { return p.SetCurrentRecordValue(column, value); });
}

int kavex_set_text(KavexProject* project, int column, const char* text)
{
  return Guarded(project, [&](ProjectClass& p) { return p.SetCurrentRecordText(column, text); });
}

int kavex_predict(KavexProject* project, double* prediction)
{
  // The first null makes the project predict from its own current record, the one kavex_set_value
  // and kavex_set_text fill. The second asks for no category probabilities.
  return Guarded(project,
                 [&](ProjectClass& p) { return p.PredictCurrentRecord(nullptr, nullptr, prediction); });
}

int kavex_get_value(KavexProject* project, int column, double* value)
{
  return Guarded(project, [&](ProjectClass& p) { return p.GetCurrentRecordValue(column, value); });
}

int kavex_get_text(KavexProject* project, int column, char* text, int size)
{
  return Guarded(project, [&](ProjectClass& p) { return p.GetCurrentRecordText(column, text, size); });
}

int kavex_category_text(KavexProject* project, int category, char* text, int size)
{
  return Guarded(project, [&](ProjectClass& p) {
    // Cleared first, so the host reads an empty string even when the project has no target
    // variable.
    if (size > 0)
      text[0] = '\0';
    if (!p.TargetVariable)
      return static_cast<int>(RESULT_BAD_VARIABLE);
    p.TargetVariable->GetCategoryText(category, text, size, false, false);
    return static_cast<int>(RESULT_SUCCESS);
  });
}

int kavex_find_column(KavexProject* project, const char* name)
{
  return project && name ? project->Project.FindVariableColumn(name) : -1;
}

void* kavex_copy_bytes(const void* bytes, int length, int* copied_length)
{
  // The length is zeroed before the checks, so the host never reads a stale count beside a null
  // result.
  if (copied_length)
    *copied_length = 0;
  if (!bytes || length < 0)
    return nullptr;
  // A length of 0 still takes one byte, because malloc(0) may return null and the host would take
  // that for a failure. The reported length stays 0.
  void* copy = malloc(length > 0 ? length : 1);
  if (!copy)
    return nullptr;
  memcpy(copy, bytes, length);
  if (copied_length)
    *copied_length = length;
  return copy;
}

char* kavex_copy_text(const char* text)
{
  // strdup allocates with malloc, which is what lets kavex_free release the copy.
  return text ? strdup(text) : nullptr;
}

void kavex_free(void* block)
{
  // Blocks must come back through this call, since a host linked to another C run-time has a
  // different heap behind its own free. Null is accepted.
  free(block);
}

const char* kavex_result_text(int code)
{
  return ResultCodeText(code);
}

} // extern "C"

ProjectClass* KavexProjectObject(KavexProject* project)
{
  // The pointer is borrowed and ends with the handle. Calls made through it bypass Guarded, so
  // their exceptions reach the caller.
  return project ? &project->Project : nullptr;
}
