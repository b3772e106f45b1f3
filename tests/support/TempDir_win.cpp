// TTempDir on Windows: paths with "\", relative parts given with "/" are turned into "\",
// so the same test text names the same files on both systems.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/WinText.h"
#include "support/TempDir.h"

namespace kelvaro::testsupport {
namespace {

std::string Native(std::string relative) {
    for (auto& c : relative)
        if (c == '/') c = '\\';
    return relative;
}

std::filesystem::path Wide(const std::string& path) { return std::filesystem::path(platform::win::Widen(path)); }

}  // namespace

TTempDir::TTempDir(const std::string& base) {
    std::string root = base;
    if (root.empty()) {
        wchar_t buf[MAX_PATH + 1] = {};
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
        if (n == 0) throw std::runtime_error("no temporary folder");
        root = platform::win::Narrow(std::wstring_view(buf, n));
    }
    root = Native(root);
    if (root.back() != '\\') root += '\\';
    static std::mt19937 random{std::random_device{}() ^ ::GetCurrentProcessId()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = root + "kelvaro-test-" + std::to_string(random() % 100000000u);
        if (::CreateDirectoryW(platform::win::Widen(path).c_str(), nullptr)) {
            FPath = path + "\\";
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + root);
}

namespace {

// Removes a folder with everything in it by "\\?\" names, so that files a test made with
// names Win32 would change (CON, "name.") go as well; the C++ library cannot remove those.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW d;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &d);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = d.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(path);
            else if (!::DeleteFileW(path.c_str()))
                ::RemoveDirectoryW(path.c_str());
        } while (::FindNextFileW(find, &d));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

TTempDir::~TTempDir() {
    std::wstring folder = L"\\\\?\\" + platform::win::Widen(FPath);
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    RemoveTree(folder);
}

std::string TTempDir::WriteFile(const std::string& relative, const std::string& content) const {
    const std::string path = FPath + Native(relative);
    std::filesystem::create_directories(Wide(path).parent_path());
    std::ofstream out(Wide(path), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string PatternBytes(std::int64_t size, std::uint32_t seed) {
    std::string bytes(static_cast<size_t>(size), '\0');
    std::uint32_t x = seed * 2654435761u + 1u;
    for (auto& b : bytes) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;  // xorshift32
        b = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

std::string TTempDir::WritePatternFile(const std::string& relative, std::int64_t size,
                                       std::uint32_t seed) const {
    return WriteFile(relative, PatternBytes(size, seed));
}

std::string TTempDir::MakeDir(const std::string& relative) const {
    std::string path = FPath + Native(relative);
    std::filesystem::create_directories(Wide(path));
    if (path.back() != '\\') path += '\\';
    return path;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(Wide(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kelvaro::testsupport
