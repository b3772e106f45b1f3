// TTreeScanner walks a folder tree and reports every file through OnFileFound, folder by
// folder: a folder's files in sorted order, then its subfolders in sorted order, depth first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RunHost.h"
#include "platform/fs/DirEnum.h"
#include "platform/io/FileHandle.h"
#include "platform/io/MediumCall.h"
#include "scan/StringList.h"

namespace kelvaro {

namespace platform {
class TCollation;
class TDirReader;
}
struct TListedFile;

class TTreeScanner {
public:
    using TNotifyEvent = std::function<void(TTreeScanner& sender)>;

    TTreeScanner() = default;
    TTreeScanner(const TTreeScanner&) = delete;
    TTreeScanner& operator=(const TTreeScanner&) = delete;

    TNotifyEvent OnDirectoryFound;
    TNotifyEvent OnDirectoryDone;
    TNotifyEvent OnSearchDone;
    TNotifyEvent OnFileFound;
    // A folder of the walk that could not be listed, or whose listing broke off: its path
    // (with a final separator) and the system's reason as an errno value. Reported as the walk
    // meets it, as data; the walk goes on. Folders the walk passes over by its own rules
    // (hidden ones, other file systems, the kernel's) are not reported.
    using TFolderErrorEvent = std::function<void(TTreeScanner& sender, const std::string& folder, int error)>;
    TFolderErrorEvent OnFolderUnreadable;
    // While OnFolderUnreadable runs (or any handler): whether the folders the walk is inside,
    // from the start folder down, still lead to the folders it entered. False when one of them
    // is gone or is another folder now, as after an unmount of the medium (a lazy one too),
    // which a folder that just could not be listed does not tell apart from a folder deleted.
    // Known only with TrackEnteredFolders (else always true). Asked on the medium under
    // MediumWait: `answered` (when given) is false when the medium did not answer in time or
    // the wait was cancelled, and the result is true then.
    bool EnteredFoldersUnchanged(bool* answered = nullptr) const;
    // Takes each folder's identity (one stat) when the walk enters it, for
    // EnteredFoldersUnchanged. Off by default: a walk that does not ask saves the stat.
    bool TrackEnteredFolders = false;

    const std::string& FileFound() const { return FFileFound; }
    // The size of the file being reported (0 while a folder is); -1 when it cannot be read
    // (a folder that can be listed but not searched). A plain regular file's size is read in
    // its open folder (one fstatat, or the open of OpenFilesAtTurn) when its turn comes, or,
    // with SkipVanishedFiles off, when first asked for; then it is also -1 if the file
    // vanished since its folder was read.
    std::int64_t FileSize() const {
        if (FSizePending) ResolveFileSize();
        return FFileSize;
    }
    bool SearchInProgress() const { return FSearchInProgress; }
    // While OnFileFound runs: the sort key under NameCollation() of the reported file's name,
    // which the walk computed to sort its folder; nullptr at any other time.
    const std::string* FileFoundSortKey() const { return FFileKey; }
    // While OnFileFound runs: how many files of the current folder will be reported after the
    // current one (the folder was listed completely before its first file was reported), and
    // the full path of the n-th of them (0: the next one). 0 at any other time.
    std::size_t FilesAhead() const;
    void FileAheadPath(std::size_t n, std::string& path) const;
    // Opens the n-th of them for reading, through the open folder as OpenFileFound does. A file
    // opened so is taken as there when its turn comes, with the size its open saw: the one who
    // opened it has what it needs of it, whatever becomes of the name meanwhile.
    bool OpenFileAhead(std::size_t n, platform::TFileHandle& handle) const;
    // The collation by which a walk sorts the names of a folder.
    static const platform::TCollation& NameCollation();

    const std::string& InitialDirectory() const { return FInitialDirectory; }
    void SetInitialDirectory(const std::string& dir) { FInitialDirectory = dir; }

    std::string FileMask() const;
    void SetFileMask(const std::string& mask);        // ignored during a walk
    std::string FileMaskCommaText() const;
    void SetFileMaskCommaText(const std::string& text);  // ignored during a walk

    bool Recursive = true;
    bool FindHiddenFiles = false;
    bool FindHiddenFolders = false;
    // Keeps the walk on the file system of the start folder (a medium holds no other
    // medium). Off by default.
    bool StayOnFileSystem = false;
    // The kernel's virtual file systems (proc, sysfs, ...; platform::IsKernelFileSystem) are
    // never entered, neither as the start folder nor as a folder mounted below it. On by
    // default: they hold no files of a medium.
    bool SkipKernelFileSystems = true;

    // A file's size is not simply the folder listing's:
    // on Linux the size is a question of its own, asked when the file's turn comes, and a
    // file that is gone by then (no such name, or no longer a regular file) is not reported
    // at all. Off: the size is read only when a handler asks (a walk that never asks saves
    // one stat per file), and a vanished file is reported with size -1.
    bool SkipVanishedFiles = true;

