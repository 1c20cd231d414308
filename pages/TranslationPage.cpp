/*
 * Builds the page that sets up and starts source translation, with the project object holding the
 * settings. A click on a radio or check box is written to the project at once, and CheckAndEnable
 * then sets the controls from it, while text typed into the boxes waits until OnKillActive reads
 * it. GenerateSource therefore runs OnKillActive before it calls the translator. BoxesOf ties the
 * boxes to their settings for both showing and reading, so Refresh and OnKillActive work from the
 * same table. The widgets exist only once InitialisePage has run.
 */
#include "pages/TranslationPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/shell/TranslationDialogs.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/PageFields.h"
#include "project/ProjectClass.h"

namespace
{
// Codes kept in TranslationLanguage, equal to the radio index plus one: 1 is C, 2 is C++, 3 is
// SAS. C++ has no constant; CheckAndEnable takes it as the remaining case.
const int LanguageC = 1;
const int LanguageSas = 3;
} // namespace

CModelTranslate::CModelTranslate()
    : CModelPage("Translate"), LanguageRadios{}, PrefixBox(nullptr), ExtraLineBox(nullptr),
      OutputBox(nullptr), Browse(nullptr), SplitGroup(nullptr), MultipleFiles(nullptr),
      SizeLabel(nullptr), SizeBox(nullptr), MissingChecks(nullptr), StdafxInclude(nullptr),
      Placeholders(nullptr), PassGroup(nullptr), PassRadios{}, GenerateButton(nullptr)
{
}

