// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvaro::testsupport {

class TTempDir {
public:
    // base: where to make it (default $TMPDIR or /tmp). Use a disk-backed base such as
    // /var/tmp where the page cache matters (tmpfs has none).
    explicit TTempDir(const std::string& base = "");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    // The folder, with a final "/" ("\" on Windows).
    const std::string& Path() const { return FPath; }
    // Path() + relative. On Windows every "/" of `relative` becomes "\", here and in the
    // members below, so that one test text names the same files on both systems.
    std::string operator/(const std::string& relative) const {
#ifdef _WIN32
        std::string native = relative;
        for (auto& c : native)
            if (c == '/') c = '\\';
        return FPath + native;
#else
        return FPath + relative;
#endif
    }

    // Writes a file (creating parent folders); returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;
    // A file of `size` bytes of a deterministic pattern seeded by `seed`.
    std::string WritePatternFile(const std::string& relative, std::int64_t size,
                                 std::uint32_t seed = 1) const;
    // Creates a folder (and its parents); returns its full path with a final "/".
    std::string MakeDir(const std::string& relative) const;

private:
    std::string FPath;
};

// A sparse file of `size` bytes (holes read as zeros) with `pieces` (offset, bytes) written into
// it. False when this file system holds no sparse file that large.
bool WriteSparseFile(const std::string& path, std::int64_t size,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces);
// The full path of the file an open descriptor reads; "" when it cannot be told.
std::string PathOfDescriptor(int fd);
// Reads a whole file; empty when it cannot.
std::string ReadWholeFile(const std::string& path);
// The same pattern bytes WritePatternFile writes.
std::string PatternBytes(std::int64_t size, std::uint32_t seed = 1);

}  // namespace kelvaro::testsupport
