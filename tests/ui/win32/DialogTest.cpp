// ShowMsg's own dialog under Win32: captions, icons, buttons in bit order, Enter, Escape and
// the close button, placement over the main window inside the work area, stay-on-top; and the
// status line's shortening of paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WindowHelpers.h"
#include "platform/Seam.h"
#include "ui/win32/MessageDialog.h"
#include "window/Texts.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

using testsupport::ClientRectOf;
using testsupport::TWinFormFixture;
using namespace ui::win32;

enum class TAction { Enter, Escape, Close, ClickNo };

struct TAnswerCase {
    TMsgButtons Buttons;
    TAction Action;
    std::int32_t Expected;
    const char* Name;
};

// Runs ShowMessageDialog and acts on the dialog as soon as it is placed.
std::int32_t AnswerDialog(HWND owner, TMsgKind kind, TMsgButtons buttons, TAction action) {
    TScopedSeam shown(&SetDialogShownSeam, [action](HWND dialog) {
        switch (action) {
        case TAction::Enter: ::PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0); break;
        case TAction::Escape: ::PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0); break;
        case TAction::Close: ::PostMessageW(dialog, WM_CLOSE, 0, 0); break;
        case TAction::ClickNo: ::PostMessageW(::GetDlgItem(dialog, mrNo), BM_CLICK, 0, 0); break;
        }
    });
    return ShowMessageDialog(owner, "Frage?", kind, buttons, "Kelvaro");
}

