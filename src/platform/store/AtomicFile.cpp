#include "platform/store/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/store/AtomicFileSystem.h"

namespace kelvaro::platform {
namespace {

TFileSysCallsSeam GFileSysCallsSeam;
TTempSuffixSeam GTempSuffixSeam;

// One call writes at most this much: Windows' _write takes an unsigned count, Linux' write
// stops short of 2 GiB. Anything shorter than what was asked is a full medium.
constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;

}  // namespace

const TFileSysCalls& RealFileSysCalls() { return atomicfile::SystemCalls(); }

TFileSysCallsSeam SetFileSysCallsSeam(TFileSysCallsSeam replacement) {
    return std::exchange(GFileSysCallsSeam, std::move(replacement));
}

TTempSuffixSeam SetTempSuffixSeam(TTempSuffixSeam replacement) {
    return std::exchange(GTempSuffixSeam, std::move(replacement));
}

// "<folder>.<name>.<16 lowercase hex digits>.tmp", beside the target.
std::string TAtomicFile::TempNameFor(const std::string& target) {
    static std::mt19937_64 random{std::random_device{}() ^ (atomicfile::ProcessId() << 32)};
    const auto end = target.find_last_of(atomicfile::kFolderEnds);
    const std::string folder = end == std::string::npos ? "" : target.substr(0, end + 1);
    const std::string base = end == std::string::npos ? target : target.substr(end + 1);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx",
                  static_cast<unsigned long long>(GTempSuffixSeam ? GTempSuffixSeam() : random()));
    return folder + "." + base + "." + suffix + ".tmp";
}

TAtomicFile::TAtomicFile(std::string target)
    : FCalls(GFileSysCallsSeam ? GFileSysCallsSeam(RealFileSysCalls()) : RealFileSysCalls()), FTarget(std::move(target)) {}

TAtomicFile::~TAtomicFile() { Discard(); }

bool TAtomicFile::Fail(int error) {
    if (!FFailed) FError = error ? error : EIO;
    FFailed = true;
    Discard();
    return false;
}

bool TAtomicFile::Open() {
    if (FFd >= 0 || FFailed || FCommitted) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempNameFor(FTarget);
        // Private until written: nobody else can open it, or lock it, meanwhile.
        const int fd = FCalls.Open(temp.c_str(), atomicfile::kCreateFlags, 0600);
        if (fd < 0) {
            if (errno != EEXIST) return Fail(errno);
            continue;
        }
        if (!Claim(fd, temp)) continue;  // another save took it meanwhile, or it is locked
        FFd = fd;
        FTempPath = std::move(temp);
        return true;
    }
    return Fail(EEXIST);
}

bool TAtomicFile::Write(const void* data, std::size_t size) {
    if (FFd < 0 || FFailed) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t asked = size < kMostPerWrite ? size : kMostPerWrite;
        const std::ptrdiff_t written = FCalls.Write(FFd, bytes, asked);
        if (written < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        // A short write means the medium is full or a limit was hit: the file is incomplete.
        if (static_cast<std::size_t>(written) != asked) return Fail(ENOSPC);
        bytes += asked;
        size -= asked;
    }
    return true;
}

bool TAtomicFile::Commit() {
    if (FFd < 0 || FFailed) return Fail(FError);
    SetFinalMode();
    if (FCalls.Fsync(FFd) != 0) return Fail(errno);
    const int fd = FFd;
    FFd = -1;
    if (FCalls.Close(fd) != 0) return Fail(errno);
    if (FCalls.Rename(FTempPath.c_str(), FTarget.c_str()) != 0) return Fail(errno);
    FCommitted = true;
    FTempPath.clear();
    ReleaseLock();
    return SyncFolder();
}

void TAtomicFile::Discard() noexcept {
    if (FFd >= 0) {
        FCalls.Close(FFd);
        FFd = -1;
    }
    if (!FCommitted && !FTempPath.empty()) {
        FCalls.Unlink(FTempPath.c_str());
        FTempPath.clear();
    }
    ReleaseLock();  // after the removal: no other save may take the file meanwhile
}

}  // namespace kelvaro::platform
