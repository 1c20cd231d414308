// The category probabilities of a two-category TreeBoost series in the
// generated code. A project read from a file may carry probability
// calibration corrections; the system's predictor passes p0 through them,
// so the generated code must too, or a calibrated model would score
// differently once translated. The interpolation repeats
// ProjectClass::CalibrateProbability operation for operation so that the
// compiled result is the same double.
#include "deploy/translate/trees/TreeBoostTranslators.h"

#include "deploy/translate/frame/SourceTranslator.h"
#include "project/ProjectClass.h"

namespace
{

bool HasCalibration(const ProjectClass* project)
{
  return project->CalibrationCorrections && project->CalibrationCount > 0;
}

// The corrections as a list of exact doubles, "%s" for the first and ", %s"
// after, a new line every five values.
void WriteCorrectionList(SourceTranslator& t, const char* indent)
{
  const ProjectClass* project = t.Project;
  for (int i = 0; i < project->CalibrationCount; i++)
  {
    if (i > 0)
      t.WriteSource(",%s", i % 5 == 0 ? indent : " ");
    t.WriteSource("%.17g", project->CalibrationCorrections[i]);
  }
}

} // namespace

void WriteTwoCategoryBoostProbabilities(SourceTranslator& t, const char* accumulated,
                                        const char* p0, const char* p1)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute probability for each target category.\n");
  t.WriteSource(" */\n");
  t.WriteSource("\t%s = 1.0 / (1.0 + exp( 2.0 * %s));\n", p0, accumulated);
  if (!HasCalibration(t.Project))
  {
    t.WriteSource("\t%s = 1.0 / (1.0 + exp(-2.0 * %s));\n", p1, accumulated);
    return;
  }
  const int n = t.Project->CalibrationCount;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Calibrate the probability of the first category.\n");
  t.WriteSource(" */\n");
  t.WriteSource("\t{\n");
  t.WriteSource("\t\tstatic const double Correction[%d] = {\n\t\t\t", n);
  WriteCorrectionList(t, "\n\t\t\t");
  t.WriteSource("};\n");
  t.WriteSource("\t\tdouble Scaled = %d * %s, Shift, Calibrated;\n", n, p0);
  t.WriteSource("\t\tlong Low = (long)Scaled, High = (long)(Scaled + 0.5);\n");
  t.WriteSource("\t\tif (Low == High) Low--;\n");
  t.WriteSource("\t\tif (Low < 0) {\n");
  t.WriteSource("\t\t\tCalibrated = %s + Correction[0];\n", p0);
  t.WriteSource("\t\t} else if (High >= %d) {\n", n);
  t.WriteSource("\t\t\tCalibrated = %s + Correction[%d];\n", p0, n - 1);
  t.WriteSource("\t\t} else {\n");
  t.WriteSource("\t\t\tShift = Scaled - Low - 0.5;\n");
  t.WriteSource("\t\t\tCalibrated = %s + (1 - Shift) * Correction[Low] + Shift * Correction[High];\n",
                p0);
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t\t%s = Calibrated < 0 ? 0 : (Calibrated > 1 ? 1 : Calibrated);\n", p0);
  t.WriteSource("\t}\n");
  t.WriteSource("\t%s = 1.0 - %s;\n", p1, p0);
}

void WriteTwoCategoryBoostProbabilitiesSas(SourceTranslator& t, const char* p0, const char* p1)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute probability for each target category.\n");
  t.WriteSource(" */\n");
  t.WriteSource("\t%s = 1.0 / (1.0 + exp( 2.0 * _AccumulatedValue_));\n", p0);
  if (!HasCalibration(t.Project))
  {
    t.WriteSource("\t%s = 1.0 / (1.0 + exp(-2.0 * _AccumulatedValue_));\n", p1);
    return;
  }
  const int n = t.Project->CalibrationCount;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Calibrate the probability of the first category.\n");
  t.WriteSource(" */\n");
  t.WriteSource("\tarray _Correction_{%d} _temporary_ (\n\t\t", n);
  WriteCorrectionList(t, "\n\t\t");
  t.WriteSource(");\n");
  t.WriteSource("\t_Scaled_ = %d * %s;\n", n, p0);
  t.WriteSource("\t_Low_ = int(_Scaled_);\n");
  t.WriteSource("\t_High_ = int(_Scaled_ + 0.5);\n");
  t.WriteSource("\tif (_Low_ = _High_) then _Low_ = _Low_ - 1;\n");
  t.WriteSource("\tif (_Low_ < 0) then _Calibrated_ = %s + _Correction_[1];\n", p0);
  t.WriteSource("\telse if (_High_ >= %d) then _Calibrated_ = %s + _Correction_[%d];\n", n, p0, n);
  t.WriteSource("\telse do;\n");
  t.WriteSource("\t\t_Shift_ = _Scaled_ - _Low_ - 0.5;\n");
  t.WriteSource("\t\t_Calibrated_ = %s + (1 - _Shift_) * _Correction_[_Low_ + 1]"
                " + _Shift_ * _Correction_[_High_ + 1];\n",
                p0);
  t.WriteSource("\tend;\n");
  t.WriteSource("\t%s = min(max(_Calibrated_, 0), 1);\n", p0);
  t.WriteSource("\t%s = 1.0 - %s;\n", p1, p0);
}
