#include "scan/TreeScan.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Collation.h"
#include "platform/DirEnum.h"
#include "platform/FileSystem.h"
#include "platform/MountPoint.h"

namespace kelvaro {

// One entry of a folder step's file or subfolder list. Sorting by full path would give the
// same order: all entries of one list share the folder path, which ends in "/" and so cannot
// join a contraction with the name, so the name alone (a subfolder's with its final "/")
// gives the same order at a fraction of the collation work.
struct TListedFile {
    std::string Key;   // collation sort key of the name
    std::string Name;  // raw bytes; subfolders carry their final "/"
    std::int64_t Size = 0;
    bool SizeKnown = false;
    bool Link = false;  // a link to a file; a plain file's name is never followed as a link
};

namespace {

using TNamed = TListedFile;

// Clears a pointer when the scope is left, also by an exception from a handler.
class TClearOnExit {
public:
    explicit TClearOnExit(const std::string*& pointer) : FPointer(pointer) {}
    ~TClearOnExit() { FPointer = nullptr; }
    TClearOnExit(const TClearOnExit&) = delete;
    TClearOnExit& operator=(const TClearOnExit&) = delete;

private:
    const std::string*& FPointer;
};

// The sorted string list's order: collation with case ignored, then bytes, so that names
// which only differ in letter case (Foto.jpg, foto.jpg) are both kept, in byte order.
void SortByCollation(std::vector<TNamed>& list) {
    std::sort(list.begin(), list.end(), [](const TNamed& a, const TNamed& b) {
        const int byKey = a.Key.compare(b.Key);
        return byKey != 0 ? byKey < 0 : a.Name < b.Name;
    });
}

}  // namespace

std::string TTreeScanner::FileMask() const { return FMasks.Count() > 0 ? FMasks[0] : std::string(); }

void TTreeScanner::SetFileMask(const std::string& mask) {
    if (FSearchInProgress) return;
    FMasks.Clear();
    FMasks.Add(mask);  // one mask, not split at commas; "" matches nothing
}

std::string TTreeScanner::FileMaskCommaText() const { return FMasks.CommaText(); }

void TTreeScanner::SetFileMaskCommaText(const std::string& text) {
    if (FSearchInProgress) return;
    FMasks.SetCommaText(text);
    const int empty = FMasks.IndexOf(std::string());
    if (empty >= 0) FMasks.Delete(empty);
}

bool TTreeScanner::ResolveFileSize() const {
    FSizePending = false;
    bool gone = false;
    FFileSize = FSizeDirFd >= 0 ? platform::FileSizeAt(FSizeDirFd, FFileFound.c_str() + FNameOffset, &gone,
                                                       FFileIsLink)
                                : platform::RegularFileSize(FFileFound);
    return !gone;
}

platform::TFileHandle::TListedOpen TTreeScanner::OpenCurrent(platform::TFileHandle& handle) const {
    return handle.OpenListed(FSizeDirFd, FFileFound, FFileFound.c_str() + FNameOffset, FFileIsLink);
}

bool TTreeScanner::OpenAtTurn() {
    switch (OpenCurrent(FTurnFile)) {
    case platform::TFileHandle::TListedOpen::kOpened: SetFileSize(FTurnFile.Size()); return true;
    case platform::TFileHandle::TListedOpen::kGone: return false;
    case platform::TFileHandle::TListedOpen::kRefused: break;
    }
    // Not opened: a stat tells a file that is gone from one that cannot be read (no
    // permission, locked by another program), which keeps the size it was listed with.
    if (FSizePending) return ResolveFileSize();
    switch (platform::PathKindOf(FFileFound)) {
    case platform::TPathKind::kFile:
    case platform::TPathKind::kUnknown: return true;
    default: return false;  // no such name, or no longer a file
    }
}

bool TTreeScanner::OpenFileFound(platform::TFileHandle& handle) const {
    if (FFileKey && FTurnFile.IsOpen()) {
        handle = std::move(FTurnFile);
        return true;
    }
    if (FFileKey) return OpenCurrent(handle) == platform::TFileHandle::TListedOpen::kOpened;
    return handle.OpenRead(FFileFound);
}

void TTreeScanner::Execute() {
    FFileFound.clear();
    SetFileSize(0);
    std::uint64_t device = 0;
    if (!platform::FolderExists(FInitialDirectory, &device)) return;
    if (SkipKernelFileSystems && platform::IsKernelFileSystem(device)) return;
    FSearchInProgress = true;
    FStartDevice = device;
    if (FInitialDirectory.back() != platform::kPathDelim) FInitialDirectory += platform::kPathDelim;
    ContinueScan = true;
    const std::string start = FInitialDirectory;  // a handler may set the property meanwhile
    ScanDirectory(start, device);
    FSearchInProgress = false;
    if (OnSearchDone) OnSearchDone(*this);
}

void TTreeScanner::ScanDirectory(const std::string& folder, std::uint64_t parentDevice) {
    // A mount point of one of the kernel's own file systems is not entered at all. A folder
    // whose device cannot be asked (no search permission above it) counts as its parent's.
    std::uint64_t device = parentDevice;
    if (SkipKernelFileSystems && !platform::FolderExists(folder, &device)) device = parentDevice;
    if (device != parentDevice && platform::IsKernelFileSystem(device)) return;
    if (FHost) FHost->ProcessMessages();
    if (!ContinueScan) return;

    SetFileSize(0);
    FFileFound = folder;
    const bool wantFolders = Recursive || static_cast<bool>(OnDirectoryFound);
    if (wantFolders && OnDirectoryFound) OnDirectoryFound(*this);

    // One read of the folder serves the subfolder list and every mask: the masks cannot
    // change during a walk, and a file that several masks match is listed once. The folder
    // stays open while its files are reported, for their sizes (see FileSize), and is
    // closed before any subfolder is entered: one descriptor at a time, however deep.
    platform::TDirReader reader;
    struct TForgetFolder {
        int& Fd;
        ~TForgetFolder() { Fd = -1; }
    } forget{FSizeDirFd};
    std::vector<TNamed> files;
    std::vector<TNamed> folders;
    const int maskCount = FMasks.Count();
    // Popped when this folder's subtree is done, also by an exception from a handler.
    struct TLeaveFolder {
        std::vector<TEnteredFolder>& Entered;
        std::size_t Depth;
        ~TLeaveFolder() { Entered.resize(Depth); }
    } leave{FEntered, FEntered.size()};
    if (wantFolders || maskCount > 0) {
        bool matchAll = false;
        for (int m = 0; m < maskCount; ++m) matchAll = matchAll || platform::MaskMatchesAll(FMasks[m]);
        const unsigned flags = wantFolders && StayOnFileSystem ? platform::deFolderDevices : platform::deNone;
        const auto& collation = NameCollation();

        platform::TDirEntry entry;
        if (reader.Open(folder, flags)) {
            if (TrackEnteredFolders) {
                TEnteredFolder& entered = FEntered.emplace_back();
                entered.Path = &folder;
                entered.Known = platform::FolderIdentityOf(folder, entered.Identity);
            }
            while (reader.Next(entry)) {
                if (entry.Kind == platform::TEntryKind::kFolder) {
                    if (!wantFolders || entry.System) continue;
                    if (entry.Hidden && !FindHiddenFolders) continue;
                    if (StayOnFileSystem && entry.Device != FStartDevice) continue;
                    TNamed& sub = folders.emplace_back();
                    sub.Name.reserve(entry.Name.size() + 1);
                    sub.Name.assign(entry.Name);
                    sub.Name += platform::kPathDelim;
                    collation.AppendSortKey(sub.Name, sub.Key);
                } else if (entry.Kind == platform::TEntryKind::kFile) {
                    if (maskCount == 0 || entry.Offline) continue;
                    if (entry.Hidden && !FindHiddenFiles) continue;
                    bool match = matchAll;
                    for (int m = 0; m < maskCount && !match; ++m)
                        match = platform::MatchesMask(FMasks[m], entry.Name.data());
                    if (!match) continue;
                    TNamed& file = files.emplace_back();
                    file.Name.assign(entry.Name);
                    file.Size = entry.Size;
                    file.SizeKnown = entry.SizeKnown;
                    file.Link = entry.Link;
                    collation.AppendSortKey(file.Name, file.Key);
                }
                // kOther (FIFO, socket, device, dangling link, link to a folder): passed over.
            }
        }
        if (reader.Error() != 0 && OnFolderUnreadable) OnFolderUnreadable(*this, folder, reader.Error());
    }

    SortByCollation(files);
    FSizeDirFd = reader.Fd();
    FNameOffset = folder.size();
    for (TNamed& file : files) {
        FFileFound.assign(folder).append(file.Name);
        FFileSize = file.Size;
        FSizePending = !file.SizeKnown;
        FFileIsLink = file.Link;
        struct TCloseTurnFile {
            platform::TFileHandle& File;
            ~TCloseTurnFile() { File.Close(); }  // when the handler did not take it
        } closeTurnFile{FTurnFile};
        bool present = true;
        if (SkipVanishedFiles) {
            // After a cancel the handler reads nothing more: no file is opened then.
            if (OpenFilesAtTurn && ContinueScan) present = OpenAtTurn();
            // A link is asked again: where it leads now is what counts.
            else if (FSizePending || FFileIsLink) present = ResolveFileSize();
        }
        if (OnFileFound && present) {
            TClearOnExit keyScope(FFileKey);
            FFileKey = &file.Key;
            struct TForgetAhead {
                std::vector<TNamed>*& Files;
                ~TForgetAhead() { Files = nullptr; }
            } forgetAhead{FAhead};
            FAhead = &files;
            FAheadNext = static_cast<std::size_t>(&file - files.data()) + 1;
            FAheadFolder = &folder;
            OnFileFound(*this);
        }
        std::string().swap(file.Name);  // this file's record is done
        std::string().swap(file.Key);
    }
    std::vector<TNamed>().swap(files);
    if (FSizePending) ResolveFileSize();  // the last file's size outlives its folder
    FSizeDirFd = -1;
    reader.Close();

    if (wantFolders) {
        SortByCollation(folders);
        // Only the names are held while the subtree is walked.
        std::vector<std::string> subfolders;
        subfolders.reserve(folders.size());
        for (TNamed& sub : folders) subfolders.push_back(std::move(sub.Name));
        std::vector<TNamed>().swap(folders);

        SetFileSize(0);
        std::string path;
        for (const std::string& name : subfolders) {
            path.assign(folder).append(name);
            if (Recursive) {
                ScanDirectory(path, device);
            } else if (OnDirectoryFound) {
                FFileFound = path;
                OnDirectoryFound(*this);
            }
        }
    }

    if (OnDirectoryDone) OnDirectoryDone(*this);
}

bool TTreeScanner::EnteredFoldersUnchanged() const {
    for (const TEnteredFolder& entered : FEntered) {
        platform::TFolderIdentity now;
        if (!platform::FolderIdentityOf(*entered.Path, now)) return false;
        if (entered.Known && !(now == entered.Identity)) return false;
    }
    return true;
}

std::size_t TTreeScanner::FilesAhead() const { return FAhead ? FAhead->size() - FAheadNext : 0; }

void TTreeScanner::FileAheadPath(std::size_t n, std::string& path) const {
    path.clear();
    if (n < FilesAhead()) path.assign(*FAheadFolder).append((*FAhead)[FAheadNext + n].Name);
}

bool TTreeScanner::OpenFileAhead(std::size_t n, platform::TFileHandle& handle) const {
    if (n >= FilesAhead()) return false;
    TListedFile& file = (*FAhead)[FAheadNext + n];
    // By its full path only where the folder is not open (Windows).
    if (FSizeDirFd < 0) FAheadPath.assign(*FAheadFolder).append(file.Name);
    else FAheadPath.clear();
    const bool opened = handle.OpenListed(FSizeDirFd, FAheadPath, file.Name.c_str(), file.Link) ==
                        platform::TFileHandle::TListedOpen::kOpened;
    if (opened) {
        // Its open answered the question of its turn: it is reported with this size.
        file.Size = handle.Size();
        file.SizeKnown = true;
    }
    return opened;
}

const platform::TCollation& TTreeScanner::NameCollation() {
    return platform::TCollation::UserDefault();
}

}  // namespace kelvaro
