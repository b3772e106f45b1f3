#include "core/CheckList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "core/ListFile.h"
#include "platform/store/AtomicFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/store/ListNames.h"

namespace kelvaro {
namespace {

// The list file opened for reading, read through a buffer of its own.
class TListFileSource : public listfile::TByteSource {
public:
    explicit TListFileSource(const std::string& path) : FFile(path) {}

    bool IsOpen() const { return FFile.IsOpen(); }
    // errno of a failed open or read, 0 if none.
    int Error() const { return FFile.Error(); }
    platform::TFileStamp Stamp() const { return FFile.Stamp(); }
    // Size of a regular file; -1 when it cannot be told.
    std::int64_t Size() const { return FFile.Size(); }

    std::size_t Read(void* buffer, std::size_t count) override {
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            if (FPos == FEnd) {
                if (FEof || !Fill()) break;
                continue;
            }
            const std::size_t n = std::min(count - done, FEnd - FPos);
            std::memcpy(out + done, FBuffer.get() + FPos, n);
            FPos += n;
            done += n;
        }
        return done;
    }

private:
    bool Fill() {
        const std::size_t got = FFile.Read(FBuffer.get(), kBufferBytes);
        if (got == 0) {
            FEof = true;
            return false;
        }
        FPos = 0;
        FEnd = got;
        return true;
    }

    static constexpr std::size_t kBufferBytes = 64 * 1024;
    platform::TInputFile FFile;
    std::unique_ptr<unsigned char[]> FBuffer = std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes);
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
    bool FEof = false;
};

}  // namespace

TCheckList::TCheckList(TRunHost& host, std::string listFilePath)
    : FHost(host), FListFilePath(std::move(listFilePath)) {}

void TCheckList::ClearList() {
    FDiffCount = 0;
    FNewCount = 0;
    FUnreadCount = 0;
    FDupCount = 0;
    FHost.ProgressSetPosition(0);
    FCheckedCount = 0;
    FHost.ListBeginUpdate();
    // Releasing the records cannot fail here; the rest is the always-part.
    FFileList.Clear();
    FHost.ListSetItemCount(0);
    FHost.ListEndUpdate();
    FCancelled = false;
}

std::int32_t TCheckList::CountDuplicates() {
    const int count = FFileList.Count();
    int i = 0;
    while (i < count - 1) {
        if (FFileList.Name(i) == FFileList.Name(i + 1)) {
            bool first = true;
            while (i < count - 1 && FFileList.Name(i) == FFileList.Name(i + 1)) {
                if (FFileList.Record(i).Size == FFileList.Record(i + 1).Size) {
                    FDupCount += first ? 2 : 1;
                    first = false;
                }
                ++i;
            }
        }
        ++i;
    }
    return FDupCount;
}

void TCheckList::CountUnreadable() {
    const int count = FFileList.Count();
    for (int i = 0; i < count; ++i)
        if (FFileList.Record(i).Status == stUnreadable) ++FUnreadCount;
}

// Writes the list to a new file beside the old one and renames it over the old one only
// when every byte is on disk: a failed save leaves the previous list as it was.
TListFileError TCheckList::SaveList() {
    if (TListFileError refused = ListFileReplaceable(); refused.Failed()) return refused;
    bool saved = false;
    TListFileError error;
    error.Task = TListFileError::Save;
    try {
        platform::TAtomicFile file(FListFilePath);
        if (file.Open()) {
            constexpr std::size_t kFlushBytes = 1 << 20;
            std::string buffer;
            buffer.reserve(kFlushBytes + 2 * listfile::kRecordBytes + 1024);
            bool ok = true;
            const int count = FFileList.Count();
            for (int i = 0; ok && i < count; ++i) {
                // A name the format cannot hold is left out (the run reported it), so that
                // the rest of the list stays readable.
                (void)listfile::AppendEntry(buffer, FFileList.Name(i), FFileList.Record(i));
                if (buffer.size() >= kFlushBytes) {
                    ok = file.Write(buffer.data(), buffer.size());
                    buffer.clear();
                }
            }
            saved = ok && file.Write(buffer.data(), buffer.size()) && file.Commit();
        }
        // The list file is now this list's own (a failed save left the old one, as it was).
        if (saved) {
            FLoadedStamp = platform::FileStampOf(FListFilePath);
            FStampTaken = true;
        } else {
            error.Kind = TListFileError::System;
            error.Errno = file.Error() ? file.Error() : EIO;
        }
    } catch (const std::exception&) {  // memory exhausted: the temporary file is gone
        error.Kind = TListFileError::System;
        error.Errno = ENOMEM;
    }
    return error;
}

