// Fills the shell's page hooks with the "Model" sheet and the New Project
// wizard, and registers the pages of this folder in their sheet slots.
#pragma once

void InstallModelPages();
