/*
 * Paints a rate curve in a small white tool window and shows a tooltip for the spot under the
 * mouse. Painting and hovering each compute the drawing anew from the curve, the current window
 * size and the font height; no drawing is kept between events. Both calls must keep the same
 * arguments, or the tooltip would answer for a layout other than the painted one.
 */
#include "ui/qt/RateWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "ui/qt/FileListModel.h"
#include "window/RateView.h"

namespace kelvaro::ui {
namespace {

QColor ToQt(const window::TColour& c) { return QColor(c.Red, c.Green, c.Blue); }

}  // namespace

TRateWindow::TRateWindow(const TRateCurve& curve, QWidget* parent) : QWidget(parent, Qt::Tool), FCurve(curve) {
    setWindowTitle(QString::fromUtf8(window::kRateCurveTitle));
    // Without tracking, Qt sends move events only while a mouse button is held, and hovering would
    // show nothing.
    setMouseTracking(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(window::kRateWindowSize.Width, window::kRateWindowSize.Height);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void TRateWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const window::TRateDrawing d =
        window::DrawRateCurve(FCurve, {width(), height()}, fontMetrics().height());
    for (const window::TRateBar& b : d.Bars)
        painter.fillRect(b.Rect.Left, b.Rect.Top, b.Rect.Width, b.Rect.Height, ToQt(b.Colour));
    for (const window::TRateLine& l : d.Lines) {
        painter.setPen(ToQt(l.Colour));
        painter.drawLine(l.From.X, l.From.Y, l.To.X, l.To.Y);
    }
    // Labels come last, so they stay readable over bars and lines. drawText wants the baseline,
    // hence the ascent: top 10 with ascent 12 draws at 22.
    painter.setPen(Qt::black);
    for (const window::TRateLabel& t : d.Labels)
        painter.drawText(t.At.X, t.At.Y + fontMetrics().ascent(), DisplayText(t.Text));
}

void TRateWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const window::TRateDrawing d =
        window::DrawRateCurve(FCurve, {width(), height()}, fontMetrics().height());
    FHover = DisplayText(window::RateCurveHover(FCurve, d, {at.x(), at.y()}));
    if (FHover.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), FHover, this);
}

}  // namespace kelvaro::ui
