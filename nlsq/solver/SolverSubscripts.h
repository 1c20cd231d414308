// Positions of the settings and the state of the adaptive least-squares
// solver in its two work arrays, counted from 1 as the published routines
// count them. Every solver routine reads the arrays through these names, so
// a position is stated once.
#pragma once

namespace WESKOlib
{
namespace IvIndex
{
const int TOOBIG = 2, IVNEED = 3, VNEED = 4, MODEL = 5, NFCALL = 6, NFGCAL = 7, RADINC = 8,
          RESTOR = 9, STAGE = 10, STGLIM = 11, SWITCH = 12, XIRC = 13, COVPRT = 14, COVREQ = 15,
          DTYPE = 16, MXFCAL = 17, MXITER = 18, OUTLEV = 19, PARPRT = 20, PRUNIT = 21,
          SOLPRT = 22, STATPR = 23, X0PRT = 24, INITS = 25, COVMAT = 26, G = 28, IRC = 29,
          NGCALL = 30, NITER = 31, MLSTGD = 32, KAGQT = 33, KALM = 34, MODE = 35, NEEDHD = 36,
          DIG = 37,
          OLDN = 38, PRNTIT = 39, STEP = 40, STLSTG = 41, PC = 41, LMAT = 42, X0 = 43, LASTIV = 44,
          LASTV = 45, NEXTIV = 46, NEXTV = 47, Y = 48, P0 = 48, PARSAV = 49, NVDFLT = 50,
          ALGSAV = 51, NFCOV = 52, NGCOV = 53, DTYPE0 = 54, CNVCOD = 55, H = 56, RDREQ = 57,
          PERM = 58, JTOL = 59, VSAVE = 60, S = 62, SUSED = 64, W = 65, JCN = 66, REGD = 67,
          NF0 = 68, NF1 = 69, HC = 71, FDH = 74, IERR = 75, IPIVOT = 76, QTR = 77, RMAT = 78,
          QRTYP = 80, NF00 = 81;
}

namespace VIndex
{
const int DGNORM = 1, DSTNRM = 2, DST0 = 3, GTSTEP = 4, STPPAR = 5, NREDUC = 6, PREDUC = 7,
          RADIUS = 8, RAD0 = 9, F = 10, FDIF = 11, FLSTGD = 12, F0 = 13, GTSLST = 14,
          PLSTGD = 15, RADFAC = 16, RELDX = 17, DSTSAV = 18, EPSLON = 19, PHMNFC = 20,
          PHMXFC = 21, DECFAC = 22, INCFAC = 23, RDFCMN = 24, RDFCMX = 25, TUNER1 = 26,
          TUNER2 = 27, TUNER3 = 28, TUNER4 = 29, TUNER5 = 30, AFCTOL = 31, RFCTOL = 32,
          XCTOL = 33, XFTOL = 34, LMAX0 = 35, LMAXS = 36, SCTOL = 37, DINIT = 38, DTINIT = 39,
          D0INIT = 40, DFAC = 41, DLTFDC = 42, DLTFDJ = 43, DELTA0 = 44, FUZZ = 45,
          RLIMIT = 46, COSMIN = 47, HUBERC = 48, RSPTOL = 49, SIGMIN = 50, RCOND = 53,
          SIZE = 55, WSCALE = 56;
// Number of leading values saved before a model switch and restored after.
const int NVSAVE = 9;
}

// Work slots of the finite-difference Hessians (plain and bounded), in the
// real array: the parameter's saved value, the displaced value being
// restored (or the step under way), F at x; and in the integer array the
// row or column under way.
namespace HessianIndex
{
const int XMSAVE = 51, DELTA = 52, FX = 53;
const int SAVEI = 63;
}

// Return codes of the solver in integer entry 1.
namespace SolverCode
{
const int XConvergence = 3, RelativeConvergence = 4, BothConvergence = 5,
          AbsoluteConvergence = 6, SingularConvergence = 7, FalseConvergence = 8,
          EvaluationLimit = 9, IterationLimit = 10, FreshStart = 12, StartCheck = 13,
          StorageDone = 14, IntegerArrayShort = 15, RealArrayShort = 16, StartNotComputable = 63,
          JacobianNotComputable = 65, BadSizes = 66, BadAlgorithm = 67, BadBounds = 82;
}

// Minimum lengths of the two arrays for the regression algorithm.
const int RegressionMinimumIntegerLength = 82;
const int RegressionMinimumRealLength = 98;
} // namespace WESKOlib
