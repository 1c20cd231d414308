// The correlation, PCA and factor analysis run: its refusals, retention and
// rotation edge cases, thread independence, and the PCA transformation
// against prcomp scores, saved, reopened and bound to another project.
#include "PcaTestSupport.h"

#include "tests/projectfile/ProjectFileTestSupport.h"

namespace
{

// The unnamed stream is closed at the end of its statement, so the file is complete before its
// path is returned. Binary mode keeps each newline a single byte on every platform.
std::string WriteText(ScratchFolder& folder, const char* name, const std::string& text)
{
  std::string path = folder.Path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void MatrixInput(ProjectClass& p)
{
  p.CorrInputIsMatrix = 1;
  p.PcaExtractionMethod = 1;
}

} // namespace

TEST(CorrelationRun, BadInputsFailWithTheirLines)
{
  // Heads the message of each refusal that comes from reading a matrix. The last two cases fail
  // elsewhere and carry only their own line.
  const std::string error = "\nError setting up correlation matrix from input data.\n";
  // Data is the whole input file, with the column attributes in its header. A null Configure
  // leaves the settings as RunPca makes them. Line has to appear somewhere in the report, which
  // may hold other text around it.
  struct Case
  {
    const char* Name;
    const char* Data;
    void (*Configure)(ProjectClass&);
    std::string Line;
  } cases[] = {
      {"asymmetric", "a{P},b{P},c{P}\n1,0.5,0.2\n0.4,1,0.3\n0.2,0.3,1\n", MatrixInput,
       error + "The correlation matrix is not symmetric: R(2,1)=0.400000, R(1,2)=0.500000.\n"},
      {"diagonal", "a{P},b{P},c{P}\n1,0.5,0.2\n0.5,0.9,0.3\n0.2,0.3,1\n", MatrixInput,
       error + "The diagonal element of the correlation matrix (2,2) is 0.900000 rather than 1.0\n"},
      {"above one", "a{P},b{P},c{P}\n1,1.5,0.2\n1.5,1,0.3\n0.2,0.3,1\n", MatrixInput,
       error + "Element (1,2) of the correlation matrix = 1.500000 which exceeds 1.0\n"},
      {"below minus one", "a{P},b{P},c{P}\n1,-1.5,0.2\n-1.5,1,0.3\n0.2,0.3,1\n", MatrixInput,
       error + "Element (1,2) of the correlation matrix = -1.500000 which exceeds 1.0\n"},
      {"incomplete", "a{P},b{P},c{P}\n1,,\n0.5,1,\n,0.3,1\n", MatrixInput,
       error + "Element (1,3) of the correlation matrix has a missing value.\n"},
      {"rows", "a{P},b{P},c{P}\n1,0.5,0.2\n0.5,1,0.3\n", MatrixInput,
       error + "The total number of data rows (2) does not match the number of variables (3)\n"},
      {"one column", "a{P},b{UNUSED}\n1,1\n2,2\n3,3\n", nullptr,
       "\nCould not perform analysis because there are fewer than 2 variables.\n"},
      {"unknown variable", "a{P},b{P},c{P}\n1,2,3\n2,1,5\n3,5,4\n",
       [](ProjectClass& p) {
         p.CorrOneVariableMode = 1;
         snprintf(p.CorrOneVariableName, sizeof(p.CorrOneVariableName), "zz");
       },
       "\nCould not find correlation variable: zz\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    ProjectClass project;
    EXPECT_EQ(RunPca(project, WriteText(folder, "m.csv", c.Data), 1, c.Configure),
              RESULT_BUILD_FAILED);
    std::string report = StableLinearReport(project);
    EXPECT_NE(report.find(c.Line), std::string::npos) << report;
    // A refused run must stop before the analysis, so no results section may follow the error.
    EXPECT_EQ(report.find("Factor Importance"), std::string::npos);
  }

  // Either triangle alone is a whole matrix.
  ScratchFolder folder;
  ProjectClass project;
  // The upper triangle is empty here. The "incomplete" case above differs in that both (1,3) and
  // (3,1) are empty, which leaves nothing to fill that element from.
  EXPECT_EQ(RunPca(project, WriteText(folder, "m.csv", "a{P},b{P},c{P}\n1,,\n0.5,1,\n0.2,0.3,1\n"), 1,
                   MatrixInput),
            RESULT_SUCCESS);
  // The 0.2 stands only in row 3, column 1, so reading it at (1,3) shows that the lower triangle
  // was mirrored.
  EXPECT_DOUBLE_EQ(project.Pca->Correlation(1, 3), 0.2);
}

TEST(CorrelationRun, RetentionFollowsTheLimits)
{
  // The three flags switch the limits on, while the limits themselves are fixed in the loop: two
  // factors, a share of 0.8 and a smallest eigenvalue of 0.5. In the first case the shares reach
  // 0.8 with the third eigenvalue, so three are kept. In the second the first factor has a share
  // of only 0.75, but the next eigenvalue, 0.4, is under 0.5, so one remains.
  struct Case
  {
    std::vector<double> Eigenvalues;
    bool Count, Variance, Minimum;
    int Retained;
  } cases[] = {
      {{2.5, 1.2, 0.7, 0.4, 0.2}, false, true, true, 3},  // shares 50, 74, 88 %
      {{3.0, 0.4, 0.3, 0.2, 0.1}, false, true, true, 1},  // the second is below 0.5
      {{1.6, 1.0, 0.4}, false, false, true, 2},           // the last is tested too
      {{1.6, 1.0, 0.6}, false, false, true, 3},
      {{2.0, 1.0, 0.5, 0.5}, true, false, false, 2},      // at most two
      {{3.0, 1e-12, 0.0}, false, false, false, 1},        // a zero eigenvalue ends it
      {{-0.1, -0.2}, false, false, false, 1},             // at least one
  };
  for (const Case& c : cases)
  {
    // No data is loaded, since the count depends only on these settings and on the eigenvalues
    // passed in.
    ProjectClass project;
    project.PcaLimitMaxFactors = c.Count;
    // Set in each case but binding only with its flag on: the first case keeps three factors in
    // spite of it.
    project.PcaMaxFactors = 2;
    project.PcaLimitExplainedVariance = c.Variance;
    project.PcaExplainedVarianceFraction = 0.8;
    project.PcaLimitMinEigenvalue = c.Minimum;
    project.PcaMinEigenvalue = 0.5;
    // NEWMAT counts elements from 1, hence the k + 1 when filling.
    NEWMAT::DiagonalMatrix values(static_cast<int>(c.Eigenvalues.size()));
    for (size_t k = 0; k < c.Eigenvalues.size(); k++)
      values(static_cast<int>(k) + 1) = c.Eigenvalues[k];
    EXPECT_EQ(CountRetainedFactors(&project, values), c.Retained) << c.Eigenvalues[0];
  }
}

TEST(CorrelationRun, OrientationAndRotationEdgeCases)
{
  ProjectClass project;
  // More negative than positive elements flip an eigenvector; the largest
  // loading decides a loading column.
  NEWMAT::Matrix v(3, 2);
  // The stream fills the matrix row by row, so column 1 is -0.5, -0.5, 0.7 and column 2 is 0.7,
  // -0.7, 0.1.
  v << -0.5 << 0.7 << -0.5 << -0.7 << 0.7 << 0.1;
  NEWMAT::Matrix e = v;
  // Column 1 has two negative elements against one positive and is negated, so its first element
  // becomes 0.5. Column 2 has one negative against two positive and stays as it is.
  OrientEigenvectors(e);
  EXPECT_EQ(e(1, 1), 0.5);
  EXPECT_EQ(e(1, 2), 0.7);
  NEWMAT::Matrix l = v;
  // The same column 1 now stays, because its largest element in size, 0.7 in row 3, is positive.
  // In column 2 the sizes of 0.7 and -0.7 tie, and the expected result lets the earlier row
  // decide, so it is not negated either.
  OrientLoadings(l);
  EXPECT_EQ(l(3, 1), 0.7);
  EXPECT_EQ(l(1, 2), 0.7);

  // Simple structure: no angle is worth turning, and the raw criterion stops
  // the rotation at the start of sweep 8.
  NEWMAT::Matrix simple(4, 2);
  // Each row loads on one factor only: 0.8 and 0.7 on the first, 0.9 and 0.6 on the second.
  simple << 0.8 << 0 << 0.7 << 0 << 0 << 0.9 << 0 << 0.6;
  NEWMAT::Matrix rotated = simple;
  // The return value counts the sweeps. The elements are then compared for exact equality, which
  // holds because no turn is applied that could round them.
  EXPECT_EQ(VarimaxRotation(&project, rotated), 8);
  for (int i = 1; i <= 4; i++)
    for (int k = 1; k <= 2; k++)
      EXPECT_EQ(rotated(i, k), simple(i, k));

  // One factor is not rotated.
  NEWMAT::Matrix single(3, 1);
  single << 0.5 << 0.6 << 0.7;
  NEWMAT::Matrix phi;
  PromaxRotation(&project, single, phi);
  EXPECT_EQ(single(2, 1), 0.6);
  // The axis correlations stay an empty matrix for a single factor, so a caller has to check the
  // size before indexing them.
  EXPECT_EQ(phi.Nrows(), 0);

  // Promax of two orthogonal factors keeps unit axis variances.
  NEWMAT::Matrix two = simple;
  PromaxRotation(&project, two, phi);
  EXPECT_NEAR(phi(1, 1), 1.0, 1e-12);
  EXPECT_NEAR(phi(2, 2), 1.0, 1e-12);
}

// Builds a wide table in memory from the twelve judge ratings and a second column made from the
// square of each. The same text is analysed with one thread and with four, and the complete
// reports must match character for character, so a sum that depends on the order of the work would
// show up once it changes a printed digit.
TEST(CorrelationRun, OneAndFourThreadsWriteTheSameReport)
{
  // 24 columns (276 pairs) go to the workers.
  std::ifstream in(PcaFixture("judges.csv"));
  std::string header, line, text;
  std::getline(in, header);
  std::stringstream names(header);
  std::string name, wide;
  std::vector<std::string> fields;
  while (std::getline(names, name, ','))
    fields.push_back(name);
  for (const std::string& f : fields)
    wide += f + "{P},";
  // The squared columns follow all the plain ones, in the header and in every row alike. The last
  // one ends the line instead of adding a comma.
  for (size_t k = 0; k < fields.size(); k++)
    wide += fields[k] + "sq{P}" + (k + 1 < fields.size() ? "," : "\n");
  while (std::getline(in, line))
  {
    std::stringstream values(line);
    std::vector<double> row;
    std::string v;
    while (std::getline(values, v, ','))
      row.push_back(atof(v.c_str()));
    // std::to_string rounds to six decimals, which does no harm here, since both runs read the
    // same text.
    std::string out;
    for (double x : row)
      out += std::to_string(x) + ",";
    // Adding the column number shifts a whole column by a constant and so leaves its correlations
    // alone. With a rating of 7 and k = 2 the value written is 51.
    for (size_t k = 0; k < row.size(); k++)
      out += std::to_string(row[k] * row[k] + k) + (k + 1 < row.size() ? "," : "\n");
    wide += out;
  }
  std::string reports[2];
  int threads[2] = {1, 4};
  for (int t = 0; t < 2; t++)
  {
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunPca(project, WriteText(folder, "wide.csv", wide), threads[t],
                     [](ProjectClass& p) {
                       p.PcaRotation = 2;
                       p.PcaLimitMaxFactors = 1;
                       p.PcaMaxFactors = 3;
                       p.PcaLimitExplainedVariance = 0;
                       p.PcaLimitMinEigenvalue = 0;
                     }),
              RESULT_SUCCESS);
    reports[t] = StableLinearReport(project);
  }
  EXPECT_EQ(reports[0], reports[1]);
  // Two reports that both ended early would also be equal. Finding the promax section shows that
  // the runs went as far as the rotation.
  EXPECT_NE(reports[0].find("Correlation Between Rotated Factor Axes"), std::string::npos);
}

// Follows one transformation through each form it takes: scores computed from the model, the
// projected data file, a saved and reopened project, and component variables in a second project.
// The scores are checked against prcomp once and then serve as the reference for the second
// project.
TEST(CorrelationRun, TransformationReproducesPrcompScoresAndTravels)
{
  ScratchFolder folder;
  std::string data = MarkedPcaCopy(folder, "swiss.csv", {{"w", "{UNUSED}"}});
  std::string projected = folder.Path("projected.csv");
  std::string coefficients = folder.Path("coefficients.csv");
  // Statics, because the settings lambda cannot capture the paths. They are filled before RunPca
  // calls it.
  static std::string projectedPath, coefficientsPath;
  projectedPath = projected;
  coefficientsPath = coefficients;
  ProjectClass project;
  ASSERT_EQ(RunPca(project, data, 1,
                   [](ProjectClass& p) {
                     KeepEveryComponent(p);
                     p.PcaComputeTransform = 1;
                     p.PcaWriteProjectedData = 1;
                     snprintf(p.PcaProjectedDataFileName, sizeof(p.PcaProjectedDataFileName), "%s",
                              projectedPath.c_str());
                     p.PcaWriteTransformFile = 1;
                     snprintf(p.PcaTransformFileName, sizeof(p.PcaTransformFileName), "%s",
                              coefficientsPath.c_str());
                   }),
            RESULT_SUCCESS);
  PcaModel* model = project.Pca;
  ASSERT_EQ(model->ComponentCount, 6);
  const int n = project.RowCount;
  ASSERT_EQ(n, 47);

  // The scores of every row, from the model and from the projected file.
  NEWMAT::Matrix scores(n, 6), written(n, 6);
  // ComputePcaScores reads a full data row indexed by project column, not just the model's inputs,
  // and writes one score for each component. The two buffers are sized to match.
  std::vector<double> values(project.ColumnCount), row(6);
  std::ifstream file(projected);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "PC1,PC2,PC3,PC4,PC5,PC6");
  for (int r = 0; r < n; r++)
  {
    for (int c = 0; c < project.ColumnCount; c++)
      values[c] = project.GetDataValue(r, c);
    ComputePcaScores(&project, model, values.data(), row.data());
    // The projected file has one line for each data row in data order, so it is read in step with
    // the rows.
    std::getline(file, line);
    std::stringstream fields(line);
    std::string field;
    for (int k = 0; k < 6; k++)
    {
      scores(r + 1, k + 1) = row[k];
      std::getline(fields, field, ',');
      written(r + 1, k + 1) = atof(field.c_str());
    }
  }
  for (int k = 1; k <= 6; k++)
  {
    ExpectColumnUpToSign(scores, k, "swiss_scores", n, k, 1e-8);
    ExpectColumnUpToSign(written, k, "swiss_scores", n, k, 1e-8);
  }
  std::ifstream coefficientFile(coefficients);
  std::getline(coefficientFile, line);
  EXPECT_EQ(line, "Variable,PC1,PC2,PC3,PC4,PC5,PC6");

