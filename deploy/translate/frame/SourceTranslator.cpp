/*
 * Drives the translation of a built model into C or C++ source and hands SAS requests on to the
 * SAS frame. The entry functions check that a model and a body writer exist, then a
 * SourceTranslator derives the paths, opens the files, lets the model type's writer fill them and
 * closes them. Output goes through WholeFileOutput objects, which are committed together at the
 * end or abandoned. Write errors do not stop the body: they are remembered in WriteFailed and
 * FailedPath and reported by CloseFiles.
 */
#include "deploy/translate/frame/SourceTranslator.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceText.h"
#include "platform/MessagePump.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "project/ProjectClass.h"
#include "project/RunInputs.h"

namespace
{

// Longest format a stream call uses, and the formatted text a call may give.
const int MaxFormatLength = 18990;
// These sizes bound the text of a single stream call, including the NUL. Longer text is cut, so a
// writer has to spread it over several calls.
const int SourceBufferSize = 50000;
const int HeaderBufferSize = 30000;

// Formats into a heap buffer of `size` bytes; the length written (cut to the
// buffer), or -1 when memory runs out.
int FormatPiece(char** out, int size, const char* format, va_list args)
{
  *out = static_cast<char*>(malloc(size));
  // With -1 there is nothing to free; with any other result the buffer belongs to the caller, who
  // must free it.
  if (!*out)
    return -1;
  char shortFormat[MaxFormatLength + 1];
  const char* useFormat = format;
  if (strlen(format) > static_cast<size_t>(MaxFormatLength))
  {
    CopyStringBounded(shortFormat, format, sizeof(shortFormat));
    useFormat = shortFormat;
  }
  int n = vsnprintf(*out, size, useFormat, args);
  if (n < 0)
    n = 0;
  // vsnprintf returns the length the whole text would have had, so a cut text needs its length
  // brought back to what the buffer holds.
  if (n >= size)
    n = size - 1;
  return n;
}

} // namespace

// Sets path's file name to `stem` + extension when the output path names a
// folder (empty file name), else replaces the file name's extension.
bool SetOutputExtension(char* path, int size, const char* extension)
{
  if (!FindFileName(path)[0])
  {
    size_t used = strlen(path);
    // Room for the six letters of "Source" and the NUL. The extension is checked separately by
    // ReplaceExtension.
    if (used + 6 >= static_cast<size_t>(size))
      return false;
    strcat(path, "Source");
  }
  return ReplaceExtension(path, size, extension);
}

bool HasModelToTranslate(ProjectClass* project, char* message)
{
  if (project && project->IsModelBuilt())
    return true;
  snprintf(message, TranslationMessageSize,
           "No source code was written: no model has been built for the project.");
  return false;
}

bool HasTranslatorFor(ModelBodyWriter body, const char* language,
                      char* message)
{
  if (body)
    return true;
  snprintf(message, TranslationMessageSize, "This model type cannot be translated to %s.", language);
  return false;
}

bool TranslateModelC(ProjectClass* project, const char* outputPath, char* message,
                     int passThrough)
{
  // This check comes first because it also catches a null project, which the lines below
  // dereference.
  if (!HasModelToTranslate(project, message))
    return false;
  if (!HasTranslatorFor(GetModelRegistration(project->ModelType).TranslateSource,
                        project->TranslationLanguage == 2 ? "C++" : "C", message))
    return false;
  // Any language setting other than 2 is translated as C here; SAS is reached through
  // TranslateModelSource.
  SourceTranslator translator(project, project->TranslationLanguage == 2 ? 2 : 1);
  return translator.Translate(outputPath, message, passThrough);
}

bool TranslateModelSource(ProjectClass* project, int language, const char* outputPath,
                          char* message)
{
  if (language < 1 || language > 3)
  {
    snprintf(message, TranslationMessageSize, "Source translation to language %d is not available.",
             language);
    return false;
  }
  if (!HasModelToTranslate(project, message))
    return false;
  // SAS branches off before the writer check, since that check looks at the C and C++ writer and a
  // model type may have one without the other.
  if (language == 3)
    return TranslateModelSas(project, outputPath, message, 0);
  if (!HasTranslatorFor(GetModelRegistration(project->ModelType).TranslateSource,
                        language == 2 ? "C++" : "C", message))
    return false;
  SourceTranslator translator(project, language);
  return translator.Translate(outputPath, message, 0);
}

ModelTranslatorEntry FindModelTranslator(int modelType)
{
  const ModelRegistration& registration = GetModelRegistration(modelType);
  return {registration.TranslateSource, registration.SourceComment};
}

