// Folder enumeration of our own over opendir/readdir and fstatat. Names stay the raw bytes
// the file system returns (no re-encoding, nothing dropped for invalid UTF-8), so that every
// file of a folder is seen, whatever its name.
//
// The attributes an entry carries, on Linux:
// - directory attribute: the entry is a folder (d_type, else lstat). A symbolic link is never
//   a folder: a link to a folder is neither listed as a folder nor walked (no loops, no
//   escape out of the tree).
// - a link to a regular file counts as that file, with its target's size.
// - dangling links, FIFOs, sockets and device nodes are kOther: neither file nor folder,
//   passed over by every caller. Nothing here ever opens an entry; only fstatat looks at it.
// - hidden: the name begins with "." ("." and ".." themselves are never reported).
// - system and offline: never set on Linux.
//
// On Windows (DirEnum_win.cpp) the entries come from FindFirstFileW/FindNextFileW and carry
// the attributes as the system stores them (hidden, system, offline). A folder that is a
// reparse point (junction, link, mounted volume) is kOther, so loops stay out as on Linux; a
// link to a file counts as that file. Sizes are always known; Fd() is -1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvaro::platform {

enum class TEntryKind : std::uint8_t {
    kFile,    // a regular file, or a link to one
    kFolder,  // a real folder, never a link
    kOther,   // FIFO, socket, device, dangling link, link to a folder, vanished entry
};

struct TDirEntry {
    std::string_view Name;    // valid until the next Next() or Close(); NUL-terminated
    TEntryKind Kind = TEntryKind::kOther;
    std::int64_t Size = 0;    // kFile with SizeKnown: bytes (a link's target's); else 0
    bool SizeKnown = false;   // kFile: always with deFileSizes, else only for links
    std::uint64_t Device = 0; // kFolder with deFolderDevices (st_dev); kFile with SizeKnown
    bool Hidden = false;      // name begins with "."
    bool System = false;      // never on Linux
    bool Offline = false;     // never on Linux
    bool Link = false;        // kFile reached through a symbolic link (the size is its target's)
};

// What a reader finds out beyond the kind. Each costs one fstatat per entry of that kind.
enum TDirEnumFlags : unsigned {
    deNone = 0,
    deFileSizes = 1u << 0,      // Size (and Device) of every file; without it a plain
                                // regular file costs no fstatat (d_type tells its kind)
                                // and its size can be asked later with FileSizeAt
    deFolderDevices = 1u << 1,  // Device of folders, for staying on one file system
};

// Reads one folder, entry by entry, in the order the file system returns them. Example:
//   TDirReader r; TDirEntry e;
//   if (r.Open("/data/", deFileSizes)) while (r.Next(e)) use(e.Name, e.Kind, e.Size);
// A folder that cannot be opened (no permission, vanished, not a folder, ENAMETOOLONG)
// gives Open() == false and no entries; a read error ends the entries early. A folder whose
// path is too long for one system call is opened piece by piece (LongPath_posix.h). A folder that
// can be read but not searched (r without x) gives its folders and its plain files (d_type),
// the files with SizeKnown false: they can be neither sized nor opened, but they are there,
// and a caller reports them as unreadable rather than losing them. Never throws.
// Holds one descriptor while open; the destructor closes it.
class TDirReader {
public:
    TDirReader() = default;
    ~TDirReader() { Close(); }
    TDirReader(const TDirReader&) = delete;
    TDirReader& operator=(const TDirReader&) = delete;

    // path: the folder, with or without a final "/". A link as the last component is
    // followed (the caller chose that path); links met inside are reported as above.
    bool Open(const std::string& path, unsigned flags = deNone);
    bool Next(TDirEntry& entry);
    void Close() noexcept;
    bool IsOpen() const noexcept { return FDir != nullptr; }
    // The open folder's descriptor (for FileSizeAt), -1 when closed.
    int Fd() const noexcept { return FFd; }
    // Why the last Open failed, or why a read error ended the entries early, as an errno
    // value (EACCES for a folder without read permission); 0 otherwise.
    int Error() const noexcept { return FError; }

private:
    struct TFindState;     // Windows: the search and its current entry
    void* FDir = nullptr;  // the open folder: a DIR on POSIX, a TFindState on Windows
    std::string FFolder;   // Windows: the open folder, with a final separator
    int FFd = -1;
    unsigned FFlags = deNone;
    bool FSearchable = true;
    int FError = 0;
};

// Test seam (Seam.h) for TDirReader::Open: answers an errno value for a folder whose open is
// to fail as if the system had refused it (Open false, Error() that value), 0 to open it as
// usual; empty puts the real one back.
using TFolderOpenSeam = std::function<int(const std::string& path)>;
inline TFolderOpenSeam& FolderOpenSeam() {
    static TFolderOpenSeam seam;
    return seam;
}
inline TFolderOpenSeam SetFolderOpenSeam(TFolderOpenSeam replacement) {
    return std::exchange(FolderOpenSeam(), std::move(replacement));
}

// True when `path` names an existing folder (following links, like GetFileAttributes on a
// chosen path). `device` receives its st_dev when not null.
bool FolderExists(const std::string& path, std::uint64_t* device = nullptr);

// Which folder a path leads to now, following links: its device and file number (Windows:
// the volume's serial number and the file index). A folder unmounted (lazily too) or replaced
// since gives another identity. False when the path leads to no folder or cannot be asked
// (a medium gone); long paths are asked piece by piece as TDirReader opens them.
struct TFolderIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    friend bool operator==(const TFolderIdentity&, const TFolderIdentity&) = default;
};
bool FolderIdentityOf(const std::string& path, TFolderIdentity& identity);

// Whether a folder's error (TDirReader::Error) tells that the medium under it is gone or
// failing, not just this folder: ENOTCONN (a file system whose server is gone), ENODEV,
// ENXIO, ESTALE, EIO. Example: MediumGoneError(ENOTCONN) is true, MediumGoneError(EACCES) false.
bool MediumGoneError(int error) noexcept;

// The size of a regular file by name, following links; -1 for anything else (missing,
// folder, FIFO, socket, device, dangling link). No wildcard is interpreted.
std::int64_t RegularFileSize(const std::string& path);
// The same for a name inside an open folder (TDirReader::Fd()); cheaper than a full path.
// `gone`, when given, tells a -1 for a name that no longer exists or is no longer a regular
// file (true) from one whose size cannot be read, e.g. without search permission (false).
// `followLink` false: a name that has become a link counts as gone (a file listed as a plain
// file must still be one).
std::int64_t FileSizeAt(int dirFd, const char* name, bool* gone = nullptr, bool followLink = true);

// FindFirstFile's mask test on Linux: "*.*" and "*" match every name, with or without a dot;
// the empty mask matches nothing; any other mask is fnmatch(FNM_CASEFOLD): "*.JPG" matches
// "a.jpg", "?" one byte, "[...]" a set. A leading "." needs no special match (hidden names
// are filtered by the callers' hidden rules, not by masks).
bool MatchesMask(const std::string& mask, const char* name);
inline bool MatchesMask(const std::string& mask, const std::string& name) {
    return MatchesMask(mask, name.c_str());
}
// True for the masks that match every name ("*.*", "*").
bool MaskMatchesAll(std::string_view mask);

}  // namespace kelvaro::platform
