// Scoring a data file: every record of a delimited file is matched to the
// model's variables by name, run through the project's XFM program when it
// has one, given the component scores of a bound PCA transformation,
// predicted, and written with the chosen output columns.
//
// The header is read by the rules of a data file's header, so a name may
// carry an attribute list in braces. A file that names none of the model's
// predictors fails: every row would get the same prediction. Every write
// is checked; a failed one ends the run with its own result code.
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <new>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "deploy/ScoreBatchPipeline.h"
#include "deploy/ScoreInterfaces.h"
#include "foundation/BufferedFile.h"
#include "foundation/DateTime.h"
#include "foundation/FileFunctions.h"
#include "foundation/HeapSort.h"
#include "platform/MessagePump.h"
#include "foundation/NumberFormat.h"
#include "foundation/ParallelLoop.h"
#include "foundation/TextFunctions.h"
#include "project/DataRecord.h"
#include "project/PcaModel.h"
#include "project/DataRecordError.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"

namespace
{
// Output bits of ScoreOutputFlags.
enum
{
  SCORE_PREDICTED = 1,
  SCORE_RESIDUAL = 2,
  SCORE_ROW_NUMBER = 4,
  SCORE_NODE_NUMBER = 8,
  SCORE_MISCLASSIFIED = 16,
  SCORE_PROBABILITIES = 32,
  SCORE_CLUSTER = 64
};

const int ScoreLineMinimum = 500000; // smallest line buffer
const int ScoreNameSize = 60;        // bytes of a score variable's name
const int ScoreAttributeSize = 2000; // bytes of a header name's attribute list (read, not used)

// One column of the run: a column of the input file or a model variable
// the file lacks.
struct ScoreVariable
{
  char Name[ScoreNameSize]; // name from the header, cut at its first '{'
  bool InFile;              // a column of the input file
  VarClass* Link;           // project variable of the same name, or null
  int Role;                 // role of the linked variable (0 without one)
  bool IsCategorical;       // the linked variable is categorical
  bool Output;              // copied to the output file
  int Column;               // data column: the linked variable's, or one after them
};

// The category values of the texts a categorical column has shown so far,
// by their exact bytes: a text repeated in many records is looked up in the
// variable (without regard to case) once. At most Limit texts are kept, so
// a column of ever new texts costs no more memory than that.
class CategoryTextCache
{
public:
  static const size_t Limit = 4096;
  // The value of the text, or null when it has not been seen.
  const double* Find(const char* text, size_t length) const
  {
    auto found = Values.find(std::string_view(text, length));
    return found == Values.end() ? nullptr : &found->second;
  }
  // Keeps the text's value; may throw std::bad_alloc (the cache then stays
  // as it was or holds the text unused).
  void Add(const char* text, size_t length, double value)
  {
    if (Values.size() >= Limit)
      return;
    Texts.emplace_back(text, length);
    Values.emplace(std::string_view(Texts.back()), value);
  }

private:
  std::deque<std::string> Texts;                        // the kept texts (a deque does not move them)
  std::unordered_map<std::string_view, double> Values; // value by text, viewing Texts
};

// Everything one run shares.
struct ScoreRun
{
  ProjectClass* Project;             // the project scored with
  BufferedFile* Output;              // the output file
  std::vector<ScoreVariable> Columns; // score variables in position order
  std::vector<RecordField> Fields;   // the current record, one field per score variable
  std::vector<CategoryTextCache> CategoryTexts; // per score variable, categorical ones only
  std::vector<double> Values;        // value array by data column
  std::vector<double> Probabilities; // per target category, categorical target only
  std::vector<int> CategoryOrder;    // target categories in output order, or empty
  std::string Line;                  // the output line being made (reused, so a record allocates nothing)
  ScoreStatistics* Statistics;       // statistics of the run
  ScorePredictFunction Predict;      // predictor of the model type
  PcaModel* Pca;                     // bound PCA transformation in use, or null
  int Scored;                        // rows written
  int FileColumns;                   // score variables that are file columns
  bool WriteFailed;                  // a line could not be written
  bool TimeSeries;                   // records feed the lag history of a time series
  double PreviousTarget;             // target of the last record (own scale), for first differences
  void* Program;                     // the project's program (TheScoreProgram), or null
};

bool IsMissingText(ProjectClass* project, const char* text)
{
  if (!text[0] || ((text[0] == 'N' || text[0] == 'n') && strcasecmp(text, "NULL") == 0) ||
      strcmp(text, ".") == 0 || strcmp(text, "?") == 0)
    return true;
  return project->UseCustomMissingChar && text[0] == project->CustomMissingChar && !text[1];
}

int CompareCategoryTexts(const void* a, const void* b, void* context, void*)
{
  ProjectClass* project = static_cast<ProjectClass*>(context);
  char textA[200], textB[200];
  project->TargetVariable->GetCategoryText(*static_cast<const int*>(a), textA, sizeof(textA),
                                           false, false);
  project->TargetVariable->GetCategoryText(*static_cast<const int*>(b), textB, sizeof(textB),
                                           false, false);
  if (IsNumberText(textA, false, '.') && IsNumberText(textB, false, '.'))
  {
    double x = atof(textA), y = atof(textB);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  int order = strcasecmp(textA, textB);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void AppendNumber(std::string& line, double value, double missing, int digits, int width)
{
  if (value == missing)
  {
    line += "?";
    return;
  }
  char text[NUMBER_TEXT_SIZE];
  char* end = FormatNumber(value, text, digits, width, true);
  // Only the exponent form of a value too wide for its column has blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) - 1u < 32u; };
  if (end > text && (blank(text[0]) || blank(end[-1])))
    end = TrimWhitespace(text);
  line.append(text, end);
}

// A text field or header name of the output line.
void AppendText(std::string& line, ProjectClass* project, const char* text)
{
  AppendCsvField(&line, text, project->ColumnDelimiter);
}

// A whole number of the output line.
void AppendInteger(std::string& line, long long value)
{
  char text[24];
  const std::to_chars_result end = std::to_chars(text, text + sizeof(text), value);
  line.append(text, end.ptr);
}

// Writes the line with a CR LF line end, as the file's other lines: a CR of
// a text is dropped and an LF becomes CR LF. False when the write fails.
bool WriteScoreLine(ScoreRun& run, std::string& line)
{
  if (memchr(line.data(), '\r', line.size()) || memchr(line.data(), '\n', line.size()))
    line = ToCrLfLineEnds(line);
  line += "\r\n";
  return run.Output->Write(line.data(), static_cast<int64_t>(line.size()));
}

// The project's own PCA transformation when its model type scores with it,
// else null.
PcaModel* ScoredPcaModel(ProjectClass* project)
{
  PcaModel* model = project->Pca;
  return project->ModelType == MODEL_CORRELATION && model && model->ComponentCount > 0 &&
                 model->Transform
             ? model
             : nullptr;
}

void WriteScoreHeader(ScoreRun& run)
{
  ProjectClass* project = run.Project;
  int flags = project->ScoreOutputFlags;
  bool categorical = project->TargetIsCategorical;
  std::string line;
  char separator[2] = {project->ColumnDelimiter, '\0'};
  auto next = [&]() {
    if (!line.empty())
      line += separator;
  };
  for (const ScoreVariable& column : run.Columns)
    if (column.Output)
    {
      next();
      AppendText(line, project, column.Name);
    }
  if ((flags & SCORE_PROBABILITIES) && categorical)
    for (int category : run.CategoryOrder)
    {
      char text[200];
      project->TargetVariable->GetCategoryText(category, text, sizeof(text), false, false);
      next();
      AppendText(line, project, ("Prob_" + std::string(text)).c_str());
    }
  // A correlation, PCA or factor analysis writes its component scores and
  // nothing else of a prediction.
  PcaModel* pca = ScoredPcaModel(project);
  if (pca)
  {
    for (int k = 1; k <= pca->ComponentCount; k++)
      next(), line += "PC" + std::to_string(k);
    if (flags & SCORE_ROW_NUMBER)
      next(), AppendText(line, project, project->RowNumberColumnName);
    if (!run.Output->Printf("%s\n", line.c_str()))
      run.WriteFailed = true;
    return;
  }
  bool functionTree = project->ModelType == MODEL_FUNCTION_TREE;
  if (flags & SCORE_PREDICTED)
    next(), AppendText(line, project, project->PredictedColumnName);
  if ((flags & SCORE_RESIDUAL) && !categorical)
    next(), AppendText(line, project, project->ResidualColumnName);
  if ((flags & SCORE_MISCLASSIFIED) && categorical && !functionTree)
    next(), AppendText(line, project, project->MisclassifiedColumnName);
  if (flags & SCORE_ROW_NUMBER)
    next(), AppendText(line, project, project->RowNumberColumnName);
  if ((flags & SCORE_NODE_NUMBER) && project->ModelType == MODEL_SINGLE_TREE)
    next(), AppendText(line, project, project->NodeNumberColumnName);
  if ((flags & SCORE_CLUSTER) && project->ModelType == MODEL_KMEANS && categorical)
    next(), line += "Cluster";
  if (!run.Output->Printf("%s\n", line.c_str()))
    run.WriteFailed = true;
}

// A variable name with ASCII letters in lower case: names equal without
// regard to case give one key.
std::string FoldScoreName(const char* name)
{
  std::string key(name);
  for (char& c : key)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

void ParseScoreRecordValues(ProjectClass* project, char* line, ScoreRun& run)
{
  char* position = line;
  for (int i = 0; i < run.FileColumns; i++)
  {
    RecordField& field = run.Fields[i];
    field.Text[0] = '\0';
    if (position)
      position = project->ParseDataField(position, field.Text, sizeof(field.Text));
    field.Value = project->MissingValueCode;
    if (run.Columns[i].IsCategorical)
      continue;
    // ParseNumber gives the missing code for a text that is no number.
    if (IsMissingText(project, field.Text))
      continue;
    field.Value = project->ParseNumber(field.Text);
  }
}

// Turns a categorical field's text into its category index; texts seen
// before come from the column's cache.
double CategoryValue(ProjectClass* project, VarClass* variable, const char* text,
                     CategoryTextCache* cache)
{
  double missing = project->MissingValueCode;
  if (!IsMissingText(project, text))
  {
    bool takesPart = variable->Role != ROLE_UNUSED || variable->IsPcaInput ||
                     (project->UseCvControlVariable && variable == project->CvControlVariable) ||
                     variable == project->ValidationControlVariable;
    if (!takesPart)
      return 0.0;
    const size_t length = strlen(text);
    if (const double* known = cache->Find(text, length))
      return *known;
    int index = variable->LookupCategoryValue(text);
    const double value = index < 0 ? missing : index;
    try
    {
      cache->Add(text, length, value);
    }
    catch (const std::bad_alloc&)
    {
      // Without room the text is looked up again next time.
    }
    return value;
  }
  if (variable->Role == ROLE_PREDICTOR && project->MissingAsCategory &&
      project->MissingCategoryName[0])
  {
    int index = variable->LookupCategoryValue(project->MissingCategoryName);
    return index < 0 ? missing : index;
  }
  return missing;
}

// The component scores of a bound PCA transformation from the record's
// values: into the value array and the fields of the component variables
// that take part in the model (role predictor or target).
void ComputeComponentScores(ScoreRun& run)
{
  ProjectClass* project = run.Project;
  for (size_t i = 0; i < run.Fields.size(); i++)
  {
    VarClass* variable = run.Fields[i].Variable;
    if (!variable || !variable->IsPcaComponent ||
        (variable->Role != ROLE_PREDICTOR && variable->Role != ROLE_TARGET))
      continue;
    int k = variable->PcaComponentIndex;
    int column = run.Columns[i].Column;
    if (k < 0 || k >= run.Pca->ComponentCount || column < 0 ||
        column >= static_cast<int>(run.Values.size()))
      continue;
    double score = project->ComputePcaComponent(run.Pca, k, run.Values.data());
    run.Fields[i].Value = score;
    run.Values[column] = score;
  }
}

// The first part of a record: its values into the value array and its input
// columns into run.Line. Returns the field of the target (-1 when none) and
// the actual target value into *actual.
int BeginScoreRecord(ScoreRun& run, bool forecastRow, double* actual)
{
  ProjectClass* project = run.Project;
  double missing = project->MissingValueCode;
  char separator[2] = {project->ColumnDelimiter, '\0'};
  // The generated variables of a time series come from the records before.
  if (run.TimeSeries)
    project->ComputeLagVariables(run.Fields.data(), static_cast<int>(run.Fields.size()));
  int target = -1;
  for (size_t i = 0; i < run.Fields.size(); i++)
  {
    RecordField& field = run.Fields[i];
    if (target < 0 && run.Columns[i].Column == project->TargetColumn)
      target = static_cast<int>(i);
    if (!field.Variable)
      continue;
    if (field.Variable->IsCategorical)
      field.Value = CategoryValue(project, field.Variable, field.Text, &run.CategoryTexts[i]);
    if (run.Columns[i].Column >= 0 && run.Columns[i].Column < static_cast<int>(run.Values.size()))
      run.Values[run.Columns[i].Column] = field.Value;
  }
  if (run.Pca)
    ComputeComponentScores(run);
  const int targetColumn = project->TargetColumn;
  const bool targetInValues =
      targetColumn >= 0 && targetColumn < static_cast<int>(run.Values.size());
  if (forecastRow && targetInValues)
    run.Values[targetColumn] = missing;

  std::string& line = run.Line;
  line.clear();
  for (size_t i = 0; i < run.Fields.size(); i++)
  {
    if (!run.Columns[i].Output)
      continue;
    if (!line.empty())
      line += separator;
    const RecordField& field = run.Fields[i];
    if (run.Columns[i].IsCategorical)
    {
      if (!field.Text[0])
        line += "?";
      else
        AppendText(line, project, field.Text);
    }
    else
      AppendNumber(line, forecastRow && static_cast<int>(i) == target ? missing : field.Value,
                   missing, 14, 18);
  }
  *actual = forecastRow ? missing : (target >= 0 ? run.Fields[target].Value : missing);
  return target;
}

// The rest of a record once it is predicted: its prediction columns after
// the input columns in run.Line, the line written, the statistics and the
// time series' history.
void FinishScoreRecord(ScoreRun& run, bool forecastRow, int target, double actual,
                       const ScorePrediction& prediction, const double* probabilities)
{
  ProjectClass* project = run.Project;
  double missing = project->MissingValueCode;
  char separator[2] = {project->ColumnDelimiter, '\0'};
  const int targetColumn = project->TargetColumn;
  const bool targetInValues =
      targetColumn >= 0 && targetColumn < static_cast<int>(run.Values.size());
  std::string& line = run.Line;
  double predicted = prediction.Value;
  // A time-series model predicts the transformed target.
  const double transformedPrediction = predicted;
  if (run.TimeSeries && !project->TargetIsCategorical)
    predicted = project->RestoreTimeSeriesValue(run.Scored, predicted);
  int flags = project->ScoreOutputFlags;
  bool categorical = project->TargetIsCategorical;
  bool functionTree = project->ModelType == MODEL_FUNCTION_TREE;
  auto next = [&]() {
    if (!line.empty())
      line += separator;
  };
  if ((flags & SCORE_PROBABILITIES) && categorical && !functionTree)
    for (int category : run.CategoryOrder)
    {
      next();
      double p = probabilities ? probabilities[category] : missing;
      if (p == missing || predicted == missing)
        line += "?";
      else
      {
        char text[NUMBER_TEXT_SIZE];
        FormatFixedNumber(p, text, 10, 12);
        line += text;
      }
    }
  if (flags & SCORE_PREDICTED)
  {
    next();
    if (categorical && predicted != missing)
    {
      char text[200];
      project->TargetVariable->GetCategoryText(static_cast<int>(predicted), text, sizeof(text),
                                               false, false);
      AppendText(line, project, text);
    }
    else
      AppendNumber(line, predicted, missing, 12, 14);
  }
  if ((flags & SCORE_RESIDUAL) && !categorical)
  {
    next();
    AppendNumber(line, actual == missing || predicted == missing ? missing : actual - predicted,
                 missing, 12, 14);
  }
  if ((flags & SCORE_MISCLASSIFIED) && categorical && !functionTree)
  {
    next();
    if (actual == missing || predicted == missing)
      line += "?";
    else
      line += static_cast<int>(actual) == static_cast<int>(predicted) ? "0" : "1";
  }
  if (flags & SCORE_ROW_NUMBER)
    next(), AppendInteger(line, run.Scored + 1);
  if ((flags & SCORE_NODE_NUMBER) && project->ModelType == MODEL_SINGLE_TREE)
    next(), AppendInteger(line, prediction.NodeNumber);
  if ((flags & SCORE_CLUSTER) && project->ModelType == MODEL_KMEANS && categorical)
    next(), AppendInteger(line, prediction.ClusterNumber);
  if (!WriteScoreLine(run, line))
    run.WriteFailed = true;

  if (!forecastRow)
    run.Statistics->AddRow(actual, predicted, probabilities, missing, project->TargetMean);
  if (run.TimeSeries)
  {
    // A forecast row's target is its own (restored) prediction; the history
    // takes the target as the training target was transformed.
    if (forecastRow)
    {
      if (targetInValues)
        run.Values[targetColumn] = predicted;
      for (size_t i = 0; i < run.Fields.size(); i++)
        if (run.Columns[i].Column == targetColumn)
          run.Fields[i].Value = predicted;
    }
    if (target >= 0)
    {
      RecordField& field = run.Fields[target];
      double raw = field.Value;
      field.Value = forecastRow && transformedPrediction != missing
                        ? transformedPrediction
                        : project->TransformTimeSeriesValue(run.Scored, raw, run.PreviousTarget);
      project->PushLagHistory(run.Fields.data(), static_cast<int>(run.Fields.size()));
      field.Value = raw;
      run.PreviousTarget = raw;
    }
    else
      project->PushLagHistory(run.Fields.data(), static_cast<int>(run.Fields.size()));
  }
  run.Scored++;
}

void ScoreRecord(ScoreRun& run, bool forecastRow)
{
  ProjectClass* project = run.Project;
  double missing = project->MissingValueCode;
  char separator[2] = {project->ColumnDelimiter, '\0'};
  double actual = missing;
  const int target = BeginScoreRecord(run, forecastRow, &actual);
  std::string& line = run.Line;

  if (PcaModel* pca = ScoredPcaModel(project))
  {
    for (int k = 0; k < pca->ComponentCount; k++)
    {
      if (!line.empty())
        line += separator;
      double score = project->ComputePcaComponent(pca, k, run.Values.data());
      char text[NUMBER_TEXT_SIZE];
      snprintf(text, sizeof(text), "%.12g", score);
      line += score == missing ? "?" : text;
    }
    if (project->ScoreOutputFlags & SCORE_ROW_NUMBER)
    {
      if (!line.empty())
        line += separator;
      AppendInteger(line, run.Scored + 1);
    }
    if (!WriteScoreLine(run, line))
      run.WriteFailed = true;
    run.Scored++;
    return;
  }

  ScorePrediction prediction = {missing, -1, -1};
  double* probabilities = run.Probabilities.empty() ? nullptr : run.Probabilities.data();
  if (probabilities)
    std::fill(run.Probabilities.begin(), run.Probabilities.end(), missing);
  run.Predict(project, run.Values.data(), probabilities, &prediction);
  FinishScoreRecord(run, forecastRow, target, actual, prediction, probabilities);
}

// Takes the record just parsed into the batch being filled: its values and
// input columns.
void AddBatchRecord(ScoreRun& run, ScoreBatchPipeline& pipeline)
{
  ScoreBatch& batch = pipeline.Filling();
  const int i = batch.Count++;
  batch.Targets[i] = BeginScoreRecord(run, false, &batch.Actuals[i]);
  std::copy(run.Values.begin(), run.Values.end(), batch.Values.begin() + (size_t)i * pipeline.Width());
  batch.Lines[i].swap(run.Line);
}

// Writes a predicted record of a batch as ScoreRecord would have; false
// when the write failed.
bool WriteBatchRecord(ScoreRun& run, ScoreBatch& batch, int i, const double* probabilities)
{
  run.Line.swap(batch.Lines[i]);
  FinishScoreRecord(run, false, batch.Targets[i], batch.Actuals[i], batch.Predictions[i], probabilities);
  batch.Lines[i].swap(run.Line);
  return !run.WriteFailed;
}

// The program's STOREDATA while a file is scored: the record as the program
// has made it so far is predicted and written like any other.
int ScoreStoreDataCallback(void* context)
{
  ScoreRun& run = *static_cast<ScoreRun*>(context);
  run.Project->ReadProgramVariables(run.Program, run.Fields.data(), static_cast<int>(run.Fields.size()),
                                    false, 14, 18);
  ScoreRecord(run, false);
  return RESULT_SUCCESS;
}

// Ends the program when scoring leaves early.
struct ProgramGuard
{
  void* Program = nullptr;
  ~ProgramGuard()
  {
    if (Program && TheScoreProgram.End)
      TheScoreProgram.End(Program);
  }
};
} // namespace

int ProjectClass::ScoreDataFile(const char* inputPath, const char* outputPath, int* scoredRows,
                                ScoreStatistics* statistics)
{
  *scoredRows = 0;
  // Opening the output empties it: it must not be the file being scored.
  if (IsSameFile(inputPath, outputPath))
    return RESULT_OUTPUT_IS_INPUT;
  // A correlation or factor analysis scores only through the transformation
  // it computed when it was built; without one no record can be scored.
  if (!GetScorePredictor(ModelType) && ModelType == MODEL_CORRELATION && !ScoredPcaModel(this))
    return RESULT_NO_PCA_TRANSFORM;
  BufferedFile input;
  if (!input.OpenRead(inputPath))
    return RESULT_DATA_FILE_OPEN_FAILED;

  ScoreRun run;
  run.Project = this;
  run.Output = nullptr;
  run.Statistics = statistics;
  run.Scored = 0;
  run.Predict = GetScorePredictor(ModelType);
  run.Pca = nullptr;
  run.WriteFailed = false;
  run.TimeSeries = false;
  run.PreviousTarget = MissingValueCode;
  run.Program = nullptr;

  // The header: the names of the file's columns, read as a data file's
  // header is (an attribute list in braces after a name is passed over).
  // The first line has the bound it has in the analysis's read: a cut
  // header would name other columns than the records hold.
  std::vector<char> buffer(ScoreLineMinimum + 1);
  static_assert(ScoreLineMinimum + 1 >= DataHeaderBufferSize, "the header fits the line buffer");
  bool headerCut = false;
  int headerLength = ReadDataLine(&input, buffer.data(), DataHeaderBufferSize, &headerCut);
  if (headerLength < 0)
  {
    ReportPrintf(this, "\n--> Error: The first row of the data file holds a NUL byte (character code 0).\n\n");
    return RESULT_DATA_READ_ERROR;
  }
  if (headerCut)
  {
    ReportHeaderTooLong();
    return RESULT_DATA_READ_ERROR;
  }
  if (headerLength == 0)
    return RESULT_SCORE_INPUT_EMPTY;
  char* position = buffer.data();
  while (*position && (static_cast<unsigned char>(*position) < 9 ||
                       static_cast<unsigned char>(*position) > 126))
    position++;
  bool letter = false;
  for (const char* p = position; *p && !letter; p++)
    letter = isalpha(static_cast<unsigned char>(*p)) != 0;
  if (!letter)
    return RESULT_NO_HEADER_ROW;
  std::vector<char> attributes(ScoreAttributeSize);
  while (*position)
  {
    ScoreVariable column = {};
    position = ParseHeaderField(position, column.Name, sizeof(column.Name), attributes.data(),
                                static_cast<int>(attributes.size()));
    if (!column.Name[0])
      break;
    column.InFile = true;
    column.Column = -1;
    run.Columns.push_back(column);
  }
  if (run.Columns.empty())
    return RESULT_NO_HEADER_ROW;
  run.FileColumns = static_cast<int>(run.Columns.size());
  // Two columns of one name (without regard to case) are refused as the
  // analysis refuses them: only one of them could be scored.
  try
  {
    std::unordered_set<std::string> names;
    for (const ScoreVariable& column : run.Columns)
      if (!names.insert(FoldScoreName(column.Name)).second)
      {
        ReportRepeatedHeaderName(column.Name);
        return RESULT_DUPLICATE_VARIABLE;
      }
  }
  catch (const std::bad_alloc&)
  {
    return RESULT_OUT_OF_MEMORY;
  }

  // Link the file's columns to the model's variables, add the variables the
  // file lacks, and give the other file columns data columns of their own.
  statistics->TargetProvided = 0;
  int largest = -1;
  // Names are looked up by hash, so a wide file links in time linear in its
  // width; the first variable of a name wins, as in FindVariableByName.
  std::unordered_map<std::string, VarClass*> byName;
  std::unordered_set<const VarClass*> linkedVariables;
  try
  {
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      byName.emplace(FoldScoreName(variable->Name), variable);
  }
  catch (const std::bad_alloc&)
  {
    return RESULT_OUT_OF_MEMORY;
  }
  int predictors = 0, predictorsInFile = 0;
  // Predictors that the program, the time series or the PCA transformation
  // make are not looked for in the file.
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_PREDICTOR && !variable->IsPcaComponent && !variable->CreatedByXfm &&
        !variable->IsGenerated)
      predictors++;
  for (ScoreVariable& column : run.Columns)
  {
    auto found = byName.find(FoldScoreName(column.Name));
    column.Link = found == byName.end() ? nullptr : found->second;
    if (!column.Link)
      continue;
    linkedVariables.insert(column.Link);
    column.Role = column.Link->Role;
    column.Output = column.Link->ScoreOutput;
    column.IsCategorical = column.Link->IsCategorical;
    column.Column = column.Link->Column;
    largest = std::max(largest, column.Column);
    if (column.Role == ROLE_TARGET)
      statistics->TargetProvided = 1;
    if (column.Role == ROLE_PREDICTOR || column.Link->IsPcaInput)
      predictorsInFile++;
  }
  // The predictors the file lacks are scored as missing values, and the
  // score report names them.
  statistics->AbsentPredictors.clear();
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_PREDICTOR && !variable->IsPcaComponent && !variable->CreatedByXfm &&
        !variable->IsGenerated && !linkedVariables.count(variable))
    {
      if (!statistics->AbsentPredictors.empty())
        statistics->AbsentPredictors += ", ";
      statistics->AbsentPredictors += variable->Name;
    }
  // Without any of them every row would get the same prediction.
  if (predictors > 0 && predictorsInFile == 0)
  {
    ReportPrintf(this,
                 "\n--> Error: None of the predictor variables of the model is named in the "
                 "header of the scoring file %s.\n",
                 inputPath);
    ReportPrintf(this, "    Predictor variables not in the file: %s\n\n",
                 statistics->AbsentPredictors.c_str());
    return RESULT_SCORE_NO_PREDICTORS;
  }
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (linkedVariables.count(variable))
      continue;
    ScoreVariable column = {};
    CopyStringBounded(column.Name, variable->Name, sizeof(column.Name));
    column.Link = variable;
    column.Role = variable->Role;
    column.IsCategorical = variable->IsCategorical;
    column.Output = variable->ScoreOutput && (variable->Role != ROLE_TARGET || TimeSeriesMode);
    column.Column = variable->Column;
    largest = std::max(largest, column.Column);
    run.Columns.push_back(column);
  }
  for (ScoreVariable& column : run.Columns)
    if (!column.Link)
      column.Column = ++largest;