// The project must not be null. Its options and the model type's writers are copied here, so
// changing those settings afterwards does not affect a translator that already exists.
SourceTranslator::SourceTranslator(ProjectClass* project, int language)
    : Project(project), Language(language), StoragePrefix("extern "),
      CheckMissing(project->TranslationMissingChecks != 0),
      MultipleFiles(project->TranslationMultipleFiles != 0),
      SizeLimitKb(project->TranslationMaxFileKb), FileNumber(1), CharacterCount(0), Column(0),
      CreationTime(0.0), SourceFile(nullptr), HeaderFile(nullptr), InternalHeaderFile(nullptr),
      WriteFailed(false), HelperWritten(false), CollectSurrogates(false),
      Writers(FindModelTranslator(project->ModelType)),
      SourceSuffix(language == 2 ? "cpp" : "c"), FileHeaderWriter(nullptr)
{
  CopyStringBounded(Prefix, project->TranslationPrefix, sizeof(Prefix));
  ClassName[0] = Qualifier[0] = '\0';
  SourcePath[0] = HeaderPath[0] = InternalHeaderPath[0] = CurrentSourcePath[0] = '\0';
  FailedPath[0] = '\0';
}

SourceTranslator::~SourceTranslator()
{
  // The streams belong to the objects in Outputs, so they are flushed and let go before those
  // objects are abandoned. After CloseFiles the list is empty and nothing here has an effect.
  CloseFile(&SourceFile, CurrentSourcePath);
  CloseFile(&HeaderFile, HeaderPath);
  CloseFile(&InternalHeaderFile, InternalHeaderPath);
  // Files of a translation that never reached CloseFiles are dropped.
  for (auto& output : Outputs)
    output.second->Abandon();
}

FILE* SourceTranslator::CreateOutputFile(const char* path)
{
  // Every file of a translation is put in place at its end, and only when
  // all of them were written (CloseFiles).
  // Each name is checked as it is written, since the names of the header,
  // the numbered files and a replaced extension are made here.
  if (const char* role = FindRunInputNamed(Project, path))
  {
    // A path that names one of the run's own input files is refused, so a translation cannot
    // replace it. The text is kept because SayCreateFailure prefers it to the general message.
    RefusalText = std::string("The translation file is the ") + role + " file: " + path;
    return nullptr;
  }
  std::unique_ptr<WholeFileOutput> output(new WholeFileOutput);
  if (!output->Open(path))
    return nullptr;
  FILE* file = output->Stream();
  // The list owns the output object and the caller only borrows its stream, which stays usable
  // until CloseFiles or the destructor.
  Outputs.emplace_back(path, std::move(output));
  return file;
}

void SourceTranslator::SayCreateFailure(char* message, const char* path) const
{
  if (!RefusalText.empty())
    snprintf(message, TranslationMessageSize, "%s", RefusalText.c_str());
  else
    snprintf(message, TranslationMessageSize, "Unable to create %s", path);
}

void SourceTranslator::CloseFile(FILE** file, const char* path)
{
  if (!*file)
    return;
  // Flushing brings out errors of data still in the buffer, and ferror those of earlier writes.
  // Only the first failure records its path, so the message names the file where the trouble
  // began. The stream is not closed here, because its WholeFileOutput still needs it.
  if ((fflush(*file) != 0 || ferror(*file)) && !WriteFailed)
  {
    WriteFailed = true;
    CopyStringBounded(FailedPath, path, sizeof(FailedPath));
  }
  *file = nullptr;
}

void SourceTranslator::WriteTo(FILE* file, const char* path, const char* text, int length)
{
  // A null file is skipped silently. This lets a body writer run on after a numbered file failed
  // to open; Translate notices the null SourceFile afterwards.
  if (!file || length <= 0)
    return;
  if (fwrite(text, 1, length, file) != static_cast<size_t>(length) && !WriteFailed)
  {
    WriteFailed = true;
    CopyStringBounded(FailedPath, path, sizeof(FailedPath));
  }
}

void SourceTranslator::WriteSource(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char* text;
  int n = FormatPiece(&text, SourceBufferSize, format, args);
  va_end(args);
  if (n < 0)
  {
    WriteFailed = true;
    return;
  }
  WriteTo(SourceFile, CurrentSourcePath, text, n);
  CharacterCount += n;
  for (int i = 0; i < n; i++)
  {
    if (text[i] == '\t')
      Column = (Column + 4) & 0x0FFFFFF0;
    else if (text[i] == '\n')
      Column = 0;
    else
      Column++;
  }
  free(text);
}

