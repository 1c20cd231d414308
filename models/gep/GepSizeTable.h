// The model-size rows of a GEP build: every expression appends a row at
// each generation that improved it (training accuracy by generation), from
// whatever thread trains it; the builder orders and merges them at the end.
#pragma once

struct ModelSizeRow;

// Starts an empty table of capacity rows (none for 0 or less); step thins
// the rows as the project's table does. False when memory ran out.
bool StartGepSizeTable(int capacity, int step);
// Appends a row of this size and training value for a category, when a
// table is started and has room.
void AppendGepSizeRow(int size, double trainingValue, int category);
// Takes the rows out of the table (malloc, the caller's) and empties it.
ModelSizeRow* TakeGepSizeRows(int* count);
