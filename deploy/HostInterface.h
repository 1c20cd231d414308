/* A thin C interface for host programs that link KAVEX: feed records one
 * at a time instead of a data file, build the model, read the report, and
 * predict single records of a built or opened project. Every call returns
 * a result code (0 success; kavex_result_text gives its message). */
#ifndef KAVEX_HOST_INTERFACE_H
#define KAVEX_HOST_INTERFACE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KavexProject KavexProject;

/* Variable roles of kavex_add_variable. */
enum
{
  KAVEX_ROLE_UNUSED = 0,
  KAVEX_ROLE_PREDICTOR = 1,
  KAVEX_ROLE_TARGET = 2,
  KAVEX_ROLE_WEIGHT = 3
};

/* Installs the model types this library carries (trees); once per program. */
void kavex_initialize(void);
/* A new empty project, or null when memory runs out; kavex_free_project
 * ends it. */
KavexProject* kavex_create_project(void);
void kavex_free_project(KavexProject* project);
/* Opens a project file and prepares it for record prediction. */
int kavex_open_project(KavexProject* project, const char* path, const char* password);
/* Sets a project setting as a command file's statement would not: the
 * model type (kavex_set_model_type) and the random subset of rows. */
int kavex_set_model_type(KavexProject* project, int model_type);
int kavex_set_row_subset(KavexProject* project, double percent);

/* ---- Data pass, in calling order */
int kavex_reset_data_pass(KavexProject* project);
int kavex_add_variable(KavexProject* project, const char* name, int role, int categorical);
int kavex_finish_variables(KavexProject* project);
int kavex_start_data_pass(KavexProject* project, const char* delimiter, int growth_step);
int kavex_pass_record(KavexProject* project, const char* record, int record_number);
int kavex_end_data_pass(KavexProject* project);

/* Builds the model of the project's type on the data; the report text is
 * then kavex_report_text's (a copy the host frees with kavex_free). */
int kavex_build_model(KavexProject* project);
char* kavex_report_text(KavexProject* project);

/* ---- Record prediction of a project with a built model */
int kavex_prepare_prediction(KavexProject* project);
int kavex_set_value(KavexProject* project, int column, double value);
int kavex_set_text(KavexProject* project, int column, const char* text);
/* The prediction: a value, or a categorical target's category index
 * (kavex_get_text of the target's column is not the prediction: use
 * kavex_category_text). */
int kavex_predict(KavexProject* project, double* prediction);
int kavex_get_value(KavexProject* project, int column, double* value);
int kavex_get_text(KavexProject* project, int column, char* text, int size);
/* The text of a target category index; empty outside the categories. */
int kavex_category_text(KavexProject* project, int category, char* text, int size);
/* The data column of a variable (without regard to case), -1 when none. */
int kavex_find_column(KavexProject* project, const char* name);

/* ---- Copies the host frees with kavex_free */
void* kavex_copy_bytes(const void* bytes, int length, int* copied_length);
char* kavex_copy_text(const char* text);
void kavex_free(void* block);
const char* kavex_result_text(int code);

#ifdef __cplusplus
}

class ProjectClass;
// The project behind a host's handle, for C++ hosts and tests.
ProjectClass* KavexProjectObject(KavexProject* project);
#endif

#endif
