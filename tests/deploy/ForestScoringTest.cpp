// Scoring a data file with a forest: the records go through the table of
// the trees' nodes in batches on the run's threads, and the scored file is
// the one record-by-record prediction gives, on 1 and on 8 threads; a
// forest saved in the lean form and one saved whole (as projects were saved
// before the lean form) reopen and score alike.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "deploy/ScoreInterfaces.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/Config.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "models/trees/core/TreeRecords.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestPrediction.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"
#include "projectfile/ProjectRecordHeader.h"
#include "tests/foundation/ScratchFolder.h"

namespace
{

std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long FileSize(const std::string& path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// The forest's trees written whole, as every project before the lean form.
bool WriteWholeForestRecords(ProjectClass* project, ProjectFileSink* sink)
{
  int index = 0;
  for (TreeClass* tree = project->Forest ? project->Forest->FirstTree : nullptr; tree; tree = tree->NextTree)
  {
    TreeGroupsInUse groups(tree);
    if (!groups.Ready() || !WriteTreeRecord(project, tree, 0, index++, sink, TreeListForm::Whole))
      return false;
  }
  return true;
}

// The text of a file without its line of the creation date.
std::string WithoutDate(const std::string& text)
{
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.find("Creation date") == std::string::npos)
      kept += line + "\n";
  return kept;
}

// Whether every tree of the forest waits in its compact block alone.
bool TreesCompact(const ForestClass* forest)
{
  for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
    if (tree->Root || !tree->Compact)
      return false;
  return forest->FirstTree != nullptr;
}

// Rows of x (continuous, some missing), colour (categorical, some missing,
// some never seen in training) and n; the target hi/lo or a value.
std::string MakeRows(int rows, bool categorical, bool header)
{
  const char* colours[] = {"red", "green", "blue", "purple"};
  std::string data =
      header ? "x{P},colour{P,CHARACTER},n{P}," + std::string(categorical ? "class{T,CHARACTER}" : "y{T}") + "\n"
             : std::string("x,colour,n,") + (categorical ? "class" : "y") + "\n";
  for (int i = 0; i < rows; i++)
  {
    double x = (i * 37 % 101) * 0.13;
    int colour = (i * 5) % (header ? 3 : 4);
    double n = (i * 7) % 23;
    double signal = x + (colour == 0 ? 3 : 0) + n / 5 + (i % 7) * 0.3;
    char line[200];
    std::string target = categorical ? (signal > 9 ? "hi" : "lo") : std::to_string(signal);
    snprintf(line, sizeof(line), "%s,%s,%g,%s\n", i % 11 == 3 ? "" : std::to_string(x).c_str(),
             i % 13 == 5 ? "" : colours[colour], n, target.c_str());
    data += line;
  }
  return data;
}

// The walk down the groups record by record (the forest expanded for good),
// which the row predictor's compact walk must match to the bit.
double PredictRowByGroups(ProjectClass* project, void* model, double* values, double* probabilities)
{
  ForestClass* forest = static_cast<ForestClass*>(model);
  if (project->TargetIsCategorical)
    return PredictForestCategory(project, forest, values, nullptr, probabilities);
  return PredictForestValue(project, forest, values);
}

// The file scored from input into output with threads threads (0: record
// by record through the row predictor, without the parallel predictor; -1:
// record by record down the groups); rows records are expected.
std::string ScoreFile(ProjectClass& project, int threads, const std::string& input,
                      const std::string& output, int rows)
{
  ParallelScorePredictorMaker maker = GetParallelScorePredictor(MODEL_FOREST);
  RowPredictor rowPredictor = GetModelRegistration(MODEL_FOREST).Predict;
  if (threads <= 0)
    SetParallelScorePredictor(MODEL_FOREST, nullptr);
  if (threads < 0)
    EditModelRegistration(MODEL_FOREST)->Predict = PredictRowByGroups;
  GlobalConfig.MaxThreads = threads > 0 ? threads : 1;
  ScoreStatistics statistics;
  statistics.ModelType = MODEL_FOREST;
  if (project.TargetIsCategorical)
  {
    EXPECT_TRUE(statistics.PrepareClassification(project.TargetCategoryCount, project.LiftGainCategory));
    statistics.IsClassification = 1;
  }
  int scored = 0;
  EXPECT_EQ(project.ScoreDataFile(input.c_str(), output.c_str(), &scored, &statistics), RESULT_SUCCESS);
  SetParallelScorePredictor(MODEL_FOREST, maker);
  EditModelRegistration(MODEL_FOREST)->Predict = rowPredictor;
  EXPECT_EQ(scored, rows);
  return ReadText(output);
}

class ForestScoring : public ::testing::TestWithParam<bool>
{
protected:
  ScratchFolder Folder;

