/*
 * Shortens a path to a width by cutting its folder part step by step and measuring after each cut,
 * with the file name kept whole. The loop measures through a function it is given; the
 * QFontMetrics overload only supplies one.
 */
#include "ui/MinimizeName.h"

#include <QFontMetrics>

namespace kelvaro::ui {

namespace {
const QChar kSep = QLatin1Char('/');
const QString kEllipsisDir = QStringLiteral(".../");
const QString kRootEllipsisDir = QStringLiteral("/.../");
}  // namespace

QString CutFirstDirectory(const QString& dir) {
    if (dir == QString(kSep)) return {};
    QString s = dir;
    // The leading "/" is set aside and put back at the end: "/Daten/Foto/" becomes "/.../Foto/",
    // and the next cut gives "/.../".
    const bool root = s.startsWith(kSep);
    if (root) s.remove(0, 1);
    // An earlier "..." cut: the classic rule drops four characters for any leading full stop.
    if (s.startsWith(QLatin1Char('.'))) s.remove(0, 4);
    const qsizetype p = s.indexOf(kSep);
    if (p >= 0)
        s = kEllipsisDir + s.mid(p + 1);
    else
        s.clear();
    if (root) s.prepend(kSep);
    return s;
}

QString MinimizeName(const QString& text, const TTextWidth& textWidth, int maxWidth) {
    QString result = text;
    const qsizetype slash = text.lastIndexOf(kSep);
    QString dir = slash >= 0 ? text.left(slash + 1) : QString();
    const QString name = slash >= 0 ? text.mid(slash + 1) : text;
    while (!dir.isEmpty() && textWidth(result) > maxWidth) {
        // CutFirstDirectory() would turn "/.../" into "/", leaving the name directly under the
        // root. Going to ".../" first lets the next cut empty the folder part, which ends the
        // loop.
        if (dir == kRootEllipsisDir)
            dir = kEllipsisDir;
        else
            dir = CutFirstDirectory(dir);
        result = dir + name;
    }
    return result;
}

QString MinimizeName(const QString& text, const QFontMetrics& metrics, int maxWidth) {
    return MinimizeName(
        text, [&metrics](const QString& s) { return metrics.horizontalAdvance(s); }, maxWidth);
}

QString LabelMarkupToText(const QString& markup) {
    QString out;
    out.reserve(markup.size());
    for (qsizetype i = 0; i < markup.size(); ++i) {
        const QChar c = markup[i];
        // An "&" at the very end has no character to mark and is kept.
        if (c == QLatin1Char('&') && i + 1 < markup.size()) {
            ++i;  // "&&" gives "&"; "&x" gives "x"
            out += markup[i];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kelvaro::ui
