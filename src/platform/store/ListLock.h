// The exclusive claim of one run on a file that is replaced as a whole (the checksum list),
// between processes: a lock file beside it, ".<name>.lock", locked without waiting and
// removed again when the claim ends. A lock file rather than a lock on the file itself: the
// file is replaced by every save (a lock on it would stay on the old one), it may not exist
// yet, and on Windows an open list file could not be renamed over.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fs/FileSystem.h"

namespace kelvaro::platform {

class TListLock {
public:
    enum class TResult : std::uint8_t {
        Locked,       // this object holds the claim
        InUse,        // another run (of this or another process) holds it
        Unavailable,  // no lock file can be made or locked here (Error() tells why)
    };

    TListLock() = default;
    ~TListLock() { Release(); }
    TListLock(const TListLock&) = delete;
    TListLock& operator=(const TListLock&) = delete;

    // Takes the claim on `target` without waiting. Example: for "/d/CRCFileData.dat" the lock
    // file is "/d/.CRCFileData.dat.lock".
    TResult Acquire(const std::string& target);
    // Ends the claim and removes the lock file; harmless when none is held.
    void Release() noexcept;
    bool Held() const noexcept { return FHandle != -1; }
    int Error() const noexcept { return FError; }

    static std::string LockPathFor(const std::string& target) {
        const auto end = target.find_last_of(kNameDelimiters);
        const std::size_t nameAt = end == std::string::npos ? 0 : end + 1;
        return target.substr(0, nameAt) + "." + target.substr(nameAt) + ".lock";
    }

private:
    std::intptr_t FHandle = -1;  // a descriptor, or a HANDLE on Windows
    std::string FPath;
    int FError = 0;
};

}  // namespace kelvaro::platform
