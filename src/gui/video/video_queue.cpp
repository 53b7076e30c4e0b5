// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/video/video_queue.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

#include "engine/platform/batch_inputs.h"
#include "engine/platform/paths.h"
#include "gui/ui/gui_reporter.h"
#include "gui/ui/palette.h"
#include "gui/ui/panel_kit.h"

namespace corvanta {

namespace {

// Keeps a list of input files, shows it as a table and makes the pending ones in turn. Edits to
// rows_ pass through the model, so the table hears of them, and are refused while running_ is set.
// start settles each pending file's output, gives it a job and a reporter, and lets the queue go.
// The queue's events are posted to the UI thread, where on_file_started, job_changed and
// on_file_ended redraw rows, and finish_if_over decides from run_ids_ and ended_ids_ when finish
// may sum up. Rows can be used before create_queue_rows builds the widgets, as the code tests for
// a missing model or view.
enum Column { kFile, kStatus, kProgress, kOutput, kColumns };
// The raw percentage travels under a role of its own, so the delegate gets a number while
// DisplayRole stays text.
constexpr int kProgressRole = Qt::UserRole + 1;

// The progress column as a bar, with its percentage as the text a screen reader reads.
class ProgressDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant value = index.data(kProgressRole);
        // An invalid value means the row has no progress, as before its first run, so the cell is
        // painted plain rather than as a bar at 0%.
        if (!value.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(4, 4, -4, -4);
        bar.minimum = 0;
        bar.maximum = 1000;
        // The bar counts in tenths of a percent: 42.5 becomes 425 of 1000. Clamping first keeps a
        // report outside 0 to 100 within the bar's range.
        bar.progress = static_cast<int>(std::lround(std::clamp(value.toDouble(), 0.0, 100.0) * 10));
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

// One file's reports in the tab's panel: its statuses say which file of how many, and the bar
// shows the whole run. Its boxes are left out: the run ends with one summary, not a box a file.
class FileReporter final : public Reporter {
public:
    FileReporter(std::unique_ptr<GuiReporter> to, int index, int total)
        : to_(std::move(to)), index_(index), total_(total) {}
    bool posts() const override { return true; }
    void log(const QString& message) override { to_->log(message); }
    // Turns one file's progress into the run's. With three files, the second (index_ 1) at 50%
    // gives (100 + 50) / 3 = 50% and a message that starts with [2/3]. A status without a progress
    // passes none on, so no position is made up for it. total_ divides here, and start creates
    // reporters only when at least one file is to run.
    void status(const QString& message, std::optional<double> progress) override {
        std::optional<double> whole;
        if (progress)
            whole = (index_ * 100.0 + std::clamp(*progress, 0.0, 100.0)) / total_;
        to_->status(QStringLiteral("[%1/%2] %3").arg(index_ + 1).arg(total_).arg(message), whole);
    }
    void box(BoxKind, const QString&, const QString&) override {}

private:
    std::unique_ptr<GuiReporter> to_;
    int index_;
    int total_;
};

QString percent_text(double percent) {
    return QStringLiteral("%1%").arg(std::clamp(percent, 0.0, 100.0), 0, 'f', 0);
}

}  // namespace

// The table over the list's rows: it holds nothing of its own, and says which rows changed as
// the rows, the jobs' events and the tab's choices change them.
class VideoListModel final : public QAbstractTableModel {
public:
    explicit VideoListModel(VideoQueue& list) : QAbstractTableModel(&list), list_(list) {}

