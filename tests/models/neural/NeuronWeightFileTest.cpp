// The neuron weight file, read back as an outside program would: with the
// centres, the weights on the unscaled variables and the logistic table,
// it reproduces the system's predictions.
#include "NeuralTestSupport.h"

namespace
{

// Splits at commas outside quotes and drops the quotes themselves; empty fields stay. So 1,"a,b",
// gives three fields: 1, then a,b and an empty one.
std::vector<std::string> SplitCsv(const std::string& line)
{
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : line)
  {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
    {
      fields.push_back(field);
      field.clear();
    }
    else
      field += c;
  }
  fields.push_back(field);
  return fields;
}

double Activate(const std::string& name, double x)
{
  if (name == "Logistic")
    return LogisticLookup(x);
  // exp overflows a double a little above 709, so x is capped at 400, where the result already
  // equals x in double precision; larger inputs all give 400.
  if (name == "Smooth ReLU")
    return log1p(exp(x < 400 ? x : 400));
  if (name == "Leaky ReLU")
    return x > 0 ? x : 0.01 * x;
  // A name not matched above passes x through unchanged.
  return x;
}

struct WeightLine
{
  int Layer;
  std::string Neuron, Input, Function;
  double Offset, Weight;
};

} // namespace

TEST(NeuronWeightFile, ReproducesThePredictionsFromUnscaledValues)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"),
                                {{"progression", "{T}"}, {"sex", "{P,CAT}"}, {"age", "{UNUSED}"},
                                 {"s1", "{UNUSED}"}, {"s2", "{UNUSED}"}, {"s3", "{UNUSED}"},
                                 {"s4", "{UNUSED}"}, {"s5", "{UNUSED}"}, {"s6", "{UNUSED}"}});
  const std::string weightFile = folder.Path("weights.csv");
  ProjectClass project;
  ASSERT_EQ(RunPerceptron(project, data, 1,
                          [](ProjectClass& p) {
                            p.MlpWriteWeights = 1;
                            p.MlpHiddenLayers = 2;
                            p.MlpLayer2Neurons = 2;
                          }),
            RESULT_SUCCESS);
  // RunPerceptron set the name after configuring: write the file again.
  WriteNeuronWeightFile(&project, project.Network, weightFile.c_str());
  std::ifstream in(weightFile);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "Layer,Neuron,Input,Offset,Weight,Function");
  std::vector<WeightLine> lines;
  while (std::getline(in, line))
  {
    std::vector<std::string> f = SplitCsv(line);
    ASSERT_EQ(f.size(), 6u) << line;
    // Function comes before the numbers in the struct but last in the file, hence f[5] ahead of
    // f[3] and f[4].
    lines.push_back({std::stoi(f[0]), f[1], f[2], f[5], std::stod(f[3]), std::stod(f[4])});
  }
  // 3 inputs (bmi, bp, one sex indicator) + bias into 3 neurons, 3 + 1 into
  // 2, 2 + 1 into the output.
  EXPECT_EQ(lines.size(), 3u * 4 + 2 * 4 + 3);

  // Read the data back and predict each row from the file alone.
  std::ifstream rows(ExampleFile("diabetes.csv"));
  std::getline(rows, line);
  std::vector<std::string> header = SplitCsv(line);
  double low = 1e300, high = -1e300;
  std::vector<std::map<std::string, std::string>> records;
  while (std::getline(rows, line))
  {
    std::vector<std::string> f = SplitCsv(line);
    std::map<std::string, std::string> record;
    for (size_t i = 0; i < f.size(); i++)
      record[header[i]] = f[i];
    const double y = std::stod(record["progression"]);
    low = std::min(low, y);
    high = std::max(high, y);
    records.push_back(record);
  }
  // Row r of the file is compared with row r of the project below, so both must hold the same
  // number of rows.
  ASSERT_EQ(static_cast<int>(records.size()), project.RowCount);
  for (int r = 0; r < project.RowCount; r++)
  {
    std::map<std::string, double> value;  // neuron outputs by name
    std::map<std::string, double> sums;
    // Neurons in order of first appearance. When a line reads N[1.2], the four characters N[1.
    // select that layer, and its neurons not yet in value are activated from their sums.
    std::vector<std::string> order;
    std::map<std::string, std::string> function;
    for (const WeightLine& w : lines)
    {
      // Must come before the += below, which creates the entry in sums and would hide that the
      // neuron is new.
      if (!sums.count(w.Neuron))
        order.push_back(w.Neuron);
      function[w.Neuron] = w.Function;
      double x;
      if (w.Input == "1.0")
        x = 1;
      else if (w.Input.rfind("N[", 0) == 0)
      {
        // The layer below is complete when its first user comes.
        for (const std::string& n : order)
          if (!value.count(n) && n.compare(0, 4, w.Input, 0, 4) == 0)
            value[n] = Activate(function[n], sums[n]);
        x = value[w.Input];
      }
      else if (w.Input.find('{') != std::string::npos)
      {
        const std::string name = w.Input.substr(0, w.Input.find('{'));
        // For sex{2} the brace is at 3 and the size is 6, so the category starts at 4 and has 6 -
        // 3 - 2 = 1 character.
        const std::string category =
            w.Input.substr(w.Input.find('{') + 1, w.Input.size() - w.Input.find('{') - 2);
        // Indicators are 1 or -1, not 1 or 0, and take no offset.
        x = records[r][name] == category ? 1 : -1;
      }
      else
        x = std::stod(records[r][w.Input]) - w.Offset;
      sums[w.Neuron] += x * w.Weight;
    }
    // The output neuron is no other neuron's input, so the loop leaves it as a sum and it is
    // activated here.
    const double output = Activate(function["N[3.1]"], sums["N[3.1]"]);
    // Undoes a scaling of the target to 0.1 to 0.9: an output of 0.1 gives low, and 0.9 gives 0.8
    // * 1.25 = 1 and so high.
    const double fromFile = low + (output - 0.1) * 1.25 * (high - low);
    const double predicted = project.PredictRow(r, nullptr, nullptr);
    // The tolerance grows with the prediction: at 150 it is 1e-5 * 151, about 0.0015.
    EXPECT_NEAR(fromFile, predicted, 1e-5 * (1 + fabs(predicted))) << "row " << r;
  }
}