void CModelTranslate::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  int row = 0;
  auto* intro = new QLabel(QStringLiteral("The Translate function generates source code that you can "
                                          "compile and include in an application program to score "
                                          "data records."), this);
  intro->setWordWrap(true);
  layout->addWidget(intro, row++, 0, 1, 2);
  auto* languages = new QGroupBox(QStringLiteral("Type of code to generate"), this);
  auto* languageLayout = new QHBoxLayout(languages);
  const char* names[3] = {"C", "C++", "SAS"};
  for (int i = 0; i < 3; i++)
  {
    LanguageRadios[i] = new QRadioButton(QString::fromUtf8(names[i]), languages);
    // Must be off: Qt refuses to uncheck the checked button of an exclusive group, and
    // CheckAndEnable clears all three radios before it sets one. Without exclusivity a second
    // click on the chosen radio switches it off, which the CheckAndEnable call in the handler puts
    // right.
    LanguageRadios[i]->setAutoExclusive(false);
    languageLayout->addWidget(LanguageRadios[i]);
    connect(LanguageRadios[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->TranslationLanguage = i + 1;
      MarkModified();
      CheckAndEnable();
    });
  }
  layout->addWidget(languages, row++, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Prefix for global function and variable names in "
                                              "generated code"), this), row++, 0, 1, 2);
  PrefixBox = new QLineEdit(this);
  layout->addWidget(PrefixBox, row++, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Extra line to insert at top of module (can be used "
                                              "for #include)"), this), row++, 0, 1, 2);
  ExtraLineBox = new QLineEdit(this);
  layout->addWidget(ExtraLineBox, row++, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Output file where source code is to be written"), this),
                    row++, 0, 1, 2);
  OutputBox = new QLineEdit(this);
  Browse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(OutputBox, row, 0);
  layout->addWidget(Browse, row++, 1);
  SplitGroup = new QGroupBox(QStringLiteral("Split large files into multiple files"), this);
  auto* split = new QGridLayout(SplitGroup);
  MultipleFiles = new QCheckBox(QStringLiteral("Generate multiple source files"), SplitGroup);
  SizeLabel = new QLabel(QStringLiteral("Maximum allowable file size (kb):"), SplitGroup);
  SizeBox = new QLineEdit(SplitGroup);
  // Accepts digits or an empty box. The number reaches the project only when the page is left or
  // source is generated.
  SizeBox->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  split->addWidget(MultipleFiles, 0, 0, 1, 2);
  split->addWidget(SizeLabel, 1, 0);
  split->addWidget(SizeBox, 1, 1);
  layout->addWidget(SplitGroup, row++, 0, 1, 2);
  MissingChecks = new QCheckBox(QStringLiteral("Generate code to check for missing values"), this);
  StdafxInclude = new QCheckBox(QStringLiteral("Add  #include \"stdafx.h\"  header line"), this);
  Placeholders = new QCheckBox(QStringLiteral("Generate placeholder definitions for unused variables"), this);
  layout->addWidget(MissingChecks, row++, 0, 1, 2);
  layout->addWidget(StdafxInclude, row++, 0, 1, 2);
  layout->addWidget(Placeholders, row++, 0, 1, 2);
  // The scoring function always reads global variables: the choice is not
  // offered, though its radios keep the setting and store a click.
  PassGroup = new QGroupBox(QStringLiteral("How to pass variables to scoring function"), this);
  auto* passLayout = new QVBoxLayout(PassGroup);
  const char* passTexts[2] = {"Pass variables as function arguments", "Use global variables"};
  for (int i = 0; i < 2; i++)
  {
    PassRadios[i] = new QRadioButton(QString::fromUtf8(passTexts[i]), PassGroup);
    PassRadios[i]->setAutoExclusive(false);
    passLayout->addWidget(PassRadios[i]);
    // Index 0 stores true and index 1 stores false, so the two radios drive a single flag.
    const bool arguments = i == 0;
    connect(PassRadios[i], &QRadioButton::clicked, this, [this, arguments]() {
      Project()->TranslationPassArguments = arguments;
      MarkModified();
      CheckAndEnable();
    });
  }
  layout->addWidget(PassGroup, row++, 0, 1, 2);
  PassGroup->hide();
  PassGroup->setEnabled(false);
  GenerateButton = new QPushButton(QStringLiteral("Generate source code"), this);
  layout->addWidget(GenerateButton, row++, 0, Qt::AlignLeft);
  layout->setRowStretch(row, 1);

  // Ties a check box to a project field through a member pointer. It listens to clicked, which Qt
  // emits for user clicks but not for setChecked, so CheckAndEnable can set the boxes without
  // storing a value or marking the project modified.
  auto flag = [this](QCheckBox* box, unsigned char ProjectClass::*field) {
    connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
      Project()->*field = on;
      MarkModified();
      CheckAndEnable();
    });
  };
  flag(MultipleFiles, &ProjectClass::TranslationMultipleFiles);
  flag(MissingChecks, &ProjectClass::TranslationMissingChecks);
  flag(StdafxInclude, &ProjectClass::TranslationStdafxInclude);
  flag(Placeholders, &ProjectClass::TranslationPlaceholders);
  connect(Browse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    QByteArray box = ReadBoundedText(OutputBox->text(), DIALOG_PATH_SIZE);
    // The dialog receives the text now in the box, saved or not. A false return leaves the box,
    // the setting and the modified state as they were.
    if (!ChooseSaveFile("Select output file for generated code", 0, "All files (*.*)|*.*",
                        box.constData(), nullptr, nullptr, chosen))
      return;
    // Box and setting change together; with the setting alone changed, the next OnKillActive would
    // read the old box text back over it.
    OutputBox->setText(QString::fromUtf8(chosen));
    CopyStringBounded(Project()->TranslationOutputFile, chosen, sizeof(Project()->TranslationOutputFile));
    MarkModified();
  });
  connect(GenerateButton, &QPushButton::clicked, this, [this]() { GenerateSource(); });
}