    // With SkipVanishedFiles on: the question at a file's turn is an open (openat, then fstat of
    // that descriptor) instead of a stat, and OpenFileFound hands that open file over, so that a
    // walk whose handler reads every file it is told of costs one stat per file, not two. The
    // size reported is the open file's; once ContinueScan is false, files are only asked for.
    // This also holds where the listing gave the size (Windows, links): a file that is gone
    // at its turn is not reported there either. Off by default: a walk that reads nothing
    // saves the open.
    bool OpenFilesAtTurn = false;

    // While OnFileFound runs: opens the reported file for reading through its open folder
    // (openat), so that a file whose full path is too long for the system is read all the
    // same; with OpenFilesAtTurn, the file opened at its turn is handed over (once). Outside a
    // report, or when the folder is not open, by its full path.
    bool OpenFileFound(platform::TFileHandle& handle) const;

    bool ContinueScan = false;
    int Tag = 0;

    // Where the walk waits for the medium: its calls on it (asking a folder's kind, listing a
    // folder, asking a file's size, opening and closing a file) are made by a worker thread
    // and waited for through this, under its time limit, so that a medium that does not answer
    // never holds the walk's thread. A folder given up by the limit is a folder that could not
    // be read (OnFolderUnreadable with ETIMEDOUT); a file, one that cannot be opened
    // (FileTimedOut). A wait ended by the caller ends the walk (ContinueScan false). None: the
    // calls are made on the walk's thread and wait as long as the system does.
    platform::TMediumWait* MediumWait = nullptr;
    // With MediumWait: the files the walk opened are closed by platform::CloseAside, never
    // waited for (a close on a FUSE or network file system waits for its server); off, they are
    // closed on the walk's thread (a file system on a block device).
    bool CloseFilesAside = true;
    // See platform::TMediumCalls::SetSpin: off while every byte of each file is read.
    void SetMediumCallsSpin(bool spin) noexcept { FCalls.SetSpin(spin); }
    // While OnFileFound runs: the reported file's open (ahead or at its turn) or size did not
    // answer within the time limit. It is not asked again: OpenFileFound fails for it, and its
    // size is the listed one (-1 where the listing gave none).
    bool FileTimedOut() const noexcept { return FFileTimedOut; }

    // Where the once-per-folder message dispatch goes; none: no dispatch.
    void SetHost(TRunHost* host) { FHost = host; }

    void Execute();

private:
    // parentDevice: st_dev of the folder above (of `folder` itself for the start folder).
    void ScanDirectory(const std::string& folder, std::uint64_t parentDevice);
    bool ResolveFileSize() const;  // false: the file is gone
    bool OpenAtTurn();             // the same, opening the file
    // Opens the file being reported, through its open folder when there is one.
    platform::TFileHandle::TListedOpen OpenCurrent(platform::TFileHandle& handle) const;
    // An open of a listed file (OpenListed) through the medium wait; `timedOut` is set when
    // the limit gave it up.
    platform::TFileHandle::TListedOpen OpenListedOnMedium(platform::TFileHandle& handle, const std::string& path,
                                                         const std::string& name, bool link,
                                                         const std::string& waitPath, bool& timedOut) const;
    // Makes `call` through MediumWait (on this thread without one). False when it was given
    // up: by the time limit (MediumWait->TimedOut()) or by the caller, which ends the walk.
    bool OnMedium(std::function<void()> call, const std::string& path) const;
    void CloseOnMedium(platform::TFileHandle& handle) const;
    // The kind of folder `path` and its device, through the medium wait; false also when it
    // was given up (`timedOut` set by the limit).
    bool FolderOnMedium(const std::string& path, std::uint64_t& device, bool& timedOut) const;
    void SetFileSize(std::int64_t size) {
        FFileSize = size;
        FSizePending = false;
    }

    std::string FFileFound;
    const std::string* FFileKey = nullptr;
    std::vector<TListedFile>* FAhead = nullptr;  // the folder's files while they are reported
    std::size_t FAheadNext = 0;                  // index of the file after the current one
    mutable std::string FAheadPath;              // path of a file opened ahead
    const std::string* FAheadFolder = nullptr;
    mutable std::int64_t FFileSize = 0;
    mutable bool FSizePending = false;  // FFileSize still to be read for FFileFound
    bool FFileIsLink = false;           // FFileFound was listed as a link to a file
    int FSizeDirFd = -1;                // open folder of the files being reported, or -1
    // That folder, held also by calls on it that were given up and have not returned yet.
    std::shared_ptr<platform::TDirReader> FFolder;
    mutable bool FFileTimedOut = false;  // see FileTimedOut
    mutable bool FWaitEnded = false;     // a wait for the medium was ended by the caller
    mutable platform::TMediumCalls FCalls;
    mutable platform::TFileHandle FTurnFile;  // the reported file, opened at its turn
    std::size_t FNameOffset = 0;        // where the name starts in FFileFound
    std::string FInitialDirectory;
    TStringList FMasks{true};
    bool FSearchInProgress = false;
    TRunHost* FHost = nullptr;
    std::uint64_t FStartDevice = 0;
    // The folders the walk is inside, from the start folder down, as they were entered.
    struct TEnteredFolder {
        const std::string* Path;
        platform::TFolderIdentity Identity;
        bool Known;  // false when it could not be asked when entered
    };
    std::vector<TEnteredFolder> FEntered;
};

}  // namespace kelvaro
