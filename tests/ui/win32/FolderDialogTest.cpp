// The shell's folder dialog behind BrowseForDirectory, driven as a user would: a folder or a
// drive chosen, or the dialog cancelled. The dialog is answered from a CBT hook as soon as it
// is activated.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "ui/win32/FolderDialog.h"
#include "ui/win32/MainWindow.h"
#include "platform/text/WinText_win.h"

namespace kelvaro {
namespace {

using namespace ui::win32;
using platform::win::Widen;

struct TBrowseScript {
    std::wstring Select;  // empty: cancel
    std::vector<std::string> Texts;  // the dialog's texts, as shown
    bool Shown = false;
};
TBrowseScript* gScript = nullptr;
HHOOK gHook = nullptr;

LRESULT CALLBACK OnActivate(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE && gScript && !gScript->Shown) {
        HWND dialog = reinterpret_cast<HWND>(wp);
        wchar_t cls[32] = {};
        ::GetClassNameW(dialog, cls, 32);
        if (lstrcmpW(cls, L"#32770") == 0) {
            gScript->Shown = true;
            for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
                gScript->Texts.push_back(WindowTextOf(c));
            if (gScript->Select.empty()) {
                ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            } else {
                // The dialog is built by now: the selection is made at once, the OK after it.
                ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE,
                               reinterpret_cast<LPARAM>(gScript->Select.c_str()));
                ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
        }
    }
    return ::CallNextHookEx(gHook, code, wp, lp);
}

class TFolderDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        gHook = ::SetWindowsHookExW(WH_CBT, &OnActivate, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(gHook, nullptr);
    }
    void TearDown() override {
        ::UnhookWindowsHookEx(gHook);
        gScript = nullptr;
        ::CoUninitialize();
    }
    std::string Browse(TBrowseScript& script, const std::string& title) {
        gScript = &script;
        const std::string answer = BrowseForDirectory(title, "");
        gScript = nullptr;
        return answer;
    }
};

TEST_F(TFolderDialog, AChosenFolderComesBackWithOneFinalBackslash) {
    testsupport::TTempDir dir;
    const std::string folder = dir.MakeDir("Fotos");  // ends in "\"
    TBrowseScript script{Widen(folder.substr(0, folder.size() - 1)), {}, false};
    const std::string answer = Browse(script, "Medium \xC3\xB6" "ffnen");
    ASSERT_TRUE(script.Shown);
    std::wstring got = Widen(answer), want = Widen(folder);
    ::CharUpperW(got.data());
    ::CharUpperW(want.data());
    EXPECT_EQ(got, want);  // the shell may spell the letters' case its own way
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), '\\');
    EXPECT_NE(answer.substr(answer.size() - 2), "\\\\");
    bool titleShown = false;
    for (const std::string& t : script.Texts) titleShown |= t == "Medium \xC3\xB6" "ffnen";
    EXPECT_TRUE(titleShown);
}

TEST_F(TFolderDialog, ADriveRootKeepsItsOneBackslash) {
    TBrowseScript script{L"C:\\", {}, false};
    EXPECT_EQ(Browse(script, "Medium \xC3\xB6" "ffnen"), "C:\\");
}

TEST_F(TFolderDialog, CancellingAnswersEmpty) {
    TBrowseScript script{L"", {}, false};
    EXPECT_EQ(Browse(script, "Ordner mit Unterordnern \xC3\xB6" "ffnen..."), "");
    EXPECT_TRUE(script.Shown);
}

// The current folder dialog (PickFolder): it opens in the start folder (a name typed there is
// taken in it), takes a typed path, and answers empty when cancelled.
struct TPickScript {
    enum { Cancel, Type } Action = Cancel;
    std::wstring Typed;
    bool Shown = false;
    bool HadField = false;
};
TPickScript* gPick = nullptr;

BOOL CALLBACK FindEdit(HWND child, LPARAM data) {
    wchar_t cls[32] = {};
    ::GetClassNameW(child, cls, 32);
    if (lstrcmpiW(cls, L"Edit") == 0 && ::IsWindowVisible(child)) {
        *reinterpret_cast<HWND*>(data) = child;
        return FALSE;
    }
    return TRUE;
}

HWND gPickDialog = nullptr;

// The dialog is answered a moment after it came up, once it has built its controls.
void CALLBACK AnswerPick(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    HWND dialog = gPickDialog;
    if (!gPick || !dialog || !::IsWindow(dialog)) return;
    HWND field = nullptr;
    ::EnumChildWindows(dialog, &FindEdit, reinterpret_cast<LPARAM>(&field));
    gPick->HadField = field != nullptr;
    if (gPick->Action == TPickScript::Cancel) {
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    if (field) ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(gPick->Typed.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

LRESULT CALLBACK OnPickActivate(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE && gPick && !gPick->Shown) {
        HWND dialog = reinterpret_cast<HWND>(wp);
        wchar_t cls[32] = {};
        ::GetClassNameW(dialog, cls, 32);
        if (lstrcmpW(cls, L"#32770") == 0) {
            gPick->Shown = true;
            gPickDialog = dialog;
            ::SetTimer(nullptr, 0, 300, &AnswerPick);
        }
    }
    return ::CallNextHookEx(gHook, code, wp, lp);
}

class TPickFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        gHook = ::SetWindowsHookExW(WH_CBT, &OnPickActivate, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(gHook, nullptr);
    }
    void TearDown() override {
        ::UnhookWindowsHookEx(gHook);
        gPick = nullptr;
        ::CoUninitialize();
    }
    std::string Pick(TPickScript& script, const std::string& start) {
        gPick = &script;
        const std::string answer = PickFolder("Medium \xC3\xB6" "ffnen", start);
        gPick = nullptr;
        return answer;
    }
    static std::wstring Upper(const std::string& s) {
        std::wstring w = Widen(s);
        ::CharUpperW(w.data());
        return w;
    }
};

TEST_F(TPickFolder, OpensAtTheStartTakesATypedPathAndCancels) {
    testsupport::TTempDir dir;
    const std::string start = dir.MakeDir("zuletzt");
    const std::string inside = dir.MakeDir("zuletzt/darin");
    const std::string other = dir.MakeDir("anderer Ordner");
    // A name typed without a path is taken in the folder the dialog shows: the start folder.
    TPickScript relative;
    relative.Action = TPickScript::Type;
    relative.Typed = L"darin";
    EXPECT_EQ(Upper(Pick(relative, start)), Upper(inside));
    EXPECT_TRUE(relative.HadField);
    TPickScript typed;
    typed.Action = TPickScript::Type;
    typed.Typed = Widen(other.substr(0, other.size() - 1));
    EXPECT_EQ(Upper(Pick(typed, start)), Upper(other));
    TPickScript cancel;
    EXPECT_EQ(Pick(cancel, start), "");
    EXPECT_TRUE(cancel.Shown);
}

}  // namespace
}  // namespace kelvaro
