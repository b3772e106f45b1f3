/*
 * Turns a view's row and column requests into lookups in a file list. A view row first passes
 * through the optional order, which yields the list index that the window functions take for text,
 * colour and tip. Nothing here watches the list, so code that changes it must call SetItemCount
 * for a new length or Invalidate for new contents.
 */
#include "ui/qt/FileListModel.h"

#include "window/ListRows.h"

namespace kelvaro::ui {

namespace {
QColor ToQColor(const window::TColour& c) { return QColor(c.Red, c.Green, c.Blue); }
}  // namespace

QString DisplayText(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

TFileListModel::TFileListModel(const TFileList& list, QObject* parent)
    : QAbstractTableModel(parent), FList(list) {}

// The count must change between the begin and end calls, because views drop their cached rows,
// selection and current cell there.
void TFileListModel::SetItemCount(int count) {
    if (count < 0) count = 0;
    beginResetModel();
    FItemCount = count;
    endResetModel();
}

void TFileListModel::Invalidate() {
    // Both corners are inclusive, so 5 rows end at row 4. With no rows the last index would be row
    // -1, which is invalid.
    if (FItemCount > 0) emit dataChanged(index(0, 0), index(FItemCount - 1, window::kColumnCount - 1));
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and table cells have no child rows.
    return parent.isValid() ? 0 : FItemCount;
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : window::kColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = FOrder ? FOrder->ListIndex(index.row()) : index.row();
    switch (role) {
    case Qt::DisplayRole: {
        const std::string text = window::ShownCellText(FList, row, index.column());
        if (text.empty()) return {};
        return DisplayText(text);
    }
    case Qt::ForegroundRole: {
        window::TColour colour;
        // An empty variant leaves the view's default text colour in place.
        if (!window::ShownRowColour(FList, row, colour)) return {};
        return ToQColor(colour);
    }
    case Qt::ToolTipRole: {
        std::string tip;
        if (!window::ShownRowTip(FList, row, tip) || tip.empty()) return {};  // an empty tip shows none
        return DisplayText(tip);
    }
    default: return {};
    }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= window::kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(window::kColumns[section].Header);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Read-only: captions cannot be edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace kelvaro::ui
