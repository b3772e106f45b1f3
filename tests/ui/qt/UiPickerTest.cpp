// The folder pickers: the picker component dirChooserX.so beside the executable
// (found, missing library, missing entry point, empty answer; unloaded on every path) and
// how "Ordner öffnen..." uses it.
#include "support/QtSupport.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QToolButton>

#include <filesystem>

#include "runs/Runs.h"
#include "support/ExpectedTexts.h"
#include "support/TempDir.h"
#include "support/TestForm.h"
#include "support/Unprivileged.h"
#include "platform/process/DynamicLibrary.h"
#include "ui/qt/FolderDialog.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/Translations.h"

namespace kelvaro::uitest {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;
using testsupport::TTestForm;
using window::PickFoldersByPlugin;

class TPickerTest : public ::testing::Test {
protected:
    TTempDir Exe;
    TTempDir Data;

    // Puts a built test component beside the "executable" as dirChooserX.so.
    std::string Install(const char* built) {
        const std::string target = Exe / "dirChooserX.so";
        std::filesystem::copy_file(built, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    static bool StillLoaded(const std::string& path) {
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) ::dlclose(h);
        return h != nullptr;
    }
    void SetDirs(const std::string& dirs) { ::setenv("KELVARO_TEST_PICKER_DIRS", dirs.c_str(), 1); }
    void TearDown() override {
        ::unsetenv("KELVARO_TEST_PICKER_DIRS");
        ::unsetenv("KELVARO_TEST_PICKER_LOG");
    }
};

TEST_F(TPickerTest, FoundComponentFillsTheListAndIsUnloaded) {
    const std::string lib = Install(KELVARO_TEST_PICKER_FOUND_PATH);
    SetDirs("/media/dvd/Fotos\n/home/u/Texte/");
    ::setenv("KELVARO_TEST_PICKER_LOG", (Exe / "log.txt").c_str(), 1);
    std::vector<std::string> list;
    EXPECT_TRUE(PickFoldersByPlugin(list, Exe.Path()));
    // Copied: valid although the component scrubbed its buffer and is gone.
    EXPECT_EQ(list, (std::vector<std::string>{"/media/dvd/Fotos", "/home/u/Texte/"}));
    EXPECT_FALSE(StillLoaded(lib));
    // Arguments in order: the list, no window handle on Linux, a 32-bit zero.
    EXPECT_EQ(ReadWholeFile(Exe / "log.txt"), "called size=1 window=null reserved=0\n");
}

TEST_F(TPickerTest, EmptyAnswerIsTrueWithAnEmptyList) {
    const std::string lib = Install(KELVARO_TEST_PICKER_EMPTY_PATH);
    std::vector<std::string> list;
    EXPECT_TRUE(PickFoldersByPlugin(list, Exe.Path()));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(StillLoaded(lib));
}

TEST_F(TPickerTest, MissingEntryPointIsFalseAndTheLibraryIsNotLeftLoaded) {
    const std::string lib = Install(KELVARO_TEST_PICKER_NOENTRY_PATH);
    std::vector<std::string> list;
    EXPECT_FALSE(PickFoldersByPlugin(list, Exe.Path()));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(StillLoaded(lib));
}

TEST_F(TPickerTest, MissingLibraryIsFalseAndTheListUntouched) {
    std::vector<std::string> list;
    EXPECT_FALSE(PickFoldersByPlugin(list, Exe.Path()));
    EXPECT_TRUE(list.empty());
    // Not a library at all.
    Exe.WriteFile("dirChooserX.so", "not an ELF file");
    EXPECT_FALSE(PickFoldersByPlugin(list, Exe.Path()));
    // Only the full path beside the executable counts: no search of the library path.
    EXPECT_FALSE(PickFoldersByPlugin(list, ""));
    EXPECT_TRUE(list.empty());
}

TEST_F(TPickerTest, EachUseLoadsAfresh) {
    const std::string lib = Install(KELVARO_TEST_PICKER_FOUND_PATH);
    SetDirs("/a");
    std::vector<std::string> list;
    EXPECT_TRUE(PickFoldersByPlugin(list, Exe.Path()));
    std::filesystem::remove(lib);  // gone now: the next use finds nothing
    EXPECT_FALSE(PickFoldersByPlugin(list, Exe.Path()));
    EXPECT_EQ(list, std::vector<std::string>{"/a"});
}

// The component runs with the user's rights: one that someone else could have put there or
// changed is not loaded (Qt's dialog is used instead), and --version can say why.
TEST_F(TPickerTest, ComponentOthersCouldChangeIsNotLoaded) {
    const std::string lib = Install(KELVARO_TEST_PICKER_FOUND_PATH);
    SetDirs("/a");
    ::setenv("KELVARO_TEST_PICKER_LOG", (Exe / "log.txt").c_str(), 1);
    struct TCase {
        mode_t Mode;
        uid_t Owner;
        const char* Refusal;
    };
    const uid_t nobody = 65534;
    for (const TCase& c : {TCase{0666, 0, "auch für andere beschreibbar"},
                           TCase{0664, 0, "auch für andere beschreibbar"},
                           TCase{0755, nobody, "gehört einem anderen Benutzer"}}) {
        ASSERT_EQ(::chmod(lib.c_str(), c.Mode), 0);
        ASSERT_EQ(::chown(lib.c_str(), c.Owner, static_cast<gid_t>(-1)), 0);
        std::vector<std::string> list;
        EXPECT_FALSE(PickFoldersByPlugin(list, Exe.Path())) << c.Refusal;
        EXPECT_TRUE(list.empty());
        EXPECT_FALSE(std::filesystem::exists(Exe / "log.txt")) << "its code ran: " << c.Refusal;
        EXPECT_EQ(platform::ComponentRefusal(lib), c.Refusal);
    }
    // Owned by root and writable by root alone: trusted by every user.
    ASSERT_EQ(::chown(lib.c_str(), 0, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(lib.c_str(), 0755), 0);
    EXPECT_EQ(platform::ComponentRefusal(lib), "");
    ASSERT_EQ(::chmod(Exe.Path().c_str(), 0755), 0);
    ::unsetenv("KELVARO_TEST_PICKER_LOG");
    const std::string exeDir = Exe.Path();
    EXPECT_EQ(testsupport::RunUnprivileged([&] {
        std::vector<std::string> list;
        return PickFoldersByPlugin(list, exeDir) && list == std::vector<std::string>{"/a"} ? 0 : 1;
    }), 0);
}

// ---- BrowseForDirectory -------------------------------------------------------------------

// Plays the user in front of the folder dialog: chooses `folder`, or cancels when empty.
std::string Browse(const std::string& title, const std::string& root, const QString& folder,
                   QString* seenTitle = nullptr, QString* seenStart = nullptr) {
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        timer.stop();
        if (seenTitle) *seenTitle = dlg->windowTitle();
        if (seenStart) *seenStart = dlg->directory().absolutePath();
        if (folder.isEmpty()) {
            dlg->reject();
        } else {
            dlg->selectFile(folder);
            QMetaObject::invokeMethod(dlg, "accept");
        }
    });
    timer.start();
    return ui::BrowseForDirectory(title, root);
}

TEST_F(TPickerTest, BrowseAnswersTheChosenFolderWithOneFinalSlash) {
    const std::string dir = Data.MakeDir("Foto");
    QString title;
    QString start;
    const std::string folder = dir.substr(0, dir.size() - 1);  // without the final "/"
    EXPECT_EQ(Browse("Medium öffnen", "", QString::fromStdString(folder), &title, &start), dir);
    EXPECT_EQ(title, "Medium öffnen");
    EXPECT_EQ(start, QDir::homePath());  // no start given: home, never the root
}

TEST_F(TPickerTest, BrowseOfTheRootAnswersOneSlash) {
    EXPECT_EQ(Browse("Medium öffnen", "", "/"), "/");
}

TEST_F(TPickerTest, BrowseCancelledAnswersEmpty) {
    EXPECT_EQ(Browse("Ordner mit Unterordnern öffnen...", "", ""), "");
}

// One click on "Auswählen" must not choose the whole system: the dialog never opens at "/"
// unless asked to.
TEST_F(TPickerTest, BrowseStartsAtTheGivenFolderOrElseAtHome) {
    QString start;
    Browse("t", Data.Path(), "", nullptr, &start);
    EXPECT_EQ(start.toStdString() + "/", Data.Path());
    for (const std::string& other : {Data / "missing", std::string()}) {
        Browse("t", other, "", nullptr, &start);
        EXPECT_EQ(start, QDir::homePath()) << other;
        EXPECT_NE(start, "/");
    }
}

TEST_F(TPickerTest, TheFolderDialogSpeaksGerman) {
    ASSERT_TRUE(ui::InstallGermanTranslations(Exe.Path()))
        << "Qt's German translations are missing (Debian: qt6-translations-l10n)";
    QTimer timer;
    timer.setInterval(10);
    QStringList labels;
    QStringList qtOwn;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        timer.stop();
        for (auto l : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::Accept, QFileDialog::Reject})
            labels << dlg->labelText(l);
        // Texts that Qt's dialog sets by itself: the tips of its tool buttons.
        for (const char* name : {"backButton", "toParentButton", "newFolderButton"})
            if (auto* b = dlg->findChild<QToolButton*>(name)) qtOwn << b->toolTip();
        dlg->reject();
    });
    timer.start();
    EXPECT_EQ(ui::BrowseForDirectory("Medium öffnen", ""), "");
    EXPECT_EQ(labels, (QStringList{"Suchen in:", "Ordner:", "Auswählen", "Abbrechen"}));
    ASSERT_EQ(qtOwn.size(), 3);
    EXPECT_EQ(qtOwn, (QStringList{QCoreApplication::translate("QFileDialog", "Back"),
                                  QCoreApplication::translate("QFileDialog", "Parent Directory"),
                                  QCoreApplication::translate("QFileDialog", "Create New Folder")}));
    EXPECT_NE(qtOwn[0], "Back");
}

