// The stalling medium (StallingMedium.h) as a program of its own, for tests that run under wine
// and reach the medium through a drive letter. It is steered through files in a control folder
// that both sides can reach:
//   mount     written once the medium is mounted: its mount point
//   command   written by the test: "stall <name> [<from offset>]", "stall-everything", "release"
//             or "quit";
//             removed once done
//   blocked   the number of reads blocked now, rewritten when it changes
// Usage: kelvaro-stalling-server <control folder> <name>:<size> ...
// Ends (reads released, medium unmounted) on "quit", SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/StallingMedium.h"

namespace {

volatile std::sig_atomic_t GStop = 0;
void OnSignal(int) { GStop = 1; }

// Writes `text` to `path` whole: through a file beside it, renamed into place.
void WriteWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << text;
    }
    std::rename(part.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CONTROL-FOLDER NAME:SIZE...\n", argv[0]);
        return 2;
    }
    const std::string control = std::string(argv[1]) + "/";
    std::vector<kelvaro::testsupport::TStallingMedium::TFile> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto colon = arg.rfind(':');
        if (colon == std::string::npos) return 2;
        files.push_back({arg.substr(0, colon), std::atoll(arg.c_str() + colon + 1)});
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    kelvaro::testsupport::TStallingMedium medium(files);
    if (!medium.SkipReason().empty()) {
        std::fprintf(stderr, "%s\n", medium.SkipReason().c_str());
        return 1;
    }
    WriteWhole(control + "blocked", "0");
    WriteWhole(control + "mount", medium.Mount());
    int told = 0;
    while (!GStop) {
        std::ifstream in(control + "command");
        if (in) {
            std::string verb, name;
            std::int64_t from = 0;
            in >> verb >> name >> from;
            in.close();
            if (verb == "stall") medium.Stall(name, from);
            else if (verb == "stall-everything") medium.StallEverything();
            else if (verb == "release") medium.ReleaseAll();
            else if (verb == "quit") GStop = 1;
            std::remove((control + "command").c_str());
        }
        const int blocked = medium.Blocked();
        if (blocked != told) {
            told = blocked;
            WriteWhole(control + "blocked", std::to_string(blocked));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    medium.ReleaseAll();
    return 0;
}