void SourceTranslator::WriteHeader(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char* text;
  int n = FormatPiece(&text, HeaderBufferSize, format, args);
  va_end(args);
  if (n < 0)
  {
    WriteFailed = true;
    return;
  }
  WriteTo(HeaderFile, HeaderPath, text, n);
  CharacterCount += n;
  free(text);
}

void SourceTranslator::WriteInternalHeader(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char* text;
  int n = FormatPiece(&text, HeaderBufferSize, format, args);
  va_end(args);
  if (n < 0)
  {
    WriteFailed = true;
    return;
  }
  // Without the multiple-files option there is no internal header, and its declarations land in
  // the source file at the point of the call.
  if (MultipleFiles && InternalHeaderFile)
    WriteTo(InternalHeaderFile, InternalHeaderPath, text, n);
  else
    WriteTo(SourceFile, CurrentSourcePath, text, n);
  free(text);
}

bool SourceTranslator::OpenNextSourceFile()
{
  // This also sets SourceFile to null, so every failure below leaves it null, which is how
  // Translate recognises a split that failed inside the body.
  CloseFile(&SourceFile, CurrentSourcePath);
  CopyStringBounded(CurrentSourcePath, SourcePath, sizeof(CurrentSourcePath));
  if (MultipleFiles)
  {
    char extension[24];
    // The number goes before the extension: "model.c" becomes "model_001.c", then "model_002.c".
    snprintf(extension, sizeof(extension), "_%03d.%s", FileNumber, SourceSuffix);
    if (!ReplaceExtension(CurrentSourcePath, sizeof(CurrentSourcePath), extension))
      return false;
  }
  SourceFile = CreateOutputFile(CurrentSourcePath);
  if (!SourceFile)
    return false;
  CharacterCount = 0;
  Column = 0;
  // The flag describes the current file only, so each new source file starts without the helper.
  HelperWritten = false;
  // A frame with its own comment block sets FileHeaderWriter before the first file is opened.
  // FileNumber is raised only afterwards, so the block shows the number used in the file name.
  if (FileHeaderWriter)
    FileHeaderWriter(*this, FileNumber);
  else
    WriteSourceFileHeader(FileNumber);
  FileNumber++;
  return true;
}

bool SourceTranslator::SplitSourceFileIfFull(int expected)
{
  // Runs before the option check, so messages are handled on each call even when files are never
  // split.
  PumpUiMessages();
  if (!MultipleFiles || SizeLimitKb <= 0)
    return true;
  // With a limit of 100, a count of 97000 and 1500 expected, the sum is 100500, above 100000, and
  // a new file is started. Call this between routines, since the text that follows goes to the new
  // file. False means only that the new file could not be opened.
  if (CharacterCount + expected + 2000 > static_cast<long>(SizeLimitKb) * 1000)
    return OpenNextSourceFile();
  return true;
}