namespace
{
// The boxes with their settings and buffer sizes.
struct TranslationBoxes
{
  TextField Texts[3];
  NumberField Size;
};

// Must be called after InitialisePage, since it copies the widget pointers, which are null until
// then. The settings are named by strings, so renaming a project field means changing its string
// here too.
TranslationBoxes BoxesOf(const CModelTranslate* page)
{
  return {{{page->OutputBox, nullptr, "TranslationOutputFile", 300, nullptr},
           {page->PrefixBox, nullptr, "TranslationPrefix", 60, nullptr},
           {page->ExtraLineBox, nullptr, "TranslationExtraLine", 300, nullptr}},
          {page->SizeBox, "TranslationMaxFileKb", 200, "%d", NoPageBound, NoPageBound, NoPageBound,
           1, nullptr}};
}
} // namespace

// The field tables cover only the text and number boxes; CheckAndEnable adds the radios, the check
// boxes and the enabled states.
void CModelTranslate::Refresh()
{
  TranslationBoxes boxes = BoxesOf(this);
  ShowTextFields(Project(), boxes.Texts, 3);
  ShowNumberFields(Project(), &boxes.Size, 1);
  CheckAndEnable();
}

// Derives the state of the radios and check boxes from the project alone, so a click handler must
// store its value before calling this. Needs a project and initialised widgets.
void CModelTranslate::CheckAndEnable()
{
  ProjectClass* project = Project();
  const int language = project->TranslationLanguage;
  for (QRadioButton* radio : LanguageRadios)
    radio->setChecked(false);
  // Turns the code back into a radio index: 3 gives 2, 1 gives 0, and anything else gives 1. An
  // unexpected code such as 0 is thus shown as C++, and one radio is checked in every case.
  LanguageRadios[language == LanguageSas ? 2 : language == LanguageC ? 0 : 1]->setChecked(true);
  MissingChecks->setChecked(project->TranslationMissingChecks);
  Placeholders->setChecked(project->TranslationPlaceholders);
  // SAS has no split files and no include line; their settings stay.
  const bool cLike = language != LanguageSas;
  SplitGroup->setEnabled(cLike);
  MultipleFiles->setEnabled(cLike);
  StdafxInclude->setEnabled(cLike);
  MultipleFiles->setChecked(project->TranslationMultipleFiles);
  StdafxInclude->setChecked(project->TranslationStdafxInclude);
  // The size applies only when splitting is both possible and chosen: with SAS selected the box
  // stays grey even if the multiple-files setting is on.
  SizeBox->setEnabled(cLike && project->TranslationMultipleFiles);
  SizeLabel->setEnabled(cLike && project->TranslationMultipleFiles);
  PassRadios[0]->setChecked(project->TranslationPassArguments);
  PassRadios[1]->setChecked(!project->TranslationPassArguments);
}

// The OutputBox test covers a page that was never initialised and so has nothing to read. The
// result is true on each path, so this page does not hold the user back.
bool CModelTranslate::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !OutputBox)
    return true;
  TranslationBoxes boxes = BoxesOf(this);
  ReadTextFields(project, boxes.Texts, 3);
  ReadNumberFields(project, &boxes.Size, 1);
  return true;
}

void CModelTranslate::GenerateSource()
{
  // Brings typed but unstored text into the project first; the test for an empty output name below
  // relies on it.
  OnKillActive();
  // Without an output name the source goes beside the project file (else
  // the data file) under its name, never into the working folder.
  ProjectClass* project = Project();
  if (project && !project->TranslationOutputFile[0])
  {
    const char* base = project->ProjectFileName[0] ? project->ProjectFileName : project->DataFileName;
    char name[sizeof(project->TranslationOutputFile)];
    CopyStringBounded(name, base, sizeof(name));
    // Ends the name where FindExtension points, by index because the buffer is local and writable.
    // With "model.dat" and a pointer to the dot, index 5 becomes the terminator and "model"
    // remains.
    name[FindExtension(name) - name] = '\0';
    // Empty when neither the project nor the data file has a name; the output setting then stays
    // empty and the translator is still called.
    if (name[0])
    {
      CopyStringBounded(project->TranslationOutputFile, name, sizeof(project->TranslationOutputFile));
      OutputBox->setText(QString::fromUtf8(name));
      MarkModified();
    }
  }
  TranslateModelInteractive(this);
}
