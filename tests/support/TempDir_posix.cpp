/*
 * Makes a uniquely named folder, fills it for a test and deletes the whole tree when the object
 * goes. The constructor sets FPath with its final "/", and the other methods append to it. A
 * folder or file that cannot be made raises an exception, while the destructor passes an
 * error_code so that cleanup does not throw. The free functions take full paths or descriptors and
 * need no TTempDir.
 */
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kelvaro::testsupport {

TTempDir::TTempDir(const std::string& base) {
    std::string root = base;
    if (root.empty()) {
        const char* env = std::getenv("TMPDIR");
        root = env && *env ? env : "/tmp";
    }
    if (root.back() != '/') root += '/';
    std::string templ = root + "kelvaro-test-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable copy ending in a null.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed in " + root);
    FPath = std::string(buf.data()) + "/";
    ::chmod(buf.data(), 0755);  // reachable for tests that drop to an unprivileged user
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // Give back permissions a test may have taken away, so that removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(
             FPath, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The mode is restored before increment opens the folder, so one with mode 0 can still be
        // entered. Links are left out because chmod follows them and would change their target.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(FPath, ec);
}

std::string TTempDir::WriteFile(const std::string& relative, const std::string& content) const {
    const std::string path = FPath + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string TTempDir::MakeDir(const std::string& relative) const {
    std::string path = FPath + relative;
    std::filesystem::create_directories(path);
    if (path.back() != '/') path += '/';
    return path;
}

bool WriteSparseFile(const std::string& path, std::int64_t size,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    // Extends the file without writing data; a size the file system refuses gives false, not an
    // exception.
    if (::ftruncate(fd, size) != 0) {
        ::close(fd);
        return false;
    }
    for (const auto& [offset, bytes] : pieces) {
        if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
    }
    ::close(fd);
    return true;
}

std::string PathOfDescriptor(int fd) {
    char target[4096];
    // readlink adds no final null, so the string is built from the returned length.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kelvaro::testsupport
