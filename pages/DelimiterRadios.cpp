/*
 * Guesses a data file's column separator from its first line, derives a project file name from the
 * data file's name, and builds the two radio groups for decimal point and separator. The widget
 * keeps neither setting itself: Show paints the radios from two characters, a click passes its id
 * to Chosen, and ApplyChoice turns such an id into changes of the caller's characters. A click
 * does not clear the other radios, so Show has to run again with the new characters before the
 * display is consistent.
 */
#include "pages/DelimiterRadios.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdio>
#include <cstring>

#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"

int DetectColumnDelimiter(const char* dataFileBoxText)
{
  char name[DIALOG_PATH_SIZE];
  CopyStringBounded(name, dataFileBoxText, sizeof(name));
  if (!name[0])
    return ',';
  AddDefaultExtension(name, "csv", sizeof(name));
  FILE* file = fopen(name, "r");
  if (!file)
    return NoDelimiterFound;
  // A longer first line is judged by its first 4999 characters. The kept text cannot overflow its
  // equal-sized buffer, since each character read is copied at most once.
  char line[5000];
  bool read = fgets(line, sizeof(line), file) != nullptr;
  fclose(file);
  if (!read || !line[0])
    return NoDelimiterFound;
  // Quoted sections may hold any character; they name no delimiter.
  char kept[5000];
  int n = 0;
  for (const char* p = line; *p;)
  {
    if (*p == '"')
    {
      const char* close = strchr(p + 1, '"');
      // An unclosed quote drops the rest of the line, so only text before it counts. With closed
      // quotes, "a;b",c leaves ,c and the result is a comma.
      if (!close)
        break;
      p = close + 1;
      continue;
    }
    kept[n++] = *p++;
  }
  kept[n] = '\0';
  // The order settles lines with several candidates: a heading such as first name,age gives the
  // comma, because the blank is tried last.
  for (char candidate : {'\t', ',', ';', ' '})
    if (strchr(kept, candidate))
      return candidate;
  return NoDelimiterFound;
}

QByteArray ProposeProjectFileName(const char* dataFileBoxText)
{
  char name[DIALOG_PATH_SIZE];
  CopyStringBounded(name, dataFileBoxText, sizeof(name));
  if (!name[0])
    return QByteArray();
  AddDefaultExtension(name, "csv", sizeof(name));
  ReplaceExtension(name, sizeof(name), ".kvx");
  return QByteArray(name);
}

CDelimiterRadios::CDelimiterRadios(QWidget* parent) : QWidget(parent)
{
  const char* texts[7] = {"Period:  '.'", "Comma:  ','",  "Comma:  ','", "Semicolon:  ';'",
                          "Space",        "Tab",          "Other:"};
  auto* decimal = new QGroupBox(QStringLiteral("Decimal point character"), this);
  auto* delimiter = new QGroupBox(QStringLiteral("Character separating columns"), this);
  auto* decimalLayout = new QVBoxLayout(decimal);
  auto* delimiterLayout = new QGridLayout(delimiter);
  for (int id = 0; id < 7; id++)
  {
    Radios[id] = new QRadioButton(QString::fromUtf8(texts[id]), id < 2 ? decimal : delimiter);
    // With exclusivity on, Qt would refuse to uncheck the checked radio of a group, and Show could
    // not clear them all before setting one.
    Radios[id]->setAutoExclusive(false);
    if (id < 2)
      decimalLayout->addWidget(Radios[id]);
    else
      delimiterLayout->addWidget(Radios[id], id - 2, 0);
    connect(Radios[id], &QRadioButton::clicked, this, [this, id]() {
      if (Chosen)
        Chosen(id);
    });
  }
  Other = new QLineEdit(delimiter);
  Other->setMaxLength(1);
  Other->setMaximumWidth(40);
  // Row 4 is the row of the last radio, DelimiterOther: id 6 minus the two decimal radios.
  delimiterLayout->addWidget(Other, 4, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(decimal);
  layout->addWidget(delimiter);
}

void CDelimiterRadios::Show(char decimalPoint, char delimiter)
{
  Radios[DecimalComma]->setChecked(decimalPoint == ',');
  Radios[DecimalPeriod]->setChecked(decimalPoint != ',');
  for (int id = DelimiterComma; id <= DelimiterOther; id++)
    Radios[id]->setChecked(false);
  Other->setEnabled(false);
  switch (delimiter)
  {
  case '\t':
    Radios[DelimiterTab]->setChecked(true);
    break;
  case ',':
    Radios[DelimiterComma]->setChecked(true);
    break;
  case ';':
    Radios[DelimiterSemicolon]->setChecked(true);
    break;
  case ' ':
    Radios[DelimiterSpace]->setChecked(true);
    Other->setText(QStringLiteral(" "));
    break;
  // Characters without a radio of their own land here: '|' is shown in the box, while 0 shows
  // "Other:" with an empty box.
  default:
    Radios[DelimiterOther]->setChecked(true);
    Other->setEnabled(true);
    Other->setText(delimiter ? QString(QChar::fromLatin1(delimiter)) : QString());
    break;
  }
}

void CDelimiterRadios::ApplyChoice(int id, char* decimalPoint, char* delimiter)
{
  switch (id)
  {
  case DecimalPeriod:
    *decimalPoint = '.';
    break;
  case DecimalComma:
    *decimalPoint = ',';
    if (*delimiter == ',')
      *delimiter = ';';
    break;
  case DelimiterComma:
    *delimiter = ',';
    if (*decimalPoint == ',')
      *decimalPoint = '.';
    break;
  case DelimiterSemicolon:
    *delimiter = ';';
    break;
  case DelimiterSpace:
    *delimiter = ' ';
    break;
  case DelimiterTab:
    *delimiter = '\t';
    break;
  default:
    *delimiter = 0;
    break;
  }
}

bool CDelimiterRadios::OtherChecked() const { return Radios[DelimiterOther]->isChecked(); }

// Reads the box whichever radio is checked, so OtherChecked must be asked first: after Show with a
// blank, the box holds a blank although "Space" is the checked radio.
char CDelimiterRadios::OtherCharacter() const
{
  QByteArray text = Other->text().toLatin1();
  return text.isEmpty() ? 0 : text[0];
}
