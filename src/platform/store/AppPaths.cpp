/*
 * Turns the program's folder and the user's base folders into one set of file paths.
 * DecideAppPaths starts from the portable paths and overwrites them step by step for an installed
 * program; AppPaths runs it once on the process's inputs and keeps the result. File names are
 * appended directly, so folders must already end in a separator.
 */
#include "platform/store/AppPaths.h"

#include "platform/fs/FileSystem.h"
#include "platform/process/PickerComponent.h"

namespace kelvaro::platform {
namespace {

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != kPathDelim && folder.back() != '/') folder += kPathDelim;
    return folder;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool IsSystemProgramFolder(const std::string& exeDir) {
    // The final slash keeps "/usrdata/" from matching, while "/usr/local/bin/" does match.
    return StartsWith(exeDir, "/usr/") || StartsWith(exeDir, "/bin/") || StartsWith(exeDir, "/sbin/");
}

TAppPaths PortablePaths(const std::string& exeDir) {
    TAppPaths p;
    p.Layout = TAppLayout::Portable;
    p.DataDir = exeDir;
    p.ConfigDir = exeDir;
    p.ListFile = exeDir + kListFileName;
    p.SettingsFile = exeDir + kSettingsFileName;
    p.PickerFile = exeDir + kPickerFileName;
    return p;
}

TAppPaths DecideAppPaths(const TAppPathInputs& in) {
    // An unknown (empty) ExeDir also counts as installed.
    const bool portable = !in.ExeDir.empty() && in.ExeDirWritable && !in.ExeDirInProgramFolders &&
                          !IsSystemProgramFolder(in.ExeDir);
    if (portable) return PortablePaths(in.ExeDir);
    TAppPaths p = PortablePaths(in.ExeDir);
    p.Layout = TAppLayout::Installed;
    // Not beside the program: a folder of programs (/usr/bin) is no place for a library.
    if (!in.ComponentDir.empty()) p.PickerFile = WithSeparator(in.ComponentDir) + kPickerFileName;
    // One missing base folder keeps both files beside the program; the picker path set above
    // stays.
    if (in.DataHome.empty() || in.ConfigHome.empty()) {
        p.Problem = "kein Benutzerordner bekannt (weder XDG_DATA_HOME/XDG_CONFIG_HOME noch HOME)";
        return p;
    }
    // "/home/ann/.data" becomes "/home/ann/.data/", then "/home/ann/.data/kelvaro/".
    p.DataDir = WithSeparator(WithSeparator(in.DataHome) + kAppFolderName);
    p.ConfigDir = WithSeparator(WithSeparator(in.ConfigHome) + kAppFolderName);
    p.ListFile = p.DataDir + kListFileName;
    p.SettingsFile = p.ConfigDir + kSettingsFileName;
    return p;
}

std::string InstalledComponentDir(const std::string& exeDir, const char* subdir) {
    const std::string bin = "bin/";
    if (!subdir || subdir[0] == '\0' || exeDir.size() <= bin.size() ||
        exeDir.compare(exeDir.size() - bin.size(), bin.size(), bin) != 0)
        return "";
    return WithSeparator(exeDir.substr(0, exeDir.size() - bin.size()) + subdir);
}

std::string XdgBaseDir(const char* value, const std::string& home, const char* fallback) {
    if (value && value[0] == '/') return value;
    // A relative home would make the result depend on the current folder.
    if (home.empty() || home[0] != '/') return "";
    return WithSeparator(home) + fallback;
}

const TAppPaths& AppPaths() {
    // Later changes to the environment have no effect on these paths.
    static const TAppPaths paths = DecideAppPaths(ReadAppPathInputs());
    return paths;
}

}  // namespace kelvaro::platform
