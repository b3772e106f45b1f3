// The platform's MinimizeName: shortens a path text to a pixel width by cutting folders
// from its front, written against Qt font metrics.
#pragma once

#include <QString>

#include <functional>

class QFontMetrics;

namespace kelvaro::ui {

// Width of a text in pixels, as the label would draw it.
using TTextWidth = std::function<int(const QString&)>;

// Splits `text` after its last "/" into a folder part D and a name part N and, while
// D + N is wider than maxWidth and D is not empty, cuts the first folder of D ("..."
// stands for what was cut). On Linux a colon is an ordinary character, so there is never
// a drive part. Example (each step one folder less, wide enough for the last):
// "Lese: /Daten/Foto/bild.jpg" -> ".../Daten/Foto/bild.jpg" -> ".../Foto/bild.jpg"
// -> ".../bild.jpg" -> "bild.jpg"; a name still too wide is returned whole.
QString MinimizeName(const QString& text, const TTextWidth& textWidth, int maxWidth);
QString MinimizeName(const QString& text, const QFontMetrics& metrics, int maxWidth);

// One step of the rule: the folder part with its first folder cut.
QString CutFirstDirectory(const QString& dir);

// Label markup of the status line: "&&" shows as one "&", a single "&" marks the next
// character as the access key and is not shown.
QString LabelMarkupToText(const QString& markup);

}  // namespace kelvaro::ui
