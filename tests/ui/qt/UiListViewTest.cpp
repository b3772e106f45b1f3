// The list view's model: size texts, status texts and colours of all three
// columns, tips, the guard for rows past the list's count, and the model's invariants.
#include "support/QtSupport.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTableView>

#include "core/FileData.h"
#include "core/FileList.h"
#include "ui/qt/FileListModel.h"
#include "window/ListRows.h"
#include "support/CaseName.h"

namespace kelvaro::uitest {
namespace {

using window::SizeText;
using ui::TFileListModel;

// Checks the list view's model against a real TFileList: the tests fill a list, build a
// TFileListModel on it, give it a row count with SetItemCount and read cells back through index()
// and data(). The model reads the list at the moment of the call, so the list must outlive it and
// is declared first in the tests. Size and status texts run from tables that mix ordinary values
// with negative sizes and unknown statuses. Since the row count is set apart from the list, rows
// without a record are covered too.
struct TSizeCase {
    std::int64_t Size;
    const char* Text;
};

// googletest finds this by the argument's type and uses it for the case in its messages, in place
// of a dump of the struct's bytes.
void PrintTo(const TSizeCase& c, std::ostream* os) { *os << c.Size << " -> " << c.Text; }

class TSizeTextTest : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(TSizeTextTest, PowersOfTwoRoundedDown) {
    EXPECT_EQ(SizeText(GetParam().Size), GetParam().Text) << GetParam().Size;
}

// Each unit is tried on both sides of its limit: 1048575 / 1024 is 1023.99..., cut to 1023 KB, and
// one byte more gives 1 MB. MB is the largest unit, so 1073741824 stays 1024 MB and INT64_MAX,
// just below 2^63, gives 2^43 - 1 MB. Below zero the text is that of 0. The names go through
// SpeltName because googletest allows only letters, digits and underscores, and "-1" has a minus.
INSTANTIATE_TEST_SUITE_P(SizeTexts, TSizeTextTest, ::testing::Values(
    TSizeCase{0, "0 Byte"},
    TSizeCase{1, "1 Byte"},
    TSizeCase{1023, "1023 Byte"},
    TSizeCase{1024, "1 KB"},
    TSizeCase{1536, "1 KB"},
    TSizeCase{1048575, "1023 KB"},
    TSizeCase{1048576, "1 MB"},
    TSizeCase{1073741824, "1024 MB"},
    TSizeCase{5LL * 1073741824, "5120 MB"},
    TSizeCase{-1, "0 Byte"},
    TSizeCase{-5000000, "0 Byte"},
    TSizeCase{INT64_MIN, "0 Byte"},
    TSizeCase{INT64_MAX, "8796093022207 MB"}),
    [](const ::testing::TestParamInfo<TSizeCase>& info) { return "Bytes" + testsupport::SpeltName(std::to_string(info.param.Size)); });

// Status is the plain 16-bit number, so that a case can also hold a value that is no known status.
struct TStatusCase {
    std::int16_t Status;
    const char* Text;
    QColor Colour;
};

void PrintTo(const TStatusCase& c, std::ostream* os) {
    *os << c.Status << " -> " << c.Text << " " << c.Colour.name().toStdString();
}

const QColor kBlack(0, 0, 0), kGreen(0, 128, 0), kBlue(0, 0, 255), kRed(255, 0, 0);

class TStatusRowTest : public ::testing::TestWithParam<TStatusCase> {};

TEST_P(TStatusRowTest, TextAndColourOfAllThreeColumns) {
    TFileList list;
    TFileData rec;
    rec.Size = 1536;
    rec.Status = GetParam().Status;
    list.Add("bild.jpg", rec);
    TFileListModel model(list);
    // Adding to the list gives the model no rows; without this call it would have none to read.
    model.SetItemCount(1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "bild.jpg");
    EXPECT_EQ(model.index(0, 1).data().toString().toStdString(), GetParam().Text);
    EXPECT_EQ(model.index(0, 2).data().toString(), "1 KB");
    // The colour the view paints each column in: the status's own.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(model.index(0, c).data(Qt::ForegroundRole).value<QColor>(), GetParam().Colour)
            << "column " << c;
}

// The last three cases have numbers with no status of their own: they fall back to the text and
// colour of stRecorded instead of an empty cell.
INSTANTIATE_TEST_SUITE_P(StatusRows, TStatusRowTest, ::testing::Values(
    TStatusCase{stRecorded, "gelesen", kBlack},
    TStatusCase{stMatch, "OK", kGreen},
    TStatusCase{stNewFile, "lesbar", kBlue},
    TStatusCase{stCRCError, "CRC Fehler", kRed},
    TStatusCase{stReadError, "Fehler", kRed},
    TStatusCase{stUnreadable, "nicht lesbar", kRed},
    TStatusCase{stNameTooLong, "Name zu lang", kRed},
    TStatusCase{3, "gelesen", kBlack},
    TStatusCase{-5, "gelesen", kBlack},
    TStatusCase{32767, "gelesen", kBlack}),
    [](const ::testing::TestParamInfo<TStatusCase>& info) { return "Status" + testsupport::SpeltName(std::to_string(info.param.Status)); });

TEST(TFileListModelTest, TipsComeFromPathAndEmptyPathsShowNone) {
    TFileList list;
    TFileData found;
    found.Status = stNewFile;
    found.Path = "/media/dvd/Foto/";
    TFileData notFound;
    notFound.Status = stUnreadable;
    notFound.Size = 5;  // unreadable at recording: nothing more known, no tip
    TFileData odd;
    odd.Path = std::string("/media/x\xff\xfe/");
    // The checks below address the records by row, so rows 0, 1 and 2 must be in the order of
    // adding.
    list.SetSorted(false);
    list.Add("a.jpg", found);
    list.Add("b.jpg", notFound);
    list.Add("c\xc3.jpg", odd);
    TFileListModel model(list);
    model.SetItemCount(3);
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), "/media/dvd/Foto/");
    EXPECT_EQ(model.index(0, 2).data(Qt::ToolTipRole).toString(), "/media/dvd/Foto/");
    EXPECT_FALSE(model.index(1, 0).data(Qt::ToolTipRole).isValid());
    // Raw bytes that are not UTF-8 are shown with the replacement character.
    EXPECT_EQ(model.index(2, 0).data(Qt::ToolTipRole).toString(),
              QString::fromUtf8("/media/x\xEF\xBF\xBD\xEF\xBF\xBD/"));
    // The name takes the same conversion as the tip: 0xC3 opens a two-byte sequence, but "."
    // cannot continue it, so that one byte becomes one replacement character and ".jpg" survives.
    EXPECT_EQ(model.index(2, 0).data().toString(), QString::fromUtf8("c\xEF\xBF\xBD.jpg"));
}

