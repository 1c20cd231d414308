// C, C++ and SAS translation of PNN and GRNN networks (model type 10).
#pragma once

// Enters the translator in the type's registration; calling it again
// changes nothing.
void InstallPnnTranslators();