  BufferedFile output;
  if (!output.OpenWrite(outputPath))
    return RESULT_SCORE_OUTPUT_FAILED;
  run.Output = &output;

  bool categorical = TargetIsCategorical && TargetVariable;
  if ((ScoreOutputFlags & (SCORE_PROBABILITIES | SCORE_CLUSTER)) && categorical && ModelType != MODEL_CORRELATION)
  {
    for (int i = 0; i < TargetCategoryCount; i++)
      run.CategoryOrder.push_back(i);
    if (!run.CategoryOrder.empty())
      HeapSortRecords(run.CategoryOrder.data(), sizeof(int), TargetCategoryCount,
                      CompareCategoryTexts, this, nullptr);
  }
  if (ScoreWriteNames)
    WriteScoreHeader(run);
  if (run.WriteFailed)
    return RESULT_SCORE_WRITE_FAILED;
  if (!run.Predict && !ScoredPcaModel(this))
    return RESULT_CANNOT_SCORE;

  // The inputs of a bound PCA transformation, whose component scores each
  // record gets before it is predicted.
  if (IsPcaTransformApplied())
  {
    int bound = BindPcaTransformForScoring();
    if (bound != RESULT_SUCCESS)
      return bound;
    run.Pca = BoundPca;
  }
  // Categorical surrogates find their categories as the project now numbers
  // them.
  ResolveSurrogateCategories();
  // The project's own PCA model fills a missing input from its own lists.
  ResolvePcaSurrogateLists(this, ScoredPcaModel(this));

