// A translation is written whole or not at all: a refused translation
// leaves the earlier files byte for byte, creates no other file and says
// why; a finished one leaves only its own files, with the permissions of
// the files it replaced.
#include "StatTranslationSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>

#include "deploy/translate/frame/SasFrame.h"

using namespace translate_test;

namespace
{

class RefusedTranslation : public StatTranslationFixture
{
protected:
  std::set<std::string> FolderFiles()
  {
    std::set<std::string> names;
    if (DIR* dir = opendir(Folder.c_str()))
    {
      while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
          names.insert(entry->d_name);
      closedir(dir);
    }
    return names;
  }
};

// A logistic model whose target has three categories (as a project saved
// before such targets were refused can hold) is refused in every language
// by its category count, and the earlier model.c, model.h and SAS files
// stay as they were.
TEST_F(RefusedTranslation, RefusalLeavesTheEarlierFilesAndNamesTheCategoryCount)
{
  std::unique_ptr<ProjectClass> p =
      BuildStatModel("logit", "y", MODEL_LOGISTIC, [](ProjectClass&) {});
  ASSERT_TRUE(p);
  const std::vector<std::string> earlier = {"model.c", "model.cpp", "model.h", "model.sas",
                                            "model_Header.sas"};
  for (const std::string& name : earlier)
    WriteFileText(Folder + "/" + name, "earlier " + name + "\n");
  const std::set<std::string> before = FolderFiles();

  p->TargetCategoryCount = 3;
  for (int language : {1, 2, 3})
  {
    SCOPED_TRACE(language);
    char message[TranslationMessageSize] = "";
    const std::string path = Folder + (language == 2 ? "/model.cpp" : "/model.c");
    EXPECT_FALSE(TranslateModelSource(p.get(), language, path.c_str(), message));
    EXPECT_STREQ(message, "A logistic regression model with a target of 3 categories cannot be "
                          "translated: the translation needs a target of two categories.");
    for (const std::string& name : earlier)
      EXPECT_EQ(ReadFileText(Folder + "/" + name), "earlier " + name + "\n") << name;
    EXPECT_EQ(FolderFiles(), before);
    EXPECT_TRUE(GeneratedFiles(*p).empty());
  }

  // The same model with its two categories replaces the files whole,
  // keeping their permissions, and leaves nothing else.
  p->TargetCategoryCount = 2;
  ASSERT_EQ(chmod((Folder + "/model.h").c_str(), 0640), 0);
  char message[TranslationMessageSize] = "";
  ASSERT_TRUE(TranslateModelSource(p.get(), 1, (Folder + "/model.c").c_str(), message)) << message;
  EXPECT_NE(ReadFileText(Folder + "/model.c").find("ScoreRecord(void)"), std::string::npos);
  EXPECT_NE(ReadFileText(Folder + "/model.h").find("ScoreRecord(void);"), std::string::npos);
  struct stat status;
  ASSERT_EQ(stat((Folder + "/model.h").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderFiles(), before);
  EXPECT_EQ(GeneratedFiles(*p),
            (std::vector<std::string>{Folder + "/model.h", Folder + "/model.c"}));
}

// A writer that fails without a word of its own still fails with a reason,
// and leaves nothing behind.
TEST_F(RefusedTranslation, SilentWriterFailureGetsAReasonAndLeavesNoFile)
{
  std::unique_ptr<ProjectClass> p =
      BuildStatModel("logit", "y", MODEL_LOGISTIC, [](ProjectClass&) {});
  ASSERT_TRUE(p);
  const std::set<std::string> before = FolderFiles();
  char message[TranslationMessageSize] = "";
  auto silent = [](SourceTranslator&, char*, int) { return false; };
  EXPECT_FALSE(TranslateModelSasWith(p.get(), (Folder + "/quiet.sas").c_str(), message, 0, silent));
  EXPECT_NE(std::string(message).find("could not be translated"), std::string::npos) << message;
  EXPECT_EQ(FolderFiles(), before);
}

} // namespace
