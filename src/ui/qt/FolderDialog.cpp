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

}  // namespace kelvaro::ui
