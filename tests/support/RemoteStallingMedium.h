// The stalling medium (StallingMedium.h) seen from a test under wine: served by a native
// program (StallingServer_linux.cpp) that scripts/test-windows.sh starts, reached through a
// drive letter, steered through files in a control folder that both sides reach. The script
// names both in the environment: KELVARO_STALL_DRIVE ("S:") and KELVARO_STALL_CONTROL (a
// Windows path). Its files: a.bin (100000 bytes), b.bin (200000), c.bin (300000), d.bin
// (400000). Without them SkipReason() says why; with KELVARO_STALL_REQUIRED set (as the script
// sets it) a missing medium is a failure instead.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/text/WinText_win.h"

namespace kelvaro::testsupport {

class TRemoteStallingMedium {
public:
    TRemoteStallingMedium() {
        const char* drive = std::getenv("KELVARO_STALL_DRIVE");
        const char* control = std::getenv("KELVARO_STALL_CONTROL");
        if (!drive || !*drive || !control || !*control) {
            FSkipReason = "no stalling medium: KELVARO_STALL_DRIVE and KELVARO_STALL_CONTROL are set by "
                          "scripts/test-windows.sh";
            return;
        }
        FRoot = std::string(drive) + "\\";
        FControl = std::string(control) + "\\";
        if (::GetFileAttributesW(platform::win::Widen(FRoot + "a.bin").c_str()) == INVALID_FILE_ATTRIBUTES)
            FSkipReason = "the stalling medium is not at " + FRoot;
    }
    ~TRemoteStallingMedium() {
        if (FSkipReason.empty()) Release();
    }
    TRemoteStallingMedium(const TRemoteStallingMedium&) = delete;
    TRemoteStallingMedium& operator=(const TRemoteStallingMedium&) = delete;

    // The byte at `offset` of file number `file` (a.bin is 0), as StallingMedium.h serves it.
    static unsigned char ByteOf(int file, std::int64_t offset) {
        return static_cast<unsigned char>((static_cast<std::uint64_t>(offset) * 2654435761u + file * 7919u) >> 13);
    }

    static bool Required() { return std::getenv("KELVARO_STALL_REQUIRED") != nullptr; }
    const std::string& SkipReason() const { return FSkipReason; }
    // The medium's root, with a final "\".
    const std::string& Root() const { return FRoot; }

    // Every read of `name` that reaches past its first 4096 bytes blocks from now on until
    // Release; true once the server took it. The first bytes stay readable since wine reads a
    // few of them on the opening thread when a file is opened (which Windows does not), and
    // a hanging open is not what these tests are about.
    bool Stall(const std::string& name) { return Command("stall " + name + " 4096"); }
    // From now on `call` ("getattr" of file `name`) blocks until Release. wine asks every
    // name's attributes when it lists a folder, so the listing hangs with it. (An open that
    // hangs would hold wine's server, which opens the files, and with it every process.)
    bool Hang(const std::string& call, const std::string& name) { return Command("hang " + call + " " + name); }
    bool Release() { return Command("release"); }
    // Reads blocked now (-1: unknown).
    int Blocked() const {
        std::ifstream in(FControl + "blocked");
        int n = -1;
        in >> n;
        return n;
    }
    // Waits until a read blocks (true) or `ms` pass (false).
    bool WaitForBlockedRead(int ms) const { return WaitFor(ms, [this] { return Blocked() > 0; }); }
    bool WaitUntilNoneBlocked(int ms) const { return WaitFor(ms, [this] { return Blocked() == 0; }); }

private:
    template <class TDone>
    static bool WaitFor(int ms, TDone done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Writes the command and waits until the server has taken it (it removes the file).
    bool Command(const std::string& text) {
        const std::string path = FControl + "command";
        const std::string part = path + ".new";
        {
            std::ofstream out(part, std::ios::trunc);
            out << text << "\n";
        }
        if (!::MoveFileExW(platform::win::Widen(part).c_str(), platform::win::Widen(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING))
            return false;
        return WaitFor(5000, [&] {
            return ::GetFileAttributesW(platform::win::Widen(path).c_str()) == INVALID_FILE_ATTRIBUTES;
        });
    }

    std::string FRoot;
    std::string FControl;
    std::string FSkipReason;
};

}  // namespace kelvaro::testsupport
