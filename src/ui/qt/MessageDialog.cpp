#include "ui/qt/MessageDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "window/Geometry.h"
#include "window/MessageLayout.h"
#include "window/Messages.h"

namespace kelvaro::ui {

namespace {

QStyle::StandardPixmap IconOf(TMsgKind kind, bool& has) {
    has = true;
    switch (window::MessageIcon(kind)) {
    case window::TMsgIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case window::TMsgIcon::Error: return QStyle::SP_MessageBoxCritical;
    case window::TMsgIcon::Information: return QStyle::SP_MessageBoxInformation;
    case window::TMsgIcon::Question: return QStyle::SP_MessageBoxQuestion;
    case window::TMsgIcon::None: break;
    }
    has = false;
    return QStyle::SP_MessageBoxInformation;
}

// A carriage return (13) starts a new line; so does a CR LF pair or a line feed.
QString DialogText(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

}  // namespace

QFont CaptionFont() {
    // The window manager draws the caption in the desktop's font, not in the dialog's.
    QFont font = QApplication::font();
    font.setBold(true);
    return font;
}

QString MessageCaption(TMsgKind kind, const QString& appTitle) {
    return QString::fromStdString(window::MessageCaption(kind, appTitle.toStdString()));
}

QPoint PlaceMessageDialog(const QRect& mainFrame, const QSize& dialogSize, const QSize& workArea) {
    const window::TPoint p = window::PlaceMessageDialog(
        {mainFrame.x(), mainFrame.y(), mainFrame.width(), mainFrame.height()},
        {dialogSize.width(), dialogSize.height()}, {workArea.width(), workArea.height()});
    return {p.X, p.Y};
}

TMessageDialog::TMessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons,
                               const QString& appTitle, QWidget* parent)
    : QDialog(parent), FText(text), FKind(kind) {
    // Without CustomizeWindowHint the window manager would get the default decoration,
    // minimise and maximise buttons included: only the close button is meant.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(MessageCaption(kind, appTitle));
    setSizeGripEnabled(false);

    auto* outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    const window::TMessageDialogMetrics& m = window::kMessageDialog;
    outer->setContentsMargins(m.Margin, m.Margin, m.Margin, m.Margin);
    outer->setSpacing(m.TextButtonGap);

    auto* body = new QHBoxLayout;
    body->setSpacing(m.IconGap);
    bool hasIcon = false;
    const QStyle::StandardPixmap icon = IconOf(kind, hasIcon);
    if (hasIcon) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("MsgIcon"));
        iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(m.IconSize, m.IconSize));
        iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        body->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    auto* textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("MsgText"));
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Lines break between sentences, at the width of the longest sentence up to a share of
    // the screen; only a sentence wider than that wraps by words.
    const QFontMetrics fm(textLabel->font());
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int workWidth = screen ? screen->availableGeometry().width() : 1024;
    const window::TMessageLayout layout = window::LayoutMessageText(
        text.toStdString(),
        [&fm](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); },
        window::MessageWidthCap(workWidth));
    textLabel->setText(QString::fromStdString(layout.Text));
    textLabel->setFixedWidth(layout.Width + 2);
    body->addWidget(textLabel, 1, Qt::AlignVCenter);
    outer->addLayout(body);
    // At least as wide as the caption needs in the title bar, beside its icon and buttons.
    const int captionNeed = window::MinimumWidthForCaption(
        QFontMetrics(CaptionFont()).horizontalAdvance(windowTitle()), window::kCommonTitleBar);
    const QMargins margins = outer->contentsMargins();
    outer->addStrut(std::max(0, captionNeed - margins.left() - margins.right()));

    auto* row = new QHBoxLayout;
    row->setSpacing(m.ButtonGap);
    row->addStretch(1);
    for (const window::TMessageButton& def : window::MessageButtons(buttons)) {
        auto* b = new QPushButton(QString::fromUtf8(def.Text), this);
        b->setObjectName(QString::fromUtf8(def.Text).remove(QLatin1Char('&')));
        b->setMinimumSize(m.ButtonWidth, m.ButtonHeight);
        b->setAutoDefault(true);
        const std::int32_t code = def.Code;
        connect(b, &QPushButton::clicked, this, [this, code] { done(code); });
        row->addWidget(b);
        FButtons.emplace_back(code, b);
    }
    row->addStretch(1);
    outer->addLayout(row);

    FEnterCode = window::EnterAnswer(buttons);
    FEscapeCode = window::EscapeAnswer(buttons);
    if (QPushButton* def = Button(FEnterCode)) {
        def->setDefault(true);
        def->setFocus(Qt::OtherFocusReason);
    }
}

QPushButton* TMessageDialog::Button(std::int32_t code) const {
    for (const auto& [buttonCode, button] : FButtons)
        if (buttonCode == code) return button;
    return nullptr;
}

void TMessageDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (QPushButton* b = Button(FEscapeCode)) b->click();
        event->accept();  // without a cancel button Escape does nothing
        return;
    }
    QDialog::keyPressEvent(event);  // Enter presses the default (focused) button
}

void TMessageDialog::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);  // calls reject(): the close button answers 2
}

void TMessageDialog::reject() { done(mrCancel); }

std::int32_t ShowMessageDialog(QWidget* mainWindow, const std::string& text, TMsgKind kind,
                               TMsgButtons buttons, const QString& appTitle) {
    TMessageDialog dlg(DialogText(text), kind, buttons, appTitle, mainWindow);
    dlg.adjustSize();

    // Outer sizes: the dialog gets the same frame as the main window (known once that one
    // has been shown; before, both count without a frame).
    QRect mainFrame;
    QMargins frame;
    if (mainWindow) {
        mainFrame = mainWindow->frameGeometry();
        const QRect inner = mainWindow->geometry();
        if (mainWindow->isVisible())
            frame = QMargins(inner.left() - mainFrame.left(), inner.top() - mainFrame.top(),
                             mainFrame.right() - inner.right(), mainFrame.bottom() - inner.bottom());
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize workArea = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    if (!mainWindow) mainFrame = QRect(QPoint(0, 0), workArea);
    const QSize outer = dlg.size().grownBy(frame);
    dlg.move(PlaceMessageDialog(mainFrame, outer, workArea));

    QApplication::beep();
    QCoreApplication::processEvents();
    return dlg.exec();
}

}  // namespace kelvaro::ui
