// The window's checksum list with its counters and the operations on its file. The list file's
// operations show nothing: they answer a TListFileError, and the caller decides what to show.
#pragma once

#include <cstdint>
#include <string>

#include "core/FileList.h"
#include "core/ListFileError.h"
#include "core/RunHost.h"
#include "platform/store/AppPaths.h"
#include "platform/fs/FileSystem.h"
#include "platform/store/ListLock.h"

namespace kelvaro {

inline constexpr const char* kListFileName = platform::kListFileName;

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
    // Adds to FDupCount the entries whose name and size equal their neighbour's in list order
    // (two for a pair, one more for each further one) and answers FDupCount: files that cannot
    // be told apart on the medium. The caller asks whether such a result is kept.
    std::int32_t CountDuplicates();
    void CountUnreadable();
    // Writes the list file; a failed save leaves the previous file as it was. The answer's Task
    // is Save; WriteProtected when ListFileReplaceable refuses.
    [[nodiscard]] TListFileError SaveList();
    // WriteProtected (Task Save, Errno EACCES) when the list file is there but made read-only
    // (platform::FileWriteProtection): SaveList would not replace it; None otherwise. A run
    // that saves asks before it reads anything.
    [[nodiscard]] TListFileError ListFileReplaceable();
    // None: read to its end; NoList: there is no list file (the list stays empty); any other
    // kind (Failed()): it cannot be read, and the list is left empty.
    [[nodiscard]] TListFileError LoadList();

    // The claim of a run that will change the list file, from before it loads the list to
    // after its save: without waiting, on the lock file beside the list (platform::TListLock).
    // InUse when another run, of this or another process, holds it: the caller reports that
    // and changes nothing. Where no lock can be had at all (a folder without write access, a
    // file system without locks) the run goes on unclaimed, as before. Claims nest; each
    // answer that is not Failed() is ended by one ReleaseListFile, the last one ends the claim.
    [[nodiscard]] TListFileError ClaimListFile();
    void ReleaseListFile() noexcept;
    bool ListFileClaimed() const { return FClaims > 0; }
    // Whether the list file is another file, or was written, since this list last loaded or
    // saved it (a run of another process saved meanwhile). False when neither happened yet.
    bool ListFileChanged() const;
    // LoadList again when the list file changed since: None when it had not changed, else
    // what LoadList answered.
    [[nodiscard]] TListFileError ReloadListIfChanged();

    const std::string& ListFilePath() const { return FListFilePath; }
    TRunHost& Host() { return FHost; }

protected:
    TRunHost& FHost;
    std::string FListFilePath;

private:
    platform::TListLock FListLock;
    int FClaims = 0;
    bool FStampTaken = false;        // FLoadedStamp is set
    platform::TFileStamp FLoadedStamp;  // the list file as last loaded or saved
};

}  // namespace kelvaro
