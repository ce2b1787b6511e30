#pragma once
// Numbers to text and back with the system's format patterns and the regional settings.
//
// FormatFloat patterns:
//   0        digit, shown always               #        digit, shown when significant
//   .        the first one places the decimal separator; later ones are ignored
//   ,        anywhere in a section: thousand separators every three integer digits
//   E+ E-    scientific notation (E+ always writes the exponent sign, E- only "-"); the 0s
//            that follow give the least number of exponent digits
//   "x" 'x'  literal text; any other character is copied as it stands
//   ;        separates the sections for positive; negative; zero values. An absent or
//            empty negative or zero section falls back to the first (with "-" ahead for a
//            negative value). A value that rounds to zero at the shown decimals takes the zero
//            section, or the first one without a sign.
// Rounding is half away from zero on the value's decimal digits (18 significant digits of
// the double), so 0.125 with "0.00" gives "0,13". Integer digits beyond the placeholders all
// show at the first one. An empty pattern gives FloatToStr; values of 1E18 and above also fall
// back to it unless the pattern is scientific.

#include "qxcore_export.h"

#include "platform/core/FormatSettings.h"

#include <QString>

namespace qx {

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

QXCORE_EXPORT QString FormatFloat(const QString& pattern, double value);
QXCORE_EXPORT QString FormatFloat(const QString& pattern, double value, const TFormatSettings& settings);

// ffGeneral: the shortest text with at most `precision` significant digits, scientific when
//   the integer part has more digits than that or the value is below 0.0001 ("1E-5"), the
//   exponent with at least `digits` digits.
// ffExponent: "-d.ddd…E+dddd" with `precision` digits and at least `digits` exponent digits.
// ffFixed / ffNumber: `digits` decimals, ffNumber with thousand separators; an integer part
//   longer than `precision` falls back to ffGeneral.
// ffCurrency: ffNumber placed by CurrencyString, CurrencyFormat and NegCurrFormat.
QXCORE_EXPORT QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
QXCORE_EXPORT QString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                                  const TFormatSettings& settings);
// ffGeneral with 15 digits.
QXCORE_EXPORT QString FloatToStr(double value);
QXCORE_EXPORT QString FloatToStr(double value, const TFormatSettings& settings);

// Currency amounts: the value is taken to 4 decimals, as the currency type keeps them, and
// shown with all its integer digits (18 significant digits).
QXCORE_EXPORT QString CurrToStrF(double value, TFloatFormat format, int digits);
QXCORE_EXPORT QString CurrToStrF(double value, TFloatFormat format, int digits, const TFormatSettings& settings);
QXCORE_EXPORT QString CurrToStr(double value);
QXCORE_EXPORT QString CurrToStr(double value, const TFormatSettings& settings);

// Text to number: blanks around, an optional sign, digits with one decimal separator, which
// may be ".", "," or the settings' DecimalSeparator, and an optional exponent ("1,5E3").
// Thousand separators are not accepted. StrToFloat raises EConvertError.
QXCORE_EXPORT bool TryStrToFloat(const QString& text, double& out);
QXCORE_EXPORT bool TryStrToFloat(const QString& text, double& out, const TFormatSettings& settings);
QXCORE_EXPORT double StrToFloat(const QString& text);
QXCORE_EXPORT double StrToFloat(const QString& text, const TFormatSettings& settings);
QXCORE_EXPORT double StrToFloatDef(const QString& text, double fallback);

}  // namespace qx
