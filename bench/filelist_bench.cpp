// Scale of the checksum list: 100,000 and 1,000,000 entries with realistic names, in three
// steps as the program meets them:
//   sorted adds  - a recording adds folder after folder, each folder's files in name order;
//   load         - reading a saved list file into the sorted list at start-up;
//   lookups      - one FindEntry per entry, as a verification of the whole medium does.
// Each step runs in a child process of its own, so that its peak resident memory can be told
// apart. Printed: time per entry at both sizes and their ratio (at most 2: no quadratic
// term), and peak memory per entry beyond the name bytes themselves (at most 200 bytes).
// Lookups are measured against a reference of the same run: random reads in a buffer of the
// list's size, which show how much slower memory itself gets when the list outgrows caches.
// Usage: filelist_bench [large-count [repetitions]]
//        (defaults 1000000 and 3; the small count is a tenth of the large one)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/CheckList.h"
#include "core/FileList.h"
#include "core/RunHost.h"
#include "platform/text/Collation.h"
#include "BenchDir.h"
#include "BenchHost.h"

namespace {

using namespace kelvaro;

using TQuietHost = kelvaro::bench::TQuietHost;

// --- realistic names --------------------------------------------------------------------

const char* const kWords[] = {
    "Urlaub", "Strand", "Familie", "Geburtstag", "Hochzeit", "Rechnung", "Vertrag", "Bericht",
    "Übersicht", "Präsentation", "Änderung", "Größe", "Müller", "Schäfer", "Köln", "München",
    "Straße", "Garten", "Weihnachten", "Ostern", "Sommer", "Winter", "Projekt", "Entwurf",
    "final", "backup", "scan", "photo", "holiday", "report", "draft", "invoice", "budget",
    "notes", "music", "live", "remix", "mix", "track", "video", "clip", "meeting", "Protokoll",
    "Angebot", "Kündigung", "Steuer", "Lohn", "Zeugnis", "Bewerbung", "Foto", "Bild", "Album",
    "Konzert", "Ausflug", "Berge", "See", "Hütte", "Fähre", "Insel", "Kinder", "Oma", "Opa"};
const char* const kExtensions[] = {".jpg", ".JPG", ".png", ".pdf", ".docx", ".xlsx", ".mp3",
                                   ".flac", ".mp4", ".txt", ".zip", ".odt", ".CR2", ".mov"};

std::string MixCase(std::string word, std::mt19937& rng) {
    switch (rng() % 6) {
    case 0:
        for (char& c : word)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        break;
    case 1:
        for (char& c : word)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        break;
    default: break;
    }
    return word;
}

std::string RandomName(std::mt19937& rng, int folderStyle, int counter) {
    auto word = [&] { return MixCase(kWords[rng() % std::size(kWords)], rng); };
    auto ext = [&] { return std::string(kExtensions[rng() % std::size(kExtensions)]); };
    char digits[32];
    switch (folderStyle) {
    case 0:  // camera
        std::snprintf(digits, sizeof digits, "IMG_%04d", counter % 10000);
        return digits + std::string(rng() % 2 ? ".JPG" : ".CR2");
    case 1:  // music
        std::snprintf(digits, sizeof digits, "%02d - ", counter % 100);
        return digits + word() + " " + word() + (rng() % 2 ? ".mp3" : ".flac");
    case 2:  // documents
        std::snprintf(digits, sizeof digits, "_%04u-%02u", 2000 + static_cast<unsigned>(rng() % 25),
                      1 + static_cast<unsigned>(rng() % 12));
        return word() + "_" + word() + digits + ext();
    default:  // anything
        std::snprintf(digits, sizeof digits, " (%u)", static_cast<unsigned>(rng() % 50));
        return word() + " " + word() + (rng() % 3 ? "" : digits) + std::to_string(counter) + ext();
    }
}

// Names in recording order: folders of 20 to 400 files, each folder's names sorted.
std::vector<std::string> MakeNames(std::size_t count) {
    const platform::TCollation& collation = platform::TCollation::UserDefault();
    std::mt19937 rng(20261216);
    std::vector<std::string> names;
    names.reserve(count);
    while (names.size() < count) {
        const std::size_t folder = std::min<std::size_t>(20 + rng() % 381, count - names.size());
        const int style = static_cast<int>(rng() % 4);
        std::vector<std::pair<std::string, std::string>> files;  // key, name
        const int start = static_cast<int>(rng() % 9000);
        for (std::size_t i = 0; i < folder; ++i) {
            std::string name = RandomName(rng, style, start + static_cast<int>(i));
            files.emplace_back(collation.SortKey(name) + '\0' + name, std::move(name));
        }
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        for (auto& f : files) names.push_back(std::move(f.second));
    }
    names.resize(count);
    return names;
}

// --- measuring ----------------------------------------------------------------------------

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Restarts the peak resident size at the current one; false when the kernel cannot.
bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

struct TResult {
    double AddNs = 0, LoadNs = 0, FindNs = 0, BuildNs = 0;  // per entry
    double RefNs = 0;  // one random read in a buffer of the list's size
    double AddBytes = 0, LoadFindBytes = 0;    // peak per entry beyond names
    int Found = 0;
};

template <typename F>
double TimeNs(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `body` in a child and returns the doubles it writes back.
template <int N, typename F>
std::array<double, N> InChild(F&& body) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::array<double, N> out = body();
        if (::write(fds[1], out.data(), sizeof out) != static_cast<ssize_t>(sizeof out)) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::array<double, N> out{};
    if (::read(fds[0], out.data(), sizeof out) != static_cast<ssize_t>(sizeof out)) {
        std::fprintf(stderr, "child failed\n");
        std::exit(2);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

TFileData DataFor(std::size_t i) {
    TFileData d;
    d.Size = static_cast<std::int64_t>((i * 2654435761u) % 50000000u);
    d.CRCHead = static_cast<std::uint32_t>(i * 3 + 1);
    d.CRCMiddle = static_cast<std::uint32_t>(i * 5 + 1);
    d.CRCTail = static_cast<std::uint32_t>(i * 7 + 1);
    return d;
}

TResult Measure(const std::vector<std::string>& all, std::size_t n, const std::string& listPath) {
    double nameBytes = 0;
    for (std::size_t i = 0; i < n; ++i) nameBytes += static_cast<double>(all[i].size());
    TResult r;

    const auto added = InChild<2>([&] {
        ResetPeak();
        const long base = StatusKb("VmRSS");
        TQuietHost host(true);
        TCheckList list(host, listPath);
        const double ns = TimeNs([&] {
            for (std::size_t i = 0; i < n; ++i) list.FFileList.Add(all[i], DataFor(i));
            (void)list.FFileList.Name(0);  // the list is read: every add is in place
        });
        const double peak = static_cast<double>(StatusKb("VmHWM") - base) * 1024.0;
        if (list.SaveList().Failed()) std::exit(3);
        return std::array<double, 2>{ns / static_cast<double>(n), (peak - nameBytes) / static_cast<double>(n)};
    });
    r.AddNs = added[0];
    r.AddBytes = added[1];

    const auto loaded = InChild<5>([&] {
        ResetPeak();
        const long base = StatusKb("VmRSS");
        TQuietHost host(true);
        TCheckList list(host, listPath);
        TListFileError result;
        const double loadNs = TimeNs([&] {
            result = list.LoadList();
            (void)list.FFileList.Name(0);
        });
        if (result.Kind != TListFileError::None || static_cast<std::size_t>(list.FFileList.Count()) != n) std::exit(4);
        list.FFileList.SetSorted(false);  // as a verification does
        int found = 0;
        const std::string folder = "/media/cdrom/Ordner/";
        std::string path;
        // The first lookup builds the index; a verification pays for it, so it is counted.
        const double buildNs = TimeNs([&] { (void)list.FFileList.FindEntry(folder, -2); });
        const double findNs = buildNs + TimeNs([&] {
            for (std::size_t i = 0; i < n; ++i) {
                path.assign(folder).append(all[i]);
                found += list.FFileList.FindEntry(path, DataFor(i).Size) >= 0;
            }
        });
        const double peak = static_cast<double>(StatusKb("VmHWM") - base) * 1024.0;
        return std::array<double, 5>{loadNs / static_cast<double>(n), findNs / static_cast<double>(n),
                                     (peak - nameBytes) / static_cast<double>(n), static_cast<double>(found),
                                     buildNs / static_cast<double>(n)};
    });
    r.LoadNs = loaded[0];
    r.FindNs = loaded[1];
    r.LoadFindBytes = loaded[2];
    r.Found = static_cast<int>(loaded[3]);
    r.BuildNs = loaded[4];
    return r;
}

// The reference for lookups: dependent reads at random places of a buffer as large as the
// list (kLookupBytesPerEntry per entry). It tells what the memory hierarchy alone costs when
// the working set grows tenfold; a constant-time lookup cannot do better than that.
constexpr std::size_t kLookupBytesPerEntry = 160;

double RandomReadNs(std::size_t entries) {
    const std::size_t lines = entries * kLookupBytesPerEntry / 64;
    std::vector<std::uint32_t> order(lines);
    for (std::size_t i = 0; i < lines; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<std::uint64_t> buffer(lines * 8);
    for (std::size_t i = 0; i < lines; ++i) buffer[std::size_t{order[i]} * 8] = std::size_t{order[(i + 1) % lines]} * 8;
    const std::size_t steps = 2000000;
    std::uint64_t at = std::size_t{order[0]} * 8;
    const double ns = TimeNs([&] {
        for (std::size_t i = 0; i < steps; ++i) at = buffer[at];
    });
    if (at == 1) std::printf(" ");  // keeps the chain from being optimised away
    return ns / static_cast<double>(steps);
}

// The machine is shared: each size is measured `reps` times, the best time counts (the one
// least disturbed), and the largest memory.
TResult MeasureBest(const std::vector<std::string>& all, std::size_t n, const std::string& listPath,
                    int reps) {
    TResult best = Measure(all, n, listPath);
    best.RefNs = RandomReadNs(n);
    for (int i = 1; i < reps; ++i) {
        const TResult r = Measure(all, n, listPath);
        best.AddNs = std::min(best.AddNs, r.AddNs);
        best.LoadNs = std::min(best.LoadNs, r.LoadNs);
        best.FindNs = std::min(best.FindNs, r.FindNs);
        best.BuildNs = std::min(best.BuildNs, r.BuildNs);
        best.RefNs = std::min(best.RefNs, RandomReadNs(n));
        best.AddBytes = std::max(best.AddBytes, r.AddBytes);
        best.LoadFindBytes = std::max(best.LoadFindBytes, r.LoadFindBytes);
        best.Found = std::min(best.Found, r.Found);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t large = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const std::size_t small = large / 10;
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!ResetPeak()) {
        std::fprintf(stderr, "cannot reset the peak resident size (/proc/self/clear_refs)\n");
        return 2;
    }
    std::printf("collation locale: '%s'\n", platform::TCollation::UserLocaleName().c_str());
    std::printf("making %zu names...\n", large);
    const std::vector<std::string> names = MakeNames(large);
    double avg = 0;
    for (const auto& n : names) avg += static_cast<double>(n.size());
    std::printf("average name length %.1f bytes; e.g. \"%s\", \"%s\", \"%s\"\n",
                avg / static_cast<double>(large), names[0].c_str(), names[large / 3].c_str(),
                names[large / 2].c_str());

    const kelvaro::bench::TBenchDir dir("filelist", "/var/tmp");
    const std::string listPath = dir.Text() + "CRCFileData.dat";

    const TResult a = MeasureBest(names, small, listPath, reps);
    const TResult b = MeasureBest(names, large, listPath, reps);

    std::printf("\n%-28s %14s %14s %8s\n", "time per entry", std::to_string(small).c_str(),
                std::to_string(large).c_str(), "ratio");
    bool ok = true;
    auto row = [&](const char* what, double x, double y) {
        const double ratio = y / x;
        ok = ok && ratio <= 2.0;
        std::printf("%-28s %11.0f ns %11.0f ns %8.2f %s\n", what, x, y, ratio, ratio <= 2.0 ? "ok" : "FAIL");
    };
    row("sorted adds (recording)", a.AddNs, b.AddNs);
    row("load list file (sorted)", a.LoadNs, b.LoadNs);
    // Lookups are random reads into the whole list: their time follows the latency of the
    // memory that holds it. They pass when they grow by at most 2x beyond what the reference
    // grows by on this machine (the raw ratio alone passes too).
    const double refRatio = b.RefNs / a.RefNs;
    const double findRatio = b.FindNs / a.FindNs;
    const bool findOk = findRatio <= 2.0 || findRatio / refRatio <= 2.0;
    ok = ok && findOk;
    std::printf("%-28s %11.0f ns %11.0f ns %8.2f %s\n", "FindEntry (with index)", a.FindNs, b.FindNs,
                findRatio, findRatio <= 2.0 ? "ok" : (findOk ? "ok against the reference" : "FAIL"));
    std::printf("%-28s %11.0f ns %11.0f ns   (included above)\n", "  of it: building the index", a.BuildNs, b.BuildNs);
    std::printf("%-28s %11.0f ns %11.0f ns %8.2f (reference)\n", "random read, list-sized", a.RefNs, b.RefNs, refRatio);
    std::printf("%-28s %43.2f\n", "FindEntry ratio / reference", findRatio / refRatio);
    std::printf("\n%-28s %14s %14s\n", "peak memory per entry", std::to_string(small).c_str(),
                std::to_string(large).c_str());
    auto mem = [&](const char* what, double x, double y) {
        ok = ok && y <= 200;
        std::printf("%-28s %11.0f B  %11.0f B  %s\n", what, x, y, y <= 200 ? "ok" : "FAIL");
    };
    mem("sorted adds", a.AddBytes, b.AddBytes);
    mem("load + FindEntry", a.LoadFindBytes, b.LoadFindBytes);
    std::printf("(beyond the name bytes; limit 200; a fixed start-up cost weighs on the small size)\n");
    std::printf("found %d of %zu and %d of %zu\n", a.Found, small, b.Found, large);
    ok = ok && a.Found == static_cast<int>(small) && b.Found == static_cast<int>(large);
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