  // Saved and reopened, the model keeps its transformation.
  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);
  ASSERT_NE(reopened->Pca, nullptr);
  ASSERT_EQ(reopened->Pca->InputCount, 6);
  ASSERT_EQ(reopened->Pca->ComponentCount, 6);
  // There are seven rows of coefficients for six inputs, so i runs through 6. Equality is exact:
  // saving and reopening may not lose a single bit.
  for (int i = 0; i <= 6; i++)
    for (int k = 0; k < 6; k++)
      EXPECT_EQ(reopened->Pca->Coefficient(i, k), model->Coefficient(i, k));
  // Saved once more under a known path, which the second project needs to load the transformation
  // from.
  std::string saved = folder.Path("analysis.kvx");
  char saveMessage[400];
  ASSERT_EQ(project.SaveProjectFile(saved.c_str(), saveMessage, sizeof(saveMessage)), 0);

  // A second project binds it: its records carry the component values.
  ScratchFolder other;
  ProjectClass second;
  std::string secondData = MarkedPcaCopy(other, "swiss.csv", {{"w", "{UNUSED}"}});
  snprintf(second.DataFileName, sizeof(second.DataFileName), "%s", secondData.c_str());
  // The variable list has to exist before the transformation is loaded, because its inputs are
  // looked up there by name.
  ASSERT_EQ(second.LoadData(false), RESULT_SUCCESS);
  char message[400];
  // Passing the saved project file is enough; the first project takes no part in the binding.
  second.BoundPca = second.LoadPcaTransformFile(saved.c_str(), message, sizeof(message));
  ASSERT_NE(second.BoundPca, nullptr) << message;
  second.UseBoundPca = 1;
  // The model is bound and switched on before this call, which adds the component variables that
  // the next line looks up. At this point their row values have not been computed.
  second.AddPcaComponentVariables(nullptr);
  VarClass* pc2 = second.FindVariable("PC2");
  ASSERT_NE(pc2, nullptr);
  pc2->Role = ROLE_PREDICTOR;
  // Reading the data again computes the component variables of its rows.
  ASSERT_EQ(second.LoadData(false), RESULT_SUCCESS);
  // Looked up again, because the pointer from before need not survive a reload of the variables.
  pc2 = second.FindVariable("PC2");
  ASSERT_NE(pc2, nullptr);
  // The signs are compared as well, since both sides use the same stored coefficients. PC2 is
  // column 2 of the one-based score matrix.
  for (int r = 0; r < n; r++)
    EXPECT_NEAR(second.GetDataValue(r, pc2->Column), scores(r + 1, 2), 1e-9) << r;
}

