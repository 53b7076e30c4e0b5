// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "engine/core/cancel.h"
#include "engine/video/video_analysis.h"
#include "engine/video/video_job.h"
#include "gui/preview/preview_player.h"
#include "gui/ui/job_slot.h"
#include "gui/ui/panel_kit.h"
#include "gui/ui/tab_context.h"
#include "gui/ui/task_panel.h"
#include "gui/ui/workers.h"
#include "gui/video/video_queue.h"

namespace corvanta {

class GuiReporter;

// What an analysis hands the tab: the figures and the samples, already displayable.
struct VideoInfo {
    double fps = 30.0;
    int frame_count = 0;
    double duration = 0.0;
    PreviewFrames samples;
};

// The video tab panel: owns its fields, its handlers and its workers.
class VideoTab : public QWidget {
    Q_OBJECT
public:
    using VideoJobFunction =
        std::function<JobOutcome(const VideoJobSettings&, Reporter&, const CancelToken&)>;

    explicit VideoTab(TabContext context, QWidget* parent = nullptr);
    ~VideoTab() override;

    TaskPanel& task() { return task_; }
    void log_video(const QString& message) { task_.log(message); }
    void update_video_status(const QString& message,
                             std::optional<double> progress = std::nullopt) {
        task_.update_status(message, progress);
    }

    QString input_path() const { return input_path_edit_->text(); }
    void set_input_path(const QString& path) { input_path_edit_->setText(path); }
    QString output_path() const { return output_path_edit_->text(); }
    void set_output_path(const QString& path) { output_path_edit_->setText(path); }
    // A video job or the list is running or winding down, as the driver says: the close
    // handler asks before quitting.
    bool is_processing() const { return job_.busy() || queue_->running(); }
    // The current video job and analysis: running, stopping, or the last to have ended.
    const JobSlot& video_job() const { return job_; }
    const JobSlot& analysis() const { return analysis_; }
    // The window is closing: the job, the list's run and the analysis are told to stop.
    void stop_all() {
        workers_.cancel_all();
        queue_->stop_all();
    }
    void stop_preview() { player_->stop_preview(); }

    // Handlers.
    void browse_video_input();
    // What choosing a file with "浏览" does after the dialog; dropping a file on the tab too.
    void choose_video_input(const QString& path);
    // Several files at once (a pick of several, a drop of several or of a folder): the videos
    // among them, a folder standing for the videos in it, go into the list.
    void add_video_files(const QStringList& paths);
    // "➕ 添加文件": a dialog of several files whose choice always goes into the list.
    void browse_queue_files();
    void browse_video_output();
    void load_video_info_and_preview();
    void _update_video_info_ui(const VideoInfo& info);
    void start_video_processing();
    void stop_video_processing();
    void reset_all_video();

    // The settings a job started now would get.
    VideoJobSettings job_settings() const;
    // The settings one file of the list gets: its output beside it, named by what is made
    // ("clip_x4.mp4", "clip_60fps.mp4", "clip_slowmo4.mp4"), replacing a file there only when
    // the answer to the list's question said so.
    VideoJobSettings queue_settings(const QString& input) const;
    int interpolation_factor() const { return interpolation_row_->value().toInt(); }
    int enhancement_level() const { return enhancement_row_->value().toInt(); }
    QString method_var() const { return method_row_->value().toString(); }
    // The encoder's name ("h264", …), empty for the default.
    QString codec_var() const { return codec_row_->value().toString(); }
    // A frame rate of its own (0: the multiple decides), and slow motion at the multiple.
    double target_fps() const { return target_rate_row_->value().toDouble(); }
    bool slow_motion() const { return slow_motion_row_->value().toBool(); }

    // Seams: the job the start button runs (the engine's process_video by default) and how
    // the analysis opens a video (OpenCV's reader by default).
    void set_video_job(VideoJobFunction job) { video_job_ = std::move(job); }
    void set_frame_source_factory(FrameSourceFactory open) { open_source_ = std::move(open); }

