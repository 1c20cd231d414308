// The second conjugate-gradient sigma trainer: the perceptron's
// conjugate-gradient engine on the leave-one-out error of the sigmas.
#include <vector>

#include "models/neural/common/NetworkModel.h"

namespace
{

// The smallest sigma the line searches may reach.
const double SigmaFloor = 1e-10;

// The leave-one-out error of the rows as a function of the sigmas.
class SigmaObjective : public WeightObjective
{
public:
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
    const double error = network->PnnSigmaError(w, neurons, rows, gradient.data(), nullptr);
    for (int i = 0; i < network->weightCount; i++)
      descent[i] = -gradient[i];
    return error;
  }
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
  objective.Constrain(weights, weightCount);
  return TrainConjugateGradient(nullptr, 0, nullptr, weightCount, weights, maxIterations,
                                tolerance, 0, minImprovement, maxNoImprovement, maxSeconds, false,
                                false, 0, nullptr, 0, &objective);
}
