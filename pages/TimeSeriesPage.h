// The Time series page: a normal predictive model or a time-series
// forecasting model, the range of lags, the variables generated from each
// variable, trend removal, validation at the end of the series and the
// forecast settings. Second page of the New Project wizard.
#pragma once

#include "pages/ModelPage.h"

class CCheckList;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CModelTimeSeries2 : public CModelPage
{
public:
  CModelTimeSeries2();

  void OnSetActive() override;
  bool OnKillActive() override;

  // The two mode radios.
  void ChooseMode(bool timeSeries);
  // A click on a cell of the generated-variables list.
  void OnCellClicked(int row, int column);
  // Single tree in the wizard becomes GEP with random constants, unless a
  // type was picked here; the combo is refilled in every case.
  void AutomaticModelChoice();

  QRadioButton* NormalMode;
  QRadioButton* SeriesMode;
  QComboBox* ModelTypeList;
  CCheckList* List;
  QLineEdit* MinLagBox;
  QLineEdit* MaxLagBox;
  QLineEdit* ValidationCountBox;
  QLineEdit* ForecastCountBox;
  QLineEdit* ForecastFileBox;
  QRadioButton* TrendRadios[4];
  QCheckBox* StabilizeVariance;
  QCheckBox* ValidateEnd;
  QCheckBox* PrintValidation;
  QCheckBox* Forecast;
  QCheckBox* PrintForecast;
  QCheckBox* WriteForecastFile;
  QGroupBox* GeneratedGroup;  // "Generated variables": the list
  QGroupBox* LagGroup;        // "Lag range"
  QGroupBox* ValidationGroup; // "Validation"
  QGroupBox* ForecastGroup;   // "Forecast"
  QGroupBox* TrendGroup;      // "Automatic removal of trend"
  bool SeriesSetupChanged; // the generated variables must be made anew
  bool TypeChosenHere;     // the user picked a model type on this page

protected:
  void InitialisePage() override;

private:
  void RefreshList();
  void EnableControls();
  int CellImage(void* item, int column) const;
};
