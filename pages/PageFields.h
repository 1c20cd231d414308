// The field tables of the pages: which edit box shows which project
// setting, how its text is converted, its bounds and what must follow a
// change. Every page refreshes its boxes from its table and reads them back
// through it when it is left, so the conversion, clamping and change test
// are the same everywhere.
#pragma once

#include <QString>

class ProjectClass;
class QLineEdit;
class QPlainTextEdit;
struct SettingRow;

// What a page runs after a stored change of a field (null: nothing more).
typedef void (*FieldFollowUp)(ProjectClass* project);

// No bound of the page's own on that side.
extern const double NoPageBound;

// NumberField formats that show the value through FormatNumber rather than
// printf: "#<digits>.<width>" with a trailing point removed, and with a
// final "." kept ("#8.15."). ShortestNumber is "#0.0": up to 13 decimals,
// no trailing zeros and no trailing point.
extern const char* const ShortestNumber;

// The text a NumberField shows for a value in its format.
QString FormatFieldValue(const char* format, double value);

// One numeric edit box.
struct NumberField
{
  QLineEdit* Edit;       // the box
  const char* Setting;   // name of the setting (ModelSettings.def)
  int BufferSize;        // bytes of the buffer the box is read into
  const char* Format;    // printf format of the shown value ("%d", "%.0lf"), or a
                         // FormatNumber form: ShortestNumber or "#digits.width"
                         // (trimmed), "@digits,width,drop" / "@digits,width,keep"
                         // (padded, the point of a whole number removed or kept)
  double Low;            // the page's lower bound, or NoPageBound
  double High;           // the page's upper bound, or NoPageBound
  double AboveHigh;      // what a value above High becomes (usually High)
  double Scale;          // shown value = stored value x Scale (1, or 100 for percents)
  FieldFollowUp FollowUp; // after a stored change, or null
};

// One text box (a line or a multi-line box; exactly one is set).
struct TextField
{
  QLineEdit* Edit;         // a one-line box, or null
  QPlainTextEdit* Notes;   // a multi-line box, or null
  const char* Setting;     // name of the text setting
  int BufferSize;          // bytes read from the box (0: the whole text)
  FieldFollowUp FollowUp;  // after a stored change, or null
};

// The box's text as the platform would copy it into a buffer of `size`
// bytes: at most size - 1 bytes of its UTF-8 form (a cut character is
// dropped whole). size 0 keeps everything.
QByteArray ReadBoundedText(const QString& text, int size);

// The C library's conversions of a bounded text: text that is no number
// reads 0.
int ReadIntegerText(const QString& text, int size);
double ReadRealText(const QString& text, int size);

// The setting's row; aborts loudly in a debug build when the name is wrong.
const SettingRow* SettingOf(const char* name);

// value clamped to the page's bounds and then to the setting's own range,
// so no page stores what the command language would refuse.
double ClampFieldValue(const NumberField& field, double value);

// Shows every field of the table in its box.
void ShowNumberFields(ProjectClass* project, const NumberField* fields, int count);
void ShowTextFields(ProjectClass* project, const TextField* fields, int count);

// Reads, converts and clamps each box; a value that differs from the field
// is stored, the document marked modified and the follow-up run. Returns the
// number of fields changed.
int ReadNumberFields(ProjectClass* project, const NumberField* fields, int count);
int ReadTextFields(ProjectClass* project, const TextField* fields, int count);
