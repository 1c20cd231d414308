#include "pages/ModelDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "pages/ModelPage.h"

namespace
{
const char* const Captions[ModelPageCount] = {
    "Design", "Data", "Variables", "Validation", "Time series", "Decision Tree", "TreeBoost",
    "Decision Tree Forest", "SVM", "GEP", "Multilayer Perceptron", "PNN/GRNN", "RBF Network",
    "GMDH", "Cascade Correlation", "Discrimant Analysis", "K-Means Clustering",
    "Linear Regression", "Logistic Regression", "Factor Analysis", "Class labels",
    "Initial split", "Category weights", "Misclassification", "Missing data",
    "Variable weights", "XFM", "Scoring", "Translate", "Misc."};

ModelPageFactory Factories[ModelPageCount];
} // namespace

void RegisterModelPage(int index, ModelPageFactory factory)
{
  if (index >= 0 && index < ModelPageCount)
    Factories[index] = factory;
}

const char* ModelPageCaption(int index)
{
  return index >= 0 && index < ModelPageCount ? Captions[index] : "";
}

CModelDialog::CModelDialog(QWidget* parent, int startPage)
    : QDialog(parent), ActivePage(-1), Switching(false)
{
  setWindowTitle(QStringLiteral("Model"));
  TabWidget = new QTabWidget(this);
  TabWidget->setUsesScrollButtons(true);
  for (int i = 0; i < ModelPageCount; i++)
  {
    Pages[i] = Factories[i] ? Factories[i]() : new CUnavailablePage(Captions[i]);
    TabWidget->addTab(Pages[i], QString::fromUtf8(Captions[i]));
  }
  ButtonBox = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  // No page uses Apply: every change takes effect as the user works.
  ButtonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
  connect(ButtonBox, &QDialogButtonBox::accepted, this, &CModelDialog::accept);
  connect(ButtonBox, &QDialogButtonBox::rejected, this, &CModelDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TabWidget);
  layout->addWidget(ButtonBox);
  if (startPage < 0 || startPage >= ModelPageCount)
    startPage = 0;
  TabWidget->setCurrentIndex(startPage);
  ActivePage = startPage;
  Pages[startPage]->OnSetActive();
  connect(TabWidget, &QTabWidget::currentChanged, this, &CModelDialog::OnTabChanged);
  resize(760, 600);
}

CModelPage* CModelDialog::Page(int index) const
{
  return index >= 0 && index < ModelPageCount ? Pages[index] : nullptr;
}

bool CModelDialog::SelectPage(int index)
{
  TabWidget->setCurrentIndex(index);
  return ActivePage == index;
}

void CModelDialog::OnTabChanged(int index)
{
  if (Switching || index == ActivePage)
    return;
  if (ActivePage >= 0 && !Pages[ActivePage]->OnKillActive())
  {
    Switching = true;
    TabWidget->setCurrentIndex(ActivePage);
    Switching = false;
    return;
  }
  ActivePage = index;
  Pages[index]->OnSetActive();
}

void CModelDialog::accept()
{
  if (ActivePage >= 0 && !Pages[ActivePage]->OnKillActive())
    return;
  QDialog::accept();
}

void OpenModelSheet(QWidget* parent, int page)
{
  CModelDialog sheet(parent, page);
  CenterOnFrame(&sheet);
  sheet.exec();
}
