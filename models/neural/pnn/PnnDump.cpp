// The diagnostic text dump of a PNN/GRNN network: its sizes, sigmas, the
// centres and spreads of its predictor columns and its training rows.
#include <string>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/TextFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "project/ProjectClass.h"

bool DumpPnnNetwork(ProjectClass* project, NetworkModel* network, const char* path)
{
  if (!path || !*path)
    return false;
  std::string text = FormatString("InNum = %d,  OutNum = %d,  SigmaType = %d\n",
                                  network->inputCount, network->outputCount, network->sigmaMode);
  text += " -- Sigma values --\n";
  for (int i = 0; i < network->weightCount; i++)
  {
    // A line break before the tenth, twentieth, ... sigma.
    if ((i + 1) % 10 == 0)
      text += "\n";
    text += FormatString("[%d]=%lf, ", i, network->weights[i]);
  }
  // The predictor columns: the data columns of the inputs, each once, in
  // input order.
  std::vector<int> columns;
  for (int i = 0; i < network->inputCount; i++)
  {
    const int column = network->inputs[i].Column;
    if (columns.empty() || columns.back() != column)
      columns.push_back(column);
  }
  if (network->columnMedians && network->columnSpreads)
  {
    text += "\n -- Medians --\n";
    for (int column : columns)
      text += FormatString("%.8lf  ", network->columnMedians[column]);
    text += "\n\n -- IQR --\n";
    for (int column : columns)
      text += FormatString("%.8lf  ", network->columnSpreads[column]);
  }
  text += "\n -- Training rows --\n";
  auto row = [&](int r) {
    for (int column : columns)
      text += FormatString("%lf,  ", GetNetworkDataValue(project, network, r, column));
    text += "\n";
  };
  if (network->hasStoredData)
    for (int r = 0; r < network->storedRowCount; r++)
      row(r);
  else
    for (int r = network->trainingRows.NextSetBit(-1); r >= 0;
         r = network->trainingRows.NextSetBit(r))
      row(r);
  return WriteWholeFile(path, text.data(), text.size());
}