TEST(CorrelationRun, LoadingATransformationNamesWhatIsWrong)
{
  ScratchFolder folder;
  // A project without a transformation.
  ProjectClass plain;
  // This project is analysed but PcaComputeTransform is left alone, so its file holds a model with
  // no transformation in it.
  ASSERT_EQ(RunPca(plain, MarkedPcaCopy(folder, "judges.csv", {}), 1), RESULT_SUCCESS);
  std::string noTransform = folder.Path("plain.kvx");
  char saveMessage[400];
  ASSERT_EQ(plain.SaveProjectFile(noTransform.c_str(), saveMessage, sizeof(saveMessage)), 0);
  // One whose transformation reads variables the other project lacks.
  ProjectClass judges;
  ASSERT_EQ(RunPca(judges, MarkedPcaCopy(folder, "judges.csv", {}), 1,
                   [](ProjectClass& p) { p.PcaComputeTransform = 1; }),
            RESULT_SUCCESS);
  std::string withTransform = folder.Path("judges.kvx");
  ASSERT_EQ(judges.SaveProjectFile(withTransform.c_str(), saveMessage, sizeof(saveMessage)), 0);
  std::string garbage = WriteText(folder, "garbage.kvx", "not a project file at all");

  ProjectClass swiss;
  // This project only loads its data. It supplies the variable list in which the transformation's
  // inputs are sought.
  snprintf(swiss.DataFileName, sizeof(swiss.DataFileName), "%s",
           MarkedPcaCopy(folder, "swiss.csv", {}).c_str());
  ASSERT_EQ(swiss.LoadData(false), RESULT_SUCCESS);
  // The failures come at different stages: opening the file, finding a transformation in it,
  // matching its variables, and reading it as a project at all. For the judges file the message
  // names CONT, the first variable that swiss.csv lacks.
  struct Case
  {
    std::string Path;
    std::string Message;
  } cases[] = {
      {folder.Path("absent.kvx"),
       "Auxiliary project with PCA transformation cannot be opened: " + folder.Path("absent.kvx")},
      {noTransform, "There is no PCA transform information in the auxiliary PCA project"},
      {withTransform, "PCA transform variable not found in current project variable list: CONT"},
      {garbage, "The project file is corrupt."},
  };
  for (const Case& c : cases)
  {
    // Cleared for each case, so that a message left by the previous one cannot satisfy the
    // comparison.
    char message[400] = "";
    EXPECT_EQ(swiss.LoadPcaTransformFile(c.Path.c_str(), message, sizeof(message)), nullptr);
    EXPECT_EQ(std::string(message), c.Message);
  }
}

