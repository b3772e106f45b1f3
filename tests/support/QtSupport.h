// Shared helpers of the Qt window's tests: the QApplication (offscreen platform), an answerer
// that plays the user in front of ShowMsg's dialogs, and the window as the tests make and
// drive it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/TestForm.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/MessageDialog.h"

namespace kelvaro::uitest {

// One QApplication for the whole test program, on the offscreen platform.
class TQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char arg0[] = "kelvaro-uitest";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance()) FApp = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

private:
    QApplication* FApp = nullptr;
};

inline ::testing::Environment* const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// How the user answers a dialog.
enum class TAnswer { Enter, Escape, CloseButton, Yes, No, Ok, Cancel };

struct TSeenDialog {
    QString Caption;
    QString Text;
    TMsgKind Kind;
    QStringList Buttons;  // texts, left to right
    QRect Frame;          // where it was placed
    bool StaysOnTop;
    bool MainVisible;     // whether the main window was shown at the time
};

// Watches for ShowMsg's dialog while active (a timer that runs inside every event loop,
// also the dialog's own) and answers each one with the next scripted answer (default:
// Enter).
class TDialogAnswerer {
public:
    std::deque<TAnswer> Script;
    std::vector<TSeenDialog> Seen;
    QPointer<QWidget> MainWindow;

    TDialogAnswerer() {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& d : Seen) out.push_back(d.Text.toStdString());
        return out;
    }

private:
    void Poll() {
        auto* dlg = qobject_cast<ui::TMessageDialog*>(QApplication::activeModalWidget());
        if (!dlg || dlg == FLast) return;
        FLast = dlg;
        TSeenDialog seen;
        seen.Caption = dlg->windowTitle();
        seen.Text = dlg->Text();
        seen.Kind = dlg->Kind();
        for (auto* b : dlg->findChildren<QPushButton*>()) seen.Buttons << b->text();
        seen.Frame = dlg->frameGeometry();
        seen.StaysOnTop = dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.MainVisible = MainWindow && MainWindow->isVisible();
        Seen.push_back(seen);
        TAnswer a = TAnswer::Enter;
        if (!Script.empty()) {
            a = Script.front();
            Script.pop_front();
        }
        QWidget* keyTarget = dlg->focusWidget() ? dlg->focusWidget() : dlg;
        switch (a) {
        case TAnswer::Enter: QTest::keyClick(keyTarget, Qt::Key_Return); break;
        case TAnswer::Escape: QTest::keyClick(keyTarget, Qt::Key_Escape); break;
        case TAnswer::CloseButton: dlg->close(); break;
        case TAnswer::Yes: Press(dlg, mrYes); break;
        case TAnswer::No: Press(dlg, mrNo); break;
        case TAnswer::Ok: Press(dlg, mrOk); break;
        case TAnswer::Cancel: Press(dlg, mrCancel); break;
        }
    }
    static void Press(ui::TMessageDialog* dlg, std::int32_t code) {
        if (QPushButton* b = dlg->Button(code)) QTest::mouseClick(b, Qt::LeftButton);
    }

    QTimer FTimer;
    QPointer<ui::TMessageDialog> FLast;
};

// Runs `step` at every pass of the event loop (also inside a run's ProcessMessages) until
// the object goes.
class TEveryPass {
public:
    explicit TEveryPass(std::function<void()> step) : FStep(std::move(step)) {
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { FStep(); });
        FTimer.start();
    }

private:
    std::function<void()> FStep;
    QTimer FTimer;
};

// Lets the event loop run `passes` times: enough for posted events and what they post.
inline void Pump(int passes = 5) {
    for (int i = 0; i < passes; ++i) QCoreApplication::processEvents();
}

// A window with these options whose dialogs `answerer` answers; every folder counts as the
// root of its medium, so that no test depends on this machine's mounts.
inline std::unique_ptr<testsupport::TTestForm> MakeForm(const ui::TFormOptions& options, TDialogAnswerer& answerer) {
    auto form = std::make_unique<testsupport::TTestForm>(options);
    answerer.MainWindow = form.get();
    form->SetMediumRootSeam([](const std::string& folder) { return folder; });
    return form;
}

// A click on the middle of the list's column header `section`, and the events it causes.
inline void ClickHeader(ui::TForm1& form, int section) {
    QHeaderView* h = form.LV->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    Pump();
}

}  // namespace kelvaro::uitest