    // The table is flat: a valid parent is a cell, and cells have no children, so both counts are
    // 0 for it.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : list_.size();
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        static const QString captions[kColumns] = {QStringLiteral("文件"), QStringLiteral("状态"),
                                                   QStringLiteral("进度"), QStringLiteral("输出")};
        return section >= 0 && section < kColumns ? captions[section] : QVariant();
    }
    // Asks the list afresh on each call, so a dataChanged signal is enough to bring a cell up to
    // date. For the file and output columns the cell shows the bare name and the tooltip the whole
    // path.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= list_.size())
            return {};
        const VideoQueue::Row& r = list_.row(index.row());
        const bool shown = role == Qt::DisplayRole || role == Qt::ToolTipRole;
        switch (index.column()) {
            case kFile:
                if (shown)
                    return role == Qt::DisplayRole ? file_name(r.input) : r.input;
                break;
            case kStatus:
                if (shown)
                    return list_.status_text(index.row());
                break;
            case kProgress: {
                const std::optional<double> p = list_.progress(index.row());
                if (role == Qt::DisplayRole)
                    return p ? percent_text(*p) : QString();
                // An empty QVariant, not 0, stands for no progress; ProgressDelegate tests for it.
                if (role == kProgressRole)
                    return p ? QVariant(*p) : QVariant();
                break;
            }
            case kOutput:
                if (shown) {
                    const QString output = list_.output_shown(index.row());
                    return role == Qt::DisplayRole ? file_name(output) : output;
                }
                break;
            default:
                break;
        }
        return {};
    }

    void row_changed(int row) { Q_EMIT dataChanged(index(row, 0), index(row, kColumns - 1)); }
    void all_changed() {
        // With no rows the last index would be row -1, which is not a valid cell, so an empty list
        // signals nothing.
        if (list_.size() > 0)
            Q_EMIT dataChanged(index(0, 0), index(list_.size() - 1, kColumns - 1));
    }
    // Appends count rows, with change doing the actual push. The range is worked out from the size
    // before the change and its end is inclusive: three rows plus two gives 3 to 4. So count must
    // be at least 1 and change must add exactly that many at the end.
    void insert(int count, const std::function<void()>& change) {
        beginInsertRows({}, list_.size(), list_.size() + count - 1);
        change();
        endInsertRows();
    }
    // The rows as a whole changed (added, removed, moved, replaced): only while nothing runs.
    void reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    VideoQueue& list_;
};

VideoQueue::VideoQueue(TabContext context, TaskPanel* panel, QObject* parent)
    : QObject(parent), context_(std::move(context)), panel_(panel) {}

// filter_ is declared after queue_ and would be destroyed before it. Emptying queue_ here ends the
// jobs while the other members are still alive, and the filter's lookup answers null once queue_
// is empty.
VideoQueue::~VideoQueue() {
    // Stops and waits for what runs, before the reporters' panel goes.
    queue_.reset();
}