  // The record loop.
  void* program = nullptr;
  ProgramGuard guard;
  if (XfmProgramEnabled)
  {
    program = TheScoreProgram.Load ? TheScoreProgram.Load(this) : nullptr;
    if (!program)
      return RESULT_XFM_PROGRAM_ERROR;
    guard.Program = program;
    run.Program = program;
    // Scoring keeps no program output; STOREDATA scores one more row.
    if (TheScoreProgram.SetOutputCallback)
      TheScoreProgram.SetOutputCallback(program, nullptr, nullptr);
    if (TheScoreProgram.SetStoreCallback)
      TheScoreProgram.SetStoreCallback(program, ScoreStoreDataCallback, &run);
  }
  run.Values.assign(std::max<size_t>(run.Columns.size(), std::max(ColumnCount, largest + 1)),
                    MissingValueCode);
  run.Fields.resize(run.Columns.size());
  run.CategoryTexts.resize(run.Columns.size());
  for (size_t i = 0; i < run.Columns.size(); i++)
  {
    run.Fields[i].Variable = run.Columns[i].Link;
    run.Fields[i].XfmBinding = nullptr;
    run.Fields[i].Text[0] = '\0';
    run.Fields[i].Value = MissingValueCode;
  }
  if (categorical)
    run.Probabilities.assign(TargetCategoryCount > 0 ? TargetCategoryCount : 1, MissingValueCode);
  if (TimeSeriesMode)
  {
    // First differences are summed from the series' own base, which only a
    // read of the data gives.
    if (TrendApplied == 4 && !DataRead)
    {
      ReportPrintf(this,
                   "\n--> Error: A time series with first differences can be scored only after "
                   "its data file has been read.\n\n");
      return RESULT_TIME_SERIES_SETTINGS;
    }
    if (!AllocateLagHistory())
      return RESULT_OUT_OF_MEMORY;
    run.TimeSeries = true;
  }
  // A model that predicts on several threads at once gets its records in
  // batches, unless a program, a time series or a PCA transformation makes
  // each record depend on the ones before or on more than the model.
  std::unique_ptr<ParallelScorePredictor> parallel;
  ScoreBatchPipeline batches;
  ParallelScorePredictorMaker makeParallel = GetParallelScorePredictor(ModelType);
  if (makeParallel && !program && !run.TimeSeries && !run.Pca && !ScoredPcaModel(this))
    parallel.reset(makeParallel(this));
  if (parallel)
  {
    try
    {
      // The program's thread setting: ThreadCount is an analysis run's.
      batches.Prepare(parallel.get(), ThreadLimit(0), static_cast<int>(run.Values.size()),
                      static_cast<int>(run.Probabilities.size()), MissingValueCode,
                      [&run](ScoreBatch& batch, int i, const double* probabilities) {
                        return WriteBatchRecord(run, batch, i, probabilities);
                      });
    }
    catch (const std::bad_alloc&)
    {
      return RESULT_OUT_OF_MEMORY;
    }
  }
  if (program && TheScoreProgram.Start)
    TheScoreProgram.Start(program, run.Fields.data(), static_cast<int>(run.Fields.size()));
  PrepareNetworkForPrediction();

