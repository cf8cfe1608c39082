/*
 * Keeps a list's cells in a thread-safe store and shows them through a Qt table model that catches
 * up in batches. ListRowStore holds the rows under one recursive mutex; each change widens a dirty
 * range of rows and calls NoteChange, which calls the listener only for the first change since the
 * last acknowledgment. The listener leads to ListModel::ScheduleFlush on the UI thread, and Flush
 * then takes the accumulated changes and tells the view about new rows and repainted ones. The
 * model reports only shownRows_ rows, which can lag behind the store, while data() reads each cell
 * from the store when it is drawn.
 */
#include "platform/gui/list_view.h"

#include <QHeaderView>
#include <algorithm>

#include "platform/gui/runtime_internal.h"

namespace platform::gui_internal {

int32_t ListRowStore::AddColumn() {
  std::lock_guard lock(mutex_);
  // Column numbers count from 1, so the first call returns 1. Nothing here removes a column, so
  // the count only grows.
  return ++columnCount_;
}

int32_t ListRowStore::ColumnCount() {
  std::lock_guard lock(mutex_);
  return columnCount_;
}

int32_t ListRowStore::AddRow() {
  int32_t number = 0;
  {
    std::lock_guard lock(mutex_);
    // Room for every column at once: a row's cells then arrive without reallocating it.
    rows_.emplace_back().reserve(static_cast<size_t>(columnCount_));
    // The new row's number counts from 1 (the third row returns 3). The row is not added to the
    // changed range; Flush learns of it from the row count.
    number = static_cast<int32_t>(rows_.size());
  }
  // Called after the lock is released, so the listener never runs while this store's mutex is held
  // by this call.
  NoteChange();
  return number;
}

bool ListRowStore::SetCell(int32_t row, int32_t column, const Text& text) {
  {
    std::lock_guard lock(mutex_);
    // Rows or columns out of range are refused with false, and nothing is recorded or notified.
    if (row < 1 || row > static_cast<int32_t>(rows_.size())) return false;
    if (column < 1 || column > columnCount_) return false;
    std::vector<Text>& cells = rows_[static_cast<size_t>(row - 1)];
    // A row reserves room but holds only the cells set so far. Setting column 3 of an empty row
    // resizes it to 3, leaving columns 1 and 2 as empty Text.
    if (cells.size() < static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column));
    cells[static_cast<size_t>(column - 1)] = text;
    const int32_t index = row - 1;
    // The range spans every row between the lowest and highest changed index. Setting rows 5 and
    // then 2 gives first 1 and last 4, so rows 2 to 4 are repainted too.
    firstChanged_ = firstChanged_ < 0 ? index : std::min(firstChanged_, index);
    lastChanged_ = std::max(lastChanged_, index);
  }
  NoteChange();
  return true;
}

Text ListRowStore::Cell(int32_t row, int32_t column) {
  std::lock_guard lock(mutex_);
  // A cell never set reads as empty Text, the same as a cell set to empty.
  if (row < 1 || row > static_cast<int32_t>(rows_.size()) || column < 1) return {};
  const std::vector<Text>& cells = rows_[static_cast<size_t>(row - 1)];
  if (static_cast<size_t>(column) > cells.size()) return {};
  return cells[static_cast<size_t>(column - 1)];
}

int32_t ListRowStore::RowCount() {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(rows_.size());
}

void ListRowStore::ClearForTesting() {
  {
    std::lock_guard lock(mutex_);
    rows_.clear();
    // The old row numbers mean nothing after a clear, so the range is dropped and cleared_ makes
    // the next Flush reset the whole model.
    cleared_ = true;
    firstChanged_ = lastChanged_ = -1;
  }
  NoteChange();
}

ListRowStore::Changes ListRowStore::TakeChanges() {
  std::lock_guard lock(mutex_);
  // A snapshot for one Flush; the range and cleared_ are reset under the same lock, so each change
  // is reported once.
  Changes changes{static_cast<int32_t>(rows_.size()), firstChanged_, lastChanged_, cleared_};
  firstChanged_ = lastChanged_ = -1;
  cleared_ = false;
  return changes;
}

void ListRowStore::NoteChange() {
  // exchange returns the old flag, so only the first change after AcknowledgeNotification calls
  // the listener. Without a listener the flag is still set.
  if (!notifyPending_.exchange(true) && listener_) listener_();
}

ListModel::ListModel(ListRowStore* store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushIntervalMs);
  // A single-shot timer: Flush runs once, kFlushIntervalMs after the first ScheduleFlush since the
  // last flush.
  connect(&flushTimer_, &QTimer::timeout, this, &ListModel::Flush);
}

int ListModel::rowCount(const QModelIndex& parent) const {
  // Rows added to the store since the last Flush stay hidden until Flush inserts them.
  return parent.isValid() ? 0 : shownRows_;
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  // Qt's indexes count from 0 and the store's from 1, hence the +1 on both.
  return ToQString(store_->Cell(index.row() + 1, index.column() + 1));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(titles_.size())) {
    return {};
  }
  if (role == Qt::DisplayRole) return titles_[static_cast<size_t>(section)];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

int32_t ListModel::InsertColumn(const Text& title) {
  const int at = static_cast<int>(titles_.size());
  // The title index and the store's column number agree only while columns are added through this
  // method alone.
  beginInsertColumns({}, at, at);
  titles_.push_back(ToQString(title));
  const int32_t number = store_->AddColumn();
  endInsertColumns();
  return number;
}

void ListModel::ScheduleFlush() {
  // An active timer is left running, so a stream of changes cannot keep pushing the flush back.
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void ListModel::Flush() {
  flushTimer_.stop();
  // Acknowledged here, not when the notification arrives: until the view has caught up, further
  // changes wake the UI thread no more, so a worker adding rows posts at most once a flush.
  store_->AcknowledgeNotification();
  const ListRowStore::Changes changes = store_->TakeChanges();
  // After a clear the view is rebuilt from the current row count, and the changed range is
  // ignored.
  if (changes.cleared) {
    beginResetModel();
    shownRows_ = changes.rowCount;
    endResetModel();
    return;
  }
  const int known = shownRows_;
  if (changes.rowCount > known) {
    // The view had rows 0 to known-1. With known 10 and 15 rows in the store, rows 10 to 14 are
    // inserted.
    beginInsertRows({}, known, changes.rowCount - 1);
    shownRows_ = changes.rowCount;
    endInsertRows();
  }
  // New rows read their cells when drawn; only rows the view already had need repainting.
  const int last = std::min(changes.lastChanged, known - 1);
  // With known 10, first 8 and last 12, last is clipped to 9 and rows 8 and 9 are repainted. With
  // known 0, last is -1 and nothing is emitted.
  if (changes.firstChanged >= 0 && changes.firstChanged <= last && columnCount() > 0) {
    emit dataChanged(index(changes.firstChanged, 0), index(last, columnCount() - 1));
  }
}

ListView::ListView(ListRowStore* store, QWidget* parent)
    : QTableView(parent), model_(new ListModel(store, this)) {
  setModel(model_);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Every row has one fixed height, the font's height plus 6 pixels, so rows are not measured one
  // by one.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  setShowGrid(false);
  setWordWrap(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A default only: CreateWidget sets this again from the design, and ApplyProperty can change it
  // later.
  SetFullRowSelection(true);
}

void ListView::SetFullRowSelection(bool on) {
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

}  // namespace platform::gui_internal
