// A fresh temporary folder for a benchmark's files: made under `base` (default: the system's
// temporary folder) with a name no other run uses, and removed with all it holds when the
// object goes. A folder that cannot be made ends the benchmark (exit 2).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvaro::bench {

class TBenchDir {
public:
    explicit TBenchDir(const std::string& label, std::filesystem::path base = {}) {
        std::error_code ec;
        if (base.empty()) base = std::filesystem::temp_directory_path(ec);
        const std::string name = "kelvaro-bench-" + label + "-";
#ifdef _WIN32
        static unsigned made = 0;
        FPath = base / (name + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(made++));
        if (!std::filesystem::create_directories(FPath, ec)) Fail(base);
#else
        std::string templ = (base / (name + "XXXXXX")).string();
        if (!::mkdtemp(templ.data())) Fail(base);
        FPath = templ;
#endif
    }
    ~TBenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TBenchDir(const TBenchDir&) = delete;
    TBenchDir& operator=(const TBenchDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The folder's path as UTF-8 text, with the system's separator at its end.
    std::string Text() const {
        const std::u8string text = (FPath / "").u8string();
        return std::string(text.begin(), text.end());
    }

private:
    [[noreturn]] static void Fail(const std::filesystem::path& base) {
        std::fprintf(stderr, "cannot make a temporary folder in %s\n", base.string().c_str());
        std::exit(2);
    }

    std::filesystem::path FPath;
};

}  // namespace kelvaro::bench