class TDialogAnswers : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(TDialogAnswers, KeysAndTheCloseButtonAnswerAsDesigned) {
    const TAnswerCase& c = GetParam();
    EXPECT_EQ(AnswerDialog(nullptr, TMsgKind::Confirmation, c.Buttons, c.Action), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, TDialogAnswers,
    ::testing::Values(TAnswerCase{mbOK, TAction::Enter, mrOk, "OK_Enter"},
                      TAnswerCase{mbOK, TAction::Escape, mrOk, "OK_Escape"},
                      TAnswerCase{mbOK, TAction::Close, mrCancel, "OK_Close"},
                      TAnswerCase{mbYesNo, TAction::Enter, mrYes, "YesNo_Enter"},
                      TAnswerCase{mbYesNo, TAction::Escape, mrNo, "YesNo_Escape"},
                      TAnswerCase{mbYesNo, TAction::Close, mrCancel, "YesNo_Close"},
                      TAnswerCase{mbYesNo, TAction::ClickNo, mrNo, "YesNo_ClickNo"},
                      TAnswerCase{mbYesCancel, TAction::Enter, mrYes, "YesCancel_Enter"},
                      TAnswerCase{mbYesCancel, TAction::Escape, mrCancel, "YesCancel_Escape"},
                      TAnswerCase{mbYesCancel, TAction::Close, mrCancel, "YesCancel_Close"}),
    [](const ::testing::TestParamInfo<TAnswerCase>& info) { return std::string(info.param.Name); });

struct TLookCase {
    TMsgKind Kind;
    TMsgButtons Buttons;
    const char* Caption;
    bool HasIcon;
    std::vector<std::string> ButtonTexts;  // left to right
    const char* Name;
};

class TDialogLook : public ::testing::TestWithParam<TLookCase> {};

TEST_P(TDialogLook, CaptionIconAndButtonsInBitOrder) {
    const TLookCase& c = GetParam();
    std::string caption;
    bool topmost = false;
    int icons = 0;
    std::vector<std::pair<LONG, std::string>> buttons;
    TScopedSeam shown(&SetDialogShownSeam, [&](HWND dialog) {
        caption = WindowTextOf(dialog);
        topmost = (::GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            wchar_t cls[32] = {};
            ::GetClassNameW(child, cls, 32);
            const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
            if (lstrcmpiW(cls, L"Button") == 0)
                buttons.emplace_back(ClientRectOf(child).left, WindowTextOf(child));
            else if ((style & SS_TYPEMASK) == SS_ICON)
                ++icons;
        }
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    ShowMessageDialog(nullptr, "Zeile eins\rZeile zwei", c.Kind, c.Buttons, "Kelvaro");
    EXPECT_EQ(caption, c.Caption);
    EXPECT_TRUE(topmost);
    EXPECT_EQ(icons, c.HasIcon ? 1 : 0);
    std::sort(buttons.begin(), buttons.end());
    std::vector<std::string> texts;
    for (const auto& b : buttons) texts.push_back(b.second);
    EXPECT_EQ(texts, c.ButtonTexts);
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, TDialogLook,
    ::testing::Values(
        TLookCase{TMsgKind::Warning, mbYesNo, "Warnung", true, {"&Ja", "&Nein"}, "Warning"},
        TLookCase{TMsgKind::Error, mbOK, "Fehler", true, {"OK"}, "Error"},
        TLookCase{TMsgKind::Information, mbOK, "Informationen", true, {"OK"}, "Information"},
        TLookCase{TMsgKind::Confirmation, mbYesCancel, "Best\xC3\xA4tigen", true, {"&Ja", "Abbrechen"},
                  "Confirmation"},
        TLookCase{TMsgKind::Custom, mbYes | mbNo | mbOK | mbCancel, "Kelvaro", false,
                  {"&Ja", "&Nein", "OK", "Abbrechen"}, "Custom_all_four"}),
    [](const ::testing::TestParamInfo<TLookCase>& info) { return std::string(info.param.Name); });

TEST(Dialog, BeepsByKind) {
    EXPECT_EQ(MessageBeepOf(TMsgKind::Warning), 0x30u);
    EXPECT_EQ(MessageBeepOf(TMsgKind::Error), 0x10u);
    EXPECT_EQ(MessageBeepOf(TMsgKind::Information), 0x40u);
    EXPECT_EQ(MessageBeepOf(TMsgKind::Confirmation), 0x40u);
    EXPECT_EQ(MessageBeepOf(TMsgKind::Custom), 0x30u);
}

class TDialogOverWindow : public ::testing::Test, public TWinFormFixture {};

TEST_F(TDialogOverWindow, FollowsTheMainWindowIntoTheWorkArea) {
    Open();
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT dialogRect{};
    TScopedSeam shown(&SetDialogShownSeam, [&](HWND dialog) {
        ::GetWindowRect(dialog, &dialogRect);
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    TScopedSeam realDialogs(&SetShowMsgSeam, nullptr);
    Form->Window().MoveTo(work.right - 100, 50);  // partly off the screen to the right
    Form->ShowMsg("Rechts", TMsgKind::Information, mbOK);
    EXPECT_EQ(dialogRect.right, work.right - work.left);
    Form->Window().MoveTo(100, -250);  // above the screen
    Form->ShowMsg("Oben", TMsgKind::Information, mbOK);
    EXPECT_EQ(dialogRect.top, 0);
}

TEST(DialogAtStartUp, AnUnreadableListIsReportedCentredOverWhereTheWindowWillAppear) {
    testsupport::TTempDir dir;
    dir.WriteFile("CRCFileData.dat", "garbage");
    dir.WriteFile("kelvaro.ini", "[WindowPos]\r\nX=140\r\nY=150\r\n");
    RECT dialogRect{};
    std::string caption;
    std::vector<std::string> texts;
    bool ownerVisible = true;
    TScopedSeam shown(&SetDialogShownSeam, [&](HWND dialog) {
        ::GetWindowRect(dialog, &dialogRect);
        caption = WindowTextOf(dialog);
        for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            texts.push_back(WindowTextOf(c));
        ownerVisible = ::IsWindowVisible(::GetWindow(dialog, GW_OWNER)) != FALSE;
        ::PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
    });
    TForm1 form(TFormOptions{{dir.Path(), dir / "kelvaro.ini", dir / "CRCFileData.dat"}});
    form.Window().SetQuitOnDestroy(false);
    EXPECT_EQ(caption, "Fehler");
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& t) { return t.rfind("Kann CRCFileData.dat nicht lesen.", 0) == 0; }),
              texts.end());
    EXPECT_FALSE(ownerVisible);  // before the window shows
    EXPECT_EQ(form.Window().ListItemCount(), 0);
    const RECT main = form.Window().OuterRect();
    EXPECT_EQ(main.left, 140);
    const LONG dw = dialogRect.right - dialogRect.left;
    const LONG dh = dialogRect.bottom - dialogRect.top;
    EXPECT_EQ(dialogRect.left, main.left + ((main.right - main.left) - dw) / 2);
    EXPECT_EQ(dialogRect.top, main.top + ((main.bottom - main.top) - dh) / 2);
}

struct TMinimizeCase {
    const char* Text;
    int Width;  // one pixel per byte
    const char* Expected;
};
class TMinimizeName : public ::testing::TestWithParam<TMinimizeCase> {};

// The Windows form of the rule: "\" folders, the split after "\" or ":", a drive part.
TEST_P(TMinimizeName, CutsFoldersFromTheFront) {
    const auto width = [](const std::string& s) { return static_cast<int>(s.size()); };
    EXPECT_EQ(window::MinimizeName(GetParam().Text, width, GetParam().Width), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Status, TMinimizeName,
    ::testing::Values(
        TMinimizeCase{"Lese: C:\\Daten\\Foto\\bild.jpg", 28, "Lese: C:\\Daten\\Foto\\bild.jpg"},
        TMinimizeCase{"Lese: C:\\Daten\\Foto\\bild.jpg", 27, "...\\Daten\\Foto\\bild.jpg"},
        TMinimizeCase{"Lese: C:\\Daten\\Foto\\bild.jpg", 22, "...\\Foto\\bild.jpg"},
        TMinimizeCase{"Lese: C:\\Daten\\Foto\\bild.jpg", 16, "...\\bild.jpg"},
        TMinimizeCase{"Lese: C:\\Daten\\Foto\\bild.jpg", 11, "bild.jpg"},
        TMinimizeCase{"Lese: C:\\Daten\\Foto\\bild.jpg", 3, "bild.jpg"},
        TMinimizeCase{"C:\\Daten\\Foto\\bild.jpg", 20, "C:\\...\\Foto\\bild.jpg"},
        TMinimizeCase{"C:\\Daten\\bild.jpg", 16, "C:\\...\\bild.jpg"},
        TMinimizeCase{"C:\\Daten\\bild.jpg", 14, "...\\bild.jpg"},
        TMinimizeCase{"C:bild.jpg", 9, "bild.jpg"},
        TMinimizeCase{"Pr\xC3\xBC" "fe: \\\\srv\\share\\a.txt", 12, "...\\a.txt"}),
    [](const ::testing::TestParamInfo<TMinimizeCase>& info) {
        return testsupport::CaseName(info.param.Text) + "_Width" + std::to_string(info.param.Width);
    });

}  // namespace
}  // namespace kelvaro