// ---- "Ordner öffnen..." with a component -----------------------------------------------------

TEST_F(TPickerTest, AFolderAndItsSubfolderLeadToOneWalkOfTheOuterFolder) {
    Install(KELVARO_TEST_PICKER_FOUND_PATH);
    const std::string outer = Data.MakeDir("outer");
    Data.WritePatternFile("outer/a.bin", 1000, 1);
    Data.WritePatternFile("outer/inner/b.bin", 1000, 2);
    SetDirs((Data / "outer/inner") + "\n" + outer);
    TDialogAnswerer answerer;
    TTestForm f({Exe.Path(), Exe / "kelvaro.ini"});
    bool browsed = false;
    f.SetBrowseSeam([&](const std::string&, const std::string&) {
        browsed = true;
        return std::string();
    });
    f.Btn1Click();
    EXPECT_FALSE(browsed);  // the component was found: no folder dialog
    EXPECT_EQ(f.StatusTexts, (std::vector<std::string>{"Lese: " + outer + "a.bin", "Lese: " + outer + "inner/b.bin"}));
    EXPECT_EQ(f.Runs().List().FFileList.Count(), 2);
    EXPECT_TRUE(answerer.Seen.empty());
}

TEST_F(TPickerTest, AnEmptyAnswerRecordsNothingAndOffersNoDialog) {
    Install(KELVARO_TEST_PICKER_EMPTY_PATH);
    TTestForm f({Exe.Path(), Exe / "kelvaro.ini"});
    bool browsed = false;
    bool sawRunning = false;
    f.SetBrowseSeam([&](const std::string&, const std::string&) {
        browsed = true;
        return std::string();
    });
    {
        TEveryPass watch([&] { sawRunning |= f.IsRunning(); });
        f.Btn1Click();
    }
    EXPECT_FALSE(browsed);
    EXPECT_FALSE(sawRunning);
    EXPECT_TRUE(f.StatusTexts.empty());
    EXPECT_EQ(f.StatusLine(), QString::fromStdString(testsupport::kIdleDropShown));
}

