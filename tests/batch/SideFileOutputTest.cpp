// The files a model type or step writes itself (cluster centres, matrices,
// network weights and neurons, validation rows, the report log), run
// through the program kavex: one that names an input of the run is
// refused, one that cannot be written fails the run, and neither touches
// the input or an earlier file. Also a write past the file-size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BatchTestSupport.h"

namespace
{
struct SideFileOutputTest : ::testing::Test
{
  BatchFolder folder;

  int Run(const std::string& commandLine) { return folder.Run(commandLine); }
  int Kavex(const std::string& arguments)
  {
    return Run(std::string("'" KAVEX_PROGRAM "' ") + arguments);
  }
  // Runs kavex under a file-size limit of `blocks` blocks of 1,024 bytes.
  int KavexLimited(int blocks, const std::string& arguments)
  {
    return Run("sh -c \"ulimit -f " + std::to_string(blocks) + "; exec '" KAVEX_PROGRAM "' " +
               arguments + "\"");
  }
  int Template(const std::string& options, const std::string& project)
  {
    return Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=species " + options + " " +
               project);
  }
  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
  std::string PartFiles() const { return folder.PartFiles(); }
};

// A model's side file: the template options that ask for it (FILE stands
// for its name), what the refusal calls it, and the line a failed write
// gives in the batch log.
struct SideFile
{
  const char* options;
  const char* kind;
  const char* failedWrite;
};

const SideFile SideFiles[] = {
    {"-categorical=species -set=ModelType=15 -set=KMeansSearchMaxClusters=3 "
     "-set=KMeansWriteCenters=1 -set=KMeansCenterFileName=FILE",
     "cluster center file", "Unable to write cluster center file: /dev/full"},
    {"-categorical=species -set=ModelType=17 -set=CorrWriteMatrixFile=1 "
     "-set=CorrMatrixFileName=FILE",
     "correlation file", "Error: Unable to create correlation file: /dev/full"},
    {"-categorical=species -set=ModelType=17 -set=PcaExtractionMethod=1 "
     "-set=PcaWriteFactorFile=1 -set=PcaFactorFileName=FILE",
     "factor matrix file", "Error: Unable to create factor matrix file: /dev/full"},
    {"-categorical=species -set=ModelType=17 -set=PcaExtractionMethod=1 "
     "-set=PcaComputeTransform=1 -set=PcaWriteTransformFile=1 -set=PcaTransformFileName=FILE",
     "PCA coefficients file", "Unable to create PCA coefficients file: /dev/full"},
    {"-categorical=species -set=ModelType=9 -set=MlpOptimizeLayer1=0 -set=MlpLayer1Neurons=2 "
     "-set=MlpValidationMethod=1 -set=MlpWriteWeights=1 -set=MlpWeightFileName=FILE",
     "neuron weight file", "Unable to write neuron weight file: /dev/full"},
    {"-categorical=species -set=ModelType=11 -set=RbfValidationMethod=1 "
     "-set=RbfWriteNeuronFile=1 -set=RbfNeuronFileName=FILE",
     "RBF neuron output file", "Unable to create RBF neuron output file: /dev/full"},
    {"-categorical=species -set=ModelType=1 -set=TreeValidationMethod=3 "
     "-set=WriteValidationRows=1 -set=ValidationRowsFileName=FILE",
     "validation data file", "Unable to write validation data file: /dev/full"},
};

std::string Named(std::string options, const std::string& file)
{
  options.replace(options.find("FILE"), 4, file);
  return options;
}
} // namespace