  int result = RESULT_SUCCESS;
  bool popup = false;
  int records = 0; // records read, the next record number of a forecast row
  DateTime start = GetLocalDateTime();
  // The records are read as the analysis reads them: a NUL byte or a record
  // longer than the buffer is an error naming the record, no end of the data.
  int length = 0;
  bool cut = false;
  for (int k = 0; (length = ReadDataLine(&input, buffer.data(), static_cast<int>(buffer.size()), &cut)) > 0; k++)
  {
    if (cut)
    {
      result = ReportDataRecordError(this, k + 1, "The data record is longer than %d characters.",
                                     static_cast<int>(buffer.size()) - 1);
      break;
    }
    if (k % 10 == 0 && GetLocalDateTime() - start > 1.0)
    {
      PumpUiMessages();
      if (!popup)
      {
        OpenPopupProgress("Reading data records...", 1);
        popup = true;
      }
      else if (k % 100 == 0)
      {
        char count[NUMBER_TEXT_SIZE];
        FormatNumber(k, count, 0, 0, true);
        SetPopupText("Data records read: %s", count);
        if (IsPopupCancelled())
        {
          result = RESULT_ABORTED;
          break;
        }
      }
    }
    records = k + 1;
    ParseScoreRecordValues(this, buffer.data(), run);
    if (program)
    {
      bool keep = true;
      result = RunProgramOnRecord(program, run.Fields.data(), static_cast<int>(run.Fields.size()), k, false,
                                  14, 18, &keep);
      if (result != RESULT_SUCCESS)
        break;
      if (run.WriteFailed)
      {
        result = RESULT_SCORE_WRITE_FAILED;
        break;
      }
      if (!keep)
        continue;
    }
    if (parallel)
    {
      AddBatchRecord(run, batches);
      if (batches.Full())
        batches.HandOn();
    }
    else
      ScoreRecord(run, false);
    if (run.WriteFailed)
    {
      result = RESULT_SCORE_WRITE_FAILED;
      break;
    }
  }
  // The records read before the loop ended are written as they would have
  // been one by one (after a failed write none are).
  if (parallel)
    batches.Drain();
  if (run.WriteFailed && result == RESULT_SUCCESS)
    result = RESULT_SCORE_WRITE_FAILED;
  if (result == RESULT_SUCCESS && length < 0)
    result = ReportDataRecordError(this, records + 1, "The data record holds a NUL byte (character code 0).");
  // Forecast rows after the last record, each predicted from the ones
  // before; the other variables keep the last record's values.
  if (result == RESULT_SUCCESS && run.TimeSeries && ScoreForecastRows && ScoreForecastRowCount > 0)
  {
    if (TrendApplied == 4)
      SetDifferencingBase(run.Scored - 1, run.PreviousTarget);
    for (int f = 0; f < ScoreForecastRowCount && result == RESULT_SUCCESS; f++)
    {
      if (program)
      {
        // Forecast rows go on counting the records; the program's verdict
        // does not drop them.
        bool keep = true;
        result = RunProgramOnRecord(program, run.Fields.data(), static_cast<int>(run.Fields.size()),
                                    records++, false, 14, 18, &keep);
        if (result != RESULT_SUCCESS)
          break;
      }
      ScoreRecord(run, true);
      if (run.WriteFailed)
        result = RESULT_SCORE_WRITE_FAILED;
    }
  }
  if (run.TimeSeries)
    FreeLagHistory();
  // "EndRun" may still store rows, so it runs before the output is closed.
  guard.Program = nullptr;
  if (program && TheScoreProgram.End)
    TheScoreProgram.End(program);
  if (run.WriteFailed && result == RESULT_SUCCESS)
    result = RESULT_SCORE_WRITE_FAILED;
  FreeNetworkWorkBuffers();
  if (popup)
    ClosePopupProgress();
  *scoredRows = run.Scored;
  // A failed or stopped run leaves an earlier scored file as it was.
  if (result != RESULT_SUCCESS)
    output.Discard();
  else if (!output.Close())
    result = RESULT_SCORE_WRITE_FAILED;
  return result;
}
