// Small file-system services that the layers above need besides reading samples and walking
// folders: what a path names, full path names, removing a file, reading a file from start to
// end, and replacing a small file's contents. One implementation per system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvaro::platform {

// The separator of path components: "\" on Windows, "/" elsewhere. Folder paths handed
// between the layers end in it.
#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
// Where a file name begins: behind the last "\" or the ":" of a drive ("D:name").
inline constexpr const char* kNameDelimiters = "\\:";
#else
inline constexpr char kPathDelim = '/';
inline constexpr const char* kNameDelimiters = "/";
#endif

enum class TPathKind : std::uint8_t {
    kMissing,  // nothing of that name (or a part of the path is not a folder)
    kFile,     // a regular file, or a link to one
    kFolder,   // a folder, or a link to one
    kOther,    // FIFO, socket, device, or a link that leads nowhere
    kUnknown,  // the system would not tell (no permission on a folder above, ...)
};

// What `path` names, following links. Example: PathKindOf("/etc") == kFolder.
TPathKind PathKindOf(const std::string& path);

// What `path` names, for a caller that must also tell why it cannot be read. `Kind` as
// PathKindOf, except that a path running through something that is not a folder is
// kUnknown (with ENOTDIR), not kMissing: only a name that does not exist at all is missing.
// `DanglingLink`: the name is a symbolic link to nothing (Kind is kOther then). `Error`: the
// system's reason as an errno value when Kind is kMissing or kUnknown, else 0.
struct TPathProbe {
    TPathKind Kind = TPathKind::kMissing;
    bool DanglingLink = false;
    int Error = 0;
};
TPathProbe ProbePath(const std::string& path);

// Which file a name led to, and in what state: a file replaced as a whole (a new inode) or
// written in place (size, times) gives another stamp. Two stamps of the same unchanged file
// are equal; a name that leads to nothing (or cannot be looked at) has Exists false.
struct TFileStamp {
    bool Exists = false;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;  // the file index on Windows
    std::int64_t Size = -1;
    std::int64_t Modified = 0;  // in the system's finest unit
    std::int64_t Changed = 0;   // status change; creation on Windows
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};
// The stamp of what `path` leads to, following links.
TFileStamp FileStampOf(const std::string& path);

// The full, absolute form of `path` (links resolved where the system does that); `path`
// itself when the system cannot tell. Example: "." in /home/u gives "/home/u".
std::string FullPathName(const std::string& path);

// Whether this user may create files in `folder`: 0 when so, else the system's reason as an
// errno value (ENOENT: no such folder, ENOTDIR: not a folder, EACCES, EROFS, ...). Asked
// before a long run whose result is saved there. Example: FolderWriteError("/proc") != 0.
int FolderWriteError(const std::string& folder);

// Whether an existing file is protected against being replaced: EACCES when it is marked
// read-only (Linux: no write permission bit at all, or this user's own file without its
// owner's write bit; Windows: the read-only attribute), else 0, also when there is no such
// file. A save that would rename
// a new file over it asks first, so that the user's protection holds although the folder
// would let the rename through. Example: after chmod 0444, FileWriteProtection(list) == EACCES.
int FileWriteProtection(const std::string& path);

// How many more descriptors the process can open now, counted up to `wanted` by opening
// them (and closing them again at once): what the limit (ulimit -n) leaves beside those
// open. Windows has no such limit for files: `wanted`. Example: under ulimit -n 4 with the
// three standard streams open, DescriptorsAtHand(4) == 1.
unsigned DescriptorsAtHand(unsigned wanted) noexcept;

// Removes a file (DeleteFile). False when it cannot.
bool RemoveFile(const std::string& path);

// A file read once from start to end, such as the checksum list. Owns its handle; never
// blocks on opening (a FIFO gives a failed Size()), never throws.
class TInputFile {
public:
    TInputFile() = default;
    explicit TInputFile(const std::string& path) { Open(path); }
    ~TInputFile() { Close(); }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    bool Open(const std::string& path);
    void Close() noexcept;
    bool IsOpen() const noexcept { return FHandle != -1; }
    // The size of a regular file; -1 for anything else or when it cannot be told.
    std::int64_t Size() const;
    // Up to `count` bytes from the current position; fewer at the end or on an error.
    std::size_t Read(void* buffer, std::size_t count);
    // The stamp of the open file (Exists false when none is open).
    TFileStamp Stamp() const;
    // Why the last Open or Read failed, as an errno value; 0 when none did.
    int Error() const noexcept { return FError; }

private:
    std::intptr_t FHandle = -1;  // a descriptor, or a HANDLE on Windows
    int FError = 0;
};

// The whole contents of a small file. `exists` tells whether the file is there; a missing
// file is no failure (empty text). False when it is there but cannot be read, or holds more
// than `mostBytes` (then `text` is empty: never more than that much is held, whatever the
// file's size).
bool ReadWholeFile(const std::string& path, std::string& text, bool& exists,
                   std::size_t mostBytes = static_cast<std::size_t>(-1));

// Replaces the file's contents with `text` as the profile functions do: a write-protected
// file stays as it is (false); the new contents go to a temporary file beside it that
// replaces the old one in one step; where no temporary file can be made, the file is
// written in place. `exists` as ReadWholeFile reported it.
bool ReplaceFileContents(const std::string& path, const std::string& text, bool exists);

}  // namespace kelvaro::platform
