// ShowMsg's dialog: German captions, the kind's icon, the buttons of the set in
// bit order, Enter and Escape defaults, the close button answering 2, placed over the middle
// of the main window and moved into the work area.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/RunHost.h"

class QPushButton;

namespace kelvaro::ui {

// The dialog's caption for a kind; kind 4 (custom) gives appTitle (window::MessageCaption).
QString MessageCaption(TMsgKind kind, const QString& appTitle);

// The font the title bar's caption is measured in: the desktop's, bold.
QFont CaptionFont();

// Where the dialog goes: centred over the main window, inside the work area
// (window::PlaceMessageDialog with Qt's rectangles).
QPoint PlaceMessageDialog(const QRect& mainFrame, const QSize& dialogSize, const QSize& workArea);

class TMessageDialog : public QDialog {
    Q_OBJECT
public:
    TMessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons,
                   const QString& appTitle, QWidget* parent);

    TMsgKind Kind() const { return FKind; }
    QString Text() const { return FText; }
    // The button that answers `code`, or nullptr when the set has none.
    QPushButton* Button(std::int32_t code) const;
    // Answer code of Enter (0: Enter presses nothing) and of Escape (0: nothing).
    std::int32_t EnterCode() const { return FEnterCode; }
    std::int32_t EscapeCode() const { return FEscapeCode; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    QString FText;
    TMsgKind FKind;
    std::int32_t FEnterCode = 0;
    std::int32_t FEscapeCode = 0;
    std::vector<std::pair<std::int32_t, QPushButton*>> FButtons;  // left to right
};

// ShowMsg: builds the dialog, places it over `mainWindow` (may be hidden, e.g. at start-up),
// keeps it on top, beeps, dispatches pending events once and answers modally.
std::int32_t ShowMessageDialog(QWidget* mainWindow, const std::string& text, TMsgKind kind,
                               TMsgButtons buttons, const QString& appTitle);

}  // namespace kelvaro::ui
