// The recording and verification runs. They reach the window only through TRunHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CRC32Calc.h"
#include "core/ChecksumFile.h"
#include "core/CheckList.h"
#include "core/Fingerprint.h"
#include "runs/AbandonedReaders.h"
#include "runs/FullRead.h"
#include "runs/LookAhead.h"
#include "runs/RateCurve.h"
#include "runs/Settings.h"
#include "scan/TreeScan.h"

namespace kelvaro {

inline constexpr std::int32_t kMiB = 1048576;
inline constexpr std::int32_t kDefaultBlockSize = 2 * kMiB;
inline constexpr std::int32_t kDefaultMiddleMinSize = 20 * kMiB;

// How the last run ended, for callers without a window (the command line's exit status).
enum class TRunOutcome : std::uint8_t {
    None,       // no run yet, or an error escaped the run
    Completed,  // walked to the end (a recording also saved)
    Cancelled,  // "Abbrechen": list emptied, nothing saved
    Declined,   // a question answered other than Yes: duplicates kept? / go on without a list?
    ListInUse,  // another run holds the list file: nothing done, nothing changed
    MediumStalled,  // the medium stopped answering: the walk ended early, with one message
    SourceVanished,  // a recording's (or adding's) source went away: nothing saved, one message
};

// Descriptors a run must be able to open when it starts: the list's lock, a folder of the
// walk, the file being read and the save's temporary file (or the queue of reads). With
// fewer, every file would fail to open and be blamed on the medium.
inline constexpr unsigned kDescriptorsARunNeeds = 4;

// Files in a row whose reads ran into the time limit, with no read of a file answered
// between them, before a run takes the medium for one that answers no more.
inline constexpr int kMostStalledFilesInRow = 3;

// The walk of a check of a checksum file for the files it does not name (TTreeScanner::Tag).
inline constexpr int kChecksumNewTag = 2;

// What a program sets before its runs (TCheckRuns::Configure), and what a caller changes for
// one run through it. A new setting gets a member here with its default, so that the programs
// that do not set it keep their behaviour.
struct TRunSettings {
    // B and M, the time limit for one file's samples (0: no limit; every wait serves the host
    // at least every 50 ms, so that Cancel ends the run even while a read never returns), and
    // the seconds a file's reads may take in all, from its first request to its last answer,
    // before a file read correctly is marked weak (TFileData::SlowReadMs; 0: none is).
    TFingerprintSettings Fingerprint{kDefaultBlockSize, kDefaultMiddleMinSize};
    // Sample reads in flight during a walk: 0 chooses by the medium (deep on flash, 1 on
    // rotational disks and optical drives, moderate without a block device); 1 reads one
    // sample at a time, each read waited for; more reads the samples of the files after the
    // current one ahead, where the system allows it (else one at a time), and never deeper
    // than the descriptors the process can spare (platform::DescriptorsForReadingAhead).
    int QueueDepth = 0;
    // On: a run reads every byte of every file, in large reads past the system cache, in the
    // walk's order, the samples taken from the same bytes, and a CRC-32 over the whole file
    // computed alongside. A recording (and adding files) keeps that CRC with each entry read
    // to its end; a read that fails anywhere makes the file unreadable. A verification also
    // compares it: a listed entry that carries one is "OK" only when it is equal too, else
    // "CRC Fehler" (a difference); a new file gets one; a read that fails anywhere (or runs
    // into the time limit) makes the file a read failure: a listed file "Fehler" (a
    // difference), a new one unreadable. Off by default; the caller sets it for one run.
    bool ReadAllData = false;
    // With ReadAllData in a recording: a checksum of each file besides, in the walk's order
    // (TCheckRuns::ChecksumRows), for a checksum file that the caller writes. Unset: none.
    std::optional<TChecksumAlgorithm> ChecksumAlgorithm = std::nullopt;
    // On: a verification drops each file's cached pages before reading its samples, so that
    // they come from the device, not from the page cache. Nothing in the program turns it off.
    bool DropCacheBeforeVerify = true;
};

class TCheckRuns {
public:
    TCheckRuns(TRunHost& host, std::string listFilePath);
    ~TCheckRuns();
    TCheckRuns(const TCheckRuns&) = delete;
    TCheckRuns& operator=(const TCheckRuns&) = delete;

