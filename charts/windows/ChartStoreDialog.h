// "Write Chart to Disk File": names the file, picks JPG, PNG or BMP, sets
// the resolution, font size and colour, draws the chart again with them and
// writes it. The choices are remembered for the next time.
#pragma once

#include <QDialog>
#include <string>

#include "charts/model/ChartRequest.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CChartStore2 : public QDialog
{
public:
  CChartStore2(const ChartRequest& request, QWidget* parent = nullptr);

  // The name with its extension replaced by the checked type's (the
  // extension of the file name only, never a dot of a folder).
  void OnFileTypeClicked();
  // "Browse": the save dialog for the checked type; the name chosen goes
  // into the box with that type's extension.
  void OnBrowse();
  // Draws and writes the chart; true when the file was written (the
  // dialog then closes).
  bool OnStoreFile();

  QLineEdit* FileName;
  QPushButton* Browse;
  QRadioButton* Jpg;
  QRadioButton* Png;
  QRadioButton* Bmp;
  QLineEdit* PixelsPerInch;
  QLineEdit* FontSize;
  QCheckBox* ColourImage;

private:
  const char* CheckedType() const;
  ChartRequest Request; // the dialog's own copy
};

// The file name with the extension of its last part replaced by type
// ("jpg", "png" or "bmp"), or added when it has none.
std::string ReplaceChartExtension(const std::string& name, const char* type);
