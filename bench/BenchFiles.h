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
#include <utility>
#include <vector>

#include "platform/process/ExePath.h"

namespace kelvaro::bench {

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The next words of the xorshift sequence in `x`, into `buf`: bytes no compressing layer shortens.
inline void FillRandom(std::vector<std::uint64_t>& buf, std::uint64_t& x) {
    for (auto& w : buf) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w = x;
    }
}

// A file of `size` bytes, different for every `seed`; one larger than 9 MiB holds data only
// around where samples are read (3 MiB at the head, the middle and the tail) and holes between,
// so that large trees cost a fraction of their sizes on a shared disk. `buf` is the caller's
// block of words, reused from file to file. A file that cannot be written ends the benchmark
// (exit 1).
inline void WriteSampledFile(const std::string& path, std::int64_t size, std::uint64_t seed,
                             std::vector<std::uint64_t>& buf) {
    constexpr std::int64_t kSparseFrom = 9 << 20;
    constexpr std::int64_t kAround = 3 << 20;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    std::vector<std::pair<std::int64_t, std::int64_t>> regions;  // [from, to)
    if (size <= kSparseFrom) {
        regions.push_back({0, size});
    } else {
        regions.push_back({0, kAround});
        regions.push_back({size / 2 - kAround / 2, size / 2 + kAround / 2});
        regions.push_back({size - kAround, size});
    }
    for (const auto& [from, to] : regions) {
        for (std::int64_t at = from; at < to;) {
            FillRandom(buf, x);
            const std::int64_t chunk = std::min<std::int64_t>(to - at, static_cast<std::int64_t>(buf.size() * 8));
            if (::pwrite(fd, buf.data(), static_cast<size_t>(chunk), at) != chunk) {
                std::perror(path.c_str());
                std::exit(1);
            }
            at += chunk;
        }
    }
    ::close(fd);
}

// `size` bytes of a xorshift sequence from `seed`, flushed to disk. A file that cannot be
// written ends the benchmark (exit 2).
inline void WriteFile(const std::string& path, std::int64_t size, std::uint64_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(2);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::int64_t left = size; left > 0;) {
        FillRandom(block, x);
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
