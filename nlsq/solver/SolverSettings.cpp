// Defaults and checks of the solver's settings in its two work arrays.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;

namespace
{
// Minimum integer and real lengths of the four algorithms (regression,
// general optimization and their bounded forms).
const int MinimumIntegerLength[4] = {82, 59, 103, 103};
const int MinimumRealLength[4] = {98, 71, 101, 85};
// Number of real settings checked for regression and for optimization.
const int RealSettingCount[2] = {32, 25};
} // namespace

// Writes the default tolerances and factors by subscript without looking at lv, so the length must
// be checked first, as SolverDefaults does. The algorithm must already be reduced to 1 or 2;
// values other than 1 take the optimization branch.
void WeskoRegression::SolverDefaultReals(int algorithm, int lv, double* realWork)
{
  double* V = realWork - 1;
  const double machep = MachineReal(3);
  const double sqteps = MachineReal(4);
  const double mepcrt = std::cbrt(machep);
  (void)lv;
  V[AFCTOL] = machep > 1e-10 ? machep * machep : 1e-20;
  V[DECFAC] = 0.5;
  V[DFAC] = 0.6;
  V[DTINIT] = 1e-6;
  V[D0INIT] = 1.0;
  V[EPSLON] = 0.1;
  V[INCFAC] = 2.0;
  V[LMAX0] = 1.0;
  V[LMAXS] = 1.0;
  V[PHMNFC] = -0.1;
  V[PHMXFC] = 0.1;
  V[RDFCMN] = 0.1;
  V[RDFCMX] = 4.0;
  // The cube root of 2^-52 is about 6.06e-6 and its square about 3.7e-11, so the floor of 1e-10
  // applies. SCTOL copies the result and has to follow.
  V[RFCTOL] = std::fmax(1e-10, mepcrt * mepcrt);
  V[SCTOL] = V[RFCTOL];
  V[TUNER1] = 0.1;
  V[TUNER2] = 1e-4;
  V[TUNER3] = 0.75;
  V[TUNER4] = 0.5;
  V[TUNER5] = 0.75;
  V[XCTOL] = sqteps;
  V[XFTOL] = 100.0 * machep;
  if (algorithm == 1)
  {
    V[COSMIN] = std::fmax(1e-6, 100.0 * machep);
    V[DINIT] = 0.0;
    V[DELTA0] = sqteps;
    V[DLTFDC] = mepcrt;
    V[DLTFDJ] = sqteps;
    V[FUZZ] = 1.5;
    V[HUBERC] = 0.7;
    V[RLIMIT] = MachineReal(5);
    V[RSPTOL] = 1e-3;
    V[SIGMIN] = 1e-4;
  }
  else
  {
    // General optimization: relaxed Newton bias, scale from the start, and
    // the relative error bound of function values.
    V[43] = 0.8;
    V[DINIT] = -1.0;
    V[42] = 1e3 * machep;
  }
}

void WeskoRegression::SolverDefaults(int algorithm, int* integerWork, int liv, int lv,
                                     double* realWork)
{
  int* IV = integerWork - 1;
  // These two entries are stored before the length checks, each under its own test, so they are
  // set even when the call ends in an error.
  if (liv >= PRUNIT)
    IV[PRUNIT] = MachineInteger(2);
  if (liv >= ALGSAV)
    IV[ALGSAV] = algorithm;
  if (algorithm < 1 || algorithm > 4)
  {
    IV[1] = SolverCode::BadAlgorithm;
    return;
  }
  int miv = MinimumIntegerLength[algorithm - 1];
  int mv = MinimumRealLength[algorithm - 1];
  if (liv < miv)
  {
    IV[1] = SolverCode::IntegerArrayShort;
    return;
  }
  if (lv < mv)
  {
    IV[1] = SolverCode::RealArrayShort;
    return;
  }
  // Reduces the bounded forms to their base: 1 and 3 give 1, 2 and 4 give 2.
  int alg1 = (algorithm - 1) % 2 + 1;
  SolverDefaultReals(alg1, lv, realWork);
  IV[1] = SolverCode::FreshStart;
  IV[IVNEED] = 0;
  IV[LASTIV] = miv;
  IV[LASTV] = mv;
  // First real element past the fixed part, 99 for algorithm 1; PERM below is the integer
  // counterpart, 83.
  IV[LMAT] = mv + 1;
  IV[MXFCAL] = 200;
  IV[MXITER] = 150;
  IV[OUTLEV] = 1;
  IV[PARPRT] = 1;
  IV[PERM] = miv + 1;
  IV[SOLPRT] = 1;
  IV[STATPR] = 1;
  IV[VNEED] = 0;
  IV[X0PRT] = 1;
  if (alg1 >= 2)
  {
    // General optimization defaults (not used by this system's fits).
    IV[DTYPE] = 0;
    IV[INITS] = 1;
    IV[NFCOV] = 0;
    IV[NGCOV] = 0;
    IV[NVDFLT] = 25;
    IV[PARSAV] = algorithm > 2 ? 61 : 47;
    return;
  }
  IV[COVPRT] = 3;
  IV[COVREQ] = 1;
  IV[DTYPE] = 1;
  IV[HC] = 0;
  IV[IERR] = 0;
  IV[INITS] = 0;
  IV[IPIVOT] = 0;
  // Must equal the regression entry of RealSettingCount, or CheckSolverSettings stops with code
  // 51.
  IV[NVDFLT] = 32;
  IV[VSAVE] = algorithm > 2 ? 61 : 58;
  IV[PARSAV] = IV[VSAVE] + NVSAVE;
  IV[QRTYP] = 1;
  IV[RDREQ] = 3;
  IV[RMAT] = 0;
}