    TCRC32Calc FCRCCalc;
    TTreeScanner TreeScan;  // hidden files and folders on, OnFileFound bound to TreeScanFileFound
    // The options of the runs that follow: what every program sets before its first run, and
    // what a caller changes for one run (ReadAllData, ChecksumAlgorithm) and sets back after it.
    void Configure(const TRunSettings& settings);
    const TRunSettings& Settings() const noexcept { return FSettings; }
    // B and M, as Configure set them.
    std::int32_t BlockSize() const noexcept { return FBlockSize; }
    std::int32_t MiddleMinSize() const noexcept { return FMiddleMinSize; }

    // The checksum list the runs fill, with its counters and list file operations.
    TCheckList& List() noexcept { return FList; }
    const TCheckList& List() const noexcept { return FList; }
    std::int32_t DiffCount() const noexcept { return FList.FDiffCount; }
    std::int32_t NewCount() const noexcept { return FList.FNewCount; }
    std::int32_t UnreadCount() const noexcept { return FList.FUnreadCount; }
    std::int32_t DupCount() const noexcept { return FList.FDupCount; }
    std::int32_t CheckedCount() const noexcept { return FList.FCheckedCount; }
    // Asks the run under way to stop at its next check ("Abbrechen", Ctrl-C).
    void RequestCancel() noexcept { FList.RequestCancel(); }
    bool Cancelled() const noexcept { return FList.FCancelled; }
    const std::string& ListFilePath() const { return FList.ListFilePath(); }
    TRunHost& Host() { return FList.Host(); }
    // A recording of the folders a user chose: a folder inside another chosen one is walked
    // with it, not again; then as RecordFolders, after the progress maximum 10 and one
    // dispatch. The caller has entered the running state and restores idle.
    void RecordChosenFolders(const std::vector<std::string>& folders);
    // The caller has entered the running state (progress maximum 10) and restores idle.
    // Holds the claim on the list file (ClaimListFile) from its start to the end of its save;
    // without it, nothing is done.
    void RecordFolders(const std::vector<std::string>& folders);
    // Enters and leaves the running state itself. Holds the claim as RecordFolders does, and
    // first loads the list file again when another run saved it since it was loaded, so that
    // the entries of both stay.
    void AddFiles(const std::vector<std::string>& files);
    void RecordFile(const std::string& filePath, std::int64_t fileSize);
    // False, with the error box "Zu wenige Dateideskriptoren ...", when the process cannot
    // open the descriptors a run needs (kDescriptorsARunNeeds). Each run asks before it
    // changes or reads anything, and then does nothing; a caller that loads the list before
    // the run asks first.
    bool EnoughDescriptors();
    void TreeScanFileFound(TTreeScanner& sender);
    // root: the mount point of the medium (or a folder, for a tree-only check).
    void VerifyMedium(const std::string& root);
    // What a caller asks of a medium before a run (the drive of a folder, whether a path
    // exists): `call` made on the medium's worker under the time limit, the host served and a
    // cancel seen meanwhile. `call` must own what it touches (TMediumCalls::Run).
    enum class TMediumAnswer : std::uint8_t { Answered, TimedOut, Cancelled };
    TMediumAnswer AskMedium(std::function<void()> call, const std::string& path);
    // Tells that `path` did not answer before a verification (or a recording) began, with the
    // message a run gives when the folder it starts with does not answer.
    void TellNotAnswering(const std::string& path, bool recording);

    // The depth the last walk used: 1 when it read one sample at a time.
    int LastQueueDepth() const noexcept { return FLastQueueDepth; }
    // The entries the last run marked weak.
    std::int32_t SlowReadCount() const;
    // The read rate of the last (or the running) walk that reads every byte; emptied when a
    // verification starts. A window may look at it while the run serves it.
    TRateCurve RateCurve;
    // Reads given up (by Cancel or the time limit) that the system has not finished yet; their
    // buffers are kept until it has.
    unsigned AbandonedReads() const noexcept;

    struct TChecksumRow {
        std::string Path;      // as the walk reported it
        bool Read = false;     // every byte arrived
        std::string Checksum;  // then: its bytes (empty when the library failed)
        std::uint32_t CRC = 0;  // and the CRC-32 over the whole file
    };
    const std::vector<TChecksumRow>& ChecksumRows() const noexcept { return FChecksumRows; }

    // Checks the files that a checksum file names (`contents`, as read from `checksumFile`),
    // relative to its folder, each read in full through the read queue in the file's order:
    // "OK" when the checksum is equal, "CRC Fehler" when not, "Fehler" when a read failed or
    // ran into the time limit, "nicht lesbar" when it is missing or cannot be opened. The
    // entries become the list (the list file is neither read nor saved); the summary is the
    // verification's, with the malformed lines after it. `reportNew`: the files under the
    // folder that it does not name are new files. Enters and leaves the running state itself.
    void CheckChecksumFile(const std::string& checksumFile, const TChecksumFileContents& contents, bool reportNew);
    // The last check: lines of its checksum file that were not checksum lines.
    std::int32_t MalformedCount() const noexcept { return FMalformedCount; }