// Builds the widgets once the section has a layout, since the finished box is added to that
// layout. Rows added earlier show up at once, because the model reads them from this list.
void VideoQueue::create_queue_rows(QGroupBox* section) {
    auto* box = new QWidget(section);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);

    auto* caption = new QLabel(QStringLiteral("视频队列:"), box);
    caption->setFont(palette::arial(11));
    layout->addWidget(caption);

    model_ = new VideoListModel(*this);
    view_ = new QTableView(box);
    view_->setModel(model_);
    view_->setItemDelegateForColumn(kProgress, new ProgressDelegate(view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTabKeyNavigation(false);  // Tab leaves the list for the next control
    view_->verticalHeader()->hide();
    // Its corner button selects everything, which a one-row-at-a-time list has no use for; it
    // stays hidden, but a screen reader still meets it and needs a name for it.
    view_->setCornerButtonEnabled(false);
    for (QAbstractButton* corner : view_->findChildren<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("全选 (视频队列)"));
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->horizontalHeader()->setSectionResizeMode(kFile, QHeaderView::Interactive);
    view_->setColumnWidth(kFile, 240);
    view_->setColumnWidth(kStatus, 220);
    view_->setColumnWidth(kProgress, 110);
    view_->setFont(palette::arial(10));
    // Room for four rows and the header; a longer list scrolls inside the table instead of pushing
    // the rest of the tab down.
    view_->setFixedHeight(view_->verticalHeader()->defaultSectionSize() * 4 +
                          view_->horizontalHeader()->sizeHint().height() + 4);
    view_->setAccessibleName(QStringLiteral("视频队列"));
    view_->setAccessibleDescription(
        QStringLiteral("Delete 移除所选文件，Ctrl+上/下 移动，Enter 预览"));
    view_->setStyleSheet(QStringLiteral("QTableView { background: white; color: %1; }"
                                        "QTableView:focus { border: 2px solid %1; }")
                             .arg(palette::kText));
    // The filter sees key presses before the table does, which lets Delete and Ctrl with the
    // arrows act on rows instead of moving the current cell.
    view_->installEventFilter(this);
    caption->setBuddy(view_);
    layout->addWidget(view_);

    auto* buttons = new QWidget(box);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const auto button = [&](const QString& text, const QString& background) {
        auto* b = new QPushButton(text, buttons);
        kit::style_button(b, background, palette::kWhite, palette::arial(10), 12, 3);
        // The list's name is added to each caption, so a screen reader can tell these buttons from
        // others with the same words.
        b->setAccessibleName(QStringLiteral("%1 (视频队列)").arg(kit::spoken_caption(text)));
        row->addWidget(b);
        return b;
    };
    add_button_ = button(QStringLiteral("➕ 添加文件"), palette::kAccent);
    remove_button_ = button(QStringLiteral("🗑️ 移除"), palette::kNeutral);
    up_button_ = button(QStringLiteral("⬆️ 上移"), palette::kNeutral);
    down_button_ = button(QStringLiteral("⬇️ 下移"), palette::kNeutral);
    clear_button_ = button(QStringLiteral("🧹 清空列表"), palette::kNeutral);
    row->addStretch(1);
    hint_ = new QLabel(buttons);
    hint_->setFont(palette::arial(10));
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::kNeutral));
    row->addWidget(hint_);
    layout->addWidget(buttons);
    section->layout()->addWidget(box);

    connect(add_button_, &QPushButton::clicked, this, &VideoQueue::add_requested);
    // With nothing selected this is remove(-1), which the range check there turns into a no-op.
    connect(remove_button_, &QPushButton::clicked, this, [this] { remove(selected_row()); });
    // Needs no check of its own: on the top row it asks for move(0, -1), and with no selection for
    // move(-1, -2), and move refuses both.
    connect(up_button_, &QPushButton::clicked, this, [this] {
        const int at = selected_row();
        move(at, at - 1);
    });
    connect(down_button_, &QPushButton::clicked, this, [this] {
        const int at = selected_row();
        move(at, at + 1);
    });
    connect(clear_button_, &QPushButton::clicked, this, &VideoQueue::clear);
    // The selection model exists only after setModel, so this connection has to come after it.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VideoQueue::update_buttons);
    connect(view_, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            Q_EMIT row_activated(rows_.at(static_cast<size_t>(index.row())).input);
    });
    rows_reset();
}

// The namer answers for rows not yet made, so a new one changes the output column and the hint at
// once.
void VideoQueue::set_output_namer(std::function<QString(const QString&)> namer) {
    namer_ = std::move(namer);
    refresh();
}