TEST_F(TPickerTest, AComponentWithoutEntryPointFallsBackToTheFolderDialog) {
    Install(KELVARO_TEST_PICKER_NOENTRY_PATH);
    TTestForm f({Exe.Path(), Exe / "kelvaro.ini"});
    std::vector<std::string> titles;
    f.SetBrowseSeam([&](const std::string& title, const std::string&) {
        titles.push_back(title);
        return std::string();
    });
    f.Btn1Click();
    EXPECT_EQ(titles, std::vector<std::string>{"Ordner mit Unterordnern öffnen..."});
}

// The real folder dialog of the window opens at the folder last chosen with it, also in a
// window opened later; a cancelled dialog changes nothing.
TEST_F(TPickerTest, EachFolderDialogOfTheWindowOpensWhereItLastChose) {
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 100, 1);
    QStringList starts;
    QString choose;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        starts << dlg->directory().absolutePath() + "/";
        if (choose.isEmpty()) {
            dlg->reject();
        } else {
            dlg->selectFile(choose);
            QMetaObject::invokeMethod(dlg, "accept");
        }
    });
    timer.start();
    const QString home = QDir::homePath() + "/";
    {
        TTestForm f({Exe.Path(), Exe / "kelvaro.ini"});
        choose = QString::fromStdString(src.substr(0, src.size() - 1));
        f.Btn1Click();
        choose.clear();
        f.Btn1Click();
    }
    TTestForm again({Exe.Path(), Exe / "kelvaro.ini"});
    again.Btn1Click();
    ASSERT_EQ(starts.size(), 3);
    EXPECT_EQ(starts[0], home);
    EXPECT_EQ(starts[1].toStdString(), src);
    EXPECT_EQ(starts[2].toStdString(), src);
}

}  // namespace
}  // namespace kelvaro::uitest
