// A small evaluator of the SAS statements the scoring writers emit, so the
// tests can run generated SAS code without a SAS installation: assignments,
// IF-THEN-ELSE, DO groups and iterative DO loops (also WHILE and UNTIL),
// labels with GOTO, LINK and RETURN, SELECT-WHEN-OTHERWISE, LENGTH, ARRAY
// (also _TEMPORARY_ with initial values), "declare num" scalars and arrays
// with initial values, arithmetic, comparisons (also the mnemonic forms),
// AND/OR/NOT, string literals and the numeric functions the writers use.
//
// Missing values behave as in a DATA step: a missing numeric value is
// smaller than every number in comparisons, arithmetic with a missing
// operand gives missing, division by zero and invalid function arguments
// give missing (and a note); a character value compares with trailing
// blanks ignored and is cut to the variable's length, which is set by a
// LENGTH statement or else by the first literal assigned in the text.
//
// What would stop a real DATA step stops a run with an error: a SELECT
// without a matching WHEN or an OTHERWISE, an array subscript out of range,
// a RETURN-less LINK nesting deeper than 10, mixing character and numeric
// values, an unknown label or statement, a name longer than 32 characters.
//
// Use: Compile the text once (header, then "link <prefix>ScoreRecord;
// return;", then the source files: ScoringProgram puts them together),
// then per record ClearValues, Set* the inputs, Run and Get* the outputs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class SasEvaluator
{
public:
  SasEvaluator();
  ~SasEvaluator();

  // The text a DATA step would run: the header statements, a LINK to the
  // scoring routine and a RETURN, then the source files in order.
  static std::string ScoringProgram(const std::string& header,
                                    const std::vector<std::string>& sources,
                                    const std::string& prefix = "");

  // Parses the text; false with Error() set when it is not accepted.
  bool Compile(const std::string& text);

  // Sets every variable and every array that is not temporary to missing,
  // as at the start of a DATA step iteration, and forgets the notes.
  void ClearValues();
  // A numeric input value (NaN is missing) or a character one.
  void SetNumber(const std::string& name, double value);
  void SetText(const std::string& name, const std::string& text);

  // Runs from the top until a RETURN outside every LINK or the end of the
  // text; false with Error() set when the step would stop with an error.
  bool Run();

  // A variable's numeric value (NaN when missing, unknown or character).
  double GetNumber(const std::string& name) const;
  // A character variable's value without trailing blanks; a numeric one
  // as "%.15g" ("." when missing).
  std::string GetText(const std::string& name) const;
  // One element of an array (index list in the array's own bounds); NaN
  // when there is no such element.
  double GetElement(const std::string& name, const std::vector<long>& index) const;
  bool HasVariable(const std::string& name) const;

  const std::string& Error() const { return ErrorText; }
  // Notes of the last run: uninitialised variables read, division by zero,
  // invalid function arguments.
  const std::vector<std::string>& Notes() const { return NoteList; }

  struct Program;   // the compiled text and the values (SasEvaluator.cpp)

private:
  std::unique_ptr<Program> State;
  std::string ErrorText;
  std::vector<std::string> NoteList;
};
