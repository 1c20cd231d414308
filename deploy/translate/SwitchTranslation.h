// Switch-form translation of tree models: C source (in files named ".php")
// in which each tree is a loop over a state variable CurrentNode with one
// case per node, left when a terminal node sets FinishedTree.
#pragma once

class ProjectClass;

// Writes the project's tree model (type 1; 2 and 3 once their model objects
// exist) in switch form at outputPath. True on success; "Unable to create
// %s" in message (TranslationMessageSize bytes) when a file cannot be
// created; false without a message for another model type.
bool TranslateModelPhp(ProjectClass* project, const char* outputPath, char* message,
                       int passThrough);