bool SourceTranslator::Translate(const char* outputPath, char* message, int passThrough)
{
  CreationTime = GetLocalDateTime();
  if (Language != 2)
    ClassName[0] = Qualifier[0] = '\0';

  // File names: the extension of the file name is replaced, a dot in a
  // folder name is left alone.
  CopyStringBounded(SourcePath, outputPath ? outputPath : "", sizeof(SourcePath));
  NormalizeStoredPath(SourcePath);
  bool named = SetOutputExtension(SourcePath, sizeof(SourcePath), Language == 2 ? ".cpp" : ".c");
  CopyStringBounded(HeaderPath, SourcePath, sizeof(HeaderPath));
  // Once a name fails to fit, named stays false and the later replacements are skipped. All names
  // are settled before a file is created.
  named = named && ReplaceExtension(HeaderPath, sizeof(HeaderPath), ".h");
  if (MultipleFiles)
  {
    CopyStringBounded(InternalHeaderPath, HeaderPath, sizeof(InternalHeaderPath));
    named = named && ReplaceExtension(InternalHeaderPath, sizeof(InternalHeaderPath), "_Internal.h");
  }
  if (!named)
  {
    snprintf(message, TranslationMessageSize, "Output path too long: %s", outputPath);
    return false;
  }

  if (Language == 2)
  {
    // For "model.h" the identifier is "model_h"; dropping its last two characters and adding
    // "_Class" gives "model_Class", and the qualifier "model_Class::". The six bytes held back are
    // for that suffix.
    MakeFileNameIdentifier(HeaderPath, ClassName, sizeof(ClassName) - 6);
    size_t length = strlen(ClassName);
    if (length >= 2)
      ClassName[length - 2] = '\0';
    strcat(ClassName, "_Class");
    snprintf(Qualifier, sizeof(Qualifier), "%s::", ClassName);
    StoragePrefix = "";
  }
  else
    StoragePrefix = "extern ";
  FileNumber = 1;

  // Returning early from here on needs no cleanup: the destructor abandons whatever was opened.
  HeaderFile = CreateOutputFile(HeaderPath);
  if (!HeaderFile)
  {
    SayCreateFailure(message, HeaderPath);
    return false;
  }
  if (MultipleFiles)
  {
    InternalHeaderFile = CreateOutputFile(InternalHeaderPath);
    if (!InternalHeaderFile)
    {
      SayCreateFailure(message, InternalHeaderPath);
      return false;
    }
  }
  // The source file must be open before the internal header text starts, because SourceFile
  // receives that text when there is no separate file.
  if (!OpenNextSourceFile())
  {
    SayCreateFailure(message, CurrentSourcePath);
    return false;
  }
  WriteScoringHeaderStart();
  if (MultipleFiles)
    WriteInternalHeaderStart();

  ModelTranslatorEntry entry = Writers;
  bool result = false;
  if (entry.WriteBody)
  {
    // A numbered file that cannot be opened part way fails the translation.
    result = entry.WriteBody(*this, message, passThrough);
    // The body's own result is not enough, as it may report success although a split failed and
    // its later text was dropped.
    if (!SourceFile)
    {
      SayCreateFailure(message, CurrentSourcePath);
      result = false;
    }
  }

  // The closing lines are written even after a failed body; CloseFiles then abandons the files.
  WriteHeader("/*\n");
  WriteHeader(" *  End of header.\n");
  WriteHeader(" */\n");
  if (Language == 2)
    WriteHeader("};\t/* End of class definition for %s */\n", ClassName);
  WriteHeader("#endif\n");
  if (MultipleFiles)
  {
    WriteInternalHeader("/*\n");
    WriteInternalHeader(" *  End of header.\n");
    WriteInternalHeader(" */\n");
    WriteInternalHeader("#endif\n");
  }
  return CloseFiles(result, message);
}

bool SourceTranslator::OpenFilesSourceFirst(bool internalHeader, char* message)
{
  // Unlike Translate, this does not derive any names: SourcePath, HeaderPath and, when wanted,
  // InternalHeaderPath must already be set.
  FileNumber = 1;
  if (!OpenNextSourceFile())
  {
    SayCreateFailure(message, CurrentSourcePath);
    return false;
  }
  HeaderFile = CreateOutputFile(HeaderPath);
  if (!HeaderFile)
  {
    SayCreateFailure(message, HeaderPath);
    return false;
  }
  if (internalHeader)
  {
    InternalHeaderFile = CreateOutputFile(InternalHeaderPath);
    if (!InternalHeaderFile)
    {
      SayCreateFailure(message, InternalHeaderPath);
      return false;
    }
  }
  return true;
}

bool SourceTranslator::CloseFiles(bool result, char* message)
{
  // All streams are flushed before the first Commit, so a late write error still keeps every file
  // from being put in place.
  CloseFile(&SourceFile, CurrentSourcePath);
  CloseFile(&HeaderFile, HeaderPath);
  CloseFile(&InternalHeaderFile, InternalHeaderPath);
  for (auto& output : Outputs)
  {
    // A failed Commit sets WriteFailed, which makes the loop abandon the files that follow. Only
    // committed files are registered with the project.
    if (!result || WriteFailed)
      output.second->Abandon();
    else if (!output.second->Commit())
    {
      WriteFailed = true;
      CopyStringBounded(FailedPath, output.first.c_str(), sizeof(FailedPath));
    }
    else
      Project->AddGeneratedPath(output.first.c_str());
  }
  Outputs.clear();
  if (WriteFailed)
  {
    // A write failure takes precedence over the body's result and replaces any message the body
    // left.
    snprintf(message, TranslationMessageSize, "Unable to write %s", FailedPath);
    return false;
  }
  // A writer that refused without a word: say what happened rather than
  // leave the caller to guess.
  if (!result && !message[0])
    snprintf(message, TranslationMessageSize,
             "The model could not be translated: it does not match the project's variables "
             "or settings.  No source code was written.");
  return result;
}
