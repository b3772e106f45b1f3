// The Qt window's part of the result: a header click sorts and a second reverses, the list's
// menu item shows only the deviations, Ctrl+A selects every row, Ctrl+C copies the selected
// rows as tab-separated lines, Ctrl+S saves the report.
#include "support/QtSupport.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include <filesystem>

#include "runs/Runs.h"
#include "support/TempDir.h"
#include "support/TestForm.h"
#include "ui/qt/FileListModel.h"
#include "ui/qt/MainForm.h"

namespace kelvaro::uitest {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;
using testsupport::TTestForm;

// A shown window after a recording and a verification of a changed folder: a.bin OK,
// b.bin "CRC Fehler", c.bin "nicht lesbar", d.bin OK, e.bin "lesbar", in the list's order.
class TResultWindowTest : public ::testing::Test {
protected:
    TTempDir Exe;
    TTempDir Data;
    // Handed to MakeForm by reference, so it is declared before F and outlives the window.
    TDialogAnswerer Answerer;
    std::string Src;
    std::unique_ptr<TTestForm> F;

    // Records four files, changes the folder, then verifies it. Btn1Click returns with the
    // recording finished, so the changes below reach only the verification.
    void SetUp() override {
        Src = Data.MakeDir("m");
        Data.WritePatternFile("m/a.bin", 3000, 1);
        Data.WritePatternFile("m/b.bin", 1000, 2);
        Data.WritePatternFile("m/c.bin", 2000, 3);
        Data.WritePatternFile("m/d.bin", 4000, 4);
        F = MakeForm({Exe.Path(), Exe / "kelvaro.ini"}, Answerer);
        // Exe holds no picker component, so Btn1Click asks this seam for the folder instead.
        F->SetBrowseSeam([this](const std::string&, const std::string&) { return Src; });
        F->show();
        F->Btn1Click();
        // The size stays at 1000 bytes and only the pattern differs, so the length cannot give the
        // change away: the checksum has to.
        Data.WritePatternFile("m/b.bin", 1000, 9);
        std::filesystem::remove(Data / "m/c.bin");
        // Written after the recording, so there is no recorded checksum to compare with: the
        // result is "lesbar", not "OK".
        Data.WritePatternFile("m/e.bin", 10, 5);
        F->BtnRunClick();
        Pump();
    }
    void TearDown() override { F.reset(); }

