#include "runs/DropIntake.h"

#include "platform/fs/FileSystem.h"
#include "scan/FileUtils.h"
#include "scan/StringList.h"

namespace kelvaro {
namespace {

// True for anything that exists and is not a folder (links followed): such an item is taken
// as it is and left to the recording to open.
bool FileExists(const std::string& path) {
    const platform::TPathKind kind = platform::PathKindOf(path);
    return kind == platform::TPathKind::kFile || kind == platform::TPathKind::kOther;
}

}  // namespace

std::vector<std::string> CollectDroppedPaths(const std::vector<std::string>& items,
                                             std::vector<TUnreadFolder>* unreadFolders) {
    TStringList paths(true);  // sorted; a byte-identical path is kept once
    for (const auto& item : items) {
        if (item.empty()) continue;  // would list the working folder
        if (FileExists(item))
            paths.Add(item);
        else
            FindFiles(item, "*.*", paths, true, true, true, unreadFolders);
    }
    return paths.ToVector();
}

}  // namespace kelvaro
