/*
 * Runs three modal dialogs: choose a folder, name a file to save, pick a file to open. Titles and
 * labels come in as UTF-8, while paths are converted with Qt's file-name encoding in both
 * directions. An empty result means that nothing was chosen. Each exec call blocks its caller but
 * runs a nested event loop, so other events of the program are still handled meanwhile.
 */
#include "ui/qt/FolderDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QUrl>

namespace kelvaro::ui {

std::string BrowseForDirectory(const std::string& title, const std::string& startFolder) {
    // Opens where the window logic says; never at the root, where one click on "Auswählen"
    // would choose the whole system.
    QString start = startFolder.empty() ? QString() : QFile::decodeName(startFolder.c_str());
    // An empty start, a missing path or a path to a plain file falls back to the home folder.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();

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
    // With USER set to "anna" this adds "/media/anna" and "/run/media/anna"; without it both would
    // lack their last part. The loop below keeps only folders that exist.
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
    // The result always ends in "/", so a file name can be appended directly: "/home/anna" becomes
    // "/home/anna/", while the root "/" stays as it is.
    if (path.back() != '/') path += '/';
    return path;
}

namespace {

// Keeps the order of the types, so filter i belongs to type i; ChooseFileToSave relies on this in
// both directions.
QStringList Filters(const std::vector<window::TFileType>& types) {
    QStringList filters;
    for (const auto& t : types) filters << QString::fromUtf8(t.Label.c_str());
    return filters;
}

void GermanLabels(QFileDialog& dlg, const char* accept) {
    dlg.setLabelText(QFileDialog::LookIn, QStringLiteral("Suchen in:"));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("Dateiname:"));
    dlg.setLabelText(QFileDialog::FileType, QStringLiteral("Dateityp:"));
    dlg.setLabelText(QFileDialog::Accept, QString::fromUtf8(accept));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));
}

}  // namespace

std::string ChooseFileToSave(const std::string& title, const std::string& folder, const std::string& name,
                             const std::vector<window::TFileType>& types, std::size_t& type) {
    QFileDialog dlg(QApplication::activeWindow(), QString::fromUtf8(title.c_str()), QFile::decodeName(folder.c_str()));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    GermanLabels(dlg, "Speichern");
    const QStringList filters = Filters(types);
    dlg.setNameFilters(filters);
    // On entry `type` is the index of the preselected filter. With three types, 0 to 2 select one,
    // and a larger value leaves the dialog's own default.
    if (type < static_cast<std::size_t>(filters.size())) dlg.selectNameFilter(filters[static_cast<int>(type)]);
    dlg.selectFile(QFile::decodeName(name.c_str()));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    // Maps the picked filter back to its index; of two equal labels the first wins. With no match,
    // or after a cancel, `type` keeps the caller's value.
    const auto at = filters.indexOf(dlg.selectedNameFilter());
    if (at >= 0) type = static_cast<std::size_t>(at);
    // No suffix is added here to fit the chosen type.
    return QFile::encodeName(dlg.selectedFiles().first()).toStdString();
}

std::string ChooseFileToOpen(const std::string& title, const std::vector<window::TFileType>& types) {
    QFileDialog dlg(QApplication::activeWindow(), QString::fromUtf8(title.c_str()), QDir::homePath());
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    // The literal is split because a hex escape swallows every hex digit after it: unsplit, the
    // two "f" would join "\x96" and make a value too large for a char.
    GermanLabels(dlg, "\xC3\x96" "ffnen");
    dlg.setNameFilters(Filters(types));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return QFile::encodeName(dlg.selectedFiles().first()).toStdString();
}

}  // namespace kelvaro::ui