    // Reads through the window's model, so the answer follows the current sorting and filter,
    // unlike Runs().List(), which keeps its own order.
    QStringList Column(int column) const {
        QStringList out;
        for (int row = 0; row < F->Model().rowCount(); ++row) out << F->Model().index(row, column).data().toString();
        return out;
    }
    // The qualifier is needed: this member hides the namespace function of the same name.
    void ClickHeader(int section) { uitest::ClickHeader(*F, section); }
};

TEST_F(TResultWindowTest, AHeaderClickSortsASecondReversesTheListKeepsItsOrder) {
    ASSERT_EQ(Column(0), (QStringList{"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}));
    ClickHeader(1);
    // Ordered by how bad the result is, not by the alphabet, which would put "lesbar" before
    // "nicht lesbar". Equal results stay in list order, a.bin before d.bin.
    EXPECT_EQ(Column(1), (QStringList{"CRC Fehler", "nicht lesbar", "lesbar", "OK", "OK"}));
    EXPECT_EQ(Column(0), (QStringList{"b.bin", "c.bin", "e.bin", "a.bin", "d.bin"}));
    QHeaderView* h = F->LV->horizontalHeader();
    EXPECT_TRUE(h->isSortIndicatorShown());
    EXPECT_EQ(h->sortIndicatorSection(), 1);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    // The colour goes with the row.
    EXPECT_EQ(F->Model().index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    ClickHeader(1);
    // The results are reversed but equal rows are not: a.bin still precedes d.bin, where a plain
    // reversal would give d.bin first.
    EXPECT_EQ(Column(0), (QStringList{"a.bin", "d.bin", "e.bin", "c.bin", "b.bin"}));
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
    // Another column starts ascending again, although column 1 was left descending. The order
    // follows the byte counts 10, 1000, 2000, 3000, 4000; the deleted c.bin counts with its
    // recorded 2000.
    ClickHeader(2);
    EXPECT_EQ(Column(0), (QStringList{"e.bin", "b.bin", "c.bin", "a.bin", "d.bin"}));
    EXPECT_EQ(Column(2).front(), "10 Byte");
    EXPECT_EQ(F->Runs().List().FFileList.Name(0), "a.bin");  // the list itself as it was
    EXPECT_EQ(F->Runs().List().FFileList.Name(4), "e.bin");
}

TEST_F(TResultWindowTest, TheMenuItemShowsOnlyTheDeviationsAndIsATick) {
    // Opens the list's menu and picks an item by keyboard. The watch must exist before the event
    // is sent, since it acts from inside the event loop once the popup is up. `checked` reports
    // the tick as it was before the choice.
    auto choose = [this](const QString& item, bool& checked) {
        TEveryPass watch([&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->text() == item) {
                    checked = a->isChecked();
                    EXPECT_TRUE(a->isCheckable());
                    // Return triggers the active item, so the wanted one is made active first.
                    menu->setActiveAction(a);
                }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), F->LV->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(F->LV->viewport(), &event);
        Pump();
    };
    // Starts as the opposite of the expected value, so the check fails if the item was never
    // found.
    bool checked = true;
    choose("Nur Abweichungen zeigen", checked);
    EXPECT_FALSE(checked);  // it was off
    // The new e.bin counts as a deviation too: only the "OK" rows a.bin and d.bin go.
    EXPECT_EQ(Column(0), (QStringList{"b.bin", "c.bin", "e.bin"}));
    choose("Nur Abweichungen zeigen", checked);
    EXPECT_TRUE(checked);  // it was on
    EXPECT_EQ(Column(0).size(), 5);
}

TEST_F(TResultWindowTest, CtrlASelectsEveryRowCtrlCCopiesTheSelectedOnes) {
    F->LV->setFocus();
    // A known text, so that a copy that does nothing cannot pass on old clipboard content.
    QGuiApplication::clipboard()->setText("before");
    F->LV->selectRow(1);
    QTest::keyClick(F->LV, Qt::Key_C, Qt::ControlModifier);
    const QString folder = QString::fromStdString(Src);
    // The line starts with the result and then the name, though the model has the name in column 0
    // and the result in column 1. Even a single row ends with a newline.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "CRC Fehler\tb.bin\t1000 Byte\t" + folder + "\n");
    QTest::keyClick(F->LV, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(F->LV->selectionModel()->selectedRows().size(), 5);
    ClickHeader(1);  // the copy follows the view's order
    F->LV->selectAll();
    QTest::keyClick(F->LV, Qt::Key_C, Qt::ControlModifier);
    // The newline after the last row would otherwise yield a sixth, empty part.
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith("CRC Fehler\tb.bin\t"));
    // 4000 / 1024 is 3.9, cut down to 3 and not rounded.
    EXPECT_TRUE(lines[4].startsWith("OK\td.bin\t3 KB\t"));
}

TEST_F(TResultWindowTest, CtrlSSavesTheReport) {
    const std::string report = Data / "bericht.html";
    // Stands in for the question about the file: fills in path and format, and true means that the
    // user chose.
    F->SetReportFileSeam([&](std::string& path, window::TReportFormat& format) {
        path = report;
        format = window::TReportFormat::Html;
        return true;
    });
    // Qt fires a window's shortcut only while that window is active, so it is activated and the
    // events are handled before the key is sent.
    QApplication::setActiveWindow(F.get());
    F->activateWindow();
    Pump();
    QTest::keyClick(F->LV, Qt::Key_S, Qt::ControlModifier);
    Pump();
    const std::string html = ReadWholeFile(report);
    ASSERT_FALSE(html.empty());
    EXPECT_NE(html.find("<td class=\"name\">b.bin</td>"), std::string::npos);
    EXPECT_LT(html.find(">b.bin<"), html.find(">a.bin<"));  // not OK first
}

}  // namespace
}  // namespace kelvaro::uitest
