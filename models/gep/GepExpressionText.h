// The one-line text of a GEP expression, as the report and the expression
// simplifier show it.
#pragma once

#include "models/gep/GepNode.h"

struct ModelInput;

// A buffer length the text of the tree never exceeds (without the final zero).
int GepExpressionTextLength(const GepNode* tree, const ModelInput* inputs);
// Writes the text at out and returns the position after it (no final zero).
char* WriteGepExpressionText(const GepNode* tree, char* out, const ModelInput* inputs);
// A new zero-terminated text of the tree (free with free()); null when memory
// ran out.
char* GepTreeText(const GepNode* tree, const ModelInput* inputs);