    double video_fps() const { return video_fps_; }
    int video_frames() const { return video_frames_; }
    double video_duration() const { return video_duration_; }
    PreviewPlayer* player() const { return player_; }
    QLineEdit* input_path_edit() const { return input_path_edit_; }
    QLineEdit* output_path_edit() const { return output_path_edit_; }
    QLabel* video_info_label() const { return video_info_label_; }
    kit::RadioRow* interpolation_row() const { return interpolation_row_; }
    kit::RadioRow* enhancement_row() const { return enhancement_row_; }
    kit::RadioRow* method_row() const { return method_row_; }
    kit::RadioRow* codec_row() const { return codec_row_; }
    kit::RadioRow* target_rate_row() const { return target_rate_row_; }
    kit::RadioRow* slow_motion_row() const { return slow_motion_row_; }
    VideoQueue& queue() const { return *queue_; }
    QPushButton* video_start_button() const { return video_start_button_; }
    QPushButton* video_stop_button() const { return video_stop_button_; }
    QPushButton* help_button() const { return help_button_; }
    QPushButton* reset_button() const { return reset_button_; }
    Workers& workers() { return workers_; }

private:
    // An output whose container cannot take the chosen codec would only be refused at the
    // start: its extension follows the codec instead (.mkv for FFV1, .mov for ProRes).
    void fit_output_to_codec();
    void create_video_file_section(QWidget* parent);
    void create_video_info_section(QWidget* parent);
    void create_video_preview_section(QWidget* parent);
    void create_video_params_section(QWidget* parent);
    void create_video_control_section(QWidget* parent);
    void create_video_progress_section(QWidget* parent);
    void create_video_log_section(QWidget* parent);
    void show_info_line(const QString& text, const QString& colour);
    // A new input is on show: the previous one's facts and preview are cleared at once.
    void show_new_input(const QString& path);
    void set_controls_running(bool running);
    void start_queue();

    // The analysis worker: reads only what it is handed, reaches the tab only through posts.
    static JobOutcome _load_video_thread(const QString& path, const FrameSourceFactory& open,
                                         GuiReporter& reporter, const QPointer<VideoTab>& tab,
                                         const CancelToken& cancel);

    TabContext context_;
    TaskPanel task_;
    // The file the information line, the preview and the list's row are of; a job takes it.
    QString shown_input_;
    // What the last list start was told to do about outputs already there.
    ExistingAnswer queue_answer_ = ExistingAnswer::Skip;
    QLineEdit* input_path_edit_ = nullptr;
    QLineEdit* output_path_edit_ = nullptr;
    double video_fps_ = 30.0;
    double video_duration_ = 0.0;
    int video_frames_ = 0;
    kit::FileRow input_row_;
    kit::FileRow output_row_;
    QLabel* video_info_label_ = nullptr;
    PreviewPlayer* player_ = nullptr;
    kit::RadioRow* interpolation_row_ = nullptr;
    kit::RadioRow* enhancement_row_ = nullptr;
    kit::RadioRow* method_row_ = nullptr;
    kit::RadioRow* codec_row_ = nullptr;
    kit::RadioRow* target_rate_row_ = nullptr;
    kit::RadioRow* slow_motion_row_ = nullptr;
    QPushButton* video_start_button_ = nullptr;
    QPushButton* video_stop_button_ = nullptr;
    QPushButton* help_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;

    VideoJobFunction video_job_ = process_video;
    FrameSourceFactory open_source_ = open_video_capture;
    Workers workers_;
    // Only the current analysis and job reach the tab. Declared after the workers so that they
    // go first: the workers are then joined while the rest of the tab is alive.
    JobSlot analysis_{workers_, context_.ui};
    JobSlot job_{workers_, context_.ui};
    // Last, so that it goes first: its run is stopped and waited for while the panel it reports
    // to is still there.
    std::unique_ptr<VideoQueue> queue_;
};

}  // namespace corvanta
