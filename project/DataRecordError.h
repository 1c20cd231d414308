// The report line of a data record that cannot be read: "--> Error on data
// record N: " and the problem, for the analysis's read and scoring alike.
#pragma once

#include <cstdint>

class ProjectClass;

// Reports the formatted problem of record (numbered from 1) in the report;
// returns RESULT_DATA_READ_ERROR.
int ReportDataRecordError(ProjectClass* project, int64_t record, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
