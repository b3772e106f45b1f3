#include "runs/Runs.h"

#include "runs/ReadTiming.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "platform/ReadQueue.h"
#include "scan/FileUtils.h"

namespace kelvaro {
namespace {

// Runs a step when the scope is left, also by an exception (the "finally" of a run).
template <class F>
class TFinally {
public:
    explicit TFinally(F step) : FStep(std::move(step)) {}
    ~TFinally() { FStep(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F FStep;
};

// Closes the reader's file on every path.
class TOpenFileGuard {
public:
    explicit TOpenFileGuard(TCRC32Calc& reader) : FReader(reader) {}
    ~TOpenFileGuard() { FReader.CloseFile(); }
    TOpenFileGuard(const TOpenFileGuard&) = delete;
    TOpenFileGuard& operator=(const TOpenFileGuard&) = delete;

private:
    TCRC32Calc& FReader;
};

const char* const kReadingPrefix = "Lese: ";
const char* const kCheckingPrefix = "Pr\xC3\xBC" "fe: ";
const char* const kIdleDropLabel = "Bereit: Mehrere Dateien mit Drag && Drop hinzuf\xC3\xBCgen";
const char* const kUnreadableLine = " Dateien konnten nicht gelesen werden.\r";
const char* const kUnreadableHint = "Fehler werden rot hervorgehoben.";
const char* const kUnreadFoldersLine = " Ordner konnten nicht gelesen werden.";
const char* const kNoListFound = "Es wurde keine Vergleichsliste gefunden,\r";
const char* const kListUnreadable = "Vergleichsliste konnte nicht gelesen werden,\r";
const char* const kGoOnWithoutList = "ohne Vergleichsliste pr\xC3\xBC" "fen?";
const char* const kNewFilesLine =
    " neue Dateien gefunden f\xC3\xBCr die keine CRC Informationen gespeichert waren.";
const char* const kNothingFound = "Keine lesbaren Dateien gefunden. Datentr\xC3\xA4ger nicht bereit?";
const char* const kNoDifferences = "Keine CRC Differenzen gefunden.\r";
const char* const kDiffHead = "Bei ";
const char* const kDiffCount = " Dateien CRC Differenzen gefunden.\r";
const char* const kDiffHint = "Alle Dateien mit Fehlern werden rot hervorgehoben.\r";
const char* const kDiffAdvice =
    "Das Medium sollte mit einem geeignetem Programm auf Fehler \xC3\xBC" "berpr\xC3\xBC" "ft werden.";
const char* const kCancelledByUser = "Abbruch durch User";
const char* const kComparedInFullHead = "Alle Daten verglichen: ";
const char* const kComparedInFullOf = " von ";
const char* const kComparedInFullTail = " Dateien.";
const char* const kWaitingPrefix = "Warte auf Datentr\xC3\xA4ger: ";
const char* const kMediumStalledHead = "Der Datentr\xC3\xA4ger antwortet nicht mehr:\r";
const char* const kMediumStalledCount = " Dateien oder Ordner nacheinander blieben ohne Antwort.\r";
const char* const kMediumStalledStart = "Der Ordner ";
const char* const kMediumStalledStartTail = " blieb ohne Antwort.\r";
const char* const kMediumStalledVerify =
    "Die Pr\xC3\xBC" "fung wurde beendet. Fehler werden rot hervorgehoben.";
const char* const kMediumStalledRecord =
    "Die Aufnahme wurde beendet, die Vergleichsliste nicht gespeichert.";

// A count with "." between groups of three digits, as German texts write it: 1.234.
std::string GroupedCount(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, '.');
    return n < 0 ? "-" + digits : digits;
}

// startFolder: the folder a walk began with did not answer (empty: files and folders in a row).
std::string MediumStalledText(const char* ending, const std::string& startFolder) {
    if (!startFolder.empty()) return kMediumStalledHead + (kMediumStalledStart + startFolder) + kMediumStalledStartTail + ending;
    return kMediumStalledHead + std::to_string(kMostStalledFilesInRow) + kMediumStalledCount + ending;
}

// The host hears of a full read's progress at most this often, and at each file's start.
constexpr std::int64_t kReadAllTellMs = 200;

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int kRecordTag = 0;
constexpr int kVerifyTag = 1;

}  // namespace

// Before a verification reads a file's samples: they must come from the device, not from the
// page cache (a file just copied to a stick is still cached).
void TCheckRuns::ReadFromDevice() {
    // A file read ahead had its pages dropped before its samples were queued.
    if (DropCacheBeforeVerify && !FTakenAhead) FCRCCalc.DropCachedPages();
}

TCheckRuns::TCheckRuns(TRunHost& host, std::string listFilePath)
    : TCheckList(host, std::move(listFilePath)) {
    TreeScan.FindHiddenFiles = true;
    TreeScan.FindHiddenFolders = true;
    TreeScan.OnFileFound = [this](TTreeScanner& sender) { TreeScanFileFound(sender); };
    TreeScan.OnFolderUnreadable = [this](TTreeScanner& sender, const std::string& folder, int error) {
        FUnreadFolders.push_back({folder, error});
        FHost.FolderUnreadable(folder, error);
        if (error != ETIMEDOUT) return;
        // A folder that does not answer counts as a file does; the folder a walk starts with
        // leaves nothing else to ask.
        std::string start = sender.InitialDirectory();
        if (!start.empty() && start.back() != platform::kPathDelim) start += platform::kPathDelim;
        if (folder == start) {
            FStalledStart = folder;
            FMediumStalled = true;
            sender.ContinueScan = false;
        } else {
            MediumTimedOut(sender);
        }
    };
    TreeScan.MediumWait = &FMediumWait;
    TreeScan.SetHost(&host);
}

TCheckRuns::~TCheckRuns() {
    // Readers with reads still in flight are kept by FAbandoned and FAbandonedFull.
    EndLookAhead();
    AbandonFullReader();
}

void TCheckRuns::AbandonFullReader() noexcept { FAbandonedFull.Take(std::move(FFullReader)); }

void TCheckRuns::TellReadAllProgress(const std::string& path, std::int64_t fileDone, bool now) {
    const std::int64_t ms = SteadyMs();
    if (!now && ms - FReadAllToldMs < kReadAllTellMs) return;
    FReadAllToldMs = ms;
    TReadAllProgress p;
    p.Path = path;
    p.Total = FReadAllTotal;
    p.Done = std::min(FReadAllBase + fileDone, FReadAllTotal);
    const std::int64_t elapsed = ms - FReadAllStartMs;
    if (p.Done > 0 && elapsed >= 1000)
        // Rounded up: while bytes remain, at least one second is left.
        p.SecondsLeft = static_cast<int>(std::min<long double>(
            std::ceil(static_cast<long double>(elapsed) * static_cast<long double>(p.Total - p.Done) / p.Done / 1000),
            1e9));
    FHost.ReadAllProgress(p);
}

void TCheckRuns::RootNotAnswered(const std::string& root) {
    std::string folder = root;
    if (!folder.empty() && folder.back() != platform::kPathDelim) folder += platform::kPathDelim;
    FUnreadFolders.push_back({folder, ETIMEDOUT});
    FHost.FolderUnreadable(folder, ETIMEDOUT);
    FStalledStart = folder;
    FMediumStalled = true;
}

void TCheckRuns::MediumTimedOut(TTreeScanner& sender) {
    if (++FStalledInRow < kMostStalledFilesInRow) return;
    FMediumStalled = true;
    sender.ContinueScan = false;
}

void TCheckRuns::SetUpWait(TReadWait& wait) {
    wait.ReadTimeoutSeconds = std::max(0, ReadTimeoutSeconds);
    wait.OnLongWait = [this](const std::string& path, int seconds) {
        // The file's or folder's name, not its path: the line keeps its words and the
        // seconds in view.
        std::string name = path;
        if (name.size() > 1 && name.back() == platform::kPathDelim) name.pop_back();
        FHost.SetStatusText(kWaitingPrefix + ExtractFileName(name) + " (" + std::to_string(seconds) + " s)");
    };
    // A Ctrl-C (or a window's event) that interrupts a wait for reads is looked at at once.
    wait.KeepWaiting = [this] {
        const std::int64_t before = ReadClockUs();
        TFinally served([this, before] { FHostUs += ReadClockUs() - before; });
        try {
            FHost.ProcessMessages();
        } catch (...) {
            FWaitError = std::current_exception();  // raised again once the wait has ended
            return false;
        }
        return !FCancelled;
    };
}

bool TCheckRuns::ReadWholeFile(const std::string&, std::int64_t) const noexcept {
    return !FReadingAll || FFullReadOk;
}

bool TCheckRuns::EnsureFullReader() {
    if (FFullReader) return true;
    // As many given-up readers as sets of given-up sample reads at most: beyond, the oldest
    // is waited for, the host served meanwhile.
    FAbandonedFull.MakeRoom([this] { return !FCancelled; }, [this] { FHost.ProcessMessages(); });
    if (FCancelled) return false;
    auto reader = std::make_unique<TFullReader>();
    if (!reader->Ready()) return false;
    SetUpWait(reader->Wait);
    reader->SetSampling(FBlockSize, FMiddleMinSize);
    // The next files of the folder being walked, opened ahead within the descriptors the
    // process can spare, never more than reads in flight.
    reader->FilesAhead = [this] { return TreeScan.FilesAhead(); };
    reader->OpenAhead = [this](std::size_t n, std::string& path, platform::TFileHandle& handle) {
        TreeScan.FileAheadPath(n, path);
        return TreeScan.OpenFileAhead(n, handle);
    };
    reader->MostFilesAhead = std::min<std::size_t>(platform::DescriptorsForReadingAhead(), reader->InFlightLimit());
    FFullReader = std::move(reader);
    return true;
}

std::int64_t TCheckRuns::BeginFullRead(TTreeScanner& sender) {
    FFullReadOpened = false;
    if (!EnsureFullReader()) return sender.FileSize();  // cancelled, or no memory: ReadEveryByte tells
    std::int64_t size = -1;
    // Opened ahead: judged with the size it had when it was opened, as a file read ahead is.
    // Otherwise opened at its turn (ReadEveryByte), after the host was served, as one read at
    // a time opens it.
    FFullReadOpened = FFullReader->Begin(sender.FileFound(), size);
    return FFullReadOpened ? size : sender.FileSize();
}

bool TCheckRuns::ReadEveryByte(const std::string& filePath, std::int64_t size) {
    // The file counts as read ahead: its samples come from this read, not from a second one.
    FTakenAhead = true;
    FAheadResult = TLookAheadResult{};
    FAheadResult.Size = size;
    FFullReadOk = false;
    FRateFileStart = RateCurve.Position();
    TellReadAllProgress(filePath, 0, true);
    if (FCancelled) {
        TreeScan.ContinueScan = false;
        return false;
    }
    if (!FFullReadOpened) {
        platform::TFileHandle handle;
        if (TreeScan.SearchInProgress() && TreeScan.FileFound() == filePath)
            (void)TreeScan.OpenFileFound(handle);
        else
            (void)handle.OpenRead(filePath);
        if (!FFullReader) {
            // Not even the smallest chunk of memory: a file with bytes cannot be read, a read
            // failure (its samples are 0); an empty one has nothing to read. Opened only to
            // tell an unreadable file; the next file tries again.
            FAheadResult.Opened = handle.IsOpen();
            FFullReadOk = FAheadResult.Opened && size == 0;
            FFullReadCRC = 0;  // of no bytes
            return true;
        }
        FFullReadOpened = FFullReader->OpenCurrent(std::move(handle), size);
    }
    FAheadResult.Opened = FFullReadOpened;
    if (!FAheadResult.Opened) return true;  // unreadable, as with the samples alone
    // The rate: each stretch of bytes over the time since the last one arrived, less the
    // time spent serving the host meanwhile (telling it, and its waits).
    std::int64_t rateDone = 0;
    std::int64_t rateSince = ReadClockUs();
    std::int64_t rateHost = FHostUs;
    const std::string rateName = ExtractFileName(filePath);
    FFullReader->OnProgress = [&, this, size](std::int64_t done) {
        const std::int64_t now = ReadClockUs();
        RateCurve.Add(done - rateDone, now - rateSince - (FHostUs - rateHost), rateName);
        rateDone = std::max(rateDone, done);
        TellReadAllProgress(filePath, done, done >= size);  // a file's end is always told
        rateSince = ReadClockUs();
        rateHost = FHostUs;
    };
    const TFullReadResult result = FFullReader->ReadCurrent();
    FAheadResult.Print = FFullReader->Print();
    switch (result) {
        case TFullReadResult::Read:
            FFullReadOk = FFullReader->WholeCRC(FFullReadCRC);
            [[fallthrough]];
        case TFullReadResult::Failed:
            if (size > 0) FStalledInRow = 0;  // the medium answered
            return true;
        case TFullReadResult::Interrupted:
            AbandonFullReader();
            TreeScan.ContinueScan = false;
            return false;
        case TFullReadResult::TimedOut:
            AbandonFullReader();
            FAheadResult.TimedOut = true;
            if (++FStalledInRow >= kMostStalledFilesInRow) {
                FMediumStalled = true;
                TreeScan.ContinueScan = false;
            }
            return true;
    }
    return true;
}

unsigned TCheckRuns::AbandonedReads() const noexcept {
    return FAbandoned.ReadsInFlight() + FAbandonedFull.ReadsInFlight();
}

TFingerprint TCheckRuns::TakeOpenFingerprint(std::int64_t size) {
    if (FTakenAhead) return FAheadResult.Print;  // read ahead, with the same size
    return TakeFingerprint(FCRCCalc, size, FBlockSize, FMiddleMinSize);
}

void TCheckRuns::EndLookAhead() noexcept { FAbandoned.Take(std::move(FLookAhead)); }

void TCheckRuns::SettleAbandoned(bool makeRoom) {
    if (makeRoom)
        FAbandoned.MakeRoom([this] { return !FCancelled; }, [this] { FHost.ProcessMessages(); });
    else
        FAbandoned.DropFinished();
}

void TCheckRuns::AfterTimeout(TTreeScanner& sender) {
    EndLookAhead();
    if (++FStalledInRow >= kMostStalledFilesInRow) {
        FMediumStalled = true;
        sender.ContinueScan = false;
        return;
    }
    SettleAbandoned(true);
    if (FCancelled) {
        sender.ContinueScan = false;
        return;
    }
    StartLookAhead(FLookAheadRoot, FLookAheadFromDevice);
    if (FMediumStalled || FCancelled) sender.ContinueScan = false;
}

void TCheckRuns::StartLookAhead(const std::string& root, bool fromDevice) {
    EndLookAhead();
    SettleAbandoned(false);
    FLookAheadRoot = root;
    FLookAheadFromDevice = fromDevice;
    // Reading one at a time, every file the walk reports is read: the walk opens it at its turn.
    // Read ahead, the look-ahead opens the files, and the walk only asks whether each is there.
    bool oneFileOpen = false;
    TFinally openAtTurn([this, &oneFileOpen] { TreeScan.OpenFilesAtTurn = !FLookAhead || oneFileOpen; });
    LastQueueDepth = 1;
    if (root != FDepthRoot) {
        // The medium is asked (a stat of the root) for its depth and kind, under the time
        // limit like every call on it; once per walk.
        struct TAsked {
            int Depth = platform::kModerateQueue;
            platform::TMediumKind Kind = platform::TMediumKind::NoBlockDevice;
        };
        auto asked = std::make_shared<TAsked>();
        if (!FMediumCalls.Run(
                [asked, root] {
                    asked->Depth = platform::QueueDepthForMedium(root);
                    asked->Kind = platform::MediumKindOf(root, "/sys/dev/block", "/proc/self/mountinfo");
                },
                FMediumWait, root)) {
            if (FWaitError) return;
            if (FMediumWait.TimedOut()) RootNotAnswered(root);
            return;  // cancelled: the walk ends at once
        }
        FDepthRoot = root;
        FDepthOfRoot = asked->Depth;
        FRootOnBlockDevice = asked->Kind != platform::TMediumKind::NoBlockDevice;
    }
    TreeScan.CloseFilesAside = !FRootOnBlockDevice;
    int depth = QueueDepth > 0 ? QueueDepth : FDepthOfRoot;
    // Each read in flight needs its file open: the depth keeps within the descriptors the
    // process can spare beside what the rest of it needs.
    const unsigned spare = platform::DescriptorsForReadingAhead();
    if (static_cast<unsigned>(depth) > spare) depth = static_cast<int>(spare);
    if (depth < 1) return;
    // At depth 1 the reads are queued too, one at a time and for the current file only, which
    // the walk opens at its turn as before, so that every wait for the medium has a time limit
    // and serves the host.
    oneFileOpen = depth == 1;
    const unsigned mostOpen = oneFileOpen ? 1u : spare;
    auto lookAhead = std::make_unique<TSampleLookAhead>(static_cast<unsigned>(depth), FBlockSize, FMiddleMinSize,
                                                        fromDevice && DropCacheBeforeVerify, mostOpen);
    if (!lookAhead->Ready()) return;  // no queued reads here: one at a time
    lookAhead->SetSubmitAsync(!FRootOnBlockDevice);
    lookAhead->SetCloseAside(!FRootOnBlockDevice);
    SetUpWait(lookAhead->Wait);
    LastQueueDepth = static_cast<int>(lookAhead->ReadLimit());
    FLookAhead = std::move(lookAhead);
}

// The end of a recording walk: a cancel or a declined duplicate question discards the whole
// list and saves nothing; otherwise unreadable entries are reported, then the list is saved
// whatever the outcome of the reads.
void TCheckRuns::EndRecording() {
    // The host is asked before each decision: a cancel that came while the last file was read
    // (the host was last asked before that read) or while the question was open counts too.
    auto cancelled = [this] {
        FHost.ProcessMessages();
        if (!FCancelled) return false;
        ClearList();
        FUnreadFolders.clear();
        LastOutcome = TRunOutcome::Cancelled;
        return true;
    };
    if (cancelled()) return;  // no duplicate check then
    if (FMediumStalled) {
        ClearList();
        FHost.ShowMsg(MediumStalledText(kMediumStalledRecord, FStalledStart), TMsgKind::Warning, mbOK);
        LastOutcome = TRunOutcome::MediumStalled;
        return;
    }
    if (!CheckDuplicates()) {
        ClearList();
        LastOutcome = TRunOutcome::Declined;
        return;
    }
    if (cancelled()) return;
    CountUnreadable();
    // Files read only slowly: one sentence after the designed text.
    const std::string slow = SlowReadsLine(SlowReadCount());
    if (FUnreadCount > 0)
        FHost.ShowMsg(std::to_string(FUnreadCount) + kUnreadableLine + kUnreadableHint + UnreadFoldersLine() + slow,
                      TMsgKind::Warning, mbOK);
    else if (!FUnreadFolders.empty())
        FHost.ShowMsg(UnreadFoldersLine().substr(1) + slow, TMsgKind::Warning, mbOK);
    else if (!slow.empty())
        FHost.ShowMsg(slow.substr(1), TMsgKind::Warning, mbOK);
    SaveList();
    LastOutcome = TRunOutcome::Completed;
}

// The one place where a run opens a file to read: the file that the walk is reporting through
// the walk's open folder, so that a file whose full path the system refuses as too long is read
// all the same; any other file (a dropped one) by its path.
bool TCheckRuns::OpenSource(const std::string& filePath) {
    if (FTakenAhead) return FAheadResult.Opened;  // opened, and its samples read, ahead
    platform::TFileHandle handle;
    if (TreeScan.SearchInProgress() && TreeScan.FileFound() == filePath)
        (void)TreeScan.OpenFileFound(handle);
    else
        (void)handle.OpenRead(filePath);
    return FCRCCalc.OpenFile(std::move(handle), true);
}

void TCheckRuns::FingerprintNewEntry(const std::string& filePath, TFileData& record,
                                     std::int16_t completeStatus, bool fromDevice) {
    if (!OpenSource(filePath)) {
        record.CRCHead = record.CRCMiddle = record.CRCTail = 0;
        record.Status = stUnreadable;
        return;
    }
    TOpenFileGuard open(FCRCCalc);
    if (fromDevice) ReadFromDevice();
    const TFingerprint fp = TakeOpenFingerprint(record.Size);
    record.CRCHead = fp.Head;
    record.CRCMiddle = fp.Middle;
    record.CRCTail = fp.Tail;
    record.Status = fp.Complete() ? completeStatus : stUnreadable;
}

std::string TCheckRuns::UnreadFoldersLine() const {
    if (FUnreadFolders.empty()) return {};
    return "\r" + std::to_string(FUnreadFolders.size()) + kUnreadFoldersLine;
}

void TCheckRuns::StartFileTiming() noexcept {
    if (FFileStartMs >= 0) return;
    FFileStartMs = ReadClockMs();
    FFileHostUs = FHostUs;
}

std::int64_t TCheckRuns::FinishFileTiming(TFileData& record) noexcept {
    const std::int64_t took =
        FFileStartMs >= 0 ? ReadClockMs() - FFileStartMs - (FHostUs - FFileHostUs) / 1000 : 0;
    FFileStartMs = -1;
    record.SlowReadMs = 0;
    if (IsSlowRead(record.Status, took, static_cast<std::int64_t>(SlowReadSeconds) * 1000))
        record.SlowReadMs = static_cast<std::int32_t>(std::min<std::int64_t>(took, std::numeric_limits<std::int32_t>::max()));
    return took;
}

void TCheckRuns::ApplyRateRule() {
    std::vector<TFileReadTime> times;
    times.reserve(FTimedFiles.size());
    for (const TTimedFile& f : FTimedFiles) times.push_back({f.Size, f.Ms});
    for (const std::size_t i : RateOutliers(times)) {
        const TTimedFile& f = FTimedFiles[i];
        TFileData& record = FFileList.Record(f.Entry);
        if (record.SlowReadMs > 0) continue;  // named by its time already
        record.SlowReadMs = static_cast<std::int32_t>(std::min<std::int64_t>(f.Ms, std::numeric_limits<std::int32_t>::max()));
        RateCurve.MarkRange(f.CurveStart, f.CurveEnd, TRateMarkKind::Weak, FFileList.Name(f.Entry));
    }
    FTimedFiles.clear();
    FTimedFiles.shrink_to_fit();
}

std::int32_t TCheckRuns::SlowReadCount() const {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < FFileList.Count(); ++i)
        if (FFileList.Record(i).SlowReadMs > 0) ++n;
    return n;
}

void TCheckRuns::Configure(const TRunSettings& settings) {
    FBlockSize = settings.Fingerprint.BlockSize;
    FMiddleMinSize = settings.Fingerprint.MiddleMinSize;
    QueueDepth = settings.QueueDepth;
    ReadTimeoutSeconds = settings.Fingerprint.ReadTimeoutSeconds;
    SlowReadSeconds = settings.Fingerprint.SlowReadSeconds;
    FFileList.SetSorted(true);
}

void TCheckRuns::RecordChosenFolders(const std::vector<std::string>& folders) {
    TStringList source;
    for (const std::string& f : folders) source.Add(f);
    TStringList outermost = source;
    RemoveNestedDirs(source, outermost, false);
    FHost.ProgressSetMax(10);
    FHost.ProcessMessages();
    RecordFolders(outermost.ToVector());
}

void TCheckRuns::RecordFolders(const std::vector<std::string>& folders) {
    LastOutcome = TRunOutcome::None;
    RateCurve.Clear();
    if (!ClaimListFile()) {
        LastOutcome = TRunOutcome::ListInUse;
        return;
    }
    TFinally release([this] { ReleaseListFile(); });  // after the save
    ClearList();
    TListUpdate update(FHost);
    // Declared after the update block, so the row count is set before the updates resume.
    TFinally showRows([this] { FHost.ListSetItemCount(FFileList.Count()); });

    FFileList.SetSorted(true);
    TreeScan.SetFileMaskCommaText("*.*");
    TreeScan.Tag = kRecordTag;
    // A recording takes what the user chose, other file systems mounted below it included.
    TreeScan.StayOnFileSystem = false;

    FStalledInRow = 0;
    FMediumStalled = false;
    FStalledStart.clear();
    SetUpWait(FMediumWait);
    (void)FMediumCalls.Prepare();
    FDepthRoot.clear();
    FUnreadFolders.clear();
    {
        TFinally endLookAhead([this] {
            EndLookAhead();
            AbandonFullReader();
            FReadingAll = false;
        });
        if (ReadAllData) BeginReadingAll(folders, false);
        for (const auto& folder : folders) {
            if (FCancelled || FMediumStalled) break;
            if (!FReadingAll) StartLookAhead(folder, false);
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
            if (FCancelled || FMediumStalled) break;
            TreeScan.SetInitialDirectory(folder);
            TreeScan.Execute();
        }
    }

    EndRecording();
}

void TCheckRuns::AddFiles(const std::vector<std::string>& files) {
    LastOutcome = TRunOutcome::None;
    if (!ClaimListFile()) {
        LastOutcome = TRunOutcome::ListInUse;
        return;
    }
    TFinally release([this] { ReleaseListFile(); });  // after the save
    // Another run saved since the list was loaded: its entries are kept. A list that cannot be
    // read now is reported and not overwritten.
    if (ReloadListIfChanged() == -2) return;
    // Only this run's files count as read slowly in its message.
    for (std::int32_t i = 0; i < FFileList.Count(); ++i) FFileList.Record(i).SlowReadMs = 0;
    FDiffCount = 0;
    FUnreadCount = 0;
    FDupCount = 0;
    FCancelled = false;
    FMediumStalled = false;

    // Finally steps, in the order they run: row count, updates resumed, then idle.
    TFinally idle([this] {
        FHost.SetRunning(false);
        FHost.SetStatusLabel(kIdleDropLabel);
        FHost.ProgressSetPosition(0);
    });
    TListUpdate update(FHost);
    TFinally showRows([this] { FHost.ListSetItemCount(FFileList.Count()); });

    FHost.SetRunning(true);
    FHost.ProgressSetMax(static_cast<int>(files.size()));
    FFileList.SetSorted(true);

    // No cancel test here: every given file is recorded, a cancel only discards the result
    // (the files after it are not read any more).
    FStalledInRow = 0;
    FStalledStart.clear();
    SetUpWait(FMediumWait);
    (void)FMediumCalls.Prepare();
    FDepthRoot.clear();
    {
        TFinally endLookAhead([this] {
            EndLookAhead();
            AbandonFullReader();
            FReadingAll = false;
        });
        if (ReadAllData) {
            FReadAllTotal = FReadAllBase = 0;
            for (const auto& file : files) FReadAllTotal += std::max<std::int64_t>(GetFileSize64(file), 0);
            FReadAllStartMs = SteadyMs();
            FReadAllToldMs = 0;
            FReadingAll = true;
        }
        for (const auto& file : files) {
            if (FMediumStalled) break;
            if (FReadingAll) {
                BeginFullReadOf(file);
                RecordFile(file, -1);
                FTakenAhead = false;
            } else {
                AddFile(file);
            }
        }
    }

    EndRecording();
}

void TCheckRuns::AddFile(const std::string& filePath) {
    FTakenAhead = false;
    FFileStartMs = -1;
    StartFileTiming();
    TFinally fileDone([this] { FTakenAhead = false; FFileStartMs = -1; });
    // A file that is not read: no samples, recorded as unreadable (the run is discarded).
    auto unread = [this] {
        FAheadResult = TLookAheadResult{};
        FAheadResult.Opened = true;
        FTakenAhead = true;
    };
    std::int64_t size = -1;
    if (FCancelled) {
        unread();
    } else {
        if (!FLookAhead) {
            SettleAbandoned(true);
            // One file at a time, each read queued, so that the wait has a time limit and
            // serves the host; where reads cannot be queued, the one-at-a-time path.
            auto lookAhead = std::make_unique<TSampleLookAhead>(1u, FBlockSize, FMiddleMinSize, false, 1u);
            if (lookAhead->Ready()) {
                SetUpWait(lookAhead->Wait);
                FLookAhead = std::move(lookAhead);
            }
        }
        // Opened off this thread, under the time limit: a given file's medium may hang too.
        auto opened = std::make_shared<platform::TFileHandle>();
        const bool answered =
            !FLookAhead || FMediumCalls.Run([opened, filePath] { (void)opened->OpenRead(filePath); }, FMediumWait, filePath);
        if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
        if (!answered) {
            unread();
            if (FMediumWait.TimedOut()) {
                FAheadResult.Opened = false;  // as a file that cannot be opened
                size = 0;
                MediumTimedOut(TreeScan);
            }
        } else if (FLookAhead) {
            if (!FAbandoned.Empty()) SettleAbandoned(false);
            FAheadResult = FLookAhead->TakeFile(filePath, std::move(*opened));
            if (FWaitError) {
                EndLookAhead();
                std::rethrow_exception(std::exchange(FWaitError, nullptr));
            }
            if (FAheadResult.Interrupted) {
                EndLookAhead();
                unread();
            } else {
                FTakenAhead = !FAheadResult.OneAtATime;
                if (FAheadResult.TimedOut) {
                    EndLookAhead();
                    if (++FStalledInRow >= kMostStalledFilesInRow) FMediumStalled = true;
                } else if (FAheadResult.Opened && FAheadResult.Size > 0) {
                    FStalledInRow = 0;  // the medium answered
                }
                if (FAheadResult.Opened) size = FAheadResult.Size;
            }
        }
    }
    RecordFile(filePath, size);
}

void TCheckRuns::BeginFullReadOf(const std::string& filePath) {
    FFullReadOpened = false;
    if (FCancelled || !EnsureFullReader()) return;  // ReadEveryByte tells
    std::int64_t size = -1;
    FFullReadOpened = FFullReader->Begin(filePath, size);  // never opened ahead: no walk
}

void TCheckRuns::RecordFile(const std::string& filePath, std::int64_t fileSize) {
    RecordFile(filePath, fileSize, nullptr);
}

void TCheckRuns::RecordFile(const std::string& filePath, std::int64_t fileSize,
                            const std::string* nameSortKey) {
    StartFileTiming();
    FHost.SetStatusText(kReadingPrefix + filePath);
    if (fileSize == -1) fileSize = GetFileSize64(filePath);
    if (!FReadingAll) FHost.ProgressStep();  // reading every byte, the bar follows the bytes
    FHost.ProcessMessages();

    TFileData record;
    record.Size = fileSize;
    if (FReadingAll) {
        // Every byte first, the samples taken from the same bytes; a cancel meanwhile adds
        // nothing (the run is discarded).
        if (!ReadEveryByte(filePath, fileSize)) return;
        FReadAllBase += std::max<std::int64_t>(fileSize, 0);
    }
    FingerprintNewEntry(filePath, record, stRecorded, false);  // sources are read as they are
    if (FReadingAll) {
        // A read that failed anywhere in the file makes it unreadable, as a failed sample does.
        if (!FFullReadOk) {
            record.Status = stUnreadable;
        } else if (FAheadResult.Opened) {
            record.HasCRCWhole = true;
            record.CRCWhole = FFullReadCRC;
        }
    }
    FinishFileTiming(record);
    std::string name = ExtractFileName(filePath);
    FHost.EntryDecided(name, record);
    if (nameSortKey)
        FFileList.Add(std::move(name), record, *nameSortKey);
    else
        FFileList.Add(std::move(name), record);
}

void TCheckRuns::TreeScanFileFound(TTreeScanner& sender) {
    // The walk reports the rest of a folder after it was told to stop: nothing is read then.
    if (FCancelled || FMediumStalled) {
        sender.ContinueScan = false;
        EndLookAhead();  // reads in flight are not waited for
        return;
    }
    FTakenAhead = false;
    TFinally fileDone([this] { FTakenAhead = false; FFileStartMs = -1; });
    if (sender.FileTimedOut()) {
        // Its open (or size) did not answer in time: a file that cannot be opened, and one
        // more that the medium left without answer.
        FileNotAnswered(sender);
        MediumTimedOut(sender);
        if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
        if (FCancelled) sender.ContinueScan = false;
        return;
    }
    std::int64_t size = -1;
    StartFileTiming();
    if (FLookAhead) {
        if (!FAbandoned.Empty()) SettleAbandoned(false);
        // This file and the next ones of its folder were opened and their samples queued
        // ahead; it is judged by what was read then, with the size it had then.
        FAheadResult = FLookAhead->Take(sender);
        if (FAheadResult.Interrupted) {
            // Cancelled while waiting for reads: the walk ends here.
            sender.ContinueScan = false;
            EndLookAhead();
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
            return;
        }
        FTakenAhead = !FAheadResult.OneAtATime;
        if (FAheadResult.TimedOut) {
            AfterTimeout(sender);
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
        } else if (FAheadResult.Opened && FAheadResult.Size > 0) {
            FStalledInRow = 0;  // the medium answered
        }
        size = FAheadResult.Opened ? FAheadResult.Size : sender.FileSize();
    } else if (FReadingAll) {
        size = BeginFullRead(sender);
    } else {
        size = sender.FileSize();
    }
    if (sender.Tag == kRecordTag) {
        // The walk sorted the folder by the same keys the list orders by: reuse them.
        const bool sameKeys = &FFileList.Collation() == &TTreeScanner::NameCollation();
        RecordFile(sender.FileFound(), size, sameKeys ? sender.FileFoundSortKey() : nullptr);
    }
    else if (sender.Tag == kVerifyTag) {
        VerifyFoundFile(sender.FileFound(), size);
        if (FReadingAll) FReadAllBase += std::max<std::int64_t>(size, 0);
    }
    if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
    // Cancelled meanwhile: the walk opens no further file at its turn.
    if (FCancelled) sender.ContinueScan = false;
}

void TCheckRuns::FileNotAnswered(TTreeScanner& sender) {
    const std::string& filePath = sender.FileFound();
    // Nothing of it is read: every path that would open it finds it unopened.
    FTakenAhead = true;
    FAheadResult = TLookAheadResult{};
    FFullReadOpened = false;
    const std::int64_t size = sender.FileSize();  // -1: the medium never told it
    if (sender.Tag == kRecordTag) {
        const bool sameKeys = &FFileList.Collation() == &TTreeScanner::NameCollation();
        RecordFile(filePath, std::max<std::int64_t>(size, 0), sameKeys ? sender.FileFoundSortKey() : nullptr);
        return;
    }
    if (sender.Tag != kVerifyTag) return;
    FHost.SetStatusText(kCheckingPrefix + filePath);
    if (!ReadAllData) FHost.ProgressStep();
    ++FCheckedCount;
    FHost.ProcessMessages();
    // Without its size, the listed entry of that name that no file has claimed yet is its own.
    std::int32_t i = size >= 0 ? FindEntry(filePath, size) : -1;
    if (size < 0) {
        const std::string name = ExtractFileName(filePath);
        for (std::int32_t k = 0; k < FFileList.Count() && i < 0; ++k)
            if (FFileList.Record(k).Path.empty() && FFileList.Name(k) == name) i = k;
    }
    if (i < 0) {
        ++FNewCount;
        TFileData record;
        record.Size = std::max<std::int64_t>(size, 0);
        record.Path = ExtractFilePath(filePath);
        record.Status = stUnreadable;
        FFileList.Add(ExtractFileName(filePath), record);  // unsorted: appended
        i = FFileList.Count() - 1;
    } else {
        FFileList.Record(i).Path = ExtractFilePath(filePath);
        FFileList.Record(i).Status = stUnreadable;
    }
    if (FReadingAll) RateCurve.Mark(RateCurve.Position(), TRateMarkKind::Failed, FFileList.Name(i));
    FHost.EntryDecided(FFileList.Name(i), FFileList.Record(i));
}

void TCheckRuns::VerifyFoundFile(const std::string& filePath, std::int64_t fileSize) {
    StartFileTiming();
    FHost.SetStatusText(kCheckingPrefix + filePath);
    if (!ReadAllData) FHost.ProgressStep();  // reading every byte, the bar follows the bytes
    ++FCheckedCount;
    FHost.ProcessMessages();

    const std::int32_t decided = CompareFoundFile(filePath, fileSize);
    if (decided >= 0) {
        TFileData& record = FFileList.Record(decided);
        const std::int64_t took = FinishFileTiming(record);
        // On the rate's axis: failed files red, weak ones orange.
        if (FReadingAll) {
            const std::string name = FFileList.Name(decided);
            if (record.Status < 0)
                RateCurve.Mark(FRateFileStart, TRateMarkKind::Failed, name);
            else if (record.SlowReadMs > 0)
                RateCurve.Mark(FRateFileStart, TRateMarkKind::Weak, name);
            else if (record.Size >= 1048576 && FFullReadOk)
                FTimedFiles.push_back({decided, record.Size, took, FRateFileStart, RateCurve.Position()});
        }
    }
    FFileStartMs = -1;
    if (decided >= 0) FHost.EntryDecided(FFileList.Name(decided), FFileList.Record(decided));
}

std::int32_t TCheckRuns::CompareFoundFile(const std::string& filePath, std::int64_t fileSize) {
    const std::int32_t i = FindEntry(filePath, fileSize);
    // Reading every byte: read first, the samples taken from the same bytes; a cancel
    // meanwhile leaves the entry as it is (the run is discarded).
    if (FReadingAll && !ReadEveryByte(filePath, fileSize)) return -1;
    if (i < 0) {
        ++FNewCount;
        TFileData record;
        record.Size = fileSize;
        record.Path = ExtractFilePath(filePath);
        FingerprintNewEntry(filePath, record, stNewFile, true);
        if (record.Status == stNewFile && !ReadWholeFile(filePath, fileSize)) record.Status = stUnreadable;
        if (FReadingAll && FFullReadOk && FAheadResult.Opened) {
            record.HasCRCWhole = true;
            record.CRCWhole = FFullReadCRC;
        }
        FFileList.Add(ExtractFileName(filePath), record);  // unsorted: appended
        return FFileList.Count() - 1;
    }

    TFileData& entry = FFileList.Record(i);
    entry.Path = ExtractFilePath(filePath);
    if (!OpenSource(filePath)) {
        entry.Status = stUnreadable;
        return i;
    }
    if (FTakenAhead && FAheadResult.TimedOut) {
        // Its samples did not arrive within the time limit: a failed read of a listed file.
        entry.Status = stReadError;
        ++FDiffCount;
        return i;
    }
    TOpenFileGuard open(FCRCCalc);
    try {
        ReadFromDevice();
        const TFingerprint fp = TakeOpenFingerprint(fileSize);
        // Plain equality: a sample that cannot be read (0) is a difference, not "unreadable".
        if (fp.Head == entry.CRCHead && fp.Middle == entry.CRCMiddle && fp.Tail == entry.CRCTail) {
            entry.Status = stMatch;
        } else {
            entry.Status = stCRCError;
            ++FDiffCount;
        }
        // A read failure anywhere in the file, between the samples too, is a failed read.
        if (!ReadWholeFile(filePath, fileSize)) {
            if (entry.Status == stMatch) ++FDiffCount;
            entry.Status = stReadError;
        } else if (FReadingAll && entry.HasCRCWhole) {
            // Every byte arrived: equal samples are not enough, the whole file must be equal.
            ++FComparedInFullCount;
            if (entry.Status == stMatch && FFullReadCRC != entry.CRCWhole) {
                entry.Status = stCRCError;
                ++FDiffCount;
            }
        }
    } catch (...) {
        // An error while comparing marks this file and goes no further: the walk continues.
        entry.Status = stReadError;
        ++FDiffCount;
    }
    return i;
}

// Before a verification that reads every byte: the bytes of the files it will find, walked
// as it will walk, for the progress by bytes.
void TCheckRuns::CountBytesToRead(const std::vector<std::string>& roots, bool stayOnFileSystem) {
    FReadAllTotal = FReadAllBase = 0;
    TTreeScanner count;
    count.FindHiddenFiles = TreeScan.FindHiddenFiles;
    count.FindHiddenFolders = TreeScan.FindHiddenFolders;
    count.StayOnFileSystem = stayOnFileSystem;
    count.SetHost(&FHost);
    count.MediumWait = &FMediumWait;
    count.SetFileMaskCommaText("*.*");
    count.OnFileFound = [this](TTreeScanner& sender) {
        FReadAllTotal += std::max<std::int64_t>(sender.FileSize(), 0);
        if (FCancelled) sender.ContinueScan = false;
    };
    for (const std::string& root : roots) {
        if (FCancelled) break;
        count.SetInitialDirectory(root);
        count.Execute();
    }
    FReadAllStartMs = SteadyMs();
    FReadAllToldMs = 0;
}

void TCheckRuns::BeginReadingAll(const std::vector<std::string>& roots, bool stayOnFileSystem) {
    // Every byte is read in file order, the samples taken on the way: no sample look-ahead;
    // the full reader opens the files, ahead or at their turn.
    CountBytesToRead(roots, stayOnFileSystem);
    EndLookAhead();
    TreeScan.OpenFilesAtTurn = false;
    LastQueueDepth = static_cast<int>(TFullReader::kDepth);
    FReadingAll = true;
}

void TCheckRuns::VerifyMedium(const std::string& root) {
    LastOutcome = TRunOutcome::None;
    RateCurve.Clear();
    FTimedFiles.clear();
    ClearList();
    const std::int32_t loaded = LoadList();
    if (loaded >= 1) {
        FHost.ProgressSetMax(FFileList.Count());
    } else {
        const std::string question =
            std::string(loaded == -1 ? kNoListFound : kListUnreadable) + kGoOnWithoutList;
        if (FHost.ShowMsg(question, TMsgKind::Confirmation, mbYesCancel) != mrYes) {
            LastOutcome = TRunOutcome::Declined;
            return;
        }
        FHost.ProgressSetMax(10);
    }

    // The update block ends inside the report, or by this object if an error leaves first.
    std::optional<TListUpdate> update;
    update.emplace(FHost);

    for (int i = 0; i < FFileList.Count(); ++i) FFileList.Record(i).Status = stUnreadable;
    FFileList.SetSorted(false);  // new entries go to the end
    FComparedInFullCount = 0;

    bool cancelled = false;
    auto report = [&] {
        cancelled = FCancelled;
        if (cancelled) {
            ClearList();
            FUnreadFolders.clear();
        } else {
            ApplyRateRule();
            CountUnreadable();
            FHost.ProgressSetPosition(FHost.ProgressMax());
        }
        FHost.ListSetItemCount(FFileList.Count());
        update.reset();
        FHost.ListInvalidate();
        FHost.ProcessMessages();

        const std::string newLine =
            FNewCount > 0 ? std::to_string(FNewCount) + kNewFilesLine : std::string("\r");
        // Reading every byte, the verdict's reach: how many of the files found were compared
        // in full, after the report.
        const std::string inFull = ReadAllData ? "\r" + std::string(kComparedInFullHead) +
                                                     GroupedCount(FComparedInFullCount) + kComparedInFullOf +
                                                     GroupedCount(FCheckedCount) + kComparedInFullTail
                                               : std::string();
        // Folders that could not be read: one line after the designed text.
        // Files read only slowly: one sentence after that.
        const std::string folders = UnreadFoldersLine() + (cancelled ? std::string() : SlowReadsLine(SlowReadCount()));
        if (FMediumStalled && !cancelled) {
            FHost.ShowMsg(MediumStalledText(kMediumStalledVerify, FStalledStart) + folders, TMsgKind::Warning, mbOK);
        } else if (FCheckedCount < 1 && !cancelled) {
            FHost.ShowMsg(kNothingFound + folders, TMsgKind::Warning, mbOK);
        } else if (!cancelled && FDiffCount == 0 && FUnreadCount == 0) {
            FHost.ShowMsg(kNoDifferences + newLine + inFull + folders, TMsgKind::Information, mbOK);
        } else if (!cancelled) {
            std::string text = kDiffHead + std::to_string(FDiffCount) + kDiffCount;
            if (FUnreadCount > 0) text += std::to_string(FUnreadCount) + kUnreadableLine;
            text += kDiffHint;
            text += newLine;
            text += "\r";
            text += kDiffAdvice;
            text += inFull;
            text += folders;
            FHost.ShowMsg(text, TMsgKind::Warning, mbOK);
        } else {
            FHost.ShowMsg(kCancelledByUser, TMsgKind::Information, mbOK);
        }
    };

    FStalledInRow = 0;
    FMediumStalled = false;
    FStalledStart.clear();
    SetUpWait(FMediumWait);
    (void)FMediumCalls.Prepare();
    FDepthRoot.clear();
    FUnreadFolders.clear();
    try {
        TFinally endLookAhead([this] {
            EndLookAhead();
            AbandonFullReader();
            FReadingAll = false;
        });
        if (ReadAllData) {
            BeginReadingAll({root}, true);
        } else {
            StartLookAhead(root, true);
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
        }
        TreeScan.SetInitialDirectory(root);
        TreeScan.SetFileMaskCommaText("*.*");
        TreeScan.Tag = kVerifyTag;
        // A medium holds no other medium: stay on the file system of the root.
        TreeScan.StayOnFileSystem = true;
        if (!FCancelled && !FMediumStalled) TreeScan.Execute();
        // A cancel that came while the last file was read counts too: the host is asked
        // before the outcome is settled.
        FHost.ProcessMessages();
    } catch (...) {
        report();  // the report comes first, with the counts reached; then the error goes on
        throw;
    }
    report();
    LastOutcome = cancelled        ? TRunOutcome::Cancelled
                  : FMediumStalled ? TRunOutcome::MediumStalled
                                   : TRunOutcome::Completed;
}

}  // namespace kelvaro