// A row at or past the list's count must give an invalid QVariant for text, colour and tip, not
// read a record that is not there.
TEST(TFileListModelTest, RowsPastTheListCountShowNothing) {
    TFileList list;
    TFileData rec;
    rec.Status = stMatch;
    rec.Path = "/x/";
    list.Add("a", rec);
    TFileListModel model(list);
    model.SetItemCount(5);  // the list shrank before the count was set
    ASSERT_EQ(model.rowCount(), 5);
    for (int r = 1; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            for (int role : {int(Qt::DisplayRole), int(Qt::ForegroundRole), int(Qt::ToolTipRole)})
                EXPECT_FALSE(model.index(r, c).data(role).isValid()) << r << "," << c << " role " << role;
    // Row 0 had a record until now. The model is not told of the change, so the bound has to be
    // checked against the list at each read.
    list.Clear();
    EXPECT_FALSE(model.index(0, 0).data().isValid());
    // Painting such rows does not fail.
    QTableView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    QCoreApplication::processEvents();
    // grab() renders the view into a pixmap, so the five rows are painted over an empty list even
    // if the window system has sent no paint event yet.
    view.grab();
}

TEST(TFileListModelTest, ReadsTheListOnDemandAndHoldsNoCopy) {
    TFileList list;
    TFileData rec;
    list.Add("a.txt", rec);
    TFileListModel model(list);
    model.SetItemCount(1);
    EXPECT_EQ(model.index(0, 1).data().toString(), "gelesen");
    list.Record(0).Status = stCRCError;  // changed in place: the next read shows it
    // Five bytes over 3 MB: the rest is cut off, as in the size table.
    list.Record(0).Size = 3 * 1048576 + 5;
    EXPECT_EQ(model.index(0, 1).data().toString(), "CRC Fehler");
    EXPECT_EQ(model.index(0, 2).data().toString(), "3 MB");
    // The row count is the view's item count, not the list's.
    list.Add("b.txt", rec);
    EXPECT_EQ(model.rowCount(), 1);
    model.SetItemCount(2);
    EXPECT_EQ(model.rowCount(), 2);
}

// Qt's own tester watches the model while its row count grows, shrinks to 0 and goes past the
// list's count.
TEST(TFileListModelTest, PassesTheModelTester) {
    TFileList list;
    for (int i = 0; i < 200; ++i) {
        TFileData rec;
        rec.Size = i * 1000;
        // Runs through -3 to 3 (i = 0 gives -3, i = 6 gives 3), so unknown statuses are among the
        // rows.
        rec.Status = static_cast<std::int16_t>(i % 7 - 3);
        rec.Path = i % 2 ? "/m/" + std::to_string(i) + "/" : "";
        list.Add("f" + std::to_string(i), rec);
    }
    TFileListModel model(list);
    // Attached before the first SetItemCount, so that it sees every change of the row count. With
    // Fatal a broken rule ends the whole test program through qFatal, not just this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetItemCount(200);
    model.Invalidate();
    model.SetItemCount(10);
    model.SetItemCount(0);
    model.SetItemCount(250);  // past the count: allowed
    EXPECT_EQ(model.rowCount(), 250);
    EXPECT_EQ(model.columnCount(), 3);
    // A cell has no children: the model is a flat table, and a row count under a valid index would
    // make it a tree.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST(TFileListModelTest, HeadersAreLeftAligned) {
    TFileList list;
    TFileListModel model(list);
    for (int c = 0; c < 3; ++c) {
        // A header without this role would convert to an empty alignment, which fails the check
        // below.
        const auto a = model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_TRUE(a & Qt::AlignLeft);
    }
    // No text for the row headers: the rows are not numbered.
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
}

}  // namespace
}  // namespace kelvaro::uitest
