// The lift-and-gain dialog ("Lift and Gain Charts") and the ROC dialog
// ("Receiver Operating Characteristic (ROC), Threshold and Balance
// Charts"): the chart type, the rows and the target category chosen on the
// left, a preview of the chart on the right, and "Display large chart"
// opening it in a chart window of its own. The settings live in the
// project. What they decide is in charts/model/ChartDialogTables.h.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class ChartClass;
class CChartView;
class ProjectClass;
class QComboBox;
class QLabel;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class CResultChartDialog;

// The preview pane: paints the dialog's preview chart.
class CChartPreviewPane : public QWidget
{
public:
  explicit CChartPreviewPane(CResultChartDialog* dialog);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  CResultChartDialog* Dialog;
};
class CLgcSmall : public CChartPreviewPane
{
public:
  using CChartPreviewPane::CChartPreviewPane;
};
class CRocSmall : public CChartPreviewPane
{
public:
  using CChartPreviewPane::CChartPreviewPane;
};

// What the two dialogs share.
class CResultChartDialog : public QDialog
{
public:
  // False when the dialog closed at once (no project or no built model).
  bool OnInitDialog();
  // "Display large chart": the chart in a new chart window, or the message
  // box when there is no table; the dialog stays open. The settings the
  // chart was drawn with are applied: a change since the dialog opened or
  // last displayed a chart marks the document modified.
  void OnOK();
  // Cancel and the close box: the settings as last applied, and nothing marked.
  void reject() override;
  // Draws the preview (made at the pane's size when there is none; white
  // when no chart can be made).
  void PaintPreview(QWidget* pane);
  // After a change of a setting: the preview is made again.
  void SettingChanged();

  ChartClass* PreviewChart() const { return Preview.get(); }
  CChartView* LastChartView() const { return LastView.data(); }

  std::vector<QRadioButton*> TypeButtons; // by chart type
  QRadioButton* Training = nullptr;
  QRadioButton* Test = nullptr;
  // Under the data buttons: why "Test" is unavailable when the model was
  // validated but its test results cannot be made again; hidden otherwise.
  QLabel* TestMissing = nullptr;
  QComboBox* Category = nullptr;
  QGroupBox* CategoryGroup = nullptr;
  QWidget* PreviewPane = nullptr;

protected:
  CResultChartDialog(ProjectClass* project, bool rocDialog, QWidget* owner);
  // The dialog's rows of type buttons are built by each dialog; the rest here.
  void BuildLayout(QWidget* typeBox, QWidget* extra);
  virtual void RefreshButtons() = 0;
  virtual void OnTypeClicked(int type) = 0;
  void OnDataClicked(bool test);
  void OnCategoryChosen();
  void FillCategories(bool enabled, int selected);
  // Shows or hides the reason "Test" is unavailable.
  void ShowTestMissing(bool testEnabled);
  // The dialog's settings in the project, and putting them back.
  struct Settings
  {
    int type = 0, category = 0, bins = 0;
    bool testData = false;
    bool operator==(const Settings& other) const
    {
      return type == other.type && category == other.category && bins == other.bins &&
             testData == other.testData;
    }
  };
  Settings Current() const;
  virtual void Restore(const Settings& settings);

  ProjectClass* Project;
  Settings Applied;  // the settings when the dialog opened or last drew a large chart
  bool RocDialog;
  QWidget* Owner;
  std::unique_ptr<ChartClass> Preview;
  QPointer<CChartView> LastView;
};

class CLiftGainControl : public CResultChartDialog
{
public:
  explicit CLiftGainControl(ProjectClass* project, QWidget* owner = nullptr);
  // The bins box: stores the number typed (at least 5) when it differs and
  // makes the preview again.
  void OnBinsChanged();

  QLineEdit* Bins = nullptr;

protected:
  void RefreshButtons() override;
  void OnTypeClicked(int type) override;
  void Restore(const Settings& settings) override;
};

class CRocControl : public CResultChartDialog
{
public:
  explicit CRocControl(ProjectClass* project, QWidget* owner = nullptr);

protected:
  void RefreshButtons() override;
  void OnTypeClicked(int type) override;
};

// Opens a dialog modally (nothing when it closes at once).
void RunLiftGainDialog(ProjectClass* project, QWidget* owner);
void RunRocDialog(ProjectClass* project, QWidget* owner);
