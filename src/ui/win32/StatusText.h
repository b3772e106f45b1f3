// The status line's texts on Windows: the shortening of a path text to a pixel width
// (MinimizeName, with drive part and "\" folders) and the label markup of the idle texts.
#pragma once

#include <functional>
#include <string>

namespace kelvaro::ui::win32 {

using TTextWidth = std::function<int(const std::string&)>;

// One cut: the folder part D with its first folder replaced by "...\" ("\" alone becomes
// empty; an earlier "...\" is dropped first). Example: "\Daten\Foto\" gives "\...\Foto\".
std::string CutFirstDirectory(const std::string& dir);

// Splits `text` after its last "\" or ":" into folder part D and name N, takes a drive part
// V = "X:" off the front of D, and while V + D + N is wider than maxWidth and D or V is not
// empty: D = "\...\" becomes "...\" with V dropped, else the first folder of D is cut, else V
// is dropped. Example: "Lese: C:\Daten\Foto\bild.jpg" -> "...\Daten\Foto\bild.jpg" ->
// "...\Foto\bild.jpg" -> "...\bild.jpg" -> "bild.jpg"; a name still too wide stays whole.
std::string MinimizeName(const std::string& text, const TTextWidth& textWidth, int maxWidth);

// Label markup: "&&" shows as one "&", a single "&" marks an access key and is not shown.
std::string LabelMarkupToText(const std::string& markup);

}  // namespace kelvaro::ui::win32