// Handled keys are swallowed even when remove or move refuses, as during a run or at the end of
// the list, so the table never acts on them in its own way.
bool VideoQueue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int at = selected_row();
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            remove(at);
            return true;
        }
        if ((key->modifiers() & Qt::ControlModifier) &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            move(at, key->key() == Qt::Key_Up ? at - 1 : at + 1);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- the rows ----

int VideoQueue::add(const QStringList& paths) {
    if (running_)
        return 0;
    QStringList fresh;
    for (const QString& path : paths) {
        const bool listed = std::any_of(rows_.begin(), rows_.end(),
                                        [&](const Row& r) { return r.input == path; }) ||
                            fresh.contains(path);
        if (!path.isEmpty() && !listed)
            fresh << path;
    }
    if (fresh.isEmpty())
        return 0;
    const auto append = [&] {
        for (const QString& path : fresh)
            rows_.push_back({path, {}, {}});
    };
    // Told as an insertion and not a reset, so the rows already there keep their selection.
    if (model_)
        model_->insert(static_cast<int>(fresh.size()), append);
    else
        append();
    rows_reset();
    return static_cast<int>(fresh.size());
}

// The row's job pointer is left in place; callers erase the row or give it another job right
// after.
void VideoQueue::let_go(const Row& r) {
    // Only a job of the list's own: a one-file job the row follows belongs to the tab.
    if (r.job && queue_->job(r.job->id()) == r.job)
        queue_->forget(r.job->id());
}

void VideoQueue::set_single(const QString& path) {
    if (running_)
        return;
    // The old jobs are let go of before the rows are cleared, since the rows hold the pointers
    // that name them.
    change_rows([&] {
        for (const Row& r : rows_)
            let_go(r);
        rows_.clear();
        rows_.push_back({path, {}, {}});
    });
}

bool VideoQueue::remove(int index) {
    if (running_ || index < 0 || index >= size())
        return false;
    change_rows([&] {
        let_go(rows_[static_cast<size_t>(index)]);
        rows_.erase(rows_.begin() + index);
    });
    // The selection stays at the same place: the next row moves up into it, or the new last row is
    // taken. Removing row 2 of three selects min(2, 1) = 1; removing the only row gives -1, which
    // select_row ignores.
    select_row(std::min(index, size() - 1));
    return true;
}

// to is the row's final position, counted in the list as it is after the move. Moving 0 to 2 in a,
// b, c first leaves b, c, and inserting at 2 gives b, c, a. The largest to allowed, size() - 1, is
// then the end of the shortened list, which insert accepts.
bool VideoQueue::move(int index, int to) {
    if (running_ || index < 0 || index >= size() || to < 0 || to >= size() || to == index)
        return false;
    change_rows([&] {
        Row row = std::move(rows_[static_cast<size_t>(index)]);
        rows_.erase(rows_.begin() + index);
        rows_.insert(rows_.begin() + to, std::move(row));
    });
    // The reset dropped the selection; restoring it on the moved row lets the user press the key
    // or button again to move it further.
    select_row(to);
    return true;
}

void VideoQueue::clear() {
    if (running_)
        return;
    change_rows([&] {
        for (const Row& r : rows_)
            let_go(r);
        rows_.clear();
    });
}

void VideoQueue::change_rows(const std::function<void()>& change) {
    if (model_)
        model_->reset(change);
    else
        change();
    // A model reset clears the selection without a selectionChanged signal, so the buttons must be
    // updated from here.
    rows_reset();
}

QStringList VideoQueue::inputs() const {
    QStringList out;
    for (const Row& r : rows_)
        out << r.input;
    return out;
}

// Returns -1 for no selection and also before the table exists; callers pass that on and rely on
// range checks.
int VideoQueue::selected_row() const {
    if (!view_ || !view_->selectionModel())
        return -1;
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void VideoQueue::select_row(int index) {
    if (!view_ || index < 0 || index >= size())
        return;
    view_->selectRow(index);
    // The current cell is set along with the selection, so the arrow keys go on from this row.
    view_->setCurrentIndex(model_->index(index, kFile));
}

// Once a job has left the queued state its recorded output is shown, so later changes of the tab's
// choices cannot rename a file already under way or made. Without a namer the recorded name,
// possibly empty, is all there is.
QString VideoQueue::output_shown(int index) const {
    const Row& r = row(index);
    // A row not yet made says where it would go with the choices as they stand now.
    const bool named = r.job && r.job->state() != JobState::Queued;
    return named || !namer_ ? r.output : namer_(r.input);
}

// A row with no job and one with a queued job read the same, as both wait for their turn. The
// switch has no default, so a state it doesn't list falls to job_state_text.
QString VideoQueue::status_text(int index) const {
    const Row& r = row(index);
    if (!r.job)
        return QStringLiteral("⏳ 等待中");
    const JobState state = r.job->state();
    switch (state) {
        case JobState::Queued:
            return QStringLiteral("⏳ 等待中");
        case JobState::Running:
            return QStringLiteral("▶️ 处理中");
        case JobState::Stopping:
            return QStringLiteral("⏹️ 正在停止");
        case JobState::Stopped:
            return QStringLiteral("⏹️ 已停止");
        case JobState::Done:
            return QStringLiteral("✅ 完成");
        case JobState::Failed:
            return QStringLiteral("❌ 失败: %1").arg(r.job->reason());
        case JobState::Skipped:
            return QStringLiteral("⏭️ 跳过: %1").arg(r.job->reason());
    }
    return job_state_text(state);
}

std::optional<double> VideoQueue::progress(int index) const {
    const Row& r = row(index);
    if (!r.job || r.job->state() == JobState::Queued)
        return std::nullopt;
    // A finished file shows 100% whatever it last reported. Failed, skipped and stopped ones keep
    // the progress their job holds.
    if (r.job->state() == JobState::Done)
        return 100.0;
    return r.job->progress();
}

// Attaches a job run outside this list's queue to the row with that input. An input that isn't
// listed is ignored.
void VideoQueue::follow(const QString& input, JobPtr job) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].input != input)
            continue;
        let_go(rows_[i]);
        rows_[i].job = std::move(job);
        // The row says where this job writes, also once it has ended.
        if (namer_)
            rows_[i].output = namer_(input);
        if (model_)
            model_->row_changed(static_cast<int>(i));
        // The job has been moved into the row, so the loop must end here; inputs are unique, so no
        // second row could match.
        return;
    }
}