  void SetUp() override
  {
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 8;
  }

  // Builds a forest on 300 rows (categorical target or not).
  void Build(ProjectClass& project, bool categorical)
  {
    std::string data = Folder.WriteFile("train.csv", MakeRows(300, categorical, true));
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
    project.ModelType = MODEL_FOREST;
    project.ForestTreeCount = 6;
    project.ForestMinNodeToSplit = 4;
    project.ScoreOutputFlags = 1 | 2 | 4 | 16 | 32;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    ASSERT_NE(project.Forest, nullptr);
  }

  // The scored file of `rows` rows with threads threads; 0: record by
  // record, without the parallel predictor.
  std::string Score(ProjectClass& project, int threads, const std::string& name, int rows = 5000)
  {
    std::string input = Folder.Path("score_" + std::to_string(rows) + ".csv");
    if (FileSize(input) < 0)
      Folder.WriteFile("score_" + std::to_string(rows) + ".csv",
                       MakeRows(rows, project.TargetIsCategorical, false));
    return ScoreFile(project, threads, input, Folder.Path(name), rows);
  }
};

TEST_P(ForestScoring, BatchesOnOneAndEightThreadsScoreAsRecordByRecord)
{
  ProjectClass project;
  Build(project, GetParam());
  // Saved first: scoring may search surrogate splits of the built forest.
  char message[400] = "";
  ASSERT_EQ(project.SaveProjectFile(Folder.Path("saved.kvx").c_str(), message, sizeof(message)),
            RESULT_SUCCESS)
      << message;
  ProjectClass reopened;
  ASSERT_EQ(reopened.OpenProject(Folder.Path("saved.kvx").c_str(), nullptr, nullptr), RESULT_SUCCESS);
  ASSERT_NE(reopened.Forest, nullptr);

  // The built forest and the reopened one score from their compact blocks
  // (the reopened one with its stored surrogates), in batches and record by
  // record through the row predictor, until the walk down the groups
  // expands them. More rows than a batch holds.
  const int rows = 70000;
  for (ProjectClass* scored : {&project, &reopened})
  {
    SCOPED_TRACE(scored == &project ? "built" : "reopened");
    std::string eight = Score(*scored, 8, "eight.csv", rows);
    std::string one = Score(*scored, 1, "one.csv", rows);
    std::string alone = Score(*scored, 0, "alone.csv", rows);
    std::string groups = Score(*scored, -1, "groups.csv", rows);
    ASSERT_GT(alone.size(), rows * 20u);
    EXPECT_EQ(eight, alone);
    EXPECT_EQ(one, alone);
    EXPECT_EQ(groups, alone);
  }
}

TEST_P(ForestScoring, LeanAndWholeSavedForestsReopenAndScoreAlike)
{
  ProjectClass project;
  Build(project, GetParam());
  char message[400] = "";
  ASSERT_EQ(project.SaveProjectFile(Folder.Path("lean.kvx").c_str(), message, sizeof(message)),
            RESULT_SUCCESS)
      << message;
  ModelRegistration* forest = EditModelRegistration(MODEL_FOREST);
  ModelRecordsWriter lean = forest->WriteRecords;
  forest->WriteRecords = WriteWholeForestRecords;
  int saved = project.SaveProjectFile(Folder.Path("whole.kvx").c_str(), message, sizeof(message));
  forest->WriteRecords = lean;
  ASSERT_EQ(saved, RESULT_SUCCESS) << message;
  EXPECT_LT(FileSize(Folder.Path("lean.kvx")) * 2, FileSize(Folder.Path("whole.kvx")));

  ProjectClass whole, reopened;
  ASSERT_EQ(whole.OpenProject(Folder.Path("whole.kvx").c_str(), nullptr, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(reopened.OpenProject(Folder.Path("lean.kvx").c_str(), nullptr, nullptr), RESULT_SUCCESS);
  ASSERT_NE(whole.Forest, nullptr);
  ASSERT_NE(reopened.Forest, nullptr);
  EXPECT_EQ(reopened.Forest->TreeCount, 6);
  EXPECT_EQ(reopened.Forest->MaxDepth, whole.Forest->MaxDepth);
  // Record by record, as projects were scored before; the rows with every
  // value also score as the built forest does.
  std::string expected = Score(whole, 0, "whole.csv");
  EXPECT_EQ(Score(reopened, 0, "lean.csv"), expected);
  EXPECT_EQ(Score(reopened, 8, "lean8.csv"), expected);
  std::string built = Score(project, 0, "built.csv");
  std::istringstream a(built), b(expected);
  std::string lineA, lineB;
  int complete = 0;
  while (std::getline(a, lineA) && std::getline(b, lineB))
    if (lineA.find('?') == std::string::npos && lineA.find("purple") == std::string::npos)
    {
      EXPECT_EQ(lineA, lineB);
      complete++;
    }
  EXPECT_GT(complete, 2500);
}

// The built forest keeps its trees compact. Its translations (C, C++ and
// SAS), its saved file and its scored files (batches and record by record)
// are the same bytes before and after every tree is expanded for good, and
// the same as the reopened project's translations and scored file, on 1
// and 8 threads, and the scored files the same on both; the translations
// and the save leave the trees compact.
TEST_P(ForestScoring, CompactExpandedAndReopenedForestsTranslateAndScoreAlike)
{
  std::vector<std::string> first;
  for (int threads : {1, 8})
  {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    GlobalConfig.MaxThreads = threads;
    ProjectClass project;
    Build(project, GetParam());
    ASSERT_TRUE(TreesCompact(project.Forest));
    // Each round writes the same files, so the generated names and the
    // project file they name are the same.
    auto outputs = [&](bool compact) {
      std::vector<std::string> texts;
      char message[TranslationMessageSize] = "";
      EXPECT_EQ(project.SaveProjectFile(Folder.Path("forest.kvx").c_str(), message, sizeof(message)),
                RESULT_SUCCESS);
      texts.push_back(ReadText(Folder.Path("forest.kvx")));
      for (int language = 1; language <= 3; language++)
      {
        std::string path = Folder.Path("forest_" + std::to_string(language));
        EXPECT_TRUE(TranslateModelSource(&project, language, path.c_str(), message)) << message;
        for (const char* extension : {".c", ".cpp", ".h", ".sas", "_Header.sas"})
          if (FileSize(path + extension) >= 0)
            texts.push_back(WithoutDate(ReadText(path + extension)));
      }
      EXPECT_EQ(TreesCompact(project.Forest), compact);
      texts.push_back(Score(project, threads, "batches.csv", 3000));
      texts.push_back(Score(project, 0, "alone.csv", 3000));
      return texts;
    };
    std::vector<std::string> compact = outputs(true);
    ASSERT_TRUE(ExpandForestTrees(project.Forest));
    for (TreeClass* tree = project.Forest->FirstTree; tree; tree = tree->NextTree)
      ASSERT_NE(tree->Root, nullptr);
    std::vector<std::string> expanded = outputs(false);
    ASSERT_EQ(compact.size(), 9u);
    ASSERT_EQ(expanded.size(), compact.size());
    for (size_t i = 0; i < compact.size(); i++)
    {
      EXPECT_EQ(compact[i], expanded[i]) << "output " << i;
      // The scored files are the same on both thread counts (the saved
      // file holds the analysis time, and the group numbers the
      // translations show follow the thread count).
      if (threads == 8 && i >= 7)
      {
        EXPECT_EQ(compact[i], first[i]) << "output " << i;
      }
    }
    EXPECT_EQ(compact[7], compact[8]);
    // The saved forest reopens to the same translations and scored files.
    ProjectClass reopened;
    ASSERT_EQ(reopened.OpenProject(Folder.Path("forest.kvx").c_str(), nullptr, nullptr), RESULT_SUCCESS);
    ASSERT_NE(reopened.Forest, nullptr);
    char message[TranslationMessageSize] = "";
    std::vector<std::string> again;
    for (int language = 1; language <= 3; language++)
    {
      std::string path = Folder.Path("forest_" + std::to_string(language));
      EXPECT_TRUE(TranslateModelSource(&reopened, language, path.c_str(), message)) << message;
      for (const char* extension : {".c", ".cpp", ".h", ".sas", "_Header.sas"})
        if (FileSize(path + extension) >= 0)
          again.push_back(WithoutDate(ReadText(path + extension)));
    }
    again.push_back(Score(reopened, threads, "batches.csv", 3000));
    ASSERT_EQ(again.size(), 7u);
    for (size_t i = 0; i < again.size(); i++)
      EXPECT_EQ(again[i], compact[i + 1]) << "reopened output " << i;
    if (threads == 1)
      first = compact;
  }
}

// A forest of 20 trees on the categorical fixture (four predictors tried
// at each split), built on 8 threads.
void BuildCategoricalForest(ProjectClass& project)
{
  const std::string fixtures = KAVEX_FIXTURES;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           (fixtures + "/forest_categorical_train.csv").c_str());
  project.ModelType = MODEL_FOREST;
  project.ForestTreeCount = 20;
  project.ForestPredictorControl = 1;
  project.ForestFixedPredictors = 4;
  project.ForestMinNodeToSplit = 2;
  project.ScoreOutputFlags = 1 | 2 | 4 | 16 | 32;
  GlobalConfig.MaxThreads = 8;
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
}

// A forest on the categorical benchmark's kind of data (15 continuous and 5
// categorical predictors, fixtures/forest_categorical_*.csv) with missing
// values among the training and the scored rows and a category the
// training never had: its compact trees score, from the built forest and
// from the reopened one, in batches on 1 and 8 threads and record by record
// through the row predictor (all leaving the trees compact), the same bytes
// as the walk down the groups record by record.
TEST(ForestCategoricalScoring, CompactTreesScoreAsTheGroupsOnOneAndEightThreads)
{
  InstallAllModelTypes();
  ScratchFolder folder;
  const std::string fixtures = KAVEX_FIXTURES;
  const std::string input = fixtures + "/forest_categorical_score.csv";
  auto score = [&](ProjectClass& project, int threads, const std::string& name) {
    return ScoreFile(project, threads, input, folder.Path(name), 200);
  };
  ProjectClass project;
  ASSERT_NO_FATAL_FAILURE(BuildCategoricalForest(project));
  ASSERT_NE(project.Forest, nullptr);
  ASSERT_TRUE(project.TargetIsCategorical);
  char message[400] = "";
  ASSERT_EQ(project.SaveProjectFile(folder.Path("forest.kvx").c_str(), message, sizeof(message)),
            RESULT_SUCCESS)
      << message;
  ProjectClass reopened;
  ASSERT_EQ(reopened.OpenProject(folder.Path("forest.kvx").c_str(), nullptr, nullptr), RESULT_SUCCESS);
  ASSERT_NE(reopened.Forest, nullptr);
  // The reopened trees are kept compact as they are read.
  ASSERT_TRUE(TreesCompact(reopened.Forest));
  std::string reference;
  for (ProjectClass* scored : {&project, &reopened})
  {
    SCOPED_TRACE(scored == &project ? "built" : "reopened");
    ASSERT_TRUE(TreesCompact(scored->Forest));
    std::string eight = score(*scored, 8, "eight.csv");
    std::string one = score(*scored, 1, "one.csv");
    std::string rows = score(*scored, 0, "rows.csv");
    EXPECT_TRUE(TreesCompact(scored->Forest));
    std::string groups = score(*scored, -1, "groups.csv");
    EXPECT_FALSE(TreesCompact(scored->Forest));
    ASSERT_GT(groups.size(), 200 * 40u);
    EXPECT_EQ(eight, groups);
    EXPECT_EQ(one, groups);
    EXPECT_EQ(rows, groups);
    // The reopened forest keeps the built one's surrogates and scores alike.
    if (scored == &project)
      reference = groups;
    else
      EXPECT_EQ(groups, reference);
  }
}

// The word of a record header at offset in bytes (little-endian).
uint32_t HeaderWord(const std::string& bytes, size_t offset, int word)
{
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset + 4 * word;
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// Offsets of the records of a saved project: the main record, then each
// tree record in turn.
std::vector<size_t> RecordOffsets(const std::string& bytes)
{
  std::vector<size_t> offsets;
  for (size_t at = 0; at + ProjectRecordHeaderSize <= bytes.size();
       at += ProjectRecordHeaderSize + HeaderWord(bytes, at, HEADER_WORD_BODY_LENGTH))
    offsets.push_back(at);
  return offsets;
}

// A saved forest reopened on one thread and on eight (its trees decoded
// and compacted on the program's threads) is the same forest: it scores
// the same bytes and saves again to the very file it came from. A file cut
// short inside a tree record, or with a damaged or misplaced tree record,
// is refused as corrupt on either thread count, keeping no forest: the
// damage falls at the start, in the middle and at the end of a batch of
// trees decoded together, so trees already decoded after it are let go.
TEST(ForestCategoricalScoring, ReopenedOnOneAndEightThreadsScoresAndSavesAsSaved)
{
  InstallAllModelTypes();
  ScratchFolder folder;
  const std::string fixtures = KAVEX_FIXTURES;
  ProjectClass project;
  ASSERT_NO_FATAL_FAILURE(BuildCategoricalForest(project));
  char message[400] = "";
  const std::string saved = folder.Path("forest.kvx");
  ASSERT_EQ(project.SaveProjectFile(saved.c_str(), message, sizeof(message)), RESULT_SUCCESS) << message;
  const std::string savedBytes = ReadText(saved);
  const std::vector<size_t> records = RecordOffsets(savedBytes);
  ASSERT_EQ(records.size(), 21u);
  ASSERT_EQ(records.back() + ProjectRecordHeaderSize + HeaderWord(savedBytes, records.back(), HEADER_WORD_BODY_LENGTH),
            savedBytes.size());

  const std::string input = fixtures + "/forest_categorical_score.csv";
  std::string reference, resaved;
  for (int threads : {1, 8})
  {
    SCOPED_TRACE(threads);
    GlobalConfig.MaxThreads = threads;
    ProjectClass reopened;
    int percent = 0;
    ASSERT_EQ(reopened.OpenProject(saved.c_str(), nullptr, &percent), RESULT_SUCCESS);
    ASSERT_NE(reopened.Forest, nullptr);
    EXPECT_EQ(percent, 100);
    EXPECT_TRUE(TreesCompact(reopened.Forest));
    EXPECT_EQ(reopened.Forest->TreeCount, 20);
    EXPECT_EQ(reopened.Forest->MaxDepth, project.Forest->MaxDepth);
    int index = 0;
    for (TreeClass* tree = reopened.Forest->FirstTree; tree; tree = tree->NextTree)
      EXPECT_EQ(tree->Index, index++);
    EXPECT_EQ(index, 20);
    std::string scored = ScoreFile(reopened, threads, input, folder.Path("scored.csv"), 200);
    if (reference.empty())
      reference = scored;
    EXPECT_EQ(scored, reference);
    const std::string again = folder.Path("again.kvx");
    ASSERT_EQ(reopened.SaveProjectFile(again.c_str(), message, sizeof(message)), RESULT_SUCCESS) << message;
    // The main record names the data file as seen from the new file; the
    // trees' records are the saved ones to the byte, and the whole file is
    // the one the one-thread reader's project saves.
    const std::string againBytes = ReadText(again);
    const std::vector<size_t> againRecords = RecordOffsets(againBytes);
    ASSERT_EQ(againRecords.size(), records.size());
    EXPECT_TRUE(againBytes.substr(againRecords[1]) == savedBytes.substr(records[1]));
    if (resaved.empty())
      resaved = againBytes;
    EXPECT_TRUE(againBytes == resaved);
  }
  ASSERT_GT(reference.size(), 200 * 40u);

  // Damaged copies of the saved file, each refused as corrupt.
  auto bodyOf = [&](int tree) { return records[(size_t)tree + 1] + ProjectRecordHeaderSize; };
  // The end byte of a tree's list: made a tag, the list runs past its record.
  auto endOf = [&](int tree) {
    return bodyOf(tree) + HeaderWord(savedBytes, records[(size_t)tree + 1], HEADER_WORD_BODY_LENGTH) - 1;
  };
  struct Damage
  {
    const char* what;
    size_t cut;         // bytes kept, or 0 for all
    size_t at;          // a byte overwritten, or 0 for none
    unsigned char byte; // its new value
  } damages[] = {
      {"cut inside the first tree's header", records[1] + 10, 0, 0},
      {"cut inside the body of tree 14", bodyOf(14) + 100, 0, 0},
      {"cut inside the body of the last tree", savedBytes.size() - 1, 0, 0},
      {"tree 0's list damaged", 0, endOf(0), 5},
      {"tree 13's list damaged", 0, endOf(13), 5},
      {"tree 9 carrying index 10", 0, records[10] + 4 * HEADER_WORD_TREE, 10},
      {"tree 19's list damaged", 0, endOf(19), 5},
  };
  for (const Damage& damage : damages)
  {
    std::string bytes = savedBytes;
    if (damage.cut)
      bytes.resize(damage.cut);
    if (damage.at)
      bytes[damage.at] = static_cast<char>(damage.byte);
    const std::string path = folder.WriteFile("damaged.kvx", bytes);
    for (int threads : {1, 8})
    {
      SCOPED_TRACE(std::string(damage.what) + ", threads " + std::to_string(threads));
      GlobalConfig.MaxThreads = threads;
      ProjectClass damaged;
      EXPECT_EQ(damaged.OpenProject(path.c_str(), nullptr, nullptr), RESULT_PROJECT_CORRUPT);
      EXPECT_EQ(damaged.Forest, nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, ForestScoring, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Categorical" : "Continuous";
                         });

} // namespace
