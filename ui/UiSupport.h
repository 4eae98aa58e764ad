#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "app/C_Global.h"

// Small helpers shared by the windows of the viewer.
namespace Orvex {

// Registers the viewer's pictures and help page (kept in a static library,
// so they must be registered by hand). Safe to call more than once.
void InitUiResources();

// 0x00BBGGRR to a Qt colour and back.
[[nodiscard]] QColor ToQColor(TColor color);
[[nodiscard]] TColor FromQColor(const QColor& color);

// A data text (single-byte Windows-1252, as the tree file and the attribute
// tables store it) for the screen.
[[nodiscard]] QString DecodeDataText(const std::string& cp1252);
// A UTF-8 text of the program (county names of the selection, messages).
[[nodiscard]] QString FromUtf8(const std::string& utf8);

// The nearest integer, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
[[nodiscard]] int RoundHalfEven(double value);
// LayerCount / TotalSteps x 100 rounded half to even; 0 when there are no steps.
[[nodiscard]] int ProgressPercent(int layerCount, int totalSteps);

// A number in fixed-point notation with the user's decimal separator and no
// thousands separator.
[[nodiscard]] QString FixedPoint(double value, int decimals);

// A font by family name with a point size (or a pixel size, when pixels is
// set); families the system lacks fall back to its sans-serif font.
[[nodiscard]] QFont MakeFont(const QString& family, double pointSize, bool bold = false);
[[nodiscard]] QFont MakePixelFont(const QString& family, int pixels, bool bold = false);

// Lets pending window messages run (repaints, clicks, the Stop button).
void LetPendingMessagesRun();

}  // namespace Orvex
