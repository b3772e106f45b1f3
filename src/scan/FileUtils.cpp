#include "scan/FileUtils.h"

#include <algorithm>
#include <vector>

#include "platform/fs/DirEnum.h"
#include "platform/fs/FileSystem.h"

namespace kelvaro {
namespace {

// The platform returns a folder's entries in an order of its own (hash order on ext4);
// these routines take each folder's entries in byte order of their names instead, so that
// their results are the same on every run and every file system.
struct TFound {
    std::string Name;
    std::int64_t Size = 0;
};

// kind kFolder: the folder's subfolders; kFile: its files that `mask` matches, with sizes
// (read for the matching files only).
void ReadFolder(const std::string& folder, platform::TEntryKind kind, std::vector<TFound>& out,
                const std::string& mask = std::string()) {
    platform::TDirReader reader;
    platform::TDirEntry entry;
    if (!reader.Open(folder)) return;
    while (reader.Next(entry)) {
        // Hidden, system and offline files are taken like any other; only folders with the
        // system attribute are passed over.
        if (entry.Kind != kind) continue;
        if (kind == platform::TEntryKind::kFolder && entry.System) continue;
        if (kind == platform::TEntryKind::kFile) {
            if (!platform::MatchesMask(mask, entry.Name.data())) continue;
            bool gone = false;
            const std::int64_t size =
                entry.SizeKnown ? entry.Size : platform::FileSizeAt(reader.Fd(), entry.Name.data(), &gone);
            if (gone) continue;  // vanished or replaced since the folder was read
            // -1: there, but its size cannot be read (a folder that cannot be searched); it
            // is listed all the same, so that the caller reports it as unreadable.
            out.push_back(TFound{std::string(entry.Name), size});
        } else {
            out.push_back(TFound{std::string(entry.Name), 0});
        }
    }
    std::sort(out.begin(), out.end(), [](const TFound& a, const TFound& b) { return a.Name < b.Name; });
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// SameText(Copy(s, 1, Length(prefix)), prefix): s begins with prefix, letters a-z and A-Z
// compared without case, every other byte exactly.
bool StartsWithSameText(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiUpper(s[i]) != AsciiUpper(prefix[i])) return false;
    return true;
}

}  // namespace

std::string IncludeBackslash(const std::string& path) {
    if (path.empty() || path.back() == platform::kPathDelim) return path;
    return path + platform::kPathDelim;
}

std::int64_t GetFileSize64(const std::string& fileName) { return platform::RegularFileSize(fileName); }

void GetSubDirs(const std::string& folder, TStringList& list, bool recursive, bool unique,
                bool withBackslash) {
    const std::string p = IncludeBackslash(folder);
    // The folder's subfolders are read completely before any is searched, so that only
    // one descriptor is open at a time, however deep the tree.
    std::vector<TFound> subs;
    ReadFolder(p, platform::TEntryKind::kFolder, subs);
    for (const TFound& sub : subs) {
        const std::string path = p + sub.Name;
        const std::string entry = withBackslash ? path + platform::kPathDelim : path;
        // Uniqueness is the list's own test; on Linux only byte-identical paths are one.
        if (!unique || list.IndexOf(entry) < 0) list.Add(entry);
        if (recursive) GetSubDirs(path, list, recursive, unique, withBackslash);
    }
}

void RemoveNestedDirs(const TStringList& source, TStringList& target, bool withBackslash) {
    TStringList work(false);
    for (int i = 0; i < source.Count(); ++i) work.Add(source[i], source.Object(i));

    for (int current = 0; current < work.Count(); ++current) {
        const std::string p = IncludeBackslash(work[current]);
        for (int j = work.Count() - 1; j >= 0; --j) {
            if (j != current && StartsWithSameText(work[j], p)) {
                work.Delete(j);
                if (j < current) --current;  // the current entry moved one nearer the front
            } else if (withBackslash) {
                work.Put(j, IncludeBackslash(work[j]));
            }
        }
    }

    target.Clear();
    for (int i = 0; i < work.Count(); ++i) target.Add(work[i], work.Object(i));
}

std::int64_t FindFiles(const std::string& folder, const std::string& masks, TStringList& list,
                       bool commaText, bool withPath, bool recursive) {
    std::int64_t total = 0;
    std::vector<std::string> maskList;
    if (commaText)
        SplitCommaText(masks, maskList);
    else
        maskList.push_back(masks);

    for (const std::string& mask : maskList) {
        if (recursive) {
            TStringList folders(false);
            folders.Add(folder);
            GetSubDirs(folder, folders, true, false, true);
            for (int i = 0; i < folders.Count(); ++i) ListFiles(folders[i], mask, list, withPath, total);
        } else {
            ListFiles(folder, mask, list, withPath, total);
        }
    }
    return total;
}

void ListFiles(const std::string& folder, const std::string& mask, TStringList& list,
               bool withPath, std::int64_t& runningTotal) {
    if (mask.empty()) return;  // the empty mask finds nothing
    const std::string p = IncludeBackslash(folder);
    std::vector<TFound> files;
    ReadFolder(p, platform::TEntryKind::kFile, files, mask);
    for (const TFound& file : files) {
        if (file.Size > 0) runningTotal += file.Size;
        list.Add(withPath ? p + file.Name : file.Name);
    }
}

std::string ExtractFileName(const std::string& path) {
    const size_t slash = path.find_last_of(platform::kNameDelimiters);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path) {
    const size_t slash = path.find_last_of(platform::kNameDelimiters);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace kelvaro