TListFileError TCheckList::ListFileReplaceable() {
    if (platform::FileWriteProtection(FListFilePath) == 0) return {};
    return {TListFileError::WriteProtected, EACCES, TListFileError::Save};
}

TListFileError TCheckList::LoadList() {
    // No list is a name that does not exist at all. A link to nothing, or a path that runs
    // through something other than a folder, names a list that cannot be read.
    // Stamped before it is opened: a file replaced meanwhile shows as changed the next time.
    FLoadedStamp = platform::FileStampOf(FListFilePath);
    FStampTaken = true;
    const platform::TPathProbe probe = platform::ProbePath(FListFilePath);
    if (probe.Kind == platform::TPathKind::kMissing) return {TListFileError::NoList, ENOENT};
    TListFileError problem;
    if (probe.DanglingLink)
        problem = {TListFileError::DanglingLink, ENOENT};
    else if (probe.Kind == platform::TPathKind::kUnknown)
        problem = {TListFileError::System, probe.Error};

    TListUpdate update(FHost);
    {
        std::unique_ptr<TListFileSource> source;
        bool ok = false;
        try {
            if (problem.Kind == TListFileError::None) {
                source = std::make_unique<TListFileSource>(FListFilePath);
                if (source->IsOpen()) FLoadedStamp = source->Stamp();  // exactly the file read
                const std::int64_t size = source->IsOpen() ? source->Size() : -1;
                ok = size >= 0 &&
                     listfile::ParseList(*source, size, [this](std::string&& name, const TFileData& record) {
                         FFileList.Add(platform::NameFromListFile(std::move(name)), record);
                     });
                if (!source->IsOpen() || source->Error() != 0)
                    problem = {TListFileError::System, source->Error()};
                else if (size < 0)
                    problem = probe.Kind == platform::TPathKind::kFolder
                                  ? TListFileError{TListFileError::System, EISDIR}
                                  : TListFileError{TListFileError::NotARegularFile, 0};
                else if (!ok)
                    problem = {TListFileError::WrongFormat, 0};
            }
        } catch (const std::exception&) {
            ok = false;
            problem = {TListFileError::System, ENOMEM};
        }
        if (!ok) ClearList();
        else problem = {};
    }  // the file is closed here
    FHost.ListSetItemCount(FFileList.Count());
    return problem;
}

TListFileError TCheckList::ClaimListFile() {
    if (FClaims > 0) {
        ++FClaims;
        return {};
    }
    if (FListLock.Acquire(FListFilePath) == platform::TListLock::TResult::InUse)
        return {TListFileError::InUse, FListLock.Error(), TListFileError::Save};
    FClaims = 1;  // also unlocked where the system has no lock to give
    return {};
}

void TCheckList::ReleaseListFile() noexcept {
    if (FClaims > 0 && --FClaims == 0) FListLock.Release();
}

bool TCheckList::ListFileChanged() const {
    return FStampTaken && !(platform::FileStampOf(FListFilePath) == FLoadedStamp);
}

TListFileError TCheckList::ReloadListIfChanged() {
    if (!ListFileChanged()) return {};
    ClearList();
    return LoadList();
}

}  // namespace kelvaro