void VideoQueue::job_changed(quint64 id) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (model_ && rows_[i].job && rows_[i].job->id() == id)
            model_->row_changed(static_cast<int>(i));
    }
}

// Table and buttons are brought up to date before the signal, so its receivers see them in step
// with the rows.
void VideoQueue::rows_reset() {
    refresh();
    Q_EMIT rows_changed();
}

void VideoQueue::refresh() {
    if (!model_)
        return;
    model_->all_changed();
    if (hint_ && namer_) {
        // A sample name is run through the namer, so the hint shows the real naming pattern under
        // the present choices.
        hint_->setText(QStringLiteral("多个文件时依次处理，输出在各自源文件旁: %1")
                           .arg(file_name(namer_(QStringLiteral("名称.mp4")))));
    }
    update_buttons();
}

// Called on each selection change and from refresh. Up needs a row above and down a row below: in
// a list of three, row 0 can only go down and row 2 only up.
void VideoQueue::update_buttons() {
    if (!add_button_)
        return;
    const int at = selected_row();
    add_button_->setEnabled(!running_);
    clear_button_->setEnabled(!running_ && !rows_.empty());
    remove_button_->setEnabled(!running_ && at >= 0);
    up_button_->setEnabled(!running_ && at > 0);
    down_button_->setEnabled(!running_ && at >= 0 && at < size() - 1);
}

// ---- the run ----

