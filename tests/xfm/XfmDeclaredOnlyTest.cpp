// Every name that the built-in table declares without a run-time function
// stops a program that calls it with "Call of unknown library function %d".
// The names come from the transcribed table (its "Declared names" line).
#include "XfmTestSupport.h"
#include "xfm/library/XfmBuiltinTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace
{
TEST(XfmBuiltins, DeclaredOnlyNamesStopWithTheirId)
{
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/table.txt");
  std::string line, declared;
  // The whole table is read, and the last line with this prefix is the one kept.
  while (std::getline(file, line))
    if (line.rfind("- Declared names", 0) == 0)
      declared = line;
  // Entries read "`NAME` id (...)".
  std::vector<std::pair<std::string, int>> entries;
  // Backticks are taken in pairs. Setting the position to the closing one makes the next search
  // start behind it, so a closing backtick is not mistaken for an opening one.
  for (size_t at = declared.find('`'); at != std::string::npos; at = declared.find('`', at + 1))
  {
    size_t close = declared.find('`', at + 1);
    if (close == std::string::npos)
      break;
    std::istringstream rest(declared.substr(close + 1, 12));
    int id = -1;
    // Quoted text that no number follows is not an entry and is passed over.
    if (rest >> id)
      entries.push_back({declared.substr(at + 1, close - at - 1), id});
    at = close;
  }
  int checked = 0;
  for (const auto& entry : entries)
  {
    const std::string& name = entry.first;
    const XfmBuiltin* row = XfmFindBuiltin(name.c_str());
    ASSERT_NE(row, nullptr) << name;
    SCOPED_TRACE(name);
    EXPECT_EQ(row->id, entry.second);
    std::vector<TestFunction> f(1);
    f[0].vars = {{"A", 0, XfmTypeInteger, 1, 2, 1, 0}};
    f[0].literals = {"x"};
    XfmCodeBuilder& c = f[0].code;
    c.FileLine(0, 3);
    std::vector<XfmCodeBuilder::Arg> args(row->minArgs);
    // The loop runs from the last argument to the first because the machine expects them pushed in
    // that order.
    for (int i = row->minArgs - 1; i >= 0; i--)
    {
      // When a call needs more arguments than there are letters, the last letter repeats: "is"
      // with four arguments reads i, s, s, s.
      char letter = row->letters[i < (int)strlen(row->letters) ? i : (int)strlen(row->letters) - 1];
      // An upper-case letter marks an output. A scalar output pushes no value and is passed as a
      // reference, while an array is pushed in both cases.
      bool output = isupper((unsigned char)letter);
      switch (tolower((unsigned char)letter))
      {
      case 'r': args[i] = {XfmTypeReal, 0}; if (!output) c.PushReal(1); break;
      case 's': args[i] = {XfmTypeString, 0}; if (!output) c.Operand16(XfmOpPushS, 0); break;
      case 'l': case 'n': case 'e': case 't': args[i] = {XfmTypeInteger, XfmArgArray}; c.Operand16(XfmOpPushM, 0); break;
      default: args[i] = {XfmTypeInteger, 0}; if (!output) c.PushInt(1); break;
      }
      if (output)
        args[i].flags |= XfmArgReference;
    }
    // The program would return 1 if it got past the call, so the 0 expected from RunMain shows
    // that it stopped there.
    c.Builtin(row->id, args).PushInt(1).Op(XfmOpReturn);
    Harness h;
    ASSERT_EQ(h.LoadProgram(f, {}), 0);
    EXPECT_EQ(h.RunMain(), 0);
    EXPECT_EQ(h.output, "\nError: Call of unknown library function " + std::to_string(row->id) +
                            "\nError occurred while executing line 3 in MAIN\nFunction main was being executed.\n\n");
    checked++;
  }
  // 101 rows: DBGETDATE stands in two identical rows.
  EXPECT_EQ(checked, 100);
}
} // namespace
