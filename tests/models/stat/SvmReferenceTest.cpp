// The SVM solver and trainers against LIBSVM on the same scaled data
// (fixtures/svm, made by make_svm_fixtures.py with the commands in
// commands.txt): objective and rho of every class pair, support-vector
// counts, decision values of every row, and probabilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "models/stat/svm/SvmModel.h"

namespace
{

std::string FixturePath(const std::string& name)
{
  return std::string(KAVEX_FIXTURES) + "/svm/" + name;
}

// A problem read from a fixture's sparse text (1-based indexes there).
struct SparseProblem
{
  std::vector<double> y;
  std::vector<std::vector<svm_node>> rows;
  std::vector<svm_node*> x;
  svm_dataset prob;

  explicit SparseProblem(const std::string& file)
  {
    std::ifstream in(FixturePath(file));
    std::string line;
    while (std::getline(in, line))
    {
      std::istringstream fields(line);
      double target;
      fields >> target;
      y.push_back(target);
      std::vector<svm_node> row;
      std::string item;
      while (fields >> item)
      {
        size_t colon = item.find(':');
        row.push_back({atoi(item.substr(0, colon).c_str()) - 1, strtod(item.c_str() + colon + 1, nullptr)});
      }
      row.push_back({-1, 0});
      rows.push_back(row);
    }
    for (auto& r : rows)
      x.push_back(r.data());
    prob.l = static_cast<int>(y.size());
    prob.y = y.data();
    prob.x = x.data();
  }
};

// The header lines of a LIBSVM model file.
std::map<std::string, std::string> ModelHeader(const std::string& file)
{
  std::map<std::string, std::string> header;
  std::ifstream in(FixturePath(file));
  std::string line;
  while (std::getline(in, line) && line != "SV")
  {
    size_t space = line.find(' ');
    header[line.substr(0, space)] = line.substr(space + 1);
  }
  return header;
}

std::vector<double> Numbers(const std::string& text)
{
  std::vector<double> v;
  std::istringstream in(text);
  double d;
  while (in >> d)
    v.push_back(d);
  return v;
}

// "obj = %f, rho = %f" of every class pair in svm-train's output.
std::vector<double> TrainedObjectives(const std::string& file)
{
  std::vector<double> obj;
  std::ifstream in(FixturePath(file));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("obj = ", 0) == 0)
      obj.push_back(strtod(line.c_str() + 6, nullptr));
  return obj;
}

svm_parameter Parameter(int type, int kernel, double C, double gamma, double coef0, double degree,
                        double nu, double p, int shrinking)
{
  svm_parameter param = {};
  param.svm_type = type;
  param.kernel_type = kernel;
  param.C = C;
  param.gamma = gamma;
  param.coef0 = coef0;
  param.degree = degree;
  param.nu = nu;
  param.p = p;
  param.shrinking = shrinking;
  param.eps = 1e-10;
  param.cache_size = 100;
  param.seed_counter = 713;
  return param;
}

// The dual objective of class pair (a, b) from the model's coefficients,
// as the solver states it: the quadratic part, less the linear part of the
// formulation.
double PairObjective(const svm_model* model, const SparseProblem& data, int a, int b)
{
  const svm_parameter& param = model->param;
  std::vector<int> start(model->nr_class + 1, 0);
  std::vector<double> coef;
  std::vector<const svm_node*> rows;
  std::vector<double> targets;
  if (model->nSV)
  {
    for (int k = 0; k < model->nr_class; k++)
      start[k + 1] = start[k] + model->nSV[k];
    for (int k = start[a]; k < start[a + 1]; k++)
    {
      coef.push_back(model->sv_coef[b - 1][k]);
      rows.push_back(model->SV[k]);
    }
    for (int k = start[b]; k < start[b + 1]; k++)
    {
      coef.push_back(model->sv_coef[a][k]);
      rows.push_back(model->SV[k]);
    }
  }
  else
    for (int k = 0; k < model->l; k++)
    {
      coef.push_back(model->sv_coef[0][k]);
      rows.push_back(model->SV[k]);
      targets.push_back(model->sv_target[k]);
    }
  double quadratic = 0;
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t j = 0; j < rows.size(); j++)
      quadratic += coef[i] * coef[j] * svm_kernel_function(rows[i], rows[j], param);
  quadratic /= 2;
  double linear = 0;
  for (size_t i = 0; i < rows.size(); i++)
  {
    if (param.svm_type == C_SVC)
      linear -= std::fabs(coef[i]);
    else if (param.svm_type == EPSILON_SVR)
      linear += param.p * std::fabs(coef[i]) - targets[i] * coef[i];
    else if (param.svm_type == NU_SVR)
      linear -= targets[i] * coef[i];
  }
  (void)data;
  return quadratic + linear;
}