bool VideoQueue::start(const VideoJobFunction& job, const SettingsFor& settings_for,
                       std::function<void()> on_end) {
    // Nothing is changed before both early returns are passed, so a refused start leaves the rows
    // and the last summary as they were.
    if (running_)
        return false;
    std::vector<size_t> to_run;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const JobPtr& j = rows_[i].job;
        // Files already made, failed or skipped keep what they came to; the rest run again.
        if (!j || j->state() == JobState::Queued || j->state() == JobState::Stopped)
            to_run.push_back(i);
    }
    if (to_run.empty())
        return false;

    // Carries the names taken by earlier files into the check of each later one.
    std::set<QString> claimed;
    std::map<quint64, std::shared_ptr<FileReporter>> reporters;
    // Ids of the previous run must go, or finish_if_over and the summary would count its files
    // again.
    run_ids_.clear();
    ended_ids_.clear();
    const int total = static_cast<int>(to_run.size());
    for (size_t i : to_run) {
        Row& r = rows_[i];
        // A file run again is a new job; the stopped one is let go of.
        let_go(r);
        const VideoJobSettings settings = settings_for(r.input);
        // Fixed here for the run; the end lines and the output column read this name and not the
        // namer's.
        r.output = settings.output_path;
        // Decided for the whole run before any file starts, so two files never race for one
        // name; an output already there is replaced only when the tab's question said so.
        const ExistingAnswer answer = settings.existing_output == Existing::Replace
                                          ? ExistingAnswer::Replace
                                          : ExistingAnswer::Skip;
        const JobOutcome before = check_before_start(r.input, r.output, claimed, answer,
                                                     AnswerFrom::Window, /*named=*/false);
        // The id is needed before the job exists, because the panel reporter's filters are bound
        // to it. Nothing else may be added to the queue between here and add, or the id would
        // belong to another job.
        const quint64 id = queue_->next_id();
        auto to_panel = std::make_unique<GuiReporter>(context_.ui, panel_, context_.dialogs,
                                                      filter_.deliver(id, ReportKind::Other),
                                                      filter_.deliver(id, ReportKind::Status));
        // run_ids_ has not yet grown by this file, so its size is the file's zero-based index: 0
        // for the first, shown as 1.
        auto reporter = std::make_shared<FileReporter>(std::move(to_panel),
                                                       static_cast<int>(run_ids_.size()), total);
        // A file that failed the first check is queued all the same and returns that outcome at
        // its turn, so it gets a state, an end line and a place in the counts. The captures are
        // copies, as the function runs later, when this loop's variables are gone.
        queue_->add(r.input, r.output, [job, settings, before, answer](const Job& j, Reporter& to) {
            if (!before.is_done())
                return before;
            // Something may have put a file there while the earlier files ran.
            if (const JobOutcome now =
                    check_at_turn(settings.output_path, answer, AnswerFrom::Window);
                !now.is_done())
                return now;
            return job(settings, to, j.cancel_token());
        });
        r.job = queue_->job(id);
        reporters[id] = reporter;
        run_ids_.push_back(id);
    }

    // Set before the queue starts, because finish_if_over does nothing without it.
    running_ = true;
    stop_asked_ = false;
    on_end_ = std::move(on_end);
    last_summary_.clear();
    clock_.start();
    // Each event reaches the list on the UI thread, and only while the list still follows
    // the file's job.
    const QPointer<VideoQueue> self(this);
    UiQueuePtr ui = context_.ui;
    // Wraps a member function as a queue event. Only the job's id is carried over to the UI
    // thread, where the list and the job are looked up again: either may have gone while the call
    // waited.
    const auto posted = [ui, self](void (VideoQueue::*apply)(quint64)) {
        return [ui, self, apply](const JobQueue::Entry& e) {
            ui->post_to_ui([self, apply, id = e.job->id()] {
                if (self && self->queue_->job(id))
                    (self.data()->*apply)(id);
            });
        };
    };
    JobQueue::Events events;
    events.started = posted(&VideoQueue::on_file_started);
    events.progressed = posted(&VideoQueue::job_changed);
    events.ended = posted(&VideoQueue::on_file_ended);
    // The map lives as long as this function does, which keeps the reporters alive for the jobs
    // that use them. They are shared pointers because std::function needs captures it can copy.
    events.reporter = [reporters = std::move(reporters)](const JobQueue::Entry& e) -> Reporter& {
        return *reporters.at(e.job->id());
    };
    panel_->log(QStringLiteral("📋 开始处理队列: %1 个文件").arg(total));
    // One file at a time, which the [1/3] statuses and the bar over the whole run depend on.
    queue_->start(1, events);
    refresh();
    return true;
}

bool VideoQueue::stop() {
    if (!running_ || stop_asked_)
        return false;
    // Must be set before finish_if_over, which otherwise takes the queued files as a sign that the
    // run goes on.
    stop_asked_ = true;
    // The file under way ends as soon as it can; the queued ones stay queued.
    queue_->stop_all();
    refresh();
    // Between two files nothing is running, so no end event would come to close the run; it is
    // closed here instead. With a file still under way this returns, and that file's end closes
    // it.
    finish_if_over();
    return true;
}

void VideoQueue::stop_all() {
    // A window going away shows no summary box.
    stop_asked_ = running_;
    queue_->stop_all(true);
}

// Uses the same test as start, so a result above 0 means there is something for start to run.
int VideoQueue::pending() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row& r) {
        return !r.job || r.job->state() == JobState::Queued || r.job->state() == JobState::Stopped;
    }));
}