// Aimed at the data file, the side file is refused: the data stay byte for
// byte and the run exits 1 saying which file it refused. Into a full file
// system, the failed write fails the run with its line.
TEST_F(SideFileOutputTest, SideFilesNamingTheDataFileOrAFullDiskFailTheRun)
{
  const std::string iris = ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv");
  folder.Write("build.cmd", "PROJECT t\nINPUT iris.csv\nBUILDMODEL\n");
  for (const SideFile& s : SideFiles)
  {
    SCOPED_TRACE(s.kind);
    folder.Write("iris.csv", iris);
    ASSERT_EQ(Template(Named(s.options, "iris.csv"), "t.kvx"), 0) << Read("stderr.txt");
    EXPECT_EQ(Kavex("-hide -c=build.cmd"), 1) << Read("build.txt");
    EXPECT_EQ(Read("iris.csv"), iris) << "the data file was written over";
    EXPECT_NE(Read("build.txt").find(std::string("Error --> The ") + s.kind +
                                     " is the data file: iris.csv\n"),
              std::string::npos)
        << Read("build.txt");

    ASSERT_EQ(Template(Named(s.options, "/dev/full"), "t.kvx"), 0) << Read("stderr.txt");
    EXPECT_EQ(Kavex("-hide -c=build.cmd"), 1) << Read("build.txt");
    EXPECT_NE(Read("build.txt").find(s.failedWrite), std::string::npos) << Read("build.txt");
  }
  EXPECT_EQ(PartFiles(), "");
}

// The report log of a batch run is named after the project; a data file of
// that name is refused before anything is written.
TEST_F(SideFileOutputTest, ReportLogNamingTheDataFileIsRefused)
{
  const std::string iris = ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv");
  folder.Write("iris.csv", iris);
  ASSERT_EQ(Template("-categorical=species -set=ModelType=1", "t.kvx"), 0) << Read("stderr.txt");
  folder.Write("t_Log.txt", iris);
  folder.Write("build.cmd", "PROJECT t\nINPUT t_Log.txt\nBUILDMODEL\n");
  EXPECT_EQ(Kavex("-hide -c=build.cmd"), 1) << Read("build.txt");
  EXPECT_EQ(Read("t_Log.txt"), iris);
  EXPECT_NE(Read("build.txt").find("The report log file is the same file as the input data file"),
            std::string::npos)
      << Read("build.txt");
}

// A write past the file-size limit fails as a full disk does: the program
// is not ended by the signal, it exits 1 with its message, the earlier
// files stay byte for byte and no temporary file is left.
TEST_F(SideFileOutputTest, WritesPastTheFileSizeLimitFailTheStep)
{
  const std::string iris = ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv");
  folder.Write("iris.csv", iris);
  ASSERT_EQ(Template("-categorical=species -set=ModelType=1 -set=ScoreOutputFlags=61 "
                     "-set=TreeValidationMethod=3 -set=WriteValidationRows=1 "
                     "-set=ValidationRowsFileName=rows.csv",
                     "t.kvx"),
            0)
      << Read("stderr.txt");
  folder.Write("build.cmd", "PROJECT t\nINPUT iris.csv\nBUILDMODEL\nOUTPUT m.kvx\n");
  ASSERT_EQ(Kavex("-hide -c=build.cmd"), 0) << Read("build.txt");

  // Scoring: the scored file (12 KB) is larger than the limit, its log not.
  folder.Write("scored.csv", "an earlier scored file\n");
  folder.Write("score.cmd", "PROJECT m\nSCOREINPUT iris.csv\nSCOREOUTPUT scored.csv\n");
  EXPECT_EQ(KavexLimited(8, "-hide -c=score.cmd"), 1) << Read("score.txt");
  EXPECT_EQ(Read("scored.csv"), "an earlier scored file\n");
  EXPECT_NE(Read("score.txt").find("Error --> "), std::string::npos) << Read("score.txt");

  // Building: the validation rows and the report log pass the limit.
  folder.Write("rows.csv", "earlier rows\n");
  folder.Write("t_Log.txt", "an earlier report log\n");
  EXPECT_EQ(KavexLimited(1, "-hide -c=build.cmd"), 1) << Read("build.txt");
  EXPECT_EQ(Read("rows.csv"), "earlier rows\n");
  EXPECT_EQ(Read("t_Log.txt"), "an earlier report log\n");
  EXPECT_EQ(PartFiles(), "");
}
