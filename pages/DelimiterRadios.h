// The decimal-point and column-delimiter radio groups that the wizard's
// Project page and the Data page share.
#pragma once

#include <QWidget>
#include <functional>

class QButtonGroup;
class QLineEdit;
class QRadioButton;

// Result of DetectColumnDelimiter when the line gives no delimiter.
const int NoDelimiterFound = -1;

// The first of tab, comma, semicolon and blank found in the data file's
// first line once every quoted section is removed; ',' for an empty name
// (which gets the default extension "csv" first); NoDelimiterFound when the
// file cannot be read, is empty or its line holds none of them.
int DetectColumnDelimiter(const char* dataFileBoxText);

// The project file proposed for a data file: its name with "csv" added when
// it has no extension, the extension then replaced by "kvx". Empty for an
// empty name.
QByteArray ProposeProjectFileName(const char* dataFileBoxText);

class CDelimiterRadios : public QWidget
{
public:
  explicit CDelimiterRadios(QWidget* parent);

  // Shows the project's decimal point and delimiter.
  void Show(char decimalPoint, char delimiter);
  // Applies a click on radio `id` (DecimalPeriod ... DelimiterOther) to
  // the two fields: a decimal comma turns a comma delimiter into ';', a
  // comma delimiter turns a decimal comma into '.'.
  static void ApplyChoice(int id, char* decimalPoint, char* delimiter);
  // True when "Other:" is checked; then its box's first character.
  bool OtherChecked() const;
  char OtherCharacter() const;

  enum Choice
  {
    DecimalPeriod = 0,
    DecimalComma,
    DelimiterComma,
    DelimiterSemicolon,
    DelimiterSpace,
    DelimiterTab,
    DelimiterOther
  };
  QRadioButton* Radio(int id) const { return Radios[id]; }
  QLineEdit* OtherBox() const { return Other; }
  // Called with the choice after a click.
  std::function<void(int)> Chosen;

private:
  QRadioButton* Radios[7];
  QLineEdit* Other;
};
