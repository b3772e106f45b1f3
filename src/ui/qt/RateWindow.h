// The small window of the read-rate curve on Qt: paints what window::DrawRateCurve says and
// names the file under the mouse as window::RateCurveHover words it.
#pragma once

#include <QWidget>

#include <functional>

#include "runs/RateCurve.h"

namespace kelvaro::ui {

class TRateWindow : public QWidget {
public:
    // `curve` outlives the window (the main window's runs).
    TRateWindow(const TRateCurve& curve, QWidget* parent);
    // The text under the mouse, as the tooltip shows it; empty where there is none.
    const QString& Hover() const { return FHover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const TRateCurve& FCurve;
    QString FHover;
};

}  // namespace kelvaro::ui