    TRunOutcome LastOutcome = TRunOutcome::None;
    // The files of the last recording (or adding) whose names are longer than the list file
    // can hold: listed with stNameTooLong, left out of the saved list.
    std::int32_t NameTooLongCount() const noexcept { return FNameTooLongCount; }
    // The last verification with ReadAllData: the listed files found whose every byte was
    // compared with the whole-file CRC of their entry.
    std::int32_t ComparedInFullCount() const noexcept { return FComparedInFullCount; }

    // The folders the last walk of a recording or verification could not list, in the walk's
    // order: path (final separator) and the system's reason as an errno value. Emptied when
    // such a run starts and when a cancel discards its result.
    using TUnreadFolder = ::kelvaro::TUnreadFolder;
    const std::vector<TUnreadFolder>& UnreadFolders() const noexcept { return FUnreadFolders; }

    // Test seam of this object: called with the file's size before each fingerprint a run
    // takes of an open file; a test raises from it to make an error happen inside a run
    // (while recording, or while comparing a listed file). Empty: none.
    using TFingerprintSeam = std::function<void(std::int64_t size)>;
    TFingerprintSeam SetFingerprintSeam(TFingerprintSeam seam);

private:
    TCheckList FList;
    TRunHost& FHost;
    TFingerprintSeam FFingerprintSeam;
    // The fingerprint of the file open in FCRCCalc with the current B and M.
    TFingerprint TakeOpenFingerprint(std::int64_t size);
    TRunSettings FSettings;
    std::int32_t FBlockSize = kDefaultBlockSize;  // B and M of FSettings
    std::int32_t FMiddleMinSize = kDefaultMiddleMinSize;
    int FLastQueueDepth = 0;
    std::vector<TChecksumRow> FChecksumRows;
    std::int32_t FMalformedCount = 0;
    std::int32_t FNameTooLongCount = 0;
    std::int32_t FComparedInFullCount = 0;
    std::vector<TUnreadFolder> FUnreadFolders;
    // nameSortKey: the file name's sort key under the list's collation, when the walk has it.
    void RecordFile(const std::string& filePath, std::int64_t fileSize, const std::string* nameSortKey);
    void VerifyFoundFile(const std::string& filePath, std::int64_t fileSize);
    // The walk reports a file whose open or size the medium did not answer within the time
    // limit: recorded, or in a verification decided, as unreadable without a read.
    void FileNotAnswered(TTreeScanner& sender);
    // The comparison of VerifyFoundFile: the index of the entry it decided, -1 when a cancel
    // left it undecided.
    std::int32_t CompareFoundFile(const std::string& filePath, std::int64_t fileSize);
    // The medium of `root` asked for its depth and kind (FDepthOfRoot, FRootOnBlockDevice), once
    // per walk root; false when it did not answer (RootNotAnswered at the time limit) or the
    // wait was ended.
    bool AskMedium(const std::string& root);
    // Reading every byte, before the walk of `root`: how reads are handed over and files closed
    // there, by its medium's kind.
    void ReadAllOn(const std::string& root);
    // Starts the walk's look-ahead for the medium of `root`, if its depth and the system allow.
    void StartLookAhead(const std::string& root, bool fromDevice);
    // Ends the walk's look-ahead without waiting for its reads: reads still in flight are
    // left to finish, their buffers kept (FAbandoned).
    void EndLookAhead() noexcept;
    // Drops the abandoned reads that have finished; with `makeRoom`, waits (serving the
    // host) until fewer than kMostAbandonedReadSets are left or the run is cancelled.
    void SettleAbandoned(bool makeRoom);
    // The look-ahead ran into the time limit for the current file: a new one for the rest of
    // the walk, or the end of the walk when the medium answers no more.
    void AfterTimeout(TTreeScanner& sender);
    // AddFiles: the samples of one given file, queued and waited for as a walk's are (time
    // limit, host served, cancel seen), then recorded.
    void AddFile(const std::string& filePath);
    void ReadFromDevice();
    // Reading every byte: opens the file the walk is reporting and reads all of it, its
    // samples taken from the same bytes (FAheadResult, FTakenAhead, FFullReadOk); false when
    // a cancel ended the read (the walk ends, the run is discarded).
    bool ReadEveryByte(const std::string& filePath, std::int64_t size);
    // Reading every byte: the walk reports a file; the full reader takes it as the current one
    // (opened ahead or now). Answers the size it is judged with.
    std::int64_t BeginFullRead(TTreeScanner& sender);
    // A full reader for the walk, unless one is there: false when cancelled meanwhile or when
    // not even the smallest chunk of memory can be had.
    bool EnsureFullReader();
    // False when every byte of the file in hand was to be read (a verification reading every
    // byte) and a read of it failed or ran into the time limit; it reads nothing itself.
    bool EveryByteArrived() const noexcept;
    // Why a read of the file in hand failed (errno), for its tip: from the reads ahead or in
    // full when it was taken so, else from the one-at-a-time reader; 0 when none failed.
    std::int32_t ReadErrorInHand() const noexcept;
    // How every wait of a walk for reads behaves: the run's time limit, the wait note in the
    // status line, and the host served (and a cancel seen) at every tick.
    void SetUpWait(TReadWait& wait);
    void AbandonFullReader() noexcept;
    void CountBytesToRead(const std::vector<std::string>& roots, bool stayOnFileSystem);
    // Reading every byte, before a walk: no sample look-ahead, the full reader opens the files.
    void BeginReadingAll(const std::vector<std::string>& roots, bool stayOnFileSystem);
    // AddFiles reading every byte: the given file becomes the full reader's current one.
    void BeginFullReadOf(const std::string& filePath);
    // Opens a file for its samples in FCRCCalc (random access); false when it cannot be opened.
    bool OpenSource(const std::string& filePath);
    // Fingerprints a file that gets a new entry: `completeStatus` for a complete fingerprint,
    // stUnreadable otherwise (also when it cannot be opened, with all three values 0).
    void FingerprintNewEntry(const std::string& filePath, TFileData& record,
                             std::int16_t completeStatus, bool fromDevice);
    void EndRecording();
    // A recording's (or adding's) source is gone, `folder` being where that showed: the walk
    // ends and EndRecording saves nothing.
    void SourceVanished(const std::string& folder);
    // A given file's size, asked on the medium under the time limit; -1 when it cannot be had
    // or did not answer in time (or the wait was cancelled).
    std::int64_t FileSizeOnMedium(const std::string& path, bool* answered = nullptr);
    // A file opened by its path, and its size, on the medium's worker under the time limit.
    struct TOpenAnswer {
        platform::TFileHandle Handle;  // closed when the open failed
        std::int64_t Size = -1;
        int Error = 0;  // errno of a failed open
    };
    // False when the wait ended first (FMediumWait tells the time limit from a cancel).
    bool OpenOnMedium(const std::string& path, TOpenAnswer& answer);
    // A source folder's identity, asked on the medium under the time limit; false when it is
    // not there or did not answer in time (or the wait was cancelled).
    bool FolderIdentityOnMedium(const std::string& folder, platform::TFolderIdentity& identity);
    // Whether a source folder is still the one it was (`was`), asked on the medium: gone is
    // SourceVanished, no answer in time is the medium's stall at that folder.
    void SourceStaysOnMedium(const std::string& folder, const platform::TFolderIdentity& was);
    // The file being reported: its reads begin now, unless they began already (read ahead).
    void StartFileTiming() noexcept;
    // The file's entry is decided: marked weak when its reads took too long; the timing ends.
    // Answers the milliseconds its reads took.
    std::int64_t FinishFileTiming(TFileData& record) noexcept;
    // Reading every byte: the files of 1 MiB or more that read correctly, their entries, read
    // times and places on the curve, for the rate rule at the walk's end (RateOutliers).
    struct TTimedFile {
        std::int32_t Entry = 0;
        std::int64_t Size = 0;
        std::int64_t Ms = 0;
        std::int64_t CurveStart = 0;
        std::int64_t CurveEnd = 0;
    };
    std::vector<TTimedFile> FTimedFiles;
    // Marks the files weak by their rate (not by the time limit alone) and on the curve.
    void ApplyRateRule();
    // The end of a verification or a check in the view: a cancelled run empties the list, any
    // other is counted (and, with `applyRateRule`, its slow files marked) and its bar filled;
    // the rows show once the update block ends. Answers whether the run was cancelled.
    bool ShowRunEnd(std::optional<TListUpdate>& update, bool applyRateRule);
    std::int64_t FFileStartMs = -1;  // when the reads of the file being reported began
    std::int64_t FFileHostUs = 0;    // FHostUs then
    // Microseconds the run spent serving its host while waiting for reads, in all: left out
    // of read times and rates.
    std::int64_t FHostUs = 0;
    std::int64_t FRateFileStart = 0;  // the curve's position where the current file's bytes began
    // The line the summary gains when folders could not be read: "\r3 Ordner konnten nicht
    // gelesen werden."; empty when all could.
    std::string UnreadFoldersLine() const;
    // The message at the end of a verification (or a check) that was not cancelled: `inFull`
    // and `tail` after the designed text.
    void ShowFindings(const std::string& inFull, const std::string& tail);
    // A check of a checksum file: one named file, read and compared; `reader` is replaced
    // after a time limit. False when a cancel ended the read.
    bool CheckNamedFile(const TChecksumEntry& entry, const std::string& path, std::size_t index);
    void CheckScanFileFound(TTreeScanner& sender);
    std::vector<std::string> FCheckPaths;  // the paths a check reads, in order
    std::vector<bool> FCheckTimedOut;      // the medium did not answer for them in time
    std::vector<std::string> FCheckKeys;   // the same, sorted, to tell the files not named
    const TChecksumFileContents* FCheckContents = nullptr;
    std::string FCheckFile;  // the checksum file itself, full path
    std::size_t FCheckAt = 0;  // the index of the file being checked
    bool FListFromCheck = false;  // the list holds a check's rows, not the stored list

