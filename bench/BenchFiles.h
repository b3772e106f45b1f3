// What the benchmarks that read a tree of their own from disk share: a clock, files of bytes
// that no compressing layer shortens, dropping a tree's pages from the cache before a round, and
// the median of the rounds, and their common options. POSIX only.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/ExePath.h"

namespace kelvaro::bench {

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `size` bytes of a xorshift sequence from `seed`, flushed to disk. A file that cannot be
// written ends the benchmark (exit 2).
inline void WriteFile(const std::string& path, std::int64_t size, std::uint64_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(2);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::int64_t left = size; left > 0;) {
        for (auto& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::exit(2);
        left -= static_cast<std::int64_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
}

// Every file below `root` out of the page cache, so that the next round reads the disk.
inline void DropTree(const std::string& root) {
    ::sync();
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// [--root DIR] [--size-mb N] [--reps N] [--reference PATH], and [--small] where offered.
struct TTreeOptions {
    std::string RootBase;  // empty: the system's temporary folder
    std::int64_t SizeMb = 1024;
    int Reps = 3;
    std::string Reference;  // default: direct_reference beside the benchmark
    bool Small = false;
};

// The options given; a word it does not know prints the usage and ends the benchmark (exit 2).
inline TTreeOptions ParseTreeOptions(int argc, char** argv, bool offersSmall) {
    TTreeOptions o;
    o.Reference = platform::ExeDirOf(platform::ExePath()) + "direct_reference";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--root" && hasValue) o.RootBase = argv[++i];
        else if (a == "--size-mb" && hasValue) o.SizeMb = std::atoll(argv[++i]);
        else if (a == "--small" && offersSmall) o.Small = true;
        else if (a == "--reps" && hasValue) o.Reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--reference" && hasValue) o.Reference = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--root DIR] [--size-mb N]%s [--reps N] [--reference PATH]\n", argv[0],
                         offersSmall ? " [--small]" : "");
            std::exit(2);
        }
    }
    return o;
}

}  // namespace kelvaro::bench
