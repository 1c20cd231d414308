/*
 * Moves values between a page's edit boxes and the project's settings, using tables that pair each
 * box with a setting name. Showing multiplies the stored number by the field's scale and formats
 * it; reading parses the text, divides by the scale, clamps and compares. Only a value that
 * differs is stored, marks the document modified and runs the field's follow-up, so text that
 * reads back as the stored value changes nothing.
 */
#include "pages/PageFields.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/NumberFormat.h"
#include "foundation/UiHooks.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"

const double NoPageBound = DBL_MAX;
const char* const ShortestNumber = "#0.0";

QString FormatFieldValue(const char* format, double value)
{
  char text[NUMBER_TEXT_SIZE];
  // Splits #digits.width with an optional final point. For #0.0 both numbers are 0 and, with no
  // second point, the last argument is true.
  if (format[0] == '#')
  {
    char* end = nullptr;
    int digits = static_cast<int>(strtol(format + 1, &end, 10));
    int width = *end == '.' ? static_cast<int>(strtol(end + 1, &end, 10)) : 0;
    bool keepPoint = *end == '.';
    FormatNumber(value, text, digits, width, !keepPoint);
    // A width pads on the left; the box shows the number alone.
    return QString::fromUtf8(text).trimmed();
  }
  int digits = 0, width = 0;
  char point[8] = "";
  // The format @10,20,drop gives 10 digits, width 20 and a true last argument; another word, such
  // as keep, makes it false.
  if (format[0] == '@' && sscanf(format, "@%d,%d,%7s", &digits, &width, point) == 3)
  {
    FormatNumber(value, text, digits, width, strcmp(point, "drop") == 0);
    return QString::fromUtf8(text);
  }
  if (strstr(format, "d"))
    snprintf(text, sizeof(text), format, static_cast<int>(lround(value)));
  else
    snprintf(text, sizeof(text), format, value);
  return QString::fromUtf8(text);
}

// The size includes a terminating zero, so at most size - 1 bytes are kept; 0 or less means no
// limit. Take one ASCII letter and two 2-byte letters with size 5: the cut at byte 4 falls inside
// the last letter, so the loop steps back and 3 bytes remain.
QByteArray ReadBoundedText(const QString& text, int size)
{
  QByteArray bytes = text.toUtf8();
  if (size <= 0 || bytes.size() <= size - 1)
    return bytes;
  int end = size - 1;
  // Never leave half of a multi-byte character at the end.
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
    end--;
  return bytes.left(end);
}

int ReadIntegerText(const QString& text, int size)
{
  return atoi(ReadBoundedText(text, size).constData());
}

double ReadRealText(const QString& text, int size)
{
  return atof(ReadBoundedText(text, size).constData());
}

const SettingRow* SettingOf(const char* name)
{
  const SettingRow* row = FindSettingByName(name);
  assert(row && "unknown setting in a page's field table");
  return row;
}

// The page's bounds come first and the setting's own range last, so the setting's range wins. A
// value over High becomes AboveHigh, which need not equal High. Bounds are in stored units, since
// the caller has already divided out the scale.
double ClampFieldValue(const NumberField& field, double value)
{
  if (std::isnan(value))
    value = 0.0;
  if (field.Low != NoPageBound && value < field.Low)
    value = field.Low;
  if (field.High != NoPageBound && value > field.High)
    value = field.AboveHigh;
  const SettingRow* row = SettingOf(field.Setting);
  if (row)
  {
    if (value < row->Low)
      value = row->Low;
    if (value > row->High)
      value = row->High;
  }
  return value;
}

void ShowNumberFields(ProjectClass* project, const NumberField* fields, int count)
{
  for (int i = 0; i < count; i++)
  {
    const SettingRow* row = SettingOf(fields[i].Setting);
    if (!row || !fields[i].Edit)
      continue;
    double value = GetSettingNumber(project, row) * fields[i].Scale;
    fields[i].Edit->setText(FormatFieldValue(fields[i].Format, value));
  }
}

void ShowTextFields(ProjectClass* project, const TextField* fields, int count)
{
  for (int i = 0; i < count; i++)
  {
    const SettingRow* row = SettingOf(fields[i].Setting);
    if (!row)
      continue;
    QString text = QString::fromUtf8(GetSettingText(project, row));
    if (fields[i].Edit)
      fields[i].Edit->setText(text);
    if (fields[i].Notes)
      fields[i].Notes->setPlainText(text);
  }
}

int ReadNumberFields(ProjectClass* project, const NumberField* fields, int count)
{
  int changed = 0;
  for (int i = 0; i < count; i++)
  {
    const NumberField& field = fields[i];
    const SettingRow* row = SettingOf(field.Setting);
    if (!row || !field.Edit)
      continue;
    double value = row->Type == SETTING_DOUBLE ? ReadRealText(field.Edit->text(), field.BufferSize)
                                               : ReadIntegerText(field.Edit->text(), field.BufferSize);
    value = ClampFieldValue(field, value / field.Scale);
    // Integer settings are floored after clamping, because the scale or a bound can leave a
    // fraction.
    if (row->Type != SETTING_DOUBLE)
      value = std::floor(value);
    if (value == GetSettingNumber(project, row))
      continue;
    StoreSettingNumber(project, row, value);
    SetDocumentModified(true);
    if (field.FollowUp)
      field.FollowUp(project);
    changed++;
  }
  return changed;
}

int ReadTextFields(ProjectClass* project, const TextField* fields, int count)
{
  int changed = 0;
  for (int i = 0; i < count; i++)
  {
    const TextField& field = fields[i];
    const SettingRow* row = SettingOf(field.Setting);
    if (!row || (!field.Edit && !field.Notes))
      continue;
    QString shown = field.Edit ? field.Edit->text() : field.Notes->toPlainText();
    int size = field.BufferSize;
    // A text setting's own size caps the read when the field gives no size or a larger one: with
    // 50 in the field and a TextSize of 20, at most 19 bytes are kept.
    if (row->Type == SETTING_TEXT && (size <= 0 || size > row->TextSize))
      size = row->TextSize;
    QByteArray text = ReadBoundedText(shown, size);
    if (strcmp(text.constData(), GetSettingText(project, row)) == 0)
      continue;
    // A refused text is not counted, does not mark the document modified and runs no follow-up.
    if (!SetSettingText(project, row, text.constData()))
      continue;
    SetDocumentModified(true);
    if (field.FollowUp)
      field.FollowUp(project);
    changed++;
  }
  return changed;
}
