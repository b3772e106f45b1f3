// The list view's model: a virtual table over FFileList. It holds no copy of the list: it
// knows only the view's item count and reads each entry on demand through the window
// logic's row texts, colours and tips (LVData, LVCustomDrawItem, LVInfoTip).
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <cstdint>
#include <string>

#include "core/FileList.h"
#include "window/ViewOrder.h"

namespace kelvaro::ui {

// Raw file-name bytes for display: UTF-8, invalid sequences as the replacement character.
QString DisplayText(const std::string& bytes);

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TFileListModel(const TFileList& list, QObject* parent = nullptr);

    // The view's item count (Items.Count): set by the list operations, not by the list.
    int ItemCount() const { return FItemCount; }
    void SetItemCount(int count);
    // The view's rows are the order's (sorted, filtered); none: the list's own.
    void SetOrder(const window::TViewOrder* order) { FOrder = order; }
    // Every visible cell is read again at the next paint.
    void Invalidate();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TFileList& FList;
    const window::TViewOrder* FOrder = nullptr;
    int FItemCount = 0;
};

}  // namespace kelvaro::ui
