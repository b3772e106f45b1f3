#include "runs/Runs.h"

#include "runs/ReadTiming.h"
#include "runs/RunTexts.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "core/ListFile.h"
#include "platform/fs/DirEnum.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/MediumKind.h"
#include "platform/io/DescriptorBudget.h"
#include "platform/io/ReadQueue.h"
#include "scan/FileUtils.h"

namespace kelvaro {
namespace {

using namespace runtexts;

// Malformed lines named one by one in the message at most.
constexpr std::size_t kMostMalformedShown = 10;

// Names compared as FindEntry compares them: ASCII letters without case.
std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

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

// Closes the reader's file on every path; aside where a close may wait for the medium
// (FUSE and network file systems flush), so that it never hangs this thread.
class TOpenFileGuard {
public:
    TOpenFileGuard(TCRC32Calc& reader, bool closeAside) : FReader(reader), FCloseAside(closeAside) {}
    ~TOpenFileGuard() {
        if (FCloseAside) platform::CloseAside(FReader.TakeFile());
        else FReader.CloseFile();
    }
    TOpenFileGuard(const TOpenFileGuard&) = delete;
    TOpenFileGuard& operator=(const TOpenFileGuard&) = delete;

private:
    TCRC32Calc& FReader;
    bool FCloseAside;
};

// A folder of a recording's walk that cannot be listed tells that the source itself is gone
// when the error says so (a file system whose server went away, a device unplugged), or when
// the folders above it are no longer the ones the walk entered (an unmount, a lazy one too);
// otherwise it is a folder of its own that could not be read (or that the user deleted).
// `answered` is false when the folders above did not answer in time (or the wait was cancelled).
bool SourceGone(const TTreeScanner& walk, int error, bool& answered) {
    answered = true;
    if (platform::MediumGoneError(error)) return true;
    return !walk.EnteredFoldersUnchanged(&answered);
}

// Whether a folder of a source is still the one it was and still answers: its identity may
// come from the system's cache after the file system's server went away, the opening of the
// folder does not. Made on the medium's worker.
bool SourceFolderStays(const std::string& folder, const platform::TFolderIdentity& was) {
    platform::TFolderIdentity now;
    if (!platform::FolderIdentityOf(folder, now) || !(now == was)) return false;
    platform::TDirReader reader;
    return reader.Open(folder) || !platform::MediumGoneError(reader.Error());
}

// A source folder's identity as a call on the medium takes it.
struct TFolderAnswer {
    platform::TFolderIdentity Identity;
    bool Known = false;
    bool Stays = true;
};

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

// A read of the entry's file failed for a reason the system gave: its tip names it.
void NoteReadError(TFileData& entry, std::int32_t error) noexcept {
    if (error == 0) return;
    entry.Note = TEntryNote::ReadFailed;
    entry.NoteValue = error;
}

}  // namespace

// Before a verification reads a file's samples: they must come from the device, not from the
// page cache (a file just copied to a stick is still cached).
void TCheckRuns::ReadFromDevice() {
    // A file read ahead had its pages dropped before its samples were queued.
    if (FSettings.DropCacheBeforeVerify && !FTakenAhead) FCRCCalc.DropCachedPages();
}

TCheckRuns::TCheckRuns(TRunHost& host, std::string listFilePath)
    : FList(host, std::move(listFilePath)), FHost(host) {
    TreeScan.FindHiddenFiles = true;
    TreeScan.FindHiddenFolders = true;
    TreeScan.OnFileFound = [this](TTreeScanner& sender) { TreeScanFileFound(sender); };
    TreeScan.OnFolderUnreadable = [this](TTreeScanner& sender, const std::string& folder, int error) {
        if (error == ETIMEDOUT) {
            FUnreadFolders.push_back({folder, error});
            FHost.FolderUnreadable(folder, error);
            // A folder that does not answer counts as a file does; the folder a walk starts
            // with leaves nothing else to ask.
            std::string start = sender.InitialDirectory();
            if (!start.empty() && start.back() != platform::kPathDelim) start += platform::kPathDelim;
            if (folder == start) {
                FStalledStart = folder;
                FMediumStalled = true;
                sender.ContinueScan = false;
            } else {
                MediumTimedOut(sender);
            }
            return;
        }
        // A recording whose source is gone saves nothing: the walk ends here.
        bool answered = true;
        if (sender.Tag == kRecordTag && SourceGone(sender, error, answered)) {
            SourceVanished(folder);
            sender.ContinueScan = false;
            return;
        }
        if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
        FUnreadFolders.push_back({folder, error});
        FHost.FolderUnreadable(folder, error);
        // The folders above that did not answer in time count as a folder that does not.
        if (!answered && FMediumWait.TimedOut()) MediumTimedOut(sender);
        else if (!answered) sender.ContinueScan = false;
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
    wait.ReadTimeoutSeconds = std::max(0, FSettings.Fingerprint.ReadTimeoutSeconds);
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
        return !FList.FCancelled;
    };
}

bool TCheckRuns::EveryByteArrived() const noexcept {
    return !FReadingAll || FFullReadOk;
}

std::int32_t TCheckRuns::ReadErrorInHand() const noexcept {
    return FTakenAhead ? FAheadResult.ReadError : FCRCCalc.ReadError();
}

bool TCheckRuns::EnsureFullReader() {
    if (FFullReader) return true;
    // As many given-up readers as sets of given-up sample reads at most: beyond, the oldest
    // is waited for, the host served meanwhile.
    FAbandonedFull.MakeRoom([this] { return !FList.FCancelled; }, [this] { FHost.ProcessMessages(); });
    if (FList.FCancelled) return false;
    auto reader = std::make_unique<TFullReader>();
    if (!reader->Ready()) return false;
    SetUpWait(reader->Wait);
    reader->SetSampling(FBlockSize, FMiddleMinSize);
    if (FSettings.ChecksumAlgorithm) reader->SetChecksum(*FSettings.ChecksumAlgorithm);
    // The next files of the folder being walked, opened ahead within the descriptors the
    // process can spare, never more than reads in flight.
    reader->FilesAhead = [this] { return TreeScan.FilesAhead(); };
    reader->OpenAhead = [this](std::size_t n, std::string& path, platform::TFileHandle& handle, std::int64_t& size) {
        TreeScan.FileAheadPath(n, path);
        if (!TreeScan.OpenFileAhead(n, handle)) return false;
        size = handle.Size();
        return true;
    };
    reader->MostFilesAhead = std::min<std::size_t>(platform::DescriptorsForReadingAhead(), reader->InFlightLimit());
    // As the walk closes its files: aside where a close may wait for a server.
    reader->CloseFilesAside = TreeScan.CloseFilesAside;
    reader->SetSubmitAsync(FReadAllSubmitAsync);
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
    FFullReadChecksum.clear();
    FRateFileStart = RateCurve.Position();
    TellReadAllProgress(filePath, 0, true);
    if (FList.FCancelled) {
        TreeScan.ContinueScan = false;
        return false;
    }
    if (!FFullReadOpened) {
        platform::TFileHandle handle;
        if (TreeScan.SearchInProgress() && TreeScan.FileFound() == filePath) {
            (void)TreeScan.OpenFileFound(handle);
        } else {
            // A given file (no walk): opened on the medium's worker under the time limit.
            auto opened = std::make_shared<platform::TFileHandle>();
            const bool answered =
                FMediumCalls.Run([opened, filePath] { (void)opened->OpenRead(filePath); }, FMediumWait, filePath);
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
            if (answered) {
                handle = std::move(*opened);
            } else if (FMediumWait.TimedOut()) {
                MediumTimedOut(TreeScan);  // as a file that cannot be opened
            } else {
                return false;  // cancelled: nothing is recorded
            }
        }
        if (!FFullReader) {
            // Not even the smallest chunk of memory: a file with bytes cannot be read, a read
            // failure (its samples are 0); an empty one has nothing to read. Opened only to
            // tell an unreadable file; the next file tries again.
            FAheadResult.Opened = handle.IsOpen();
            FFullReadOk = FAheadResult.Opened && size == 0;
            FFullReadCRC = 0;  // of no bytes
            if (FFullReadOk && FSettings.ChecksumAlgorithm) {
                TChecksum none(*FSettings.ChecksumAlgorithm);
                FFullReadChecksum = none.Finish();
            }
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
    FAheadResult.ReadError = FFullReader->ReadError();
    switch (result) {
        case TFullReadResult::Read:
            FFullReadOk = FFullReader->WholeCRC(FFullReadCRC);
            if (FFullReadOk && FSettings.ChecksumAlgorithm && !FFullReader->TakeChecksum(FFullReadChecksum))
                FFullReadChecksum.clear();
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

TCheckRuns::TFingerprintSeam TCheckRuns::SetFingerprintSeam(TFingerprintSeam seam) {
    std::swap(FFingerprintSeam, seam);
    return seam;
}

TFingerprint TCheckRuns::TakeOpenFingerprint(std::int64_t size) {
    if (FFingerprintSeam) FFingerprintSeam(size);
    if (FTakenAhead) return FAheadResult.Print;  // read ahead, with the same size
    return TakeFingerprint(FCRCCalc, size, FBlockSize, FMiddleMinSize);
}

void TCheckRuns::EndLookAhead() noexcept { FAbandoned.Take(std::move(FLookAhead)); }

void TCheckRuns::SettleAbandoned(bool makeRoom) {
    if (makeRoom)
        FAbandoned.MakeRoom([this] { return !FList.FCancelled; }, [this] { FHost.ProcessMessages(); });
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
    if (FList.FCancelled) {
        sender.ContinueScan = false;
        return;
    }
    StartLookAhead(FLookAheadRoot, FLookAheadFromDevice);
    if (FMediumStalled || FList.FCancelled) sender.ContinueScan = false;
}

bool TCheckRuns::AskMedium(const std::string& root) {
    if (root == FDepthRoot) return true;
    // The medium is asked (a stat of the root) for its depth and kind, under the time limit
    // like every call on it; once per walk.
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
        if (FWaitError) return false;
        if (FMediumWait.TimedOut()) RootNotAnswered(root);
        return false;  // cancelled: the walk ends at once
    }
    FDepthRoot = root;
    FDepthOfRoot = asked->Depth;
    FRootOnBlockDevice = asked->Kind != platform::TMediumKind::NoBlockDevice;
    return true;
}

void TCheckRuns::ReadAllOn(const std::string& root) {
    // Where a read or a close may wait for a server (FUSE, network file systems, or a medium
    // not asked), reads go straight to the kernel's workers and closes aside; on a block
    // device both are made here, at a fraction of the cost.
    const bool onBlockDevice = AskMedium(root) && FRootOnBlockDevice;
    TreeScan.CloseFilesAside = !onBlockDevice;
    FReadAllSubmitAsync = !onBlockDevice;
    if (FFullReader) {
        FFullReader->SetSubmitAsync(FReadAllSubmitAsync);
        FFullReader->CloseFilesAside = TreeScan.CloseFilesAside;
    }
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
    FLastQueueDepth = 1;
    if (!AskMedium(root)) return;
    TreeScan.CloseFilesAside = !FRootOnBlockDevice;
    int depth = FSettings.QueueDepth > 0 ? FSettings.QueueDepth : FDepthOfRoot;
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
                                                        fromDevice && FSettings.DropCacheBeforeVerify, mostOpen);
    if (!lookAhead->Ready()) return;  // no queued reads here: one at a time
    lookAhead->SetSubmitAsync(!FRootOnBlockDevice);
    lookAhead->SetCloseAside(!FRootOnBlockDevice);
    SetUpWait(lookAhead->Wait);
    FLastQueueDepth = static_cast<int>(lookAhead->ReadLimit());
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
        if (!FList.FCancelled) return false;
        FList.ClearList();
        FUnreadFolders.clear();
        LastOutcome = TRunOutcome::Cancelled;
        return true;
    };
    if (cancelled()) return;  // no duplicate check then
    if (FSourceGone) {
        FList.ClearList();
        FUnreadFolders.clear();
        FHost.ShowMsg((FAddingFiles ? kSourceGoneAdd : kSourceGoneRecord) + FSourceGoneFolder + kSourceGoneTail,
                      TMsgKind::Warning, mbOK);
        LastOutcome = TRunOutcome::SourceVanished;
        return;
    }
    if (FMediumStalled) {
        FList.ClearList();
        FHost.ShowMsg(MediumStalledText(kMediumStalledRecord, FStalledStart), TMsgKind::Warning, mbOK);
        LastOutcome = TRunOutcome::MediumStalled;
        return;
    }
    if (FList.CountDuplicates() > 0 &&
        FHost.ShowMsg(std::to_string(FList.FDupCount) + kDuplicatesQuestion, TMsgKind::Warning, mbYesNo) != mrYes) {
        FList.ClearList();
        LastOutcome = TRunOutcome::Declined;
        return;
    }
    if (cancelled()) return;
    FList.CountUnreadable();
    FNameTooLongCount = 0;
    for (int i = 0; i < FList.FFileList.Count(); ++i)
        if (FList.FFileList.Record(i).Status == stNameTooLong) ++FNameTooLongCount;
    std::string text;
    if (FList.FUnreadCount > 0) text = std::to_string(FList.FUnreadCount) + kUnreadableLine + kUnreadableHint;
    if (FNameTooLongCount > 0)
        text += (text.empty() ? "" : "\r") + std::to_string(FNameTooLongCount) + kNameTooLongLine;
    text += UnreadFoldersLine();
    // Files read only slowly: one sentence after the designed text.
    text += SlowReadsLine(SlowReadCount());
    if (!text.empty()) FHost.ShowMsg(text[0] == '\r' ? text.substr(1) : text, TMsgKind::Warning, mbOK);
    (void)ReportListFileError(FHost, FList.SaveList());
    LastOutcome = TRunOutcome::Completed;
}

// The one place where a run opens a file to read: the file that the walk is reporting through
// the walk's open folder, so that a file whose full path the system refuses as too long is read
// all the same; any other file (a dropped one) by its path.
bool TCheckRuns::OpenSource(const std::string& filePath) {
    if (FTakenAhead) return FAheadResult.Opened;  // opened, and its samples read, ahead
    platform::TFileHandle handle;
    if (TreeScan.SearchInProgress() && TreeScan.FileFound() == filePath) {
        (void)TreeScan.OpenFileFound(handle);
    } else {
        // By its path: on the medium's worker under the time limit, as a given file's medium may hang.
        auto opened = std::make_shared<platform::TFileHandle>();
        auto why = std::make_shared<int>(0);  // errno belongs to the worker's thread
        const bool answered = FMediumCalls.Run(
            [opened, why, filePath] {
                errno = 0;
                (void)opened->OpenRead(filePath);
                *why = errno;
            },
            FMediumWait, filePath);
        if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
        if (!answered) {
            if (FMediumWait.TimedOut()) MediumTimedOut(TreeScan);  // as a file that cannot be opened
            return false;
        }
        errno = *why;
        handle = std::move(*opened);
    }
    return FCRCCalc.OpenFile(std::move(handle), true);
}

void TCheckRuns::FingerprintNewEntry(const std::string& filePath, TFileData& record,
                                     std::int16_t completeStatus, bool fromDevice) {
    if (!OpenSource(filePath)) {
        record.CRCHead = record.CRCMiddle = record.CRCTail = 0;
        record.Status = stUnreadable;
        return;
    }
    TOpenFileGuard open(FCRCCalc, TreeScan.CloseFilesAside);
    if (fromDevice) ReadFromDevice();
    const TFingerprint fp = TakeOpenFingerprint(record.Size);
    record.CRCHead = fp.Head;
    record.CRCMiddle = fp.Middle;
    record.CRCTail = fp.Tail;
    record.Status = fp.Complete() ? completeStatus : stUnreadable;
    NoteReadError(record, ReadErrorInHand());
}

void TCheckRuns::ShowFindings(const std::string& inFull, const std::string& tail) {
    const std::string newLine = FList.FNewCount > 0 ? std::to_string(FList.FNewCount) + kNewFilesLine : std::string("\r");
    // Folders that could not be read: one line after the designed text.
    const std::string folders = UnreadFoldersLine() + tail;
    if (FMediumStalled) {
        FHost.ShowMsg(MediumStalledText(kMediumStalledVerify, FStalledStart) + folders, TMsgKind::Warning, mbOK);
    } else if (FList.FCheckedCount < 1) {
        FHost.ShowMsg(kNothingFound + folders, TMsgKind::Warning, mbOK);
    } else if (FList.FDiffCount == 0 && FList.FUnreadCount == 0) {
        FHost.ShowMsg(kNoDifferences + newLine + inFull + folders, TMsgKind::Information, mbOK);
    } else {
        std::string text = kDiffHead + std::to_string(FList.FDiffCount) + kDiffCount;
        if (FList.FUnreadCount > 0) text += std::to_string(FList.FUnreadCount) + kUnreadableLine;
        text += kDiffHint;
        text += newLine;
        text += "\r";
        text += kDiffAdvice;
        text += inFull;
        text += folders;
        FHost.ShowMsg(text, TMsgKind::Warning, mbOK);
    }
}

bool TCheckRuns::ShowRunEnd(std::optional<TListUpdate>& update, bool applyRateRule) {
    const bool cancelled = FList.FCancelled;
    if (cancelled) {
        FList.ClearList();
        FUnreadFolders.clear();
    } else {
        if (applyRateRule) ApplyRateRule();
        FList.CountUnreadable();
        FHost.ProgressSetPosition(FHost.ProgressMax());
    }
    FHost.ListSetItemCount(FList.FFileList.Count());
    update.reset();
    FHost.ListInvalidate();
    FHost.ProcessMessages();
    return cancelled;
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
    if (IsSlowRead(record.Status, took, static_cast<std::int64_t>(FSettings.Fingerprint.SlowReadSeconds) * 1000))
        record.SlowReadMs = static_cast<std::int32_t>(std::min<std::int64_t>(took, std::numeric_limits<std::int32_t>::max()));
    return took;
}

void TCheckRuns::ApplyRateRule() {
    std::vector<TFileReadTime> times;
    times.reserve(FTimedFiles.size());
    for (const TTimedFile& f : FTimedFiles) times.push_back({f.Size, f.Ms});
    for (const std::size_t i : RateOutliers(times)) {
        const TTimedFile& f = FTimedFiles[i];
        TFileData& record = FList.FFileList.Record(f.Entry);
        if (record.SlowReadMs > 0) continue;  // named by its time already
        record.SlowReadMs = static_cast<std::int32_t>(std::min<std::int64_t>(f.Ms, std::numeric_limits<std::int32_t>::max()));
        RateCurve.MarkRange(f.CurveStart, f.CurveEnd, TRateMarkKind::Weak, FList.FFileList.Name(f.Entry));
    }
    FTimedFiles.clear();
    FTimedFiles.shrink_to_fit();
}

std::int32_t TCheckRuns::SlowReadCount() const {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < FList.FFileList.Count(); ++i)
        if (FList.FFileList.Record(i).SlowReadMs > 0) ++n;
    return n;
}

void TCheckRuns::Configure(const TRunSettings& settings) {
    // The list's order is not an option: each run sets it as it starts (a fresh list is
    // sorted), so that changing an option after a verification leaves its rows in place.
    FSettings = settings;
    FBlockSize = settings.Fingerprint.BlockSize;
    FMiddleMinSize = settings.Fingerprint.MiddleMinSize;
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

bool TCheckRuns::EnoughDescriptors() {
    const unsigned free = platform::DescriptorsAtHand(kDescriptorsARunNeeds);
    if (free >= kDescriptorsARunNeeds) return true;
    FHost.ShowMsg(kFewDescriptorsHead + std::to_string(kDescriptorsARunNeeds) + kFewDescriptorsFree +
                      std::to_string(free) + kFewDescriptorsTail,
                  TMsgKind::Error, mbOK);
    return false;
}

void TCheckRuns::RecordFolders(const std::vector<std::string>& folders) {
    LastOutcome = TRunOutcome::None;
    if (!EnoughDescriptors()) return;
    RateCurve.Clear();
    if (ReportListFileError(FHost, FList.ClaimListFile())) {
        LastOutcome = TRunOutcome::ListInUse;
        return;
    }
    TFinally release([this] { FList.ReleaseListFile(); });  // after the save
    // A list the user protected is not replaced: said before anything is read.
    if (ReportListFileError(FHost, FList.ListFileReplaceable())) return;
    FList.ClearList();
    FListFromCheck = false;
    TListUpdate update(FHost);
    // Declared after the update block, so the row count is set before the updates resume.
    TFinally showRows([this] { FHost.ListSetItemCount(FList.FFileList.Count()); });

    FList.FFileList.SetSorted(true);
    TreeScan.SetFileMaskCommaText("*.*");
    TreeScan.Tag = kRecordTag;
    // A recording takes what the user chose, other file systems mounted below it included.
    TreeScan.StayOnFileSystem = false;
    // Whether a folder that cannot be listed means the source is gone asks the folders above it.
    TreeScan.TrackEnteredFolders = true;

    FStalledInRow = 0;
    FMediumStalled = false;
    FStalledStart.clear();
    SetUpWait(FMediumWait);
    (void)FMediumCalls.Prepare();
    FDepthRoot.clear();
    FNameTooLongCount = 0;
    FSourceGone = false;
    FUnreadFolders.clear();
    FChecksumRows.clear();
    // What the chosen folders are before anything is read, to tell at the end that they still
    // are. One that is not there at the start is passed over by the walk, as before; one that
    // does not answer in time is left to the walk, which tells it so.
    std::vector<platform::TFolderIdentity> roots(folders.size());
    std::vector<bool> rootKnown(folders.size());
    for (std::size_t i = 0; i < folders.size() && !FList.FCancelled; ++i) {
        rootKnown[i] = FolderIdentityOnMedium(folders[i], roots[i]);
    }
    {
        TFinally endLookAhead([this] {
            EndLookAhead();
            AbandonFullReader();
            FReadingAll = false;
            TreeScan.SetMediumCallsSpin(true);
            FReadAllSubmitAsync = true;  // the next files may lie anywhere
        });
        if (FSettings.ReadAllData) BeginReadingAll(folders, false);
        for (const auto& folder : folders) {
            if (FList.FCancelled || FMediumStalled || FSourceGone) break;
            if (!FReadingAll) StartLookAhead(folder, false);
            else ReadAllOn(folder);
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
            if (FList.FCancelled || FMediumStalled) break;
            TreeScan.SetInitialDirectory(folder);
            TreeScan.Execute();
        }
    }
    // The walk may have ended normally with the source already gone (in its last folder, or
    // unmounted lazily while its open folders still answered): the chosen folders must still
    // be the ones it started from.
    // A medium that stalled has ended the run already: nothing more is asked of it.
    for (std::size_t i = 0; i < folders.size() && !FSourceGone && !FList.FCancelled && !FMediumStalled; ++i) {
        if (rootKnown[i]) SourceStaysOnMedium(folders[i], roots[i]);
    }

    EndRecording();
}

void TCheckRuns::AddFiles(const std::vector<std::string>& files) {
    LastOutcome = TRunOutcome::None;
    if (!EnoughDescriptors()) return;
    if (ReportListFileError(FHost, FList.ClaimListFile())) {
        LastOutcome = TRunOutcome::ListInUse;
        return;
    }
    TFinally release([this] { FList.ReleaseListFile(); });  // after the save
    // Another run saved since the list was loaded: its entries are kept. A list that cannot be
    // read now is reported and not overwritten.
    if (ReportListFileError(FHost, FList.ReloadListIfChanged())) return;
    // The list shows a check of a checksum file, not the stored list: the files are added to
    // the stored one.
    if (FListFromCheck) {
        FList.ClearList();
        if (ReportListFileError(FHost, FList.LoadList())) return;
        FListFromCheck = false;
    }
    if (ReportListFileError(FHost, FList.ListFileReplaceable())) return;
    // Only this run's files count as read slowly in its message.
    for (std::int32_t i = 0; i < FList.FFileList.Count(); ++i) FList.FFileList.Record(i).SlowReadMs = 0;
    FList.FDiffCount = 0;
    FList.FUnreadCount = 0;
    FList.FDupCount = 0;
    FList.FCancelled = false;
    FMediumStalled = false;
    FNameTooLongCount = 0;
    FSourceGone = false;
    FAddingFiles = true;
    TFinally notAdding([this] { FAddingFiles = false; });

    // Finally steps, in the order they run: row count, updates resumed, then idle.
    TFinally idle([this] {
        FHost.SetRunning(false);
        FHost.SetStatusLabel(kIdleDropLabel);
        FHost.ProgressSetPosition(0);
    });
    TListUpdate update(FHost);
    TFinally showRows([this] { FHost.ListSetItemCount(FList.FFileList.Count()); });

    FHost.SetRunning(true);
    FHost.ProgressSetMax(static_cast<int>(files.size()));
    FList.FFileList.SetSorted(true);

    // No cancel test here: every given file is recorded, a cancel only discards the result
    // (the files after it are not read any more).
    FStalledInRow = 0;
    FStalledStart.clear();
    SetUpWait(FMediumWait);
    (void)FMediumCalls.Prepare();
    FDepthRoot.clear();
    // The folders of the given files, as they are before anything is read, to tell at the
    // end that they still are (a file that is gone alone is not the source gone).
    std::vector<std::pair<std::string, platform::TFolderIdentity>> sources;
    for (const auto& file : files) {
        if (FList.FCancelled) break;
        std::string folder = ExtractFilePath(file);
        if (folder.empty() || (!sources.empty() && sources.back().first == folder)) continue;
        platform::TFolderIdentity identity;
        if (FolderIdentityOnMedium(folder, identity)) sources.emplace_back(std::move(folder), identity);
    }
    {
        TFinally endLookAhead([this] {
            EndLookAhead();
            AbandonFullReader();
            FReadingAll = false;
            TreeScan.SetMediumCallsSpin(true);
            FReadAllSubmitAsync = true;  // the next files may lie anywhere
        });
        // Reading every byte, the sizes first (for the bar), on the medium's worker: one that
        // does not answer in time counts 0 and is not asked again; its open then decides.
        std::vector<std::int64_t> sizes;
        if (FSettings.ReadAllData) {
            FReadAllTotal = FReadAllBase = 0;
            sizes.reserve(files.size());
            for (const auto& file : files) {
                if (FList.FCancelled) break;
                bool answered = true;
                sizes.push_back(FileSizeOnMedium(file, &answered));
                if (!answered) sizes.back() = 0;
                FReadAllTotal += std::max<std::int64_t>(sizes.back(), 0);
            }
            sizes.resize(files.size(), -1);
            FReadAllStartMs = SteadyMs();
            FReadAllToldMs = 0;
            FReadingAll = true;
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& file = files[i];
            if (FMediumStalled) break;
            if (FReadingAll) {
                BeginFullReadOf(file);
                RecordFile(file, sizes[i]);
                FTakenAhead = false;
            } else {
                AddFile(file);
            }
        }
    }
    for (std::size_t i = 0; i < sources.size() && !FList.FCancelled && !FSourceGone && !FMediumStalled; ++i)
        SourceStaysOnMedium(sources[i].first, sources[i].second);

    EndRecording();
}

bool TCheckRuns::FolderIdentityOnMedium(const std::string& folder, platform::TFolderIdentity& identity) {
    auto answer = std::make_shared<TFolderAnswer>();
    const bool answered = FMediumCalls.Run(
        [answer, folder] { answer->Known = platform::FolderIdentityOf(folder, answer->Identity); }, FMediumWait,
        folder);
    if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
    if (!answered || !answer->Known) return false;
    identity = answer->Identity;
    return true;
}

void TCheckRuns::SourceStaysOnMedium(const std::string& folder, const platform::TFolderIdentity& was) {
    auto answer = std::make_shared<TFolderAnswer>();
    const bool answered =
        FMediumCalls.Run([answer, folder, was] { answer->Stays = SourceFolderStays(folder, was); }, FMediumWait, folder);
    if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
    if (!answered) {
        // A source that stops answering at the end saves nothing either, by the medium's rule.
        if (FMediumWait.TimedOut()) RootNotAnswered(folder);
        return;
    }
    if (!answer->Stays) SourceVanished(folder);
}

std::int64_t TCheckRuns::FileSizeOnMedium(const std::string& path, bool* answered) {
    auto size = std::make_shared<std::int64_t>(-1);
    const bool done = FMediumCalls.Run([size, path] { *size = GetFileSize64(path); }, FMediumWait, path);
    if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
    if (answered) *answered = done;
    return done ? *size : -1;
}

TCheckRuns::TMediumAnswer TCheckRuns::AskMedium(std::function<void()> call, const std::string& path) {
    FList.FCancelled = false;
    SetUpWait(FMediumWait);
    const bool answered = FMediumCalls.Run(std::move(call), FMediumWait, path);
    if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
    if (answered) return TMediumAnswer::Answered;
    return FMediumWait.TimedOut() ? TMediumAnswer::TimedOut : TMediumAnswer::Cancelled;
}

void TCheckRuns::TellNotAnswering(const std::string& path, bool recording) {
    std::string folder = path;
    if (!folder.empty() && folder.back() != platform::kPathDelim) folder += platform::kPathDelim;
    LastOutcome = TRunOutcome::MediumStalled;
    FHost.ShowMsg(MediumStalledText(recording ? kMediumStalledRecord : kMediumStalledVerify, folder),
                  TMsgKind::Warning, mbOK);
}

bool TCheckRuns::OpenOnMedium(const std::string& path, TOpenAnswer& answer) {
    auto opened = std::make_shared<TOpenAnswer>();
    const bool done = FMediumCalls.Run(
        [opened, path] {
            errno = 0;
            if (opened->Handle.OpenRead(path)) opened->Size = opened->Handle.Size();
            else opened->Error = errno;
        },
        FMediumWait, path);
    if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
    if (!done) return false;
    answer = std::move(*opened);
    return true;
}

void TCheckRuns::SourceVanished(const std::string& folder) {
    if (FSourceGone) return;  // the first folder found gone is the one told
    FSourceGone = true;
    FSourceGoneFolder = folder;
    TreeScan.ContinueScan = false;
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
    if (FList.FCancelled) {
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
    if (FList.FCancelled || !EnsureFullReader()) return;  // ReadEveryByte tells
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
    if (fileSize == -1) fileSize = FileSizeOnMedium(filePath);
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
            NoteReadError(record, ReadErrorInHand());
        } else if (FAheadResult.Opened) {
            record.HasCRCWhole = true;
            record.CRCWhole = FFullReadCRC;
        }
    }
    if (FReadingAll && FSettings.ChecksumAlgorithm)
        FChecksumRows.push_back({filePath, FFullReadOk, FFullReadOk ? FFullReadChecksum : std::string(), FFullReadCRC});
    FinishFileTiming(record);
    std::string name = ExtractFileName(filePath);
    // Shown with its status, never saved: the list file cannot hold the name.
    if (!listfile::NameFits(name)) {
        record.Status = stNameTooLong;
        record.HasCRCWhole = false;
    }
    FHost.EntryDecided(name, record);
    if (nameSortKey)
        FList.FFileList.Add(std::move(name), record, *nameSortKey);
    else
        FList.FFileList.Add(std::move(name), record);
}

void TCheckRuns::TreeScanFileFound(TTreeScanner& sender) {
    // The walk reports the rest of a folder after it was told to stop: nothing is read then.
    if (FList.FCancelled || FMediumStalled || FSourceGone) {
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
        if (FList.FCancelled) sender.ContinueScan = false;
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
        const bool sameKeys = &FList.FFileList.Collation() == &TTreeScanner::NameCollation();
        RecordFile(sender.FileFound(), size, sameKeys ? sender.FileFoundSortKey() : nullptr);
    }
    else if (sender.Tag == kChecksumNewTag) {
        CheckScanFileFound(sender);
    }
    else if (sender.Tag == kVerifyTag) {
        VerifyFoundFile(sender.FileFound(), size);
        if (FReadingAll) FReadAllBase += std::max<std::int64_t>(size, 0);
    }
    if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
    // Cancelled meanwhile: the walk opens no further file at its turn.
    if (FList.FCancelled) sender.ContinueScan = false;
}

void TCheckRuns::FileNotAnswered(TTreeScanner& sender) {
    const std::string& filePath = sender.FileFound();
    // Nothing of it is read: every path that would open it finds it unopened.
    FTakenAhead = true;
    FAheadResult = TLookAheadResult{};
    FFullReadOpened = false;
    const std::int64_t size = sender.FileSize();  // -1: the medium never told it
    if (sender.Tag == kRecordTag) {
        const bool sameKeys = &FList.FFileList.Collation() == &TTreeScanner::NameCollation();
        RecordFile(filePath, std::max<std::int64_t>(size, 0), sameKeys ? sender.FileFoundSortKey() : nullptr);
        return;
    }
    if (sender.Tag != kVerifyTag) return;
    FHost.SetStatusText(kCheckingPrefix + filePath);
    if (!FSettings.ReadAllData) FHost.ProgressStep();
    ++FList.FCheckedCount;
    FHost.ProcessMessages();
    // Without its size, the listed entry of that name that no file has claimed yet is its own.
    std::int32_t i = size >= 0 ? FList.FindEntry(filePath, size) : -1;
    if (size < 0) {
        const std::string name = ExtractFileName(filePath);
        for (std::int32_t k = 0; k < FList.FFileList.Count() && i < 0; ++k)
            if (FList.FFileList.Record(k).Path.empty() && FList.FFileList.Name(k) == name) i = k;
    }
    if (i < 0) {
        ++FList.FNewCount;
        TFileData record;
        record.Size = std::max<std::int64_t>(size, 0);
        record.Path = ExtractFilePath(filePath);
        record.Status = stUnreadable;
        FList.FFileList.Add(ExtractFileName(filePath), record);  // unsorted: appended
        i = FList.FFileList.Count() - 1;
    } else {
        FList.FFileList.Record(i).Path = ExtractFilePath(filePath);
        FList.FFileList.Record(i).Status = stUnreadable;
    }
    if (FReadingAll) RateCurve.Mark(RateCurve.Position(), TRateMarkKind::Failed, FList.FFileList.Name(i));
    FHost.EntryDecided(FList.FFileList.Name(i), FList.FFileList.Record(i));
}

void TCheckRuns::VerifyFoundFile(const std::string& filePath, std::int64_t fileSize) {
    StartFileTiming();
    FHost.SetStatusText(kCheckingPrefix + filePath);
    if (!FSettings.ReadAllData) FHost.ProgressStep();  // reading every byte, the bar follows the bytes
    ++FList.FCheckedCount;
    FHost.ProcessMessages();

    const std::int32_t decided = CompareFoundFile(filePath, fileSize);
    if (decided >= 0) {
        TFileData& record = FList.FFileList.Record(decided);
        const std::int64_t took = FinishFileTiming(record);
        // On the rate's axis: failed files red, weak ones orange.
        if (FReadingAll) {
            const std::string name = FList.FFileList.Name(decided);
            if (record.Status < 0)
                RateCurve.Mark(FRateFileStart, TRateMarkKind::Failed, name);
            else if (record.SlowReadMs > 0)
                RateCurve.Mark(FRateFileStart, TRateMarkKind::Weak, name);
            else if (record.Size >= 1048576 && FFullReadOk)
                FTimedFiles.push_back({decided, record.Size, took, FRateFileStart, RateCurve.Position()});
        }
    }
    FFileStartMs = -1;
    if (decided >= 0) FHost.EntryDecided(FList.FFileList.Name(decided), FList.FFileList.Record(decided));
}

std::int32_t TCheckRuns::CompareFoundFile(const std::string& filePath, std::int64_t fileSize) {
    const std::int32_t i = FList.FindEntry(filePath, fileSize);
    // Reading every byte: read first, the samples taken from the same bytes; a cancel
    // meanwhile leaves the entry as it is (the run is discarded).
    if (FReadingAll && !ReadEveryByte(filePath, fileSize)) return -1;
    if (i < 0) {
        ++FList.FNewCount;
        TFileData record;
        record.Size = fileSize;
        record.Path = ExtractFilePath(filePath);
        FingerprintNewEntry(filePath, record, stNewFile, true);
        if (record.Status == stNewFile && !EveryByteArrived()) {
            record.Status = stUnreadable;
            NoteReadError(record, ReadErrorInHand());
        }
        if (FReadingAll && FFullReadOk && FAheadResult.Opened) {
            record.HasCRCWhole = true;
            record.CRCWhole = FFullReadCRC;
        }
        std::string name = ExtractFileName(filePath);
        // A listed entry of that name not found so far: the tip tells where this one lies.
        const auto [first, last] = FListedByName.equal_range(AsciiLower(name));
        for (auto at = first; at != last; ++at) {
            TFileData& listed = FList.FFileList.Record(at->second);
            if (listed.Note != TEntryNote::NotFound) continue;
            listed.Note = TEntryNote::OtherSize;
            listed.NoteFolder = record.Path;
        }
        FList.FFileList.Add(std::move(name), record);  // unsorted: appended
        return FList.FFileList.Count() - 1;
    }

    TFileData& entry = FList.FFileList.Record(i);
    entry.Path = ExtractFilePath(filePath);
    entry.Note = TEntryNote::None;
    entry.NoteValue = 0;
    entry.NoteFolder.clear();
    errno = 0;
    if (!OpenSource(filePath)) {
        entry.Status = stUnreadable;
        entry.Note = TEntryNote::OpenFailed;
        entry.NoteValue = FTakenAhead ? 0 : errno;
        return i;
    }
    if (FTakenAhead && FAheadResult.TimedOut) {
        // Its samples did not arrive within the time limit: a failed read of a listed file.
        entry.Status = stReadError;
        entry.Note = TEntryNote::TimedOut;
        entry.NoteValue = FSettings.Fingerprint.ReadTimeoutSeconds;
        ++FList.FDiffCount;
        return i;
    }
    TOpenFileGuard open(FCRCCalc, TreeScan.CloseFilesAside);
    try {
        ReadFromDevice();
        const TFingerprint fp = TakeOpenFingerprint(fileSize);
        // Plain equality: a sample that cannot be read (0) is a difference, not "unreadable".
        if (fp.Head == entry.CRCHead && fp.Middle == entry.CRCMiddle && fp.Tail == entry.CRCTail) {
            entry.Status = stMatch;
        } else {
            entry.Status = stCRCError;
            ++FList.FDiffCount;
        }
        // A sample that could not be read: the difference's tip says why.
        NoteReadError(entry, ReadErrorInHand());
        // A read failure anywhere in the file, between the samples too, is a failed read.
        if (!EveryByteArrived()) {
            if (entry.Status == stMatch) ++FList.FDiffCount;
            entry.Status = stReadError;
            entry.Note = TEntryNote::ReadFailed;
            entry.NoteValue = ReadErrorInHand();
        } else if (FReadingAll && entry.HasCRCWhole) {
            // Every byte arrived: equal samples are not enough, the whole file must be equal.
            ++FComparedInFullCount;
            if (entry.Status == stMatch && FFullReadCRC != entry.CRCWhole) {
                entry.Status = stCRCError;
                ++FList.FDiffCount;
            }
        }
    } catch (...) {
        // An error while comparing marks this file and goes no further: the walk continues.
        entry.Status = stReadError;
        entry.Note = TEntryNote::ReadFailed;
        ++FList.FDiffCount;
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
        if (FList.FCancelled) sender.ContinueScan = false;
    };
    for (const std::string& root : roots) {
        if (FList.FCancelled) break;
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
    // The walk's calls come between waits for reads: no spinning for them.
    TreeScan.SetMediumCallsSpin(false);
    FLastQueueDepth = static_cast<int>(TFullReader::kDepth);
    FReadingAll = true;
}

void TCheckRuns::VerifyMedium(const std::string& root) {
    LastOutcome = TRunOutcome::None;
    if (!EnoughDescriptors()) return;
    RateCurve.Clear();
    FTimedFiles.clear();
    FList.ClearList();
    FListFromCheck = false;
    const TListFileError loaded = FList.LoadList();
    (void)ReportListFileError(FHost, loaded);
    if (loaded.Kind == TListFileError::None) {
        FHost.ProgressSetMax(FList.FFileList.Count());
    } else {
        const std::string question =
            std::string(loaded.Kind == TListFileError::NoList ? kNoListFound : kListUnreadable) + kGoOnWithoutList;
        if (FHost.ShowMsg(question, TMsgKind::Confirmation, mbYesCancel) != mrYes) {
            LastOutcome = TRunOutcome::Declined;
            return;
        }
        FHost.ProgressSetMax(10);
    }

    // The update block ends inside the report, or by this object if an error leaves first.
    std::optional<TListUpdate> update;
    update.emplace(FHost);

    FList.FFileList.SetSorted(false);  // new entries go to the end
    // Every listed entry is "not found" until the walk finds it; the names for the note of a
    // file found with another size.
    FListedByName.clear();
    for (int i = 0; i < FList.FFileList.Count(); ++i) {
        TFileData& entry = FList.FFileList.Record(i);
        entry.Status = stUnreadable;
        entry.Note = TEntryNote::NotFound;
        entry.NoteValue = 0;
        entry.NoteFolder.clear();
        FListedByName.emplace(AsciiLower(FList.FFileList.Name(i)), i);
    }
    TFinally forgetNames([this] { FListedByName.clear(); });
    FComparedInFullCount = 0;

    bool cancelled = false;
    auto report = [&] {
        cancelled = ShowRunEnd(update, true);

        // Reading every byte, the verdict's reach: how many of the files found were compared
        // in full, after the report.
        const std::string inFull = FSettings.ReadAllData ? "\r" + std::string(kComparedInFullHead) +
                                                     GroupedCount(FComparedInFullCount) + kComparedInFullOf +
                                                     GroupedCount(FList.FCheckedCount) + kComparedInFullTail
                                               : std::string();
        if (!cancelled) {
            // Files read only slowly: one sentence after the designed text and its folders.
            ShowFindings(inFull, SlowReadsLine(SlowReadCount()));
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
            TreeScan.SetMediumCallsSpin(true);
            FReadAllSubmitAsync = true;  // the next files may lie anywhere
        });
        if (FSettings.ReadAllData) {
            BeginReadingAll({root}, true);
            ReadAllOn(root);
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
        } else {
            StartLookAhead(root, true);
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
        }
        TreeScan.SetInitialDirectory(root);
        TreeScan.SetFileMaskCommaText("*.*");
        TreeScan.Tag = kVerifyTag;
        // A medium holds no other medium: stay on the file system of the root.
        TreeScan.StayOnFileSystem = true;
        TreeScan.TrackEnteredFolders = false;
        if (!FList.FCancelled && !FMediumStalled) TreeScan.Execute();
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

namespace {

// The file a checksum file's line names: relative to the checksum file's folder (with its
// final separator), or absolute. A name with "\" that leads nowhere on a system whose
// separator is "/" is tried with "/" too: the file was written where "\" separates; `kindOf`
// asks the medium what a path names.
std::string NamedPath(const std::string& folder, const std::string& name,
                      const std::function<platform::TPathKind(const std::string&)>& kindOf) {
    std::string n = name;
#ifdef _WIN32
    (void)kindOf;
    std::replace(n.begin(), n.end(), '/', '\\');
    const bool absolute = (n.size() >= 2 && n[1] == ':') || (!n.empty() && n[0] == '\\');
#else
    const bool absolute = !n.empty() && n[0] == '/';
#endif
    while (n.size() > 2 && n[0] == '.' && n[1] == platform::kPathDelim) n.erase(0, 2);
    std::string path = absolute ? n : folder + n;
#ifndef _WIN32
    if (n.find('\\') != std::string::npos && kindOf(path) == platform::TPathKind::kMissing) {
        std::string other = path;
        std::replace(other.begin() + static_cast<std::ptrdiff_t>(absolute ? 0 : folder.size()), other.end(), '\\',
                     '/');
        if (kindOf(other) != platform::TPathKind::kMissing) path = std::move(other);
    }
#endif
    return path;
}

}  // namespace

void TCheckRuns::CheckChecksumFile(const std::string& checksumFile, const TChecksumFileContents& contents,
                                   bool reportNew) {
    LastOutcome = TRunOutcome::None;
    FList.ClearList();
    FListFromCheck = true;
    FList.FFileList.SetSorted(false);  // in the checksum file's order
    FUnreadFolders.clear();
    FStalledInRow = 0;
    FMediumStalled = false;
    FStalledStart.clear();
    // The walk for new files calls on the medium under this run's limit and cancel.
    SetUpWait(FMediumWait);
    (void)FMediumCalls.Prepare();
    FComparedInFullCount = 0;
    FMalformedCount = static_cast<std::int32_t>(contents.Malformed.size());
    FCheckFile = platform::FullPathName(checksumFile);
    const std::string folder = IncludeBackslash(ExtractFilePath(FCheckFile));
    FCheckContents = &contents;
    FCheckPaths.clear();
    FCheckTimedOut.assign(contents.Entries.size(), false);
    FReadAllTotal = FReadAllBase = 0;
    FHost.ProgressSetMax(std::max<int>(1, static_cast<int>(contents.Entries.size())));

    std::optional<TListUpdate> update;
    update.emplace(FHost);
    bool cancelled = false;
    auto report = [&] {
        cancelled = ShowRunEnd(update, false);
        if (cancelled) {
            FHost.ShowMsg(kCancelledByUser, TMsgKind::Information, mbOK);
            return;
        }
        // Every file found is read in full: the verdict's reach, as a full verification tells it.
        const std::string inFull = "\r" + std::string(kComparedInFullHead) + GroupedCount(FComparedInFullCount) +
                                   kComparedInFullOf + GroupedCount(FList.FCheckedCount) + kComparedInFullTail;
        std::string malformed;
        for (std::size_t i = 0; i < contents.Malformed.size() && i < kMostMalformedShown; ++i)
            malformed += "\r" + std::string(kMalformedLineHead) + std::to_string(contents.Malformed[i].Line) +
                         kMalformedLineOf + contents.Malformed[i].Reason;
        if (contents.Malformed.size() > kMostMalformedShown)
            malformed += "\r" + std::string(kMalformedMoreHead) +
                         std::to_string(contents.Malformed.size() - kMostMalformedShown) + kMalformedMoreTail;
        ShowFindings(inFull, malformed);
    };

    try {
        TFinally endReads([this] {
            AbandonFullReader();
            FCheckContents = nullptr;
        });
        // The paths and their sizes (for the bar by bytes) are asked on the medium under the
        // time limit: a file that does not answer is a read failure at its turn and is not
        // asked again. Once as many in a row did not answer as make a medium one that answers
        // no more, the other sizes are not asked (counted as 0).
        const auto kindOf = [this](const std::string& path) {
            auto kind = std::make_shared<platform::TPathKind>(platform::TPathKind::kUnknown);
            const bool answered =
                FMediumCalls.Run([kind, path] { *kind = platform::PathKindOf(path); }, FMediumWait, path);
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
            return answered ? *kind : platform::TPathKind::kUnknown;
        };
        int silentInRow = 0;
        for (std::size_t i = 0; i < contents.Entries.size(); ++i) {
            FCheckPaths.push_back(NamedPath(folder, contents.Entries[i].Name, kindOf));
            if (FList.FCancelled || silentInRow >= kMostStalledFilesInRow) continue;
            bool answered = true;
            const std::int64_t size = FileSizeOnMedium(FCheckPaths.back(), &answered);
            if (answered) {
                silentInRow = 0;
            } else if (FMediumWait.TimedOut()) {
                FCheckTimedOut[i] = true;
                ++silentInRow;
            }
            FReadAllTotal += std::max<std::int64_t>(size, 0);
        }
        FReadAllStartMs = SteadyMs();
        FReadAllToldMs = 0;
        for (std::size_t i = 0; i < FCheckPaths.size(); ++i) {
            if (FList.FCancelled || FMediumStalled) break;
            // The bar follows the bytes (ReadAllProgress), as in a full verification.
            if (!CheckNamedFile(contents.Entries[i], FCheckPaths[i], i)) break;
        }
        if (reportNew && !FList.FCancelled && !FMediumStalled) {
            FCheckKeys = FCheckPaths;
            std::sort(FCheckKeys.begin(), FCheckKeys.end());
            TreeScan.SetInitialDirectory(folder);
            TreeScan.SetFileMaskCommaText("*.*");
            TreeScan.Tag = kChecksumNewTag;
            TreeScan.StayOnFileSystem = true;
            TreeScan.TrackEnteredFolders = false;
            TreeScan.Execute();
        }
        FHost.ProcessMessages();
    } catch (...) {
        report();
        throw;
    }
    report();
    LastOutcome = cancelled        ? TRunOutcome::Cancelled
                  : FMediumStalled ? TRunOutcome::MediumStalled
                                   : TRunOutcome::Completed;
}

bool TCheckRuns::CheckNamedFile(const TChecksumEntry& entry, const std::string& path, std::size_t index) {
    FHost.SetStatusText(kCheckingPrefix + path);
    FHost.ProcessMessages();
    if (FList.FCancelled) return false;
    std::string name = ExtractFileName(path);
    TFileData record;
    record.Path = ExtractFilePath(path);
    record.Size = -1;
    auto decide = [&](std::int16_t status) {
        record.Status = status;
        FHost.EntryDecided(name, record);
        FList.FFileList.Add(std::move(name), record);
    };
    // No answer within the time limit (its size, its open): a failed read, as a read would be.
    auto notAnswered = [&] {
        ++FList.FCheckedCount;
        ++FList.FDiffCount;
        record.Note = TEntryNote::TimedOut;
        record.NoteValue = FSettings.Fingerprint.ReadTimeoutSeconds;
        if (++FStalledInRow >= kMostStalledFilesInRow) FMediumStalled = true;
        decide(stReadError);
    };
    if (FCheckTimedOut[index]) {
        notAnswered();
        return true;
    }
    if (!FFullReader) {
        // As many given-up readers as sets of given-up sample reads at most (time limits).
        FAbandonedFull.MakeRoom([this] { return !FList.FCancelled; }, [this] { FHost.ProcessMessages(); });
        if (FList.FCancelled) return false;
        const std::string folder = ExtractFilePath(FCheckFile);
        const int depth = FSettings.QueueDepth > 0 ? FSettings.QueueDepth : platform::QueueDepthForMedium(folder);
        auto reader = std::make_unique<TFullReader>(static_cast<unsigned>(std::max(depth, 1)));
        if (reader->Ready()) {
            SetUpWait(reader->Wait);
            FLastQueueDepth = static_cast<int>(reader->InFlightLimit());
            // The next files the checksum file names, opened ahead in its order, so that the
            // queue stays full across small files; on a rotational or optical medium (depth
            // 1) the reads stay in that order, one file after another.
            TFullReader* r = reader.get();
            reader->FilesAhead = [this] { return FCheckPaths.size() - FCheckAt - 1; };
            reader->OpenAhead = [this, r](std::size_t n, std::string& aheadPath, platform::TFileHandle& handle,
                                          std::int64_t& aheadSize) {
                const std::size_t at = FCheckAt + 1 + n;
                if (!FCheckContents || at >= FCheckPaths.size() || FCheckTimedOut[at]) return false;
                aheadPath = FCheckPaths[at];
                auto opened = std::make_shared<TOpenAnswer>();
                if (!OpenOnMedium(aheadPath, *opened)) {
                    // Not within the limit: a read failure at its turn, not asked again.
                    if (FMediumWait.TimedOut()) FCheckTimedOut[at] = true;
                    return false;
                }
                if (!opened->Handle.IsOpen()) return false;  // opened at its turn, its reason told then
                r->SetChecksumOnly(FCheckContents->Entries[at].Algorithm);
                handle = std::move(opened->Handle);
                aheadSize = opened->Size;
                return true;
            };
            reader->MostFilesAhead =
                std::min<std::size_t>(platform::DescriptorsForReadingAhead(), reader->InFlightLimit());
            FFullReader = std::move(reader);
        }
    }
    FCheckAt = index;
    std::int64_t size = -1;
    bool opened = false;
    if (FFullReader) {
        FFullReader->SetChecksumOnly(entry.Algorithm);
        opened = FFullReader->Begin(path, size);
    }
    if (!opened) {
        TOpenAnswer answer;
        if (!OpenOnMedium(path, answer)) {
            if (!FMediumWait.TimedOut()) return false;  // cancelled
            notAnswered();
            return true;
        }
        if (!answer.Handle.IsOpen()) {
            // Missing, or not to be opened: the tip says why, as a verification's does.
            record.Note = TEntryNote::OpenFailed;
            record.NoteValue = answer.Error;
            decide(stUnreadable);
            return true;
        }
        size = answer.Size;
        opened = FFullReader && FFullReader->OpenCurrent(std::move(answer.Handle), size);
        if (!FFullReader) {
            // Not even the smallest chunk of memory: the file cannot be compared.
            ++FList.FCheckedCount;
            ++FList.FDiffCount;
            record.Size = size;
            decide(stReadError);
            return true;
        }
        if (!opened) {
            decide(stUnreadable);
            return true;
        }
    }
    ++FList.FCheckedCount;
    record.Size = size;
    FFullReader->OnProgress = [this, &path, size](std::int64_t done) {
        TellReadAllProgress(path, done, done >= size);
    };
    TellReadAllProgress(path, 0, true);
    const TFullReadResult result = FFullReader->ReadCurrent();
    std::int16_t status = stReadError;
    switch (result) {
        case TFullReadResult::Read: {
            std::string sum;
            if (FFullReader->TakeChecksum(sum)) {
                status = sum == entry.Checksum ? stMatch : stCRCError;
                ++FComparedInFullCount;
            }
            if (size > 0) FStalledInRow = 0;  // the medium answered
            break;
        }
        case TFullReadResult::Failed:
            if (size > 0) FStalledInRow = 0;
            NoteReadError(record, FFullReader->ReadError());
            break;
        case TFullReadResult::Interrupted:
            AbandonFullReader();
            if (FWaitError) std::rethrow_exception(std::exchange(FWaitError, nullptr));
            return false;
        case TFullReadResult::TimedOut:
            AbandonFullReader();  // a new reader for the next file
            record.Note = TEntryNote::TimedOut;
            record.NoteValue = FSettings.Fingerprint.ReadTimeoutSeconds;
            if (++FStalledInRow >= kMostStalledFilesInRow) FMediumStalled = true;
            break;
    }
    FReadAllBase += std::max<std::int64_t>(size, 0);
    if (status != stMatch) ++FList.FDiffCount;
    // An SFV line's CRC-32 is a CRC over the whole file: the rows show it.
    std::uint32_t crc = 0;
    if (entry.Algorithm == TChecksumAlgorithm::Crc32 && status != stReadError && FFullReader &&
        FFullReader->WholeCRC(crc)) {
        record.HasCRCWhole = true;
        record.CRCWhole = crc;
    }
    decide(status);
    return true;
}

void TCheckRuns::CheckScanFileFound(TTreeScanner& sender) {
    const std::string& p = sender.FileFound();
    if (p == FCheckFile || std::binary_search(FCheckKeys.begin(), FCheckKeys.end(), p)) return;
    ++FList.FNewCount;
    TFileData record;
    record.Size = sender.FileSize();
    record.Status = stNewFile;
    record.Path = ExtractFilePath(p);
    std::string name = ExtractFileName(p);
    FHost.EntryDecided(name, record);
    FList.FFileList.Add(std::move(name), record);
    if (FList.FCancelled) sender.ContinueScan = false;
}

}  // namespace kelvaro