namespace
{
// The scores of data row r of the project with one input column set to
// `value` (the missing code, or a stand-in).
std::vector<double> ScoresWithInput(ProjectClass& project, int r, int column, double value)
{
  std::vector<double> values(project.ColumnCount), scores(project.Pca->ComponentCount);
  for (int c = 0; c < project.ColumnCount; c++)
    values[c] = project.GetDataValue(r, c);
  // Changes only the local copy of the row; the project's data keeps its value.
  values[column] = value;
  ComputePcaScores(&project, project.Pca, values.data(), scores.data());
  return scores;
}

// A stand-in entry whose estimate is far from anything the data holds.
SurrogateEntry* BogusSurrogate(VarClass* surrogate)
{
  SurrogateEntry* entry = new SurrogateEntry();
  // Clearing the entry bytewise makes each field not set below zero. That works only while
  // SurrogateEntry is plain data, without members that have constructors.
  memset(entry, 0, sizeof(*entry));
  snprintf(entry->SurrogateName, sizeof(entry->SurrogateName), "%s", surrogate->Name);
  entry->Surrogate = surrogate;
  entry->Column = surrogate->Column;
  entry->CategoryIndex = -1;
  // With degree 0 only the first coefficient counts, so the estimate is 1e6 whatever value the
  // surrogate has. If a score used this entry by mistake, it would be far off.
  entry->Degree = 0;
  entry->Coefficients[0] = 1e6;
  return entry;
}
} // namespace

