// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include "engine/core/job_queue.h"
#include "engine/video/video_job.h"
#include "gui/ui/job_slot.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/task_panel.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;

namespace corvanta {

class VideoListModel;

// The video tab's list of files: one row each, with its name, its status, its progress and the
// output it gets. Rows are added, removed and moved while nothing runs; start runs the rows not
// yet made, one after the other, on the list's JobQueue, and a failure ends only its own row.
// A stop ends the file under way and leaves the rest queued for the next start. At the end the
// log says what became of each file. The table is a model over the rows, told of each change
// by the queue's events as they arrive on the UI thread. Used from the UI thread only.
class VideoQueue : public QObject {
    Q_OBJECT
public:
    using VideoJobFunction =
        std::function<JobOutcome(const VideoJobSettings&, Reporter&, const CancelToken&)>;
    // The settings one file is made with: the tab's choices, its input and its output.
    using SettingsFor = std::function<VideoJobSettings(const QString& input)>;

    struct Row {
        QString input;
        QString output;  // named when its run starts; the tab's choices name it until then
        JobPtr job;      // its latest run, none before the first
    };

    VideoQueue(TabContext context, TaskPanel* panel, QObject* parent = nullptr);
    ~VideoQueue() override;  // stops what runs and waits for it

    // The list, its buttons and the line that says where the outputs go, at the end of `section`.
    void create_queue_rows(QGroupBox* section);
    // The output a row would get if its run started now, for the list's output column.
    void set_output_namer(std::function<QString(const QString& input)> namer);

    // Appends the files not listed yet; returns how many were.
    int add(const QStringList& paths);
    // The list becomes this one file (a file chosen on its own replaces one chosen on its own).
    void set_single(const QString& path);
    bool remove(int row);
    // Moves a row to `to`; rows that have run keep their place among the others.
    bool move(int row, int to);
    void clear();

    int size() const { return static_cast<int>(rows_.size()); }
    const Row& row(int index) const { return rows_.at(static_cast<size_t>(index)); }
    QStringList inputs() const;
    // The row's status column, and its progress (none before it runs).
    QString status_text(int index) const;
    std::optional<double> progress(int index) const;
    // The list's row shows this job of the tab's own (the one-file start); the tab passes on its
    // changes with job_changed().
    void follow(const QString& input, JobPtr job);
    // A job of a row has changed (started, moved its progress, ended): its row is redrawn.
    void job_changed(quint64 id);

    bool running() const { return running_; }
    // Rows a start would run: never run, or stopped.
    int pending() const;
    // Runs the rows that are queued or were stopped; `on_end` on the UI thread once the run is
    // over. False, and nothing started, when there is nothing to run or a run is under way.
    bool start(const VideoJobFunction& job, const SettingsFor& settings_for,
               std::function<void()> on_end);
    // Ends the file under way; the rest stay queued. False when nothing runs.
    bool stop();
    // The window is closing: everything is told to stop.
    void stop_all();

    // The lines the last run ended with: its counts, then one line for each of its files.
    QStringList last_summary() const { return last_summary_; }
    // Every row's output names follow the tab's choices as they stand now.
    void refresh();

    QTableView* view() const { return view_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* remove_button() const { return remove_button_; }
    QPushButton* up_button() const { return up_button_; }
    QPushButton* down_button() const { return down_button_; }
    QPushButton* clear_button() const { return clear_button_; }
    int selected_row() const;
    void select_row(int index);

Q_SIGNALS:
    // "➕ 添加文件": the tab asks which.
    void add_requested();
    // Enter or a double click on a row: the tab shows that file.
    void row_activated(const QString& input);
    void rows_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class VideoListModel;
    // What the output column shows: where a row that ran went, or where it would go now.
    QString output_shown(int index) const;
    // A structural change of the rows, which the table is told of as a whole.
    void change_rows(const std::function<void()>& change);
    // A row's job of the list's own goes: removed, cleared, replaced or run again.
    void let_go(const Row& row);
    void rows_reset();
    void update_buttons();
    void on_file_started(quint64 id);
    void on_file_ended(quint64 id);
    void finish_if_over();
    void finish();
    int run_index(quint64 id) const;

    TabContext context_;
    TaskPanel* panel_;
    std::vector<Row> rows_;
    std::function<QString(const QString&)> namer_;
    QTableView* view_ = nullptr;
    VideoListModel* model_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QPushButton* up_button_ = nullptr;
    QPushButton* down_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;

    bool running_ = false;
    bool stop_asked_ = false;
    std::vector<quint64> run_ids_;
    std::set<quint64> ended_ids_;  // files of the run whose end has been applied
    QElapsedTimer clock_;
    std::function<void()> on_end_;
    QStringList last_summary_;
    // Every file's job runs here; a row removed, cleared or run again lets go of its old job,
    // whose late reports the filter then drops.
    std::unique_ptr<JobQueue> queue_ = std::make_unique<JobQueue>();
    ReportFilter filter_{[this](quint64 id) { return queue_ ? queue_->job(id) : nullptr; }};
};

}  // namespace corvanta
