#include "scan/FileUtils.h"

#include <utility>
#include <vector>

#include "platform/fs/FileSystem.h"

namespace kelvaro {
namespace {

// A walk by the rules of these helpers (FileUtils.h), from `folder`.
void PrepareWalk(TTreeScanner& walk, const std::string& folder, std::vector<TUnreadFolder>* unreadFolders) {
    walk.FindHiddenFiles = true;
    walk.FindHiddenFolders = true;
    walk.FindOfflineFiles = true;
    walk.SkipKernelFileSystems = false;
    walk.Order = TTreeScanner::TNameOrder::Bytes;
    walk.SetInitialDirectory(folder);
    if (unreadFolders)
        walk.OnFolderUnreadable = [unreadFolders](TTreeScanner&, const std::string& path, int error) {
            unreadFolders->push_back({path, error});
        };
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
                bool withBackslash, std::vector<TUnreadFolder>* unreadFolders) {
    TTreeScanner walk;
    PrepareWalk(walk, IncludeBackslash(folder), unreadFolders);
    walk.Recursive = recursive;
    // The first folder reported is the start folder itself; each one after it a subfolder,
    // before its own subfolders.
    bool atStart = true;
    walk.OnDirectoryFound = [&](TTreeScanner& sender) {
        if (std::exchange(atStart, false)) return;
        std::string entry = sender.FileFound();  // with its final separator
        if (!withBackslash) entry.pop_back();
        // Uniqueness is the list's own test; on Linux only byte-identical paths are one.
        if (!unique || list.IndexOf(entry) < 0) list.Add(entry);
    };
    walk.Execute();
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

namespace {

// The files of one walk with one mask, recursive or not.
void WalkFiles(const std::string& folder, const std::string& mask, TStringList& list, bool withPath,
               bool recursive, std::int64_t& runningTotal, std::vector<TUnreadFolder>* unreadFolders) {
    if (mask.empty()) return;  // the empty mask finds nothing
    TTreeScanner walk;
    PrepareWalk(walk, IncludeBackslash(folder), unreadFolders);
    walk.Recursive = recursive;
    walk.SetFileMask(mask);  // one mask, not split at commas
    walk.OnFileFound = [&](TTreeScanner& sender) {
        const std::int64_t size = sender.FileSize();  // -1: there, but its size cannot be read
        if (size > 0) runningTotal += size;
        list.Add(withPath ? sender.FileFound() : ExtractFileName(sender.FileFound()));
    };
    walk.Execute();
}

}  // namespace

std::int64_t FindFiles(const std::string& folder, const std::string& masks, TStringList& list,
                       bool commaText, bool withPath, bool recursive, std::vector<TUnreadFolder>* unreadFolders) {
    std::int64_t total = 0;
    std::vector<std::string> maskList;
    if (commaText)
        SplitCommaText(masks, maskList);
    else
        maskList.push_back(masks);
    for (const std::string& mask : maskList) WalkFiles(folder, mask, list, withPath, recursive, total, unreadFolders);
    return total;
}

void ListFiles(const std::string& folder, const std::string& mask, TStringList& list,
               bool withPath, std::int64_t& runningTotal, std::vector<TUnreadFolder>* unreadFolders) {
    WalkFiles(folder, mask, list, withPath, false, runningTotal, unreadFolders);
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
