// SuperlistboxEx: a report view over a thread-safe row store. Any thread writes and reads the
// store; the view reads it on the UI thread and learns of changes through coalesced
// notifications, so a row added from a worker costs no cross-thread call of its own.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/types.h"

namespace platform::gui_internal {

// The rows of one list. Rows and columns count from 1 in the public calls.
class ListRowStore {
 public:
  // Everything below is guarded by this mutex; LockListRows hands it out so that a caller can
  // make several calls one step.
  std::recursive_mutex& Mutex() { return mutex_; }

  int32_t AddColumn();
  int32_t ColumnCount();
  int32_t AddRow();
  bool SetCell(int32_t row, int32_t column, const Text& text);
  Text Cell(int32_t row, int32_t column);
  int32_t RowCount();
  void ClearForTesting();

  // What the view has not been told yet: the row count now, the range of rows (from 0)
  // whose cells changed, and whether rows were removed. Resets the changed range.
  struct Changes {
    int32_t rowCount = 0;
    int32_t firstChanged = -1;
    int32_t lastChanged = -1;
    bool cleared = false;
  };
  Changes TakeChanges();

  // Called (on the changing thread, outside the lock) after a change when no notification is
  // outstanding; AcknowledgeNotification lets the next change notify again.
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
  void AcknowledgeNotification() { notifyPending_.store(false); }

 private:
  void NoteChange();

  std::recursive_mutex mutex_;
  // Guarded by mutex_.
  std::deque<std::vector<Text>> rows_;
  int32_t columnCount_ = 0;
  int32_t firstChanged_ = -1;
  int32_t lastChanged_ = -1;
  bool cleared_ = false;

  std::atomic<bool> notifyPending_{false};
  std::function<void()> listener_;  // set once before any worker runs
};

// The model the view shows; lives on the UI thread and tells the view what changed at most
// once per flush interval.
class ListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kFlushIntervalMs = 30;

  ListModel(ListRowStore* store, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int32_t InsertColumn(const Text& title);
  // A change notification arrived: tell the view soon.
  void ScheduleFlush();
  // Tells the view now of every row and cell change so far.
  void Flush();

 private:
  ListRowStore* store_;
  std::vector<QString> titles_;
  int shownRows_ = 0;
  QTimer flushTimer_;
};

// The list control: the view with its model; UI thread only.
class ListView : public QTableView {
 public:
  ListView(ListRowStore* store, QWidget* parent);
  ListModel* Model() { return model_; }
  void SetFullRowSelection(bool on);

 private:
  ListModel* model_;
};

}  // namespace platform::gui_internal
