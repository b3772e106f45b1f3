#include "ui/BrowsDirectory.h"

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QUrl>

#include "kelvaro/dirChooserX.h"
#include "platform/ExePath.h"

namespace kelvaro::ui {

namespace {

void AddToList(void* context, const char* path, size_t length) {
    if (!context || !path) return;
    static_cast<std::vector<std::string>*>(context)->emplace_back(path, length);
}

// Unloads the component on every path (try ... finally FreeLibrary).
class TLibrary {
public:
    explicit TLibrary(void* handle) : FHandle(handle) {}
    ~TLibrary() {
        if (FHandle) ::dlclose(FHandle);
    }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;
    void* Handle() const { return FHandle; }

private:
    void* FHandle;
};

}  // namespace

std::string BrowseForDirectory(const std::string& title, const std::string& root) {
    QString start = root.empty() ? QString() : QFile::decodeName(root.c_str());
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::rootPath();

    QFileDialog dlg(QApplication::activeWindow(), QString::fromUtf8(title.c_str()), start);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // The desktop's own folder chooser where the platform offers one; Qt's dialog otherwise.
    dlg.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    dlg.setLabelText(QFileDialog::LookIn, QStringLiteral("Suchen in:"));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("Ordner:"));
    dlg.setLabelText(QFileDialog::FileType, QStringLiteral("Dateityp:"));
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Auswählen"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));
    // The side bar stands for "My Computer": the root, home and the usual mount folders.
    QList<QUrl> places{QUrl::fromLocalFile(QDir::rootPath()),
                       QUrl::fromLocalFile(QDir::homePath())};
    QStringList mountFolders{QStringLiteral("/media"), QStringLiteral("/mnt")};
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty())
        mountFolders << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    for (const QString& p : mountFolders)
        if (QFileInfo(p).isDir()) places << QUrl::fromLocalFile(p);
    dlg.setSidebarUrls(places);
    if (dlg.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dlg.selectedFiles();
    if (chosen.isEmpty()) return {};
    const QFileInfo info(chosen.first());
    if (!info.isDir()) return {};  // only an existing file-system folder is an answer
    std::string path = QFile::encodeName(info.absoluteFilePath()).toStdString();
    if (path.empty()) return {};
    if (path.back() != '/') path += '/';
    return path;
}

bool PickFoldersByPlugin(std::vector<std::string>& list, const std::string& exeDir) {
    const std::string file = exeDir + kPickerFileName;
    // Only this full path: a name without a "/" would make dlopen search the library path.
    if (file.find('/') == std::string::npos) return false;
    TLibrary lib(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!lib.Handle()) return false;
    auto entry = reinterpret_cast<KelvaroChooseDirsXFn>(::dlsym(lib.Handle(), kPickerEntryPoint));
    if (!entry) return false;
    // Collected apart and appended afterwards, so the list keeps only complete additions.
    std::vector<std::string> chosen;
    KelvaroDirList dirList{sizeof(KelvaroDirList), &chosen, &AddToList};
    entry(&dirList, nullptr, 0);
    list.insert(list.end(), chosen.begin(), chosen.end());
    return true;
}

bool PickFoldersByPlugin(std::vector<std::string>& list) {
    return PickFoldersByPlugin(list, platform::ExeDir());
}

}  // namespace kelvaro::ui
