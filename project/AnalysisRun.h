// The analysis run's table of model builders.
//
// RunAnalysis dispatches on the project's model type to the builder of
// that type. The builders live in the model subsystems above the project
// core, so each subsystem registers its builder here (usually when the
// program starts); a model type without a registered builder ends the run
// with RESULT_MODEL_TYPE_NOT_AVAILABLE. A type may also register the lines
// it adds to the project parameters (the SVM type and kernel, the cascade
// kernel functions).
#pragma once

#include "project/ModelRegistration.h"

// The version line of every report.
extern const char* const ProgramVersionText;

// The XML report file named by a command file; in batch mode it replaces
// the project's XML file name at the end of a run (empty: none).
extern char BatchXmlFileName[300];

// Registers (or with null removes) the builder of a model type 1 to 19:
// the Build entry of its registration.
void SetModelBuilder(int modelType, ModelBuildFunction build);
// The builder registered for a model type, or null.
ModelBuildFunction GetModelBuilder(int modelType);
// Registers (or removes) the parameter lines of a model type (the
// WriteParameters entry of its registration).
void SetModelParameterWriter(int modelType, ModelParametersFunction write);
// Writes the parameter lines registered for the project's model type.
void WriteModelTypeParameters(ProjectClass* project);
// Called by a builder that fails for a reason of its own (out of memory):
// the run then ends with that result code instead of RESULT_BUILD_FAILED.
// Only one analysis runs at a time; the run clears it before each build.
void SetBuildFailure(int result);
// The model type that runs a project's type code: codes without a builder
// of their own (6, and codes outside 1 to 19) run as a single tree (1).
int DispatchedModelType(int modelType);
// Writes the run-time line of a run of `seconds`: "Analysis run time:
// mm:ss.ss", or "h:mm:ss.ss" from one hour on.
void WriteRunTime(ProjectClass* project, double seconds);
