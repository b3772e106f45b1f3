#include "scan/TreeScan.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "platform/text/Collation.h"
#include "platform/fs/DirEnum.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/MountPoint.h"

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
    bool TimedOut = false;  // its open ahead did not answer within the time limit
};

namespace {

using TNamed = TListedFile;

// An open of a listed file. One that found no descriptor while closes handed aside are still
// pending is made again once they are done: the descriptors are late, not gone.
platform::TFileHandle::TListedOpen OpenListedFile(platform::TFileHandle& handle, int dirFd, const std::string& path,
                                                  const std::string& name, bool link) noexcept {
    auto result = handle.OpenListed(dirFd, path, name.c_str(), link);
    if (result == platform::TFileHandle::TListedOpen::kRefused && platform::LastOpenLackedResources() &&
        platform::AwaitClosesAside(1000))
        result = handle.OpenListed(dirFd, path, name.c_str(), link);
    return result;
}

// What a call on the medium answers, one type for every call of the walk but the listing: the
// sanitizers check a type's first release through a pipe, which a walk short of descriptors
// may not get, and this one is released at the start of every walk.
struct TCallAnswer {
    bool Exists = false;
    std::uint64_t Device = 0;
    std::int64_t Size = -1;
    bool Gone = false;
    platform::TPathKind Kind = platform::TPathKind::kUnknown;
    platform::TFileHandle Handle;
    platform::TFileHandle::TListedOpen Result = platform::TFileHandle::TListedOpen::kRefused;
    int State = 0;
};

// One entry of a folder as the listing on the medium found it, before the walk's rules.
struct TFoundEntry {
    std::string Name;
    platform::TDirEntry Entry;  // Name unused: the entry's own view ends with the listing
};

// A folder's listing as a call on the medium makes it: the open folder (held by later calls
// on it too) and its entries.
struct TListing {
    std::shared_ptr<platform::TDirReader> Reader = std::make_shared<platform::TDirReader>();
    std::vector<TFoundEntry> Entries;
    bool Opened = false;
    // Taken right after the open, with TrackEnteredFolders: the folder as the walk entered it.
    platform::TFolderIdentity Identity;
    bool IdentityKnown = false;
};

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
// which only differ in letter case (Foto.jpg, foto.jpg) are both kept, in byte order. Without
// keys (Order Bytes) that is the bytes alone.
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

bool TTreeScanner::OnMedium(std::function<void()> call, const std::string& path) const {
    if (!MediumWait) {
        call();
        return true;
    }
    if (FCalls.Run(std::move(call), *MediumWait, path)) return true;
    if (!MediumWait->TimedOut()) FWaitEnded = true;
    return false;
}

bool TTreeScanner::FolderOnMedium(const std::string& path, std::uint64_t& device, bool& timedOut) const {
    auto answer = std::make_shared<TCallAnswer>();
    timedOut = false;
    if (!OnMedium([answer, path] { answer->Exists = platform::FolderExists(path, &answer->Device); }, path)) {
        timedOut = !FWaitEnded;
        return false;
    }
    device = answer->Device;
    return answer->Exists;
}

bool TTreeScanner::ResolveFileSize() const {
    FSizePending = false;
    if (FFileTimedOut) FFileSize = -1;  // the medium did not answer for it: not asked again
    if (FFileTimedOut || FWaitEnded) return true;
    auto answer = std::make_shared<TCallAnswer>();
    bool answered = false;
    if (FSizeDirFd >= 0) {
        const std::string name(FFileFound.c_str() + FNameOffset);
        answered = OnMedium(
            [answer, folder = FFolder, name, link = FFileIsLink] {
                answer->Size = platform::FileSizeAt(folder->Fd(), name.c_str(), &answer->Gone, link);
            },
            FFileFound);
    } else {
        answered = OnMedium([answer, path = FFileFound] { answer->Size = platform::RegularFileSize(path); },
                            FFileFound);
    }
    if (!answered) {
        // Not within the time limit: reported as there, and taken as unreadable; without a
        // size from the listing its size is not known (-1).
        FFileTimedOut = !FWaitEnded;
        return true;
    }
    FFileSize = answer->Size;
    return !answer->Gone;
}

platform::TFileHandle::TListedOpen TTreeScanner::OpenListedOnMedium(platform::TFileHandle& handle,
                                                                    const std::string& path,
                                                                    const std::string& name, bool link,
                                                                    const std::string& waitPath,
                                                                    bool& timedOut) const {
    using TListedOpen = platform::TFileHandle::TListedOpen;
    handle.Close();
    timedOut = false;
    if (!MediumWait) return OpenListedFile(handle, FSizeDirFd, path, name, link);
    auto answer = std::make_shared<TCallAnswer>();
    const bool answered = OnMedium(
        [answer, folder = FFolder, path, name, link] {
            answer->Result = OpenListedFile(answer->Handle, folder ? folder->Fd() : -1, path, name, link);
            answer->State = platform::LastOpenState();
        },
        waitPath);
    if (!answered) {
        timedOut = !FWaitEnded;
        platform::SetLastOpenState(0);
        return TListedOpen::kRefused;
    }
    handle = std::move(answer->Handle);
    platform::SetLastOpenState(answer->State);
    return answer->Result;
}

void TTreeScanner::CloseOnMedium(platform::TFileHandle& handle) const {
    if (!handle.IsOpen()) return;
    // A close may wait for the medium too (FUSE and network file systems flush): never here.
    if (MediumWait && CloseFilesAside) platform::CloseAside(std::move(handle));
    else handle.Close();
}

platform::TFileHandle::TListedOpen TTreeScanner::OpenCurrent(platform::TFileHandle& handle) const {
    if (FFileTimedOut) {
        handle.Close();
        return platform::TFileHandle::TListedOpen::kRefused;  // the medium did not answer for it
    }
    bool timedOut = false;
    const auto result = OpenListedOnMedium(handle, FFileFound, FFileFound.substr(FNameOffset), FFileIsLink,
                                           FFileFound, timedOut);
    if (timedOut) FFileTimedOut = true;
    return result;
}

bool TTreeScanner::OpenAtTurn() {
    switch (OpenCurrent(FTurnFile)) {
    case platform::TFileHandle::TListedOpen::kOpened: SetFileSize(FTurnFile.Size()); return true;
    case platform::TFileHandle::TListedOpen::kGone: return false;
    case platform::TFileHandle::TListedOpen::kRefused: break;
    }
    if (FFileTimedOut || FWaitEnded) {
        if (FSizePending) SetFileSize(-1);
        return true;  // reported, as unreadable; not asked again
    }
    // Not opened: a stat tells a file that is gone from one that cannot be read (no
    // permission, locked by another program), which keeps the size it was listed with.
    if (FSizePending) return ResolveFileSize();
    auto answer = std::make_shared<TCallAnswer>();
    if (!OnMedium([answer, path = FFileFound] { answer->Kind = platform::PathKindOf(path); }, FFileFound)) {
        FFileTimedOut = !FWaitEnded;
        return true;
    }
    switch (answer->Kind) {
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
    handle.Close();
    if (!MediumWait) return handle.OpenRead(FFileFound);
    auto answer = std::make_shared<TCallAnswer>();
    if (!OnMedium([answer, path = FFileFound] { (void)answer->Handle.OpenRead(path); }, FFileFound)) return false;
    handle = std::move(answer->Handle);
    return handle.IsOpen();
}

void TTreeScanner::Execute() {
    FFileFound.clear();
    SetFileSize(0);
    std::uint64_t device = 0;
    FWaitEnded = false;
    FFileTimedOut = false;
    // Its threads now, while the system has them (and descriptors) to spare.
    if (MediumWait) (void)FCalls.Prepare();
    bool timedOut = false;
    if (!FolderOnMedium(FInitialDirectory, device, timedOut)) {
        // A start folder that does not answer is one that cannot be read.
        if (timedOut && OnFolderUnreadable) {
            std::string folder = FInitialDirectory;
            if (folder.empty() || folder.back() != platform::kPathDelim) folder += platform::kPathDelim;
            OnFolderUnreadable(*this, folder, ETIMEDOUT);
        }
        return;
    }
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
    if (SkipKernelFileSystems) {
        bool timedOut = false;
        if (!FolderOnMedium(folder, device, timedOut)) {
            device = parentDevice;
            if (FWaitEnded) ContinueScan = false;
            if (timedOut) {
                if (OnFolderUnreadable) OnFolderUnreadable(*this, folder, ETIMEDOUT);
                return;
            }
        }
    }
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
    auto listing = std::make_shared<TListing>();
    struct TForgetFolder {
        int& Fd;
        std::shared_ptr<platform::TDirReader>& Folder;
        ~TForgetFolder() {
            Fd = -1;
            Folder.reset();
        }
    } forget{FSizeDirFd, FFolder};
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
        const platform::TCollation* collation = Order == TNameOrder::Collation ? &NameCollation() : nullptr;

        // The whole folder is read by one call on the medium; the walk's rules come after.
        const bool track = TrackEnteredFolders;
        const bool answered = OnMedium(
            [listing, folder, flags, track] {
                platform::TDirEntry entry;
                listing->Opened = listing->Reader->Open(folder, flags);
                if (!listing->Opened) return;
                if (track) listing->IdentityKnown = platform::FolderIdentityOf(folder, listing->Identity);
                try {
                    while (listing->Reader->Next(entry)) {
                        if (entry.Kind == platform::TEntryKind::kOther) continue;
                        TFoundEntry& found = listing->Entries.emplace_back();
                        found.Name.assign(entry.Name);
                        found.Entry = entry;
                        found.Entry.Name = {};
                    }
                } catch (...) {
                    listing->Entries.clear();  // no memory for the names: as a listing that broke off
                    listing->Reader->Close();
                    listing->Opened = false;
                }
            },
            folder);
        if (!answered) {
            listing = std::make_shared<TListing>();  // the given-up call keeps its own
            if (FWaitEnded) {
                ContinueScan = false;
                return;
            }
            if (OnFolderUnreadable) OnFolderUnreadable(*this, folder, ETIMEDOUT);
        } else if (listing->Opened && TrackEnteredFolders) {
            TEnteredFolder& entered = FEntered.emplace_back();
            entered.Path = &folder;
            entered.Identity = listing->Identity;
            entered.Known = listing->IdentityKnown;
        }
        for (TFoundEntry& found : listing->Entries) {
            const platform::TDirEntry& entry = found.Entry;
            if (entry.Kind == platform::TEntryKind::kFolder) {
                if (!wantFolders || entry.System) continue;
                if (entry.Hidden && !FindHiddenFolders) continue;
                if (StayOnFileSystem && entry.Device != FStartDevice) continue;
                TNamed& sub = folders.emplace_back();
                sub.Name.reserve(found.Name.size() + 1);
                sub.Name.assign(found.Name);
                sub.Name += platform::kPathDelim;
                if (collation) collation->AppendSortKey(sub.Name, sub.Key);
            } else if (entry.Kind == platform::TEntryKind::kFile) {
                if (maskCount == 0 || (entry.Offline && !FindOfflineFiles)) continue;
                if (entry.Hidden && !FindHiddenFiles) continue;
                bool match = matchAll;
                for (int m = 0; m < maskCount && !match; ++m)
                    match = platform::MatchesMask(FMasks[m], found.Name.data());
                if (!match) continue;
                TNamed& file = files.emplace_back();
                file.Name = std::move(found.Name);
                file.Size = entry.Size;
                file.SizeKnown = entry.SizeKnown;
                file.Link = entry.Link;
                if (collation) collation->AppendSortKey(file.Name, file.Key);
            }
            // kOther (FIFO, socket, device, dangling link, link to a folder): passed over.
        }
        std::vector<TFoundEntry>().swap(listing->Entries);
        if (answered && listing->Reader->Error() != 0 && OnFolderUnreadable)
            OnFolderUnreadable(*this, folder, listing->Reader->Error());
    }

    SortByCollation(files);
    FFolder = listing->Reader;
    FSizeDirFd = FFolder->Fd();
    FNameOffset = folder.size();
    for (TNamed& file : files) {
        FFileFound.assign(folder).append(file.Name);
        FFileSize = file.Size;
        FSizePending = !file.SizeKnown;
        FFileIsLink = file.Link;
        FFileTimedOut = file.TimedOut;
        struct TCloseTurnFile {
            const TTreeScanner& Scanner;
            ~TCloseTurnFile() { Scanner.CloseOnMedium(Scanner.FTurnFile); }  // when the handler did not take it
        } closeTurnFile{*this};
        bool present = true;
        if (FWaitEnded) ContinueScan = false;
        if (SkipVanishedFiles && !FFileTimedOut && !FWaitEnded) {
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
    FFileTimedOut = false;
    FSizeDirFd = -1;
    FFolder.reset();  // closed here, or by the last call on it given up
    listing.reset();
    if (FWaitEnded) ContinueScan = false;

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

bool TTreeScanner::EnteredFoldersUnchanged(bool* answered) const {
    if (answered) *answered = true;
    if (FEntered.empty()) return true;
    // Asked on the medium like every other call: a copy of what was entered goes with it.
    struct TAsk {
        std::vector<std::pair<std::string, TEnteredFolder>> Entered;
        bool Unchanged = true;
    };
    auto ask = std::make_shared<TAsk>();
    ask->Entered.reserve(FEntered.size());
    for (const TEnteredFolder& entered : FEntered) ask->Entered.emplace_back(*entered.Path, entered);
    const bool done = OnMedium(
        [ask] {
            for (const auto& [path, entered] : ask->Entered) {
                platform::TFolderIdentity now;
                if (!platform::FolderIdentityOf(path, now) || (entered.Known && !(now == entered.Identity))) {
                    ask->Unchanged = false;
                    return;
                }
            }
        },
        *FEntered.back().Path);
    if (!done) {
        // No answer in time (or a cancel): nothing tells that the folders changed.
        if (answered) *answered = false;
        return true;
    }
    return ask->Unchanged;
}

std::size_t TTreeScanner::FilesAhead() const { return FAhead ? FAhead->size() - FAheadNext : 0; }

void TTreeScanner::FileAheadPath(std::size_t n, std::string& path) const {
    path.clear();
    if (n < FilesAhead()) path.assign(*FAheadFolder).append((*FAhead)[FAheadNext + n].Name);
}

bool TTreeScanner::OpenFileAhead(std::size_t n, platform::TFileHandle& handle) const {
    if (n >= FilesAhead()) return false;
    TListedFile& file = (*FAhead)[FAheadNext + n];
    if (file.TimedOut || FWaitEnded) {
        handle.Close();
        return false;
    }
    // By its full path only where the folder is not open (Windows).
    if (FSizeDirFd < 0) FAheadPath.assign(*FAheadFolder).append(file.Name);
    else FAheadPath.clear();
    bool timedOut = false;
    const bool opened = OpenListedOnMedium(handle, FAheadPath, file.Name, file.Link,
                                           FAheadPath.empty() ? *FAheadFolder + file.Name : FAheadPath,
                                           timedOut) == platform::TFileHandle::TListedOpen::kOpened;
    // Given up by the time limit: at its turn it is reported as a file that cannot be opened.
    if (timedOut) file.TimedOut = true;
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