TEST(CorrelationRun, ScoresFillAMissingInputFromTheModelsOwnSurrogates)
{
  // With 2 the model holds a surrogate list of its own. With 1 it has none and falls back on the
  // column's default value.
  for (int surrogates : {2, 1})
  {
    SCOPED_TRACE(surrogates);
    ScratchFolder folder;
    static int setting;
    setting = surrogates;
    ProjectClass project;
    ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, "swiss.csv", {{"w", "{UNUSED}"}}), 1,
                     [](ProjectClass& p) {
                       KeepEveryComponent(p);
                       p.PcaComputeTransform = 1;
                       p.PcaSurrogates = setting;
                       // Weak stand-ins too: swiss's columns correlate at most 0.7.
                       p.SurrogateMinAssociation = 0.1;
                     }),
              RESULT_SUCCESS);
    PcaModel* model = project.Pca;
    VarClass* education = project.FindVariable("Education");
    ASSERT_NE(education, nullptr);
    // This row has a real value for Education; it is only replaced in the copies that
    // ScoresWithInput makes.
    const int r = 4, column = education->Column;
    const double missing = project.MissingValueCode;

    // What the model's own list (or, without one, the column's default)
    // gives for the missing value, put in by hand.
    double standIn = model->Inputs[PcaColumnIndex(model, "Education")].DefaultValue;
    SurrogateEntry* own = model->FindSurrogates("Education");
    if (surrogates == 2)
    {
      ASSERT_NE(own, nullptr);
      ASSERT_NE(own->Surrogate, nullptr);
      double x = project.GetDataValue(r, own->Surrogate->Column), power = 1;
      standIn = 0;
      // Evaluates a polynomial in the surrogate's value, with power growing by one factor of x
      // each time. For coefficients 5, 2 and 0.5 and x = 4 the sum is 5 + 8 + 8 = 21.
      for (int d = 0; d <= own->Degree; d++, power *= x)
        standIn += own->Coefficients[d] * power;
      // If the estimate equalled the true value, scores made from the original data would pass as
      // filled ones.
      ASSERT_NE(standIn, project.GetDataValue(r, column));
    }
    else
      EXPECT_EQ(own, nullptr);
    std::vector<double> expected = ScoresWithInput(project, r, column, standIn);
    std::vector<double> scored = ScoresWithInput(project, r, column, missing);
    for (int k = 0; k < model->ComponentCount; k++)
      EXPECT_NEAR(scored[k], expected[k], 1e-12) << k;

    // Surrogates the variable holds for other models change nothing.
    education->FreeSavedSurrogates();
    education->SavedSurrogates = BogusSurrogate(project.FindVariable("Catholic"));
    scored = ScoresWithInput(project, r, column, missing);
    for (int k = 0; k < model->ComponentCount; k++)
      EXPECT_NEAR(scored[k], expected[k], 1e-12) << k;

    // Reopened, the model finds its surrogates again by name.
    education->FreeSavedSurrogates();
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    // The data has to be loaded before scoring, because ScoresWithInput copies its row from the
    // project.
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    // The reopened variable gets the same misleading entry, so that its model too must prefer its
    // own list.
    reopened->FindVariable("Education")->FreeSavedSurrogates();
    reopened->FindVariable("Education")->SavedSurrogates =
        BogusSurrogate(reopened->FindVariable("Catholic"));
    // Called after the data is loaded and before scoring, so that the surrogate names in the
    // model's lists lead to the variables of this project.
    ResolvePcaSurrogateLists(reopened.get(), reopened->Pca);
    // The expected scores are still those of the first project, so this compares the two projects
    // as well.
    scored = ScoresWithInput(*reopened, r, column, missing);
    for (int k = 0; k < model->ComponentCount; k++)
      EXPECT_NEAR(scored[k], expected[k], 1e-12) << k;
  }
}