// Reports through IV[1], which holds an error code on failure and otherwise keeps its value. An
// entry value of 0 first loads the defaults; start codes then size the storage, and other codes
// are checked as a resumed run.
void WeskoRegression::CheckSolverSettings(int algorithm, const double* d, int* integerWork,
                                          int liv, int lv, int n, double* realWork)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  if (ALGSAV <= liv && algorithm != IV[ALGSAV])
  {
    IV[1] = SolverCode::BadAlgorithm;
    return;
  }
  if (algorithm < 1 || algorithm > 4)
  {
    IV[1] = SolverCode::BadAlgorithm;
    return;
  }
  int miv1 = MinimumIntegerLength[algorithm - 1];
  if (IV[1] == SolverCode::IntegerArrayShort)
  {
    IV[LASTIV] = miv1;
    IV[LASTV] = 0;
    return;
  }
  int alg1 = (algorithm - 1) % 2 + 1;
  if (IV[1] == 0)
    SolverDefaults(algorithm, integerWork, liv, lv, realWork);
  int iv1 = IV[1];
  if (iv1 == SolverCode::FreshStart || iv1 == SolverCode::StartCheck)
  {
    if (PERM <= liv && IV[PERM] - 1 > miv1)
      miv1 = IV[PERM] - 1;
    // PERM = 83 and a request of 3 give 82 + 3 = 85 integers.
    int miv2 = miv1 + (IV[IVNEED] > 0 ? IV[IVNEED] : 0);
    IV[LASTIV] = miv2;
    if (liv < miv1)
    {
      IV[1] = SolverCode::IntegerArrayShort;
      return;
    }
    IV[IVNEED] = 0;
    // LMAT = 99 and a request of 53 give 151. The total is stored before lv is tested, so a failed
    // call still shows the length needed, and the request is then cleared so it is not counted
    // twice.
    IV[LASTV] = (IV[VNEED] > 0 ? IV[VNEED] : 0) + IV[LMAT] - 1;
    IV[VNEED] = 0;
    if (liv < miv2)
    {
      IV[1] = SolverCode::IntegerArrayShort;
      return;
    }
    if (lv < IV[LASTV])
    {
      IV[1] = SolverCode::RealArrayShort;
      return;
    }
  }
  if (iv1 >= SolverCode::FreshStart && iv1 <= SolverCode::StorageDone)
  {
    if (n < 1)
    {
      IV[1] = 81;
      return;
    }
    // At StorageDone the caller may already have moved NEXTV past its own blocks, as
    // AllocateDriverStorage does; resetting it would hand out that space again.
    if (iv1 != SolverCode::StorageDone)
    {
      IV[NEXTIV] = IV[PERM];
      IV[NEXTV] = IV[LMAT];
    }
    // A storage check ends here, before the settings and d are examined.
    if (iv1 == SolverCode::StartCheck)
      return;
    IV[DTYPE0] = 2 - alg1;
    IV[OLDN] = n;
  }
  else
  {
    // The stored layout depends on n, so a resumed run must keep the value recorded at its start.
    if (n != IV[OLDN])
    {
      IV[1] = 17;
      return;
    }
    if (iv1 > 11 || iv1 < 1)
    {
      IV[1] = 80;
      return;
    }
  }
  // Only the local copy changes, so both start codes meet the same test of d below.
  if (iv1 == SolverCode::StorageDone)
    iv1 = SolverCode::FreshStart;

  // Allowed range of every real setting, from the tolerance of the mu
  // iterations on; machine-dependent ends are filled in here.
  const double machep = MachineReal(3);
  const double tiny = MachineReal(1);
  const double big = MachineReal(6);
  const double lower[34] = {1e-3,   -0.99, 1e-3, 1e-2,   1.2,    1e-2,   1.2,  0.0,  0.0,
                            1e-3,   -1.0,  machep, 0.0,  machep, 0.0,    0.0,  tiny, tiny,
                            0.0,    -10.0, 0.0,  0.0,    0.0,    machep, machep, machep,
                            1.01,   1e10,  machep, 0.0,  0.0,    0.0,    machep, 0.0};
  const double upper[34] = {0.9,  -1e-3, 10.0, 0.8,  100.0, 0.8,  100.0, 0.5, 0.5,
                            1.0,  1.0,   big,  big,  0.1,   1.0,  1.0,   big, big,
                            1.0,  big,   big,  big,  1.0,   1.0,  1.0,   1.0, 1e10,
                            MachineReal(5), 1.0, big, 1.0, 1.0, 1.0,   1.0};
  int m = 0;
  int count = RealSettingCount[alg1 - 1];
  // Entry l of the tables belongs to V[EPSLON + l]. If several settings are out of range, the
  // subscript of the last one is reported.
  for (int l = 0, k = EPSLON; l < count; l++, k++)
  {
    double vk = V[k];
    // The negated form also rejects NaN, for which both comparisons are false.
    if (!(vk >= lower[l] && vk <= upper[l]))
      m = k;
  }
  if (IV[NVDFLT] != count)
  {
    IV[1] = 51;
    return;
  }
  // A fresh start with positive DTYPE or DINIT skips the test of d. Otherwise an entry that is not
  // positive sets code 18, replacing a range error found above.
  if (!((IV[DTYPE] > 0 || V[DINIT] > 0.0) && iv1 == SolverCode::FreshStart))
  {
    for (int i = 0; i < n; i++)
      if (!(d[i] > 0.0))
        m = 18;
  }
  if (m != 0)
    IV[1] = m;
}
