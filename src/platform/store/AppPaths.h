// Where the checksum list and the settings file live. A program whose folder the user may
// write to is portable (an unpacked archive, the build folder): both files lie beside it. An
// installed program (its folder not writable, or one of the system's program folders) keeps
// them per user: the list in the user's data folder, the settings in the user's settings
// folder, each below a folder "kelvaro". The choice is made once at start-up and is the same
// for the window and kelvaro-cli.
#pragma once

#include <string>
#include <vector>

namespace kelvaro::platform {

inline constexpr const char* kAppFolderName = "kelvaro";
inline constexpr const char* kListFileName = "CRCFileData.dat";
inline constexpr const char* kSettingsFileName = "kelvaro.ini";

enum class TAppLayout { Portable, Installed };

// What the choice depends on, read from the running process by ReadAppPathInputs.
struct TAppPathInputs {
    std::string ExeDir;           // the program's folder with a final separator; "" when unknown
    bool ExeDirWritable = false;  // the user may create files in ExeDir
    std::string DataHome;         // the user's data folder (XDG_DATA_HOME or its default); "" when none
    std::string ConfigHome;       // the user's settings folder (XDG_CONFIG_HOME or its default)
    // Where an installed program's loadable components lie, final separator; "" when they lie
    // beside the program (Windows: the program's folder is the package's own).
    std::string ComponentDir;
    // ExeDir lies in a folder where installers put programs (Windows: Program Files): the
    // user's files go to the user's folders even where the program's folder is writable
    // (an administrator; wine, which knows no access lists). The Linux folders of that kind
    // are told by IsSystemProgramFolder.
    bool ExeDirInProgramFolders = false;
};

struct TAppPaths {
    TAppLayout Layout = TAppLayout::Portable;
    std::string ListFile;      // the checksum list file
    std::string SettingsFile;  // the settings file
    std::string DataDir;       // folder of ListFile, final separator
    std::string ConfigDir;     // folder of SettingsFile, final separator
    std::string PickerFile;    // the optional folder-picker component
    // Why the per-user folders are unknown (no home folder); "" when all is well. The paths
    // then stay beside the program, where saving will fail with the usual error.
    std::string Problem;

    bool Installed() const { return Layout == TAppLayout::Installed; }
};

// Folders that belong to the system's packages: a program there never writes beside
// itself, whoever runs it (root may write there, but nothing may be left behind).
// Example: "/usr/bin/" gives true, "/home/ann/kelvaro/" gives false.
bool IsSystemProgramFolder(const std::string& exeDir);

// The choice itself, from its inputs only. Example: ExeDir "/usr/bin/", DataHome
// "/home/ann/.local/share" give ListFile "/home/ann/.local/share/kelvaro/CRCFileData.dat".
TAppPaths DecideAppPaths(const TAppPathInputs& in);

// The portable paths beside a program in exeDir (final separator).
TAppPaths PortablePaths(const std::string& exeDir);

// The package's library folder of a program installed in exeDir = <prefix>/bin/: <prefix>/
// + subdir; "" when exeDir is no such folder. Example: ("/usr/bin/", "lib/x86_64-linux-gnu/
// kelvaro/") gives "/usr/lib/x86_64-linux-gnu/kelvaro/".
std::string InstalledComponentDir(const std::string& exeDir, const char* subdir);

// A base folder after the XDG rule: `value` when it is set to an absolute path, otherwise
// home + "/" + fallback; "" when neither is usable. A relative value is ignored, as the
// XDG rule demands. Example: (nullptr, "/home/ann", ".local/share") gives
// "/home/ann/.local/share".
std::string XdgBaseDir(const char* value, const std::string& home, const char* fallback);

// The inputs of the running process: ExeDir(), whether it may be written, and the
// user's base folders from the environment (on Linux XDG_DATA_HOME, XDG_CONFIG_HOME,
// HOME, else the account's home folder). exeDir: the folder to judge instead of ExeDir().
TAppPathInputs ReadAppPathInputs();
TAppPathInputs ReadAppPathInputs(const std::string& exeDir);

// DecideAppPaths(ReadAppPathInputs()), worked out once.
const TAppPaths& AppPaths();

// Where the user's things are, for the folder dialogs: the home folder and the folders
// where the system mounts removable media, most specific first (Linux:
// /run/media/<user>/, /media/<user>/, /media/, /mnt/; Windows: none, its dialogs list the
// drives). Every path with a final separator; whether they exist is not asked.
struct TUserFolders {
    std::string Home;
    std::vector<std::string> MediaFolders;
};
TUserFolders UserFolders();

// Creates `folder` and any missing parents, new ones readable by the user only. True when
// the folder exists afterwards; otherwise false and `error` holds the errno of the step that
// failed (ENOTDIR when a part of the path is a file).
bool CreateFolders(const std::string& folder, int& error);

}  // namespace kelvaro::platform