// Zero-based place in the current run, or -1 for a job of an earlier run or of the tab's own. It
// differs from the row number when some rows were already made.
int VideoQueue::run_index(quint64 id) const {
    const auto it = std::find(run_ids_.begin(), run_ids_.end(), id);
    return it == run_ids_.end() ? -1 : static_cast<int>(it - run_ids_.begin());
}

void VideoQueue::on_file_started(quint64 id) {
    const JobPtr job = queue_->job(id);
    const auto entry =
        std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.job == job; });
    if (entry != rows_.end()) {
        panel_->log(QStringLiteral("📋 队列 %1/%2: %3")
                        .arg(run_index(id) + 1)
                        .arg(run_ids_.size())
                        .arg(file_name(entry->input)));
    }
    job_changed(id);
}

void VideoQueue::on_file_ended(quint64 id) {
    const JobPtr job = queue_->job(id);
    // Recorded before finish_if_over is called below, which waits for this id.
    ended_ids_.insert(id);
    filter_.release(*job);
    for (const Row& r : rows_) {
        if (r.job == job)
            panel_->log(JobQueue::end_line(file_name(r.input), *job, r.output));
    }
    job_changed(id);
    finish_if_over();
}

// Ends the run once no file is running or stopping, each end has been applied, and nothing queued
// will still start. With A done and B queued it returns and waits for B; after a stop the same
// state ends the run and B stays pending.
void VideoQueue::finish_if_over() {
    if (!running_)
        return;
    bool queued = false;
    for (quint64 id : run_ids_) {
        const JobPtr job = queue_->job(id);
        if (!job)
            continue;
        const JobState state = job->state();
        if (state == JobState::Running || state == JobState::Stopping)
            return;
        // A file that ran is over for the list only once its end has arrived here, after
        // everything it reported: the summary must not come before its last lines.
        if (is_final(state) && job->started_at().isValid() && !ended_ids_.contains(id))
            return;
        queued = queued || state == JobState::Queued;
    }
    // Queued files left mean the runner is between two of them, unless a stop halted it.
    if (queued && !stop_asked_)
        return;
    finish();
}

void VideoQueue::finish() {
    // Cleared first, so the refresh that follows enables the buttons again and a second call of
    // finish_if_over returns at once.
    running_ = false;
    refresh();
    const JobQueue::Summary summary = queue_->summary(run_ids_);
    const double seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    last_summary_ << JobQueue::summary_line(summary, seconds);
    for (const Row& r : rows_) {
        // Takes in only files of this run: rows made earlier and rows following a job of the tab's
        // own are passed over. The lines come in table order.
        if (r.job && run_index(r.job->id()) >= 0 && queue_->job(r.job->id()) == r.job)
            last_summary_ << JobQueue::end_line(file_name(r.input), *r.job, r.output);
    }
    if (stop_asked_) {
        // A stopped run puts the bar back to 0, while a run that came to its end fills it even if
        // some files failed; the counts in the text tell them apart.
        panel_->update_status(QStringLiteral("处理已停止"), 0.0);
        panel_->log(QStringLiteral("⚠️ 处理已停止"));
    } else {
        panel_->update_status(QStringLiteral("队列处理完成: 成功 %1, 失败 %2, 跳过 %3")
                                  .arg(summary.done)
                                  .arg(summary.failed)
                                  .arg(summary.skipped),
                              100.0);
    }
    for (const QString& line : last_summary_)
        panel_->log(line);
    // The controls are back before the box, which waits to be closed.
    if (on_end_)
        on_end_();
    if (!stop_asked_ && context_.dialogs) {
        // A list in which a file failed must not end in the box that reads as success.
        const QString text = last_summary_.join(QLatin1Char('\n'));
        if (summary.failed > 0)
            context_.dialogs->show_error(QStringLiteral("队列处理结果"), text);
        else
            context_.dialogs->show_info(QStringLiteral("队列处理结果"), text);
    }
}

}  // namespace corvanta
