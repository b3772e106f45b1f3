/*
 * Serves file entries to a table view as rows of name, status and size. The list is held by
 * reference with no copy kept, so data() answers from the list as it is at that moment, and the
 * list must outlive the model. The row count is a separate number given to SetItemCount() and can
 * run ahead of the list. A new count goes through a model reset, while Invalidate() makes the view
 * ask again for rows whose content changed.
 */
#include "ui/FileListModel.h"

#include "core/FileData.h"

namespace kelvaro::ui {

// Takes the largest unit that gives at least 1 and drops the remainder: 1048575 bytes gives 0 MB,
// then 1023 KB, so "1023 KB" is shown, while 1048576 gives "1 MB". Zero and negative sizes fail
// all three tests and show "0 Byte".
QString SizeText(std::int64_t size) {
    const std::int64_t mb = (size / 1024) / 1024;  // truncates toward zero
    if (mb > 0) return QString::number(mb) + QStringLiteral(" MB");
    const std::int64_t kb = size / 1024;
    if (kb > 0) return QString::number(kb) + QStringLiteral(" KB");
    if (size > 0) return QString::number(size) + QStringLiteral(" Byte");
    return QStringLiteral("0 Byte");
}

QColor StatusColour(std::int16_t status) {
    switch (status) {
    case stMatch: return QColor(0, 128, 0);
    case stNewFile: return QColor(0, 0, 255);
    case stCRCError:
    case stReadError:
    case stUnreadable: return QColor(255, 0, 0);
    default: return QColor(0, 0, 0);
    }
}

QString DisplayText(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

TFileListModel::TFileListModel(const TFileList& list, QObject* parent)
    : QAbstractTableModel(parent), FList(list) {}

void TFileListModel::SetItemCount(int count) {
    if (count < 0) count = 0;
    // The reset makes attached views drop their selection and current cell, even when the count
    // stays the same.
    beginResetModel();
    FItemCount = count;
    endResetModel();
}

void TFileListModel::Invalidate() {
    // With no rows the last index would be row -1, which is invalid, so nothing is emitted.
    if (FItemCount > 0) emit dataChanged(index(0, 0), index(FItemCount - 1, 2));
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : FItemCount;
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    // The guard of LVData, LVCustomDrawItem and LVInfoTip: a row past the list's count (the
    // list shrank before the item count was set) shows nothing and keeps the default colour.
    if (!index.isValid() || index.row() < 0 || index.row() >= FList.Count()) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole: {
        const TFileData& rec = FList.Record(row);
        switch (index.column()) {
        case 0: return DisplayText(FList.Name(row));
        case 1: return QString::fromUtf8(StatusText(rec.Status));
        case 2: return SizeText(rec.Size);
        default: return {};
        }
    }
    case Qt::ForegroundRole: return StatusColour(FList.Record(row).Status);
    case Qt::ToolTipRole: {
        const std::string& path = FList.Record(row).Path;
        if (path.empty()) return {};  // an empty tip shows no tip
        return DisplayText(path);
    }
    default: return {};
    }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The base class would number the rows; returning nothing leaves a vertical header blank.
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case 0: return QStringLiteral("Dateiname");
        case 1: return QStringLiteral("Status");
        case 2: return QStringLiteral("Größe");
        default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section >= 0 && section < 3)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Read-only: captions cannot be edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace kelvaro::ui
