// The window's checksum list with its counters and the operations that touch the window:
// ClearList, CheckDuplicates, CountUnreadable, SaveList, LoadList.
#pragma once

#include <cstdint>
#include <string>

#include "core/FileList.h"
#include "core/RunHost.h"
#include "platform/store/AppPaths.h"
#include "platform/fs/FileSystem.h"
#include "platform/store/ListLock.h"

namespace kelvaro {

inline constexpr const char* kListFileName = platform::kListFileName;

// Why the list file could not be read or written the last time, for a caller that can say
// more than the window's fixed texts (the command line names the file and the reason).
struct TListFileError {
    enum TKind : std::uint8_t {
        None,            // no failure
        System,          // a system call failed: Errno tells why
        DanglingLink,    // the name is a symbolic link to nothing
        NotARegularFile, // a FIFO, socket or device
        WrongFormat,     // read, but not a list: a wrong magic, a bad name length, cut short
        InUse,           // another run holds the list file (ClaimListFile)
        WriteProtected,  // the user made the list file read-only: it is not replaced
    };
    TKind Kind = None;
    int Errno = 0;
};

class TCheckList {
public:
    // listFilePath: where SaveList writes and LoadList reads (ExeDir + "CRCFileData.dat").
    TCheckList(TRunHost& host, std::string listFilePath);
    virtual ~TCheckList() = default;

    TFileList FFileList;
    std::int32_t FDiffCount = 0;
    std::int32_t FNewCount = 0;
    std::int32_t FUnreadCount = 0;
    std::int32_t FDupCount = 0;
    std::int32_t FCheckedCount = 0;
    bool FCancelled = false;  // set through RequestCancel
    // Asks the run under way to stop at its next check ("Abbrechen", Ctrl-C).
    void RequestCancel() noexcept { FCancelled = true; }

    void ClearList();
    std::int32_t FindEntry(const std::string& filePath, std::int64_t fileSize) const {
        return FFileList.FindEntry(filePath, fileSize);
    }
    bool CheckDuplicates();
    void CountUnreadable();
    void SaveList();
    // False, with the error box "Kann Vergleichsliste nicht speichern." and its reason, when
    // the list file is there but made read-only (platform::FileWriteProtection): SaveList
    // would not replace it. A run that saves asks before it reads anything.
    bool ListFileReplaceable();
    // 1: read to its end; -1: no list file; -2: unreadable (reported, list empty).
    std::int32_t LoadList();

    // The claim of a run that will change the list file, from before it loads the list to
    // after its save: without waiting, on the lock file beside the list (platform::TListLock).
    // False when another run, of this or another process, holds it: the error box
    // "Vergleichsliste wird gerade von einem anderen Programm benutzt." is shown then, and the
    // caller changes nothing. Where no lock can be had at all (a folder without write access,
    // a file system without locks) the run goes on unclaimed, as before. Claims nest; each
    // true answer is ended by one ReleaseListFile, the last one ends the claim.
    bool ClaimListFile();
    void ReleaseListFile() noexcept;
    bool ListFileClaimed() const { return FClaims > 0; }
    // Whether the list file is another file, or was written, since this list last loaded or
    // saved it (a run of another process saved meanwhile). False when neither happened yet.
    bool ListFileChanged() const;
    // LoadList again when the list file changed since: 1 when it was loaded or had not
    // changed, else what LoadList answered.
    std::int32_t ReloadListIfChanged();

    const std::string& ListFilePath() const { return FListFilePath; }
    // Set by each SaveList and LoadList; None after a success.
    const TListFileError& LastListFileError() const { return FListFileError; }
    TRunHost& Host() { return FHost; }

protected:
    TRunHost& FHost;
    std::string FListFilePath;
    TListFileError FListFileError;

private:
    platform::TListLock FListLock;
    int FClaims = 0;
    bool FStampTaken = false;        // FLoadedStamp is set
    platform::TFileStamp FLoadedStamp;  // the list file as last loaded or saved
};

}  // namespace kelvaro
