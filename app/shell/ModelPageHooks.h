// The model settings sheet and the New Project wizard live in the pages
// library, which builds on the shell; the shell reaches them through these
// two hooks, filled by the program at start-up. Without them the shell
// says the pages are not part of this build.
#pragma once

class QWidget;

struct ModelPageHooks
{
  // Runs the "Model" sheet modally, starting at page index 0 to 29.
  void (*openSheet)(QWidget* parent, int page) = nullptr;
  // Runs the New Project wizard modally on CurrentProject; true when it
  // ended with Finish.
  bool (*runWizard)(QWidget* parent) = nullptr;
};

// Installs the hooks (copied); null removes them.
void SetModelPageHooks(const ModelPageHooks* hooks);
const ModelPageHooks& GetModelPageHooks();