struct ReferenceCase
{
  const char* name;      // fixture prefix
  const char* data;      // sparse data file
  svm_parameter param;   // the svm-train options
  std::vector<std::pair<int, double>> weights;  // -w options
};

std::vector<ReferenceCase> ReferenceCases()
{
  return {
      {"breast_cancer_csvc_rbf", "breast_cancer.txt", Parameter(C_SVC, RBF, 10, 0.5, 0, 3, 0.5, 0.1, 1),
       {{0, 1.4}, {1, 0.8}}},
      {"breast_cancer_csvc_linear", "breast_cancer.txt", Parameter(C_SVC, LINEAR, 1, 0, 0, 3, 0.5, 0.1, 0), {}},
      {"wine_nusvc_poly", "wine.txt", Parameter(NU_SVC, POLY, 1, 0.4, 1, 3, 0.3, 0.1, 1), {}},
      {"wine_nusvc_sigmoid", "wine.txt", Parameter(NU_SVC, SIGMOID, 1, 0.05, 0.5, 3, 0.2, 0.1, 1), {}},
      {"diabetes_epssvr_rbf", "diabetes.txt", Parameter(EPSILON_SVR, RBF, 1000, 0.5, 0, 3, 0.5, 5, 1), {}},
      {"diabetes_nusvr_linear", "diabetes.txt", Parameter(NU_SVR, LINEAR, 50, 0, 0, 3, 0.4, 0.1, 1), {}},
  };
}

double Relative(double a, double b)
{
  return std::fabs(a - b) / std::max(1.0, std::fabs(b));
}

} // namespace

