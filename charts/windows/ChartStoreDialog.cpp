/*
 * Stores a chart as an image file by drawing it afresh, not by saving the picture on screen. The
 * constructor fills the controls from the project's file name and the remembered settings, and the
 * type buttons and the browse step then keep the name's extension in step with the checked type.
 * The store step checks the input, remembers it, draws from the dialog's own request and reports
 * the outcome. A failed drawing or write leaves the dialog open with its choices intact.
 */
#include "charts/windows/ChartStoreDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <strings.h>

#include "charts/model/ChartClass.h"
#include "charts/model/WaitCursor.h"
#include "foundation/Config.h"
#include "foundation/PathFunctions.h"
#include "foundation/UiHooks.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "platform/MessageBox.h"

// FindExtension points into the name's own text, so its distance from the start is the length of
// the stem. With "png", "run.prj" has a stem of 3 characters and gives "run.png"; a name without
// an extension is kept whole.
std::string ReplaceChartExtension(const std::string& name, const char* type)
{
  const char* extension = FindExtension(name.c_str());
  std::string stem = name.substr(0, static_cast<size_t>(extension - name.c_str()));
  return stem + "." + type;
}

CChartStore2::CChartStore2(const ChartRequest& request, QWidget* parent)
    : QDialog(parent), Request(request)
{
  setWindowTitle(QStringLiteral("Write Chart to Disk File"));
  // The type chosen last time; "jpg" when none (or none we write) is stored.
  char type[10] = "jpg";
  if (ReadRegistryString("LastChartType", type, sizeof type) == 0 ||
      (strcasecmp(type, "jpg") != 0 && strcasecmp(type, "jpeg") != 0 &&
       strcasecmp(type, "png") != 0 && strcasecmp(type, "bmp") != 0))
    snprintf(type, sizeof type, "jpg");
  // Without a project, or with one that has no file name yet, the last chart's name is the
  // starting point.
  std::string name = request.Project ? request.Project->ProjectFileName : "";
  if (name.empty())
  {
    char last[300] = "";
    ReadRegistryString("LastChartFile", last, sizeof last);
    name = last;
  }
  // A document's name proposes the chart's file beside it.
  if (!name.empty() && *FindExtension(name.c_str()))
    name = ReplaceChartExtension(name, type);
  int ppi = 96, font = 12, colour = 1;
  ReadRegistryDword("StorePixPerInch", &ppi);
  ReadRegistryDword("StoreFontSize", &font);
  ReadRegistryDword("StoreColorImage", &colour);

  FileName = new QLineEdit(QString::fromUtf8(name.c_str()), this);
  Jpg = new QRadioButton(QStringLiteral("JPG"), this);
  Png = new QRadioButton(QStringLiteral("PNG  (Portable Network Graphics)"), this);
  Bmp = new QRadioButton(QStringLiteral("BMP  (Uncompressed bitmap)"), this);
  (strcasecmp(type, "jpg") == 0 || strcasecmp(type, "jpeg") == 0 ? Jpg
   : strcasecmp(type, "png") == 0                                ? Png
                                                                 : Bmp)
      ->setChecked(true);
  PixelsPerInch = new QLineEdit(QString::number(ppi), this);
  FontSize = new QLineEdit(QString::number(font), this);
  ColourImage = new QCheckBox(QStringLiteral("Color image"), this);
  ColourImage->setChecked(colour != 0);

  auto* layout = new QVBoxLayout(this);
  // The label above a box wide enough for a whole path, and a "Browse"
  // beside it.
  layout->addWidget(new QLabel(QStringLiteral("Name of file where chart is to be written"), this));
  auto* nameRow = new QHBoxLayout();
  // Sixty times the width of an "x": at 7 pixels each, the box is at least 420 pixels wide.
  FileName->setMinimumWidth(FileName->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
  nameRow->addWidget(FileName, 1);
  Browse = new QPushButton(QStringLiteral("Browse"), this);
  nameRow->addWidget(Browse);
  layout->addLayout(nameRow);
  connect(Browse, &QPushButton::clicked, this, [this]() { OnBrowse(); });
  auto* types = new QGroupBox(QStringLiteral("Type of file to generate"), this);
  auto* typeLayout = new QVBoxLayout(types);
  for (QRadioButton* button : {Jpg, Png, Bmp})
  {
    typeLayout->addWidget(button);
    // setChecked does not emit clicked, so the initial choice made above leaves the proposed name
    // alone.
    connect(button, &QRadioButton::clicked, this, [this]() { OnFileTypeClicked(); });
  }
  layout->addWidget(types);
  auto* properties = new QGroupBox(QStringLiteral("Image properties"), this);
  auto* propertyLayout = new QFormLayout(properties);
  propertyLayout->addRow(QStringLiteral("Pixels per inch resolution:"), PixelsPerInch);
  propertyLayout->addRow(QStringLiteral("Font size:"), FontSize);
  propertyLayout->addRow(ColourImage);
  layout->addWidget(properties);
  auto* buttons = new QHBoxLayout();
  auto* store = new QPushButton(QStringLiteral("Store file"), this);
  store->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(store);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // On false the dialog stays open for another try, except for an empty name, where OnStoreFile
  // has already called reject.
  connect(store, &QPushButton::clicked, this, [this]() {
    if (OnStoreFile())
      accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  FileName->setFocus();
}

// BMP is what remains when neither of the others is checked. OnStoreFile picks the writer by the
// first letter, so the three names must keep different ones.
const char* CChartStore2::CheckedType() const
{
  return Jpg->isChecked() ? "jpg" : Png->isChecked() ? "png" : "bmp";
}

void CChartStore2::OnBrowse()
{
  const char* type = CheckedType();
  // Description and pattern are separated by a bar: PNG gives "png image (*.png)|*.png".
  std::string filter = std::string(type) + " image (*." + type + ")|*." + type;
  char chosen[DIALOG_PATH_SIZE];
  if (!ChooseSaveFile("Name of file where chart is to be written", 0, filter.c_str(),
                      FileName->text().toUtf8().constData(), type, nullptr, chosen))
    return;
  FileName->setText(QString::fromUtf8(chosen));
  // The chosen name may carry another extension; with PNG checked, "tree.bmp" becomes "tree.png".
  OnFileTypeClicked();
}

void CChartStore2::OnFileTypeClicked()
{
  std::string name = FileName->text().toUtf8().constData();
  // An empty box stays empty; otherwise it would turn into a bare ".png", which no longer counts
  // as a missing name.
  if (name.empty())
    return;
  FileName->setText(QString::fromUtf8(ReplaceChartExtension(name, CheckedType()).c_str()));
}

// The checks run before anything is remembered or drawn, so refusing to replace a file changes no
// setting. An empty name counts as cancelling.
bool CChartStore2::OnStoreFile()
{
  std::string name = FileName->text().toUtf8().constData();
  if (name.empty())
  {
    reject();
    return false;
  }
  const char* type = CheckedType();
  // A typed extension is kept as it is. The format written follows the checked button, not the
  // name.
  if (!*FindExtension(name.c_str()))
    name += std::string(".") + type;
  // toInt gives 0 for text that is not a number, so the test below catches letters and empty boxes
  // as well as zero and negative values.
  int ppi = PixelsPerInch->text().toInt();
  int font = FontSize->text().toInt();
  if (ppi < 1 || font < 1)
  {
    ShowMessageBox("Pixels per inch and font size must be at least 1.", "Write Chart to Disk File",
                   MESSAGE_ICON_ERROR);
    return false;
  }
  // Another chart stored under this name is replaced only when the user says so.
  std::error_code error;
  // With an error code, exists does not throw; a path that cannot be examined counts as absent,
  // and the write then decides.
  if (std::filesystem::exists(name, error))
  {
    std::string question = name + " already exists.\nDo you want to replace it?";
    if (ShowMessageBox(question.c_str(), "Write Chart to Disk File", MESSAGE_ICON_QUESTION) !=
        MESSAGE_ANSWER_YES)
      return false;
  }
  // Only the dialog's copy changes, so the chart window keeps its own resolution, font and colour.
  Request.PixelsPerInch = ppi;
  Request.FontSize = font;
  Request.ColourImage = ColourImage->isChecked();
  // Remembered before drawing, so the choices survive a chart that cannot be drawn or written.
  WriteRegistryString("LastChartFile", name.c_str());
  WriteRegistryString("LastChartType", type);
  WriteRegistryDword("StorePixPerInch", ppi);
  WriteRegistryDword("StoreFontSize", font);
  WriteRegistryDword("StoreColorImage", Request.ColourImage ? 1 : 0);
  bool drawn;
  int result = 0;
  std::string why;
  {
    WaitCursor wait;
    ChartClass chart;
    drawn = chart.Draw(&Request);
    if (drawn)
      result = type[0] == 'j'   ? chart.StoreAsJpeg(name.c_str())
               : type[0] == 'p' ? chart.StoreAsPng(name.c_str())
                                : chart.StoreAsBmp(name.c_str());
    else
      why = chart.FailureText;
  }
  if (!drawn)
  {
    // What the chart lacks goes under the message, when it is known.
    std::string text = "Unable to create chart";
    // A reason equal to the message itself would only print the same sentence twice.
    if (!why.empty() && why != text)
      text += "\n\n" + why;
    ShowMessageBox(text.c_str(), "Chart creation failure", MESSAGE_ICON_NONE);
    return false;
  }
  std::string text;
  if (result != 0)
  {
    // The writer's reason goes under the message.
    text = "Unable to write chart to " + name + "\n\n" + ResultCodeText(result);
    ShowMessageBox(text.c_str(), "Error storing chart", MESSAGE_ICON_ERROR);
    return false;
  }
  text = "The chart has been written to " + name;
  ShowMessageBox(text.c_str(), "Chart successfully stored", MESSAGE_ICON_NONE);
  return true;
}