    std::unique_ptr<TSampleLookAhead> FLookAhead;  // during a walk with reads queued ahead
    TLookAheadResult FAheadResult;                 // what it read of the file being reported
    bool FTakenAhead = false;                      // the file being reported was read by it
    std::string FLookAheadRoot;                    // the walk's root and kind, for a new one
    bool FLookAheadFromDevice = false;
    TAbandonedReaders<TSampleLookAhead> FAbandoned;
    std::unique_ptr<TFullReader> FFullReader;                   // during a walk with ReadAllData
    bool FReadingAll = false;  // a verification with ReadAllData is walking
    bool FFullReadOk = false;  // every byte of the file being reported arrived
    std::uint32_t FFullReadCRC = 0;  // then: the CRC-32 over all of them
    std::string FFullReadChecksum;   // and the checksum of ChecksumAlgorithm, when set
    bool FFullReadOpened = false;  // the full reader opened the file being reported
    TAbandonedReaders<TFullReader> FAbandonedFull;
    // With ReadAllData: the bytes of all files the walk finds (a walk before the reads), the
    // bytes of the files done before the current one, when the reads began, and when the host
    // was last told (steady clock, ms).
    std::int64_t FReadAllTotal = 0;
    std::int64_t FReadAllBase = 0;
    std::int64_t FReadAllStartMs = 0;
    std::int64_t FReadAllToldMs = 0;
    void TellReadAllProgress(const std::string& path, std::int64_t fileDone, bool now);
    int FStalledInRow = 0;        // files and folders in a row that ran into the time limit
    std::string FStalledStart;    // the walk's start folder, when it did not answer
    // The walk's calls on the medium other than reads (folders, opens, sizes) wait through this.
    TReadWait FMediumWait;
    platform::TMediumCalls FMediumCalls;  // the opens of files given to AddFiles, the medium's depth
    std::string FDepthRoot;  // the walk's root whose medium was asked for its depth, and the answer
    int FDepthOfRoot = 0;
    bool FRootOnBlockDevice = false;  // its file system is on a block device
    bool FReadAllSubmitAsync = true;  // reading every byte: see TReadQueue::SetSubmitAsync
    // A file or folder ran into the time limit: one more in a row; the walk ends when the
    // medium answers no more.
    void MediumTimedOut(TTreeScanner& sender);
    // The folder a walk starts with did not answer within the time limit: the walk is not made.
    void RootNotAnswered(const std::string& root);
    bool FMediumStalled = false;  // the walk ended as the medium answers no more
    bool FSourceGone = false;     // the source of a recording or of adding files went away
    std::string FSourceGoneFolder;  // where that showed
    bool FAddingFiles = false;      // AddFiles is under way
    // During a verification: the listed entries by their names in ASCII lower case.
    std::unordered_multimap<std::string, std::int32_t> FListedByName;
    std::exception_ptr FWaitError;                 // raised by the host while reads were awaited
};

// Configure with what `change` makes of the settings in force: the way a caller changes one
// option for a run, and sets it back after it.
template <class TChange>
void Reconfigure(TCheckRuns& runs, TChange&& change) {
    TRunSettings settings = runs.Settings();
    change(settings);
    runs.Configure(settings);
}

}  // namespace kelvaro
