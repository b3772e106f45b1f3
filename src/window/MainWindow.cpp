#include "window/MainWindow.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "core/CheckList.h"
#include "platform/store/AppPaths.h"
#include "platform/fs/DirEnum.h"
#include "platform/store/IniProfile.h"
#include "platform/fs/MountPoint.h"
#include "platform/process/PickerComponent.h"
#include "platform/fs/Trash.h"
#include "platform/fs/FileSystem.h"
#include "runs/ChecksumFiles.h"
#include "runs/DropIntake.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "scan/FileUtils.h"
#include "scan/StringList.h"
#include "window/Decisions.h"
#include "window/Explain.h"
#include "window/Layout.h"
#include "window/Messages.h"
#include "window/Placement.h"
#include "window/RateView.h"
#include "window/Report.h"
#include "window/Texts.h"

namespace kelvaro::window {

namespace {
// The places of a recording or a drop, one a line.
std::string JoinedPlaces(const std::vector<std::string>& places) {
    std::string text;
    for (const std::string& p : places) text += (text.empty() ? "" : "\n") + p;
    return text;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

TWindowLogic::TWindowLogic(TWindowView& view, TFormOptions options)
    : FView(view), FOptions(std::move(options)) {
    FRuns = std::make_unique<TCheckRuns>(
        *this, FOptions.ListFile.empty() ? FOptions.ExeDir + kListFileName : FOptions.ListFile);
}

TWindowLogic::~TWindowLogic() = default;

void TWindowLogic::ShowInitialState() {
    FView.SetButtonCaption(TButton::BtnCancel, FCancelCaption);
    FView.SetProgress(FProgressMax, FProgressPos);
    SetStatusLabel(kIdleTextStart);
}

void TWindowLogic::FormCreate() {
    // The sample sizes at their defaults until the settings file says otherwise.
    FRuns->Configure(TRunSettings{});
    // Files and folders may be dropped onto the window from the start.
    FView.AcceptDroppedFiles();
    // Position and sample sizes from the settings file, clamped; what cannot be read keeps
    // its default.
    const TPoint byDefault = DefaultPosition();
    int left = byDefault.X;
    int top = byDefault.Y;
    FPlacedOuter = FView.OuterSize();
    try {
        const platform::TIniProfile ini(FOptions.IniPath);
        // A value that is not a number reads as the default, as a missing one does.
        left = ini.ReadInteger("WindowPos", "X", left);
        top = ini.ReadInteger("WindowPos", "Y", top);
        const TFingerprintSettings settings = LoadFingerprintSettings(FOptions.IniPath);
        FRuns->Configure({settings});
        FReadAllByDefault = settings.ReadAll;
    } catch (...) {
        // Errors of the settings file are ignored.
    }
    FPlacedByDefault = left == byDefault.X && top == byDefault.Y;
    // A position stored on a larger or another screen is brought onto the screens there are.
    if (!FPlacedByDefault) {
        const TPoint placed = PlaceOnScreens({left, top, FPlacedOuter.Width, FPlacedOuter.Height}, FView.WorkAreas());
        left = placed.X;
        top = placed.Y;
    }
    FView.MoveWindow({left, top});
    // The stored list; a box about a list that cannot be read shows now, before the window.
    FRuns->List().ClearList();
    (void)ReportListFileError(*this, FRuns->List().LoadList());
}

TPoint TWindowLogic::DefaultPosition() const {
    const TSize outer = FView.OuterSize();
    TScreenAreas areas;
    if (!FView.PrimaryScreen(areas)) return {0, 0};
    return {(areas.Screen.Width - outer.Width) / 2, (areas.WorkArea.Height - outer.Height) / 2};
}

void TWindowLogic::FrameKnown() {
    if (!FPlacedByDefault) return;
    FPlacedByDefault = false;
    if (FView.OuterSize() == FPlacedOuter) return;
    FView.MoveWindow(DefaultPosition());
}

void TWindowLogic::FormDestroy() {
    FRuns->List().ClearList();
    StorePosition();
}

bool TWindowLogic::QueryEndSession() {
    FSessionEnding = true;
    if (IsRunning()) FRuns->RequestCancel();
    return true;
}

void TWindowLogic::EndSession(bool ending) {
    FSessionEnding = ending;
    if (!ending) return;
    if (IsRunning()) FRuns->RequestCancel();
    StorePosition();
}

void TWindowLogic::StorePosition() {
    if (!FView.IsWindowNormal()) return;
    try {
        platform::TIniProfile ini(FOptions.IniPath);
        const TPoint p = FView.WindowPosition();
        ini.WriteInteger("WindowPos", "X", p.X);
        ini.WriteInteger("WindowPos", "Y", p.Y);
    } catch (...) {
        // A write-protected settings file and the like are ignored.
    }
}

bool TWindowLogic::IsRunning() const { return FCancelCaption != kCaptionIdle; }

int TWindowLogic::StatusWidth() const {
    return FView.ClientSize().Width - FView.StatusLineLeft() - kStatusRightMargin;
}

// ---- Handlers ---------------------------------------------------------------------------

void TWindowLogic::Btn1Click() { Btn1Click(false); }

void TWindowLogic::Btn1Click(bool shiftHeld) {
    FHasFocusAfterRun = true;
    FFocusAfterRun = TButton::Btn1;
    try {
        RecordFoldersClick(shiftHeld || FReadAllByDefault);
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
}

bool PickFoldersByPlugin(std::vector<std::string>& list, const std::string& exeDir) {
    return platform::CallPickerComponent(exeDir + platform::kPickerFileName, list);
}

bool TWindowLogic::PickFoldersByPlugin(std::vector<std::string>& list) const {
    if (FOptions.PickerFile.empty()) return window::PickFoldersByPlugin(list, FOptions.ExeDir);
    return platform::CallPickerComponent(FOptions.PickerFile, list);
}

std::string TWindowLogic::Browse(const std::string& title, bool medium) {
    const TFolderDialog dialog = medium ? TFolderDialog::Verify : TFolderDialog::Record;
    const auto exists = [](const std::string& f) { return platform::FolderExists(f); };
    std::string remembered;
    try {
        remembered = platform::TIniProfile(FOptions.IniPath).ReadString(kFolderSection, FolderKey(dialog), "");
    } catch (...) {
        // Errors of the settings file are ignored: the designed start folder.
    }
    const std::string start =
        RememberedFolderStart(remembered, FolderDialogStart(dialog, platform::UserFolders(), exists), exists);
    std::string chosen = FBrowseSeam ? FBrowseSeam(title, start) : FView.ChooseFolder(title, start);
    if (!chosen.empty()) {
        try {
            platform::TIniProfile(FOptions.IniPath).WriteString(kFolderSection, FolderKey(dialog), chosen);
        } catch (...) {
        }
    }
    return chosen;
}

void TWindowLogic::RecordFoldersClick(bool readAll) {
    std::vector<std::string> folders;
    // However the recording ends: the idle window with the recording's idle text.
    struct TRestore {
        TWindowLogic& Form;
        ~TRestore() {
            Reconfigure(*Form.FRuns, [&](TRunSettings& s) { s.ReadAllData = false; });
            Form.SetRunning(false);
            Form.SetStatusLabel(kIdleTextRecord);
            Form.ProgressSetPosition(0);
        }
    } restore{*this};

    if (PickFoldersByPlugin(folders)) {
        if (folders.empty()) return;
    } else {
        const std::string dir = Browse(kTitleRecord, false);
        if (dir.empty()) return;
        folders.push_back(dir);
    }
    // Claimed before the window shows a run: a list that another run holds is reported
    // and the window stays as it was (the recording's own claim nests inside this one).
    if (ReportListFileError(*this, FRuns->List().ClaimListFile())) return;
    struct TRelease {
        TCheckRuns& Runs;
        ~TRelease() { Runs.List().ReleaseListFile(); }
    } release{*FRuns};
    SetRunning(true);
    FRunPlace = JoinedPlaces(folders);
    FRunVerified = false;
    Reconfigure(*FRuns, [&](TRunSettings& s) { s.ReadAllData = readAll; });
    // Reading every byte of one folder, its SHA-256 checksums are kept besides, for a checksum
    // file written afterwards ("Prüfsummendatei schreiben..."); its CRC-32s are there anyway.
    const bool keepsChecksums = readAll && folders.size() == 1;
    if (keepsChecksums) Reconfigure(*FRuns, [&](TRunSettings& s) { s.ChecksumAlgorithm = TChecksumAlgorithm::Sha256; });
    struct TNoChecksums {
        TCheckRuns& Runs;
        ~TNoChecksums() { Reconfigure(Runs, [](TRunSettings& s) { s.ChecksumAlgorithm.reset(); }); }
    } noChecksums{*FRuns};
    FRuns->RecordChosenFolders(folders);
    if (keepsChecksums && FRuns->LastOutcome == TRunOutcome::Completed)
        FChecksumFolder = IncludeBackslash(folders.front());
    ShowUnreadFolders();
}

void TWindowLogic::ShowUnreadFolders() {
    if (FRuns->UnreadFolders().empty()) return;
    std::vector<TUnreadFolderText> folders;
    folders.reserve(FRuns->UnreadFolders().size());
    for (const auto& f : FRuns->UnreadFolders()) folders.push_back({f.Path, f.Error});
    ShowMsg(UnreadFoldersText(folders), TMsgKind::Warning, mbOK);
}

void TWindowLogic::BtnRunClick() { BtnRunClick(false); }

std::vector<std::string> TWindowLogic::ContextMenuItems() const { return ContextMenuItems(TMenuPlace::BtnRun); }

void TWindowLogic::ContextMenuChosen(std::size_t index) { ContextMenuChosen(TMenuPlace::BtnRun, index); }

std::vector<std::string> TWindowLogic::ContextMenuItems(TMenuPlace place) const {
    if (IsRunning()) return {};
    if (place == TMenuPlace::Btn1) return {kRecordReadAllItem};
    if (place == TMenuPlace::BtnRun) return {kReadAllItem};
    std::vector<std::string> items = {kReadAllItem, kSaveReportItem, kOnlyDeviationsItem, kRateCurveItem,
                                      kCheckChecksumsItem};
    if (!FChecksumFolder.empty()) items.push_back(kWriteChecksumsItem);
    items.push_back(kHelpItem);
    return items;
}

TWindowLogic::TMenuCheck TWindowLogic::ContextMenuItemCheck(TMenuPlace place, std::size_t index) const {
    const std::vector<std::string> items = ContextMenuItems(place);
    if (index >= items.size() || std::string(items[index]) != kOnlyDeviationsItem) return TMenuCheck::None;
    return FOrder.OnlyDeviations() ? TMenuCheck::On : TMenuCheck::Off;
}

void TWindowLogic::ContextMenuChosen(TMenuPlace place, std::size_t index) {
    const std::vector<std::string> items = ContextMenuItems(place);
    if (index >= items.size()) return;
    const std::string& item = items[index];
    if (item == kSaveReportItem) return SaveReportClick();
    if (item == kOnlyDeviationsItem) return ToggleOnlyDeviations();
    if (item == kRateCurveItem) return FView.ShowRateWindow();
    if (item == kHelpItem) return HelpRequested();
    if (item == kRecordReadAllItem) {
        Btn1Click(true);
    } else if (item == kReadAllItem) {
        BtnRunClick(true);
    } else {
        try {
            if (item == kCheckChecksumsItem) CheckChecksumFileClick();
            else if (item == kWriteChecksumsItem) WriteChecksumFileClick();
        } catch (const std::exception& e) {
            ReportException(e.what());
        } catch (...) {
            ReportException("Unbekannter Fehler");
        }
    }
}

namespace {

const char* const kTitleWriteChecksums = "Pr\xC3\xBC" "fsummendatei schreiben";
const char* const kTitleCheckChecksums = "Pr\xC3\xBC" "fsummendatei pr\xC3\xBC" "fen";
const char* const kChecksumsWritten = "Pr\xC3\xBC" "fsummendatei geschrieben:\r";
const char* const kChecksumsFiles = " Dateien.";
const char* const kChecksumsUnread = " nicht lesbare Dateien fehlen darin.";
const char* const kChecksumsUnfit = " Dateien fehlen darin, ihr Name passt nicht ins SFV-Format.";
const char* const kChecksumsNotWritten = "Pr\xC3\xBC" "fsummendatei konnte nicht geschrieben werden:\r";
const char* const kChecksumsElsewhere =
    "Die Pr\xC3\xBC" "fsummendatei muss im aufgenommenen Ordner liegen,\rihre Namen gelten von dort aus:\r";

// The types of the save dialog, in order: SHA-256 (proposed) and SFV.
const std::vector<TFileType> kWriteTypes = {{"SHA-256 (*.sha256)", "*.sha256"}, {"SFV (*.sfv)", "*.sfv"}};
const std::vector<TFileType> kCheckTypes = {
    {"Pr\xC3\xBC" "fsummendateien (*.sfv *.md5 *.sha1 *.sha256 *.sha512 *SUMS*)",
     "*.sfv *.md5 *.sha1 *.sha256 *.sha512 *SUMS* *sums*"},
    {"Alle Dateien (*)", "*"}};

// The folder's own name, for the proposed file name: "/media/disc/" gives "disc".
std::string LastFolderName(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.find_last_of(platform::kNameDelimiters) == f.size() - 1) f.pop_back();
    const std::string name = ExtractFileName(f);
    return name.empty() ? "Pruefsummen" : name;
}

}  // namespace

void TWindowLogic::WriteChecksumFileClick() {
    if (IsRunning() || FChecksumFolder.empty()) return;
    std::size_t type = 0;
    const std::string proposed = LastFolderName(FChecksumFolder) + ".sha256";
    std::string path = FSaveFileSeam ? FSaveFileSeam(FChecksumFolder, proposed, kWriteTypes, type)
                                     : FView.ChooseSaveFile(kTitleWriteChecksums, FChecksumFolder, proposed, kWriteTypes, type);
    if (path.empty()) return;
    const TChecksumAlgorithm algorithm = type == 1 ? TChecksumAlgorithm::Crc32 : TChecksumAlgorithm::Sha256;
    // A name without an extension gets the chosen type's.
    const std::string name = ExtractFileName(path);
    if (name.find('.') == std::string::npos) path += algorithm == TChecksumAlgorithm::Crc32 ? ".sfv" : ".sha256";
    // Its names are relative to its folder: it lies in the recorded one.
    if (IncludeBackslash(platform::FullPathName(ExtractFilePath(path))) !=
        IncludeBackslash(platform::FullPathName(FChecksumFolder))) {
        ShowMsg(kChecksumsElsewhere + FChecksumFolder, TMsgKind::Error, mbOK);
        return;
    }
    const std::string target = FChecksumFolder + ExtractFileName(path);
    const TChecksumFileText text = ChecksumFileText(FRuns->ChecksumRows(), algorithm, FChecksumFolder, target, NowUtcText());
    int error = 0;
    if (!WriteChecksumFile(target, text.Text, error)) {
        ShowMsg(kChecksumsNotWritten + target + "\r" + std::strerror(error), TMsgKind::Error, mbOK);
        return;
    }
    std::string message = kChecksumsWritten + target + "\r" + std::to_string(text.Written) + kChecksumsFiles;
    if (text.Unread > 0) message += "\r" + std::to_string(text.Unread) + kChecksumsUnread;
    if (!text.Unfit.empty()) message += "\r" + std::to_string(text.Unfit.size()) + kChecksumsUnfit;
    ShowMsg(message, text.Unread > 0 || !text.Unfit.empty() ? TMsgKind::Warning : TMsgKind::Information, mbOK);
}

void TWindowLogic::CheckChecksumFileClick() {
    if (IsRunning()) return;
    const std::string path = FOpenFileSeam ? FOpenFileSeam(kCheckTypes) : FView.ChooseOpenFile(kTitleCheckChecksums, kCheckTypes);
    if (path.empty()) return;
    SetRunning(true);
    struct TRestore {
        TWindowLogic& Form;
        ~TRestore() {
            Form.SetRunning(false);
            Form.SetStatusLabel(kIdleTextVerify);
        }
    } restore{*this};
    ProcessMessages();
    // Read on the medium's worker under the time limit, Cancel seen: it may lie on the medium.
    auto load = std::make_shared<TChecksumFileLoad>();
    const auto asked = FRuns->AskMedium([load, path] { *load = LoadChecksumFile(path); }, path);
    if (asked == TCheckRuns::TMediumAnswer::Cancelled) return;
    if (asked == TCheckRuns::TMediumAnswer::TimedOut) load->Error = ChecksumFileNotAnswering(path);
    if (!load->Ok) {
        ShowMsg(load->Error, TMsgKind::Error, mbOK);
        return;
    }
    FRuns->CheckChecksumFile(path, load->Contents, false);
    ShowUnreadFolders();
}

void TWindowLogic::BtnRunClick(bool shiftHeld) {
    FHasFocusAfterRun = true;
    FFocusAfterRun = TButton::BtnRun;
    try {
        VerifyClick(shiftHeld || FReadAllByDefault);
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
}

void TWindowLogic::VerifyClick(bool readAll) {
    const std::string dir = Browse(kTitleVerify, true);
    if (dir.empty()) return;
    VerifyFolder(dir, readAll);
}

void TWindowLogic::RunStartTask(const TStartTask& task) {
    if (task.Kind != TStartKind::Record && task.Kind != TStartKind::Verify) return;
    if (IsRunning() || task.Paths.empty()) return;
    std::vector<std::string> paths;
    std::string missing;
    for (const std::string& p : task.Paths) {
        // Asked on the medium's worker under the time limit: a medium that hangs is told.
        struct TPathAnswer {
            std::string Full;
            platform::TPathKind Kind = platform::TPathKind::kUnknown;
        };
        auto answer = std::make_shared<TPathAnswer>();
        const auto asked = FRuns->AskMedium(
            [answer, p] {
                answer->Full = platform::FullPathName(p);
                answer->Kind = platform::PathKindOf(answer->Full);
            },
            p);
        if (asked == TCheckRuns::TMediumAnswer::TimedOut) FRuns->TellNotAnswering(p, task.Kind == TStartKind::Record);
        if (asked != TCheckRuns::TMediumAnswer::Answered) return;
        paths.push_back(answer->Full);
        if (answer->Kind == platform::TPathKind::kMissing) missing += (missing.empty() ? "" : "\r") + p;
    }
    if (!missing.empty()) {
        ShowMsg(kStartPathMissing + std::string("\r") + missing, TMsgKind::Error, mbOK);
        return;
    }
    if (task.Kind == TStartKind::Record) {
        DropFiles(paths);
        return;
    }
    FHasFocusAfterRun = true;
    FFocusAfterRun = TButton::BtnRun;
    try {
        VerifyFolder(paths.front(), FReadAllByDefault);
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
}

void TWindowLogic::VerifyFolder(const std::string& dir, bool readAll) {
    SetRunning(true);
    Reconfigure(*FRuns, [&](TRunSettings& s) { s.ReadAllData = readAll; });
    struct TRestore {
        TWindowLogic& Form;
        ~TRestore() {
            Reconfigure(*Form.FRuns, [&](TRunSettings& s) { s.ReadAllData = false; });
            Form.SetRunning(false);
            Form.SetStatusLabel(kIdleTextVerify);
        }
    } restore{*this};
    ProcessMessages();
    // "The drive of the chosen folder": the mount point of its file system, and whether it
    // holds the system; asked on the medium's worker under the time limit, Cancel seen
    // meanwhile, as the medium may hang already.
    struct TWhere {
        std::string Root;
        bool System = false;
    };
    auto where = std::make_shared<TWhere>();
    const auto asked = FRuns->AskMedium(
        [where, dir, seam = FMediumRootSeam] {
            where->System = platform::HoldsTheSystem(dir);
            where->Root = seam ? seam(dir) : platform::MountPointOf(dir);
        },
        dir);
    if (asked == TCheckRuns::TMediumAnswer::TimedOut) FRuns->TellNotAnswering(dir, false);
    if (asked != TCheckRuns::TMediumAnswer::Answered) return;
    // The drive that holds the system takes hours to walk: only the folder, if so chosen.
    bool folderOnly = false;
    if (where->System) {
        const std::int32_t answer = ShowMsg(SystemDiskQuestion(dir), TMsgKind::Confirmation, mbYes | mbNo | mbCancel);
        if (answer != mrYes && answer != mrNo) return;
        folderOnly = answer == mrYes;
    }
    std::string root = folderOnly ? dir : where->Root;
    if (root.empty()) root = dir;  // vanished meanwhile: the walk finds nothing
    FRunPlace = root;
    FRunVerified = true;
    FRuns->VerifyMedium(root);
    ShowUnreadFolders();
}

void TWindowLogic::BtnClearClick() {
    FChecksumFolder.clear();
    // A list file that another run is changing is left alone (that run's claim is reported).
    if (ReportListFileError(*this, FRuns->List().ClaimListFile())) return;
    try {
        FRuns->List().ClearList();
        // Into the trash, so that the only record of a medium can be put back; deleted only
        // where no trash takes it (every failure of that is ignored).
        if (!platform::MoveToTrash(FRuns->ListFilePath())) platform::RemoveFile(FRuns->ListFilePath());
    } catch (...) {
    }
    FRuns->List().ReleaseListFile();
}

void TWindowLogic::HelpRequested() {
    if (IsRunning()) return;
    ShowMsg(HelpText(FRuns->BlockSize(), FRuns->MiddleMinSize(), FRuns->ListFilePath()), TMsgKind::Information, mbOK);
}

void TWindowLogic::BtnCancelClick() {
    const auto now = std::chrono::steady_clock::now();
    if (FCancelCaption != kCaptionIdle) {
        FRuns->RequestCancel();
        FCancelledRun = true;
        FCancelledRunAt = now;
        return;
    }
    // The second click of a double click on "Abbrechen" finds "Schließen": not a close.
    if (FCancelledRun && now - FCancelledRunAt < std::chrono::milliseconds(FView.DoubleClickTime())) return;
    FCancelledRun = false;
    FRuns->RequestCancel();
    FView.RequestClose();
}

bool TWindowLogic::FormCloseQuery() {
    ProcessMessages();
    return FCancelCaption == kCaptionIdle;
}

const TFileList& TWindowLogic::List() const { return FRuns->List().FFileList; }

bool TWindowLogic::DropFiles(const std::vector<std::string>& items) { return DropFiles(items, false); }

bool TWindowLogic::DropFiles(const std::vector<std::string>& items, bool shiftHeld) {
    if (IsRunning()) return false;  // refused: runs do not nest
    // The focus goes back where it was: a button that the run disables loses it.
    TButton focused{};
    FHasFocusAfterRun = FView.FocusedButton(focused);
    FFocusAfterRun = focused;
    try {
        const std::vector<std::string> paths = CollectDroppedPaths(items);
        if (paths.empty()) return false;
        struct TRestore {
            TCheckRuns& Runs;
            ~TRestore() { Reconfigure(Runs, [&](TRunSettings& s) { s.ReadAllData = false; }); }
        } restore{*FRuns};
        Reconfigure(*FRuns, [&](TRunSettings& s) { s.ReadAllData = shiftHeld || FReadAllByDefault; });
        FRunPlace = JoinedPlaces(items);
        FRunVerified = false;
        FRuns->AddFiles(paths);
        return true;
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
    return true;
}

void TWindowLogic::ReportException(const char* what) {
    // The platform's default exception report: one error box with the message.
    try {
        ShowMsg(what ? what : "", TMsgKind::Error, mbOK);
    } catch (...) {
    }
}

// ---- TRunHost ---------------------------------------------------------------------------

void TWindowLogic::ListFileFailed(const TListFileError& error) {
    (void)ShowMsg(ListFileErrorText(error), TMsgKind::Error, mbOK);
}

std::int32_t TWindowLogic::ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    if (IsRunning()) FRunMessages.push_back(text);  // the run's summary, for its report
    if (FSessionEnding) return EscapeAnswer(buttons) ? EscapeAnswer(buttons) : mrCancel;
    return FView.ShowMessageBox(text, kind, buttons);
}

void TWindowLogic::SetStatusText(const std::string& text) {
    FView.SetStatusLine(ShortenStatusText(
        text, [this](const std::string& s) { return FView.StatusTextWidth(s); }, StatusWidth()));
}

void TWindowLogic::SetStatusLabel(const std::string& labelText) {
    FView.SetStatusLine(LabelMarkupToText(labelText));
}

void TWindowLogic::ProgressSetMax(int max) {
    FProgressMax = std::max(0, max);
    if (FProgressPos > FProgressMax) FProgressPos = FProgressMax;
    FView.SetProgress(FProgressMax, FProgressPos);
}

void TWindowLogic::ProgressStep() {
    // One step; a step past the maximum starts the bar again at its minimum.
    int next = FProgressPos + 1;
    if (next > FProgressMax) next = 0;
    FProgressPos = next;
    FView.SetProgress(FProgressMax, FProgressPos);
}

void TWindowLogic::ProgressSetPosition(int position) {
    FProgressPos = std::clamp(position, 0, FProgressMax);
    FView.SetProgress(FProgressMax, FProgressPos);
}

void TWindowLogic::ReadAllProgress(const TReadAllProgress& progress) {
    SetStatusText(ReadAllStatusText(progress));
    if (FProgressMax != kReadAllProgressMax) ProgressSetMax(kReadAllProgressMax);
    ProgressSetPosition(ReadAllProgressPosition(progress));
    // The rate window follows the run live, as often as the progress is told.
    if (FRuns->RateCurve.Version() != FRateShown) {
        FRateShown = FRuns->RateCurve.Version();
        FView.RepaintRateWindow();
    }
}

const TRateCurve& TWindowLogic::RateCurve() const { return FRuns->RateCurve; }

void TWindowLogic::ListBeginUpdate() {
    if (FUpdateDepth++ == 0) FView.FreezeList();
}

void TWindowLogic::ListEndUpdate() {
    if (FUpdateDepth <= 0) return;
    if (--FUpdateDepth == 0) FView.ThawList();
}

void TWindowLogic::ListSetItemCount(int count) {
    FItemCount = std::max(0, count);
    FOrder.Rebuild(List(), FItemCount);
    FView.SetListRowCount(FOrder.Count());
}

void TWindowLogic::ListInvalidate() {
    // Statuses may have changed: a sorted or filtered view maps its rows anew.
    if (FOrder.SortColumn() != TViewOrder::kNoColumn || FOrder.OnlyDeviations()) {
        const int before = FOrder.Count();
        FOrder.Rebuild(List(), FItemCount);
        if (FOrder.Count() != before) FView.SetListRowCount(FOrder.Count());
    }
    FView.RepaintListRows();
}

void TWindowLogic::ShowOrder() {
    FOrder.Rebuild(List(), FItemCount);
    FView.SetListRowCount(FOrder.Count());
    FView.RepaintListRows();
    FView.ShowSortIndicator(FOrder.SortColumn(), FOrder.Descending());
}

void TWindowLogic::HeaderClick(int column) {
    if (IsRunning()) return;
    FOrder.HeaderClicked(column);
    ShowOrder();
}

void TWindowLogic::ToggleOnlyDeviations() {
    if (IsRunning()) return;
    FOrder.SetOnlyDeviations(!FOrder.OnlyDeviations());
    ShowOrder();
}

void TWindowLogic::CopyRows(const std::vector<int>& rows) {
    try {
        const std::string text = CopyText(List(), FOrder, rows);
        if (!text.empty()) FView.SetClipboardText(text);
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
}

TReportHead TWindowLogic::ReportHead() const {
    TReportHead head;
    head.When = LocalTimeText(FRunStarted != 0 ? FRunStarted : std::time(nullptr));
    if (FRunPlace.empty()) {
        head.PlaceLabel = "Vergleichsliste";
        head.Place = FRuns->ListFilePath();
    } else {
        head.PlaceLabel = FRunVerified ? "Gepr\xC3\xBC" "fter Datentr\xC3\xA4ger" : "Aufgenommen";
        head.Place = FRunPlace;
    }
    head.Version = ProgramVersion();
    head.Curve = &FRuns->RateCurve;
    for (const std::string& m : FRunMessages) head.Summary += (head.Summary.empty() ? "" : "\n") + m;
    return head;
}

void TWindowLogic::SaveReportClick() {
    if (IsRunning()) return;
    try {
        std::string path;
        TReportFormat format = TReportFormat::Html;
        const std::string suggested = "Kelvaro-Ergebnis.html";
        const bool chosen = FReportFileSeam ? FReportFileSeam(path, format)
                                            : FView.ChooseReportFile(kSaveReportTitle, suggested, path, format);
        if (!chosen || path.empty()) return;
        // A name that ends in one of the two types' endings is written as that type; any
        // other gets the ending of the type chosen in the dialog.
        const std::string lower = LowerAscii(path);
        auto endsWith = [&](const char* end) {
            const std::string e = end;
            return lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
        };
        if (endsWith(".csv"))
            format = TReportFormat::Csv;
        else if (endsWith(".html") || endsWith(".htm"))
            format = TReportFormat::Html;
        else
            path += format == TReportFormat::Csv ? ".csv" : ".html";
        const int error = WriteReport(path, format, List(), ReportHead());
        if (error != 0) ShowMsg(ReportErrorText(path, error), TMsgKind::Error, mbOK);
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
}

void TWindowLogic::SetRunning(bool running) {
    if (running && !IsRunning()) {
        FRunMessages.clear();
        FRunStarted = std::time(nullptr);
    }
    // Any run replaces what the list shows: the checksums kept for a checksum file go.
    if (running) FChecksumFolder.clear();
    // A run's start empties the curve, its end adds its last stretches.
    FRateShown = FRuns->RateCurve.Version();
    FView.RepaintRateWindow();
    FView.SetButtonEnabled(TButton::Btn1, !running);
    FView.SetButtonEnabled(TButton::BtnRun, !running);
    FView.SetButtonEnabled(TButton::BtnClear, !running);
    FCancelCaption = running ? kCaptionRunning : kCaptionIdle;
    FView.SetButtonCaption(TButton::BtnCancel, FCancelCaption);
    if (!running && FHasFocusAfterRun) {
        FHasFocusAfterRun = false;
        FView.FocusButton(FFocusAfterRun);
    }
}

void TWindowLogic::ProcessMessages() {
    FView.DispatchMessages();
    // Once the session ends, a run stays cancelled (its start clears the request).
    if (FSessionEnding && IsRunning()) FRuns->RequestCancel();
}

}  // namespace kelvaro::window