TEST(SvmReference, EveryFormulationAndKernelMatchesLibsvm)
{
  for (ReferenceCase c : ReferenceCases())
  {
    SCOPED_TRACE(c.name);
    SparseProblem data(c.data);
    auto header = ModelHeader(std::string(c.name) + ".model");
    // The model file states the gamma the reference trained with.
    if (header.count("gamma"))
      c.param.gamma = strtod(header["gamma"].c_str(), nullptr);
    std::vector<int> labels;
    std::vector<double> factors;
    for (auto& w : c.weights)
    {
      labels.push_back(w.first);
      factors.push_back(w.second);
    }
    c.param.weight_count = static_cast<int>(labels.size());
    c.param.weight_labels = labels.empty() ? nullptr : labels.data();
    c.param.weights = factors.empty() ? nullptr : factors.data();
    ASSERT_EQ(svm_validate_parameter(&data.prob, &c.param), nullptr);
    svm_model* model = svm_build_model(&data.prob, &c.param);

    // Support vectors in total and per class.
    EXPECT_EQ(model->l, atoi(header["total_sv"].c_str()));
    if (header.count("nr_sv"))
    {
      std::vector<double> nsv = Numbers(header["nr_sv"]);
      ASSERT_EQ(static_cast<int>(nsv.size()), model->nr_class);
      for (int k = 0; k < model->nr_class; k++)
        EXPECT_EQ(model->nSV[k], static_cast<int>(nsv[k])) << "class " << k;
      std::vector<double> label = Numbers(header["label"]);
      for (int k = 0; k < model->nr_class; k++)
        EXPECT_EQ(model->label[k], static_cast<int>(label[k]));
    }

    // rho and the objective of every class pair.
    std::vector<double> rho = Numbers(header["rho"]);
    std::vector<double> obj = TrainedObjectives(std::string(c.name) + ".train.txt");
    const int pairs = model->nr_class * (model->nr_class - 1) / 2;
    ASSERT_EQ(static_cast<int>(rho.size()), pairs);
    ASSERT_EQ(static_cast<int>(obj.size()), pairs);
    int p = 0;
    for (int a = 0; a < model->nr_class; a++)
      for (int b = a + 1; b < model->nr_class; b++, p++)
      {
        EXPECT_LT(Relative(model->rho[p], rho[p]), 1e-6) << "pair " << p << ": " << model->rho[p] << " vs " << rho[p];
        double mine = PairObjective(model, data, a, b);
        EXPECT_LT(Relative(mine, obj[p]), 1e-6) << "pair " << p << ": " << mine << " vs " << obj[p];
      }

    // Decision values of every row.
    std::ifstream in(FixturePath(std::string(c.name) + ".decision.txt"));
    std::vector<double> dec(pairs > 0 ? pairs : 1);
    double worst = 0;
    for (int r = 0; r < data.prob.l; r++)
    {
      std::string line;
      std::getline(in, line);
      std::vector<double> expected = Numbers(line);
      svm_predict_values(model, data.prob.x[r], dec.data());
      for (size_t k = 0; k < expected.size(); k++)
        worst = std::max(worst, Relative(dec[k], expected[k]));
    }
    EXPECT_LT(worst, 1e-6);
    svm_release_model(model);
  }
}

// Probabilities of svm-predict -b 1. The five-fold split of the sigmoid fit
// is drawn by another generator, so single rows differ by the fold noise:
// within 0.05 on the 569 rows of breast_cancer; on the 178 rows of wine a
// few rows reach 0.06, while the mean difference stays small.
TEST(SvmReference, ProbabilitiesAgreeWithLibsvmWithinTheFoldNoise)
{
  struct ProbabilityCase
  {
    const char* name;
    const char* data;
    double C, gamma;
    double worstAllowed, meanAllowed;
  };
  const ProbabilityCase cases[] = {{"breast_cancer_prob", "breast_cancer.txt", 1, 0.5, 0.05, 0.01},
                                   {"wine_prob", "wine.txt", 1, 0.5, 0.08, 0.01}};
  for (const ProbabilityCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    SparseProblem data(c.data);
    svm_parameter param = Parameter(C_SVC, RBF, c.C, c.gamma, 0, 3, 0.5, 0.1, 1);
    param.probability = 1;
    svm_model* model = svm_build_model(&data.prob, &param);
    ASSERT_TRUE(svm_has_probability_info(model));
    EXPECT_EQ(param.seed_counter, 713 + model->nr_class * (model->nr_class - 1) / 2);
    std::ifstream in(FixturePath(std::string(c.name) + ".predict.txt"));
    std::string line;
    std::getline(in, line);
    std::vector<double> labels = Numbers(line.substr(7));
    std::vector<double> estimates(model->nr_class);
    double worst = 0, sum = 0;
    int count = 0;
    for (int r = 0; r < data.prob.l; r++)
    {
      std::getline(in, line);
      std::vector<double> expected = Numbers(line);
      svm_predict_probability(nullptr, model, data.prob.x[r], estimates.data());
      for (int k = 0; k < model->nr_class; k++)
      {
        // The reference lists its probabilities by its own label order.
        for (size_t m = 0; m < labels.size(); m++)
          if (static_cast<int>(labels[m]) == model->label[k])
          {
            worst = std::max(worst, std::fabs(estimates[k] - expected[1 + m]));
            sum += std::fabs(estimates[k] - expected[1 + m]);
            count++;
          }
      }
    }
    EXPECT_LT(worst, c.worstAllowed);
    EXPECT_LT(sum / count, c.meanAllowed);
    svm_release_model(model);
  }
}
