/*
 * Implements the viewer's shared helpers: one-time resource registration, colour conversion
 * between the packed 0x00BBGGRR word and QColor, text decoding, half-to-even rounding for progress
 * figures, locale-aware fixed-point text, font construction and one pass over the event queue.
 * None of them keeps state, except the flag that makes resource registration run once.
 */
#include "ui/UiSupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <cfenv>
#include <cmath>

#include "app/TextEncoding.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterOrvexResources() { Q_INIT_RESOURCE(orvex); }

namespace Orvex {

void InitUiResources() {
    // A function-local static is initialised only once, even with concurrent callers, so the
    // lambda and its Q_INIT_RESOURCE run on the first call alone.
    static const bool registered = [] {
        RegisterOrvexResources();
        return true;
    }();
    (void)registered;
}

QColor ToQColor(TColor color) {
    // For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33; the masks drop anything
    // above bit 23.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>(color >> 8 & 0xFF),
                  static_cast<int>(color >> 16 & 0xFF));
}

TColor FromQColor(const QColor& color) {
    // The alpha of the QColor is dropped, so the top byte of the result is always zero.
    return static_cast<TColor>(color.red()) | static_cast<TColor>(color.green()) << 8 |
           static_cast<TColor>(color.blue()) << 16;
}

QString DecodeDataText(const std::string& cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }

QString FromUtf8(const std::string& utf8) { return QString::fromStdString(utf8); }

int RoundHalfEven(double value) {
    // nearbyint rounds in the current mode; make sure it is to-nearest-even.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    // The caller's rounding mode is put back so that other floating-point code is not affected.
    std::fesetround(previous);
    return static_cast<int>(rounded);
}

int ProgressPercent(int layerCount, int totalSteps) {
    if (totalSteps <= 0) return 0;
    // The division is done in double so that the integers do not truncate: 1 of 8 steps gives
    // 12.5, which rounds to 12, and 3 of 8 gives 37.5, which rounds to 38.
    return RoundHalfEven(static_cast<double>(layerCount) / totalSteps * 100.0);
}

QString FixedPoint(double value, int decimals) {
    QLocale locale;
    // A default QLocale follows the application's default locale; 1234.5 with 2 decimals gives
    // "1234.50" or "1234,50", never with "1,234".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

QFont MakeFont(const QString& family, double pointSize, bool bold) {
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QFont MakePixelFont(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Handles only the events already waiting and returns at once; it does not wait for new ones.
void LetPendingMessagesRun() { QCoreApplication::processEvents(); }

}  // namespace Orvex
