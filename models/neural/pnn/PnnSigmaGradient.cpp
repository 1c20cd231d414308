// The second conjugate-gradient sigma trainer: the perceptron's
// conjugate-gradient engine (its vector steps CopyVector, ScaleVector,
// NegateVector and UpdateConjugateDirection) on the leave-one-out error of
// the sigmas; and the two checks of the sigma gradient against central
// differences.
#include <string>
#include <vector>

#include "foundation/WholeFileOutput.h"
#include "models/neural/common/GradientCheck.h"
#include "models/neural/common/NetworkModel.h"

namespace
{

// The smallest sigma the line searches may reach.
const double SigmaFloor = 1e-10;
// The step of the central differences of the gradient checks.
const double CheckStep = 1e-6;

// The leave-one-out error of the rows as a function of the sigmas.
class SigmaObjective : public WeightObjective
{
public:
  // The gradient buffer takes its size from the network's weight count here, so that count must
  // stay fixed while the objective is in use.
  SigmaObjective(NetworkModel* network, BitSet* neurons, const BitSet* rows)
      : network(network), neurons(neurons), rows(rows), gradient(network->weightCount)
  {
  }
  double Error(const double* w) override
  {
    return network->PnnSigmaError(w, neurons, rows, nullptr, nullptr);
  }
  double Descent(const double* w, double* descent) override
  {
    // PnnSigmaError fills the uphill gradient, while the engine asks for the direction of descent,
    // hence the sign change. A gradient entry of 0.2 becomes -0.2, a step towards a smaller sigma.
    const double error = network->PnnSigmaError(w, neurons, rows, gradient.data(), nullptr);
    for (int i = 0; i < network->weightCount; i++)
      descent[i] = -gradient[i];
    return error;
  }
  // Raises each sigma below the floor to the floor itself; larger ones pass through unchanged, so
  // -0.3 becomes 1e-10 and 0.3 stays.
  void Constrain(double* w, int count) override
  {
    for (int i = 0; i < count; i++)
      if (w[i] < SigmaFloor)
        w[i] = SigmaFloor;
  }

private:
  NetworkModel* network;
  BitSet* neurons;
  const BitSet* rows;
  std::vector<double> gradient;
};

} // namespace

double NetworkModel::TrainPnnSigmasConjugateGradient(BitSet* neurons, const BitSet* rows,
                                                     int maxIterations, double tolerance,
                                                     double minImprovement, int maxNoImprovement,
                                                     double maxSeconds)
{
  if (!weights || weightCount <= 0)
    return 0;
  SigmaObjective objective(this, neurons, rows);
  // The stored sigmas are the starting point, so they are brought into range in place before the
  // engine evaluates them.
  objective.Constrain(weights, weightCount);
  return TrainConjugateGradient(nullptr, 0, nullptr, weightCount, weights, maxIterations,
                                tolerance, 0, minImprovement, maxNoImprovement, maxSeconds, false,
                                false, 0, nullptr, 0, &objective);
}

// Costs two full leave-one-out passes per sigma. The neurons set is altered and restored during
// each pass, so nothing else may use it at the same time.
void NetworkModel::PnnSigmaNumericGradient(const double* sigmas, BitSet* neurons,
                                           const BitSet* rows, double* numeric)
{
  // The steps are made in a copy, which leaves the caller's sigmas untouched.
  std::vector<double> s(sigmas, sigmas + weightCount);
  for (int i = 0; i < weightCount; i++)
  {
    // A sigma of 0.5 is evaluated at 0.500001 and 0.499999, and the difference of the errors is
    // divided by 0.000002.
    s[i] = sigmas[i] + CheckStep;
    const double up = PnnSigmaError(s.data(), neurons, rows, nullptr, nullptr);
    s[i] = sigmas[i] - CheckStep;
    const double down = PnnSigmaError(s.data(), neurons, rows, nullptr, nullptr);
    // Put back before the next sigma moves; otherwise later derivatives would be taken at a
    // shifted point.
    s[i] = sigmas[i];
    numeric[i] = (up - down) / (2 * CheckStep);
  }
}

double NetworkModel::PnnSigmaGradientCheckError(const double* sigmas, BitSet* neurons,
                                                const BitSet* rows, const double* analytic)
{
  std::vector<double> numeric(weightCount);
  PnnSigmaNumericGradient(sigmas, neurons, rows, numeric.data());
  return GradientSquaredDifference(numeric.data(), analytic, weightCount);
}

bool NetworkModel::WritePnnSigmaGradientCheck(const char* path, const double* sigmas,
                                              BitSet* neurons, const BitSet* rows,
                                              const double* analytic)
{
  // The numeric gradient is computed afresh, then written pair by pair beside the analytic one,
  // followed by the cosine figure. The result tells whether the file was written.
  std::vector<double> numeric(weightCount);
  PnnSigmaNumericGradient(sigmas, neurons, rows, numeric.data());
  std::string text;
  AppendGradientPairs(&text, numeric.data(), analytic, 0, weightCount);
  AppendGradientCosine(&text, numeric.data(), analytic, weightCount);
  return WriteWholeFile(path, text.data(), text.size());
}
