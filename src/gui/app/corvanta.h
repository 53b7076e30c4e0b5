// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QObject>
#include <QPushButton>
#include <QString>

#include "gui/app/main_window.h"
#include "gui/app/page.h"
#include "gui/convert/convert_tab.h"
#include "gui/image/image_tab.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/ui_queue.h"
#include "gui/video/video_tab.h"

namespace corvanta {

class HelpWindow;

// A window size that fits a screen whose free area is `available`, its frame included: the
// wanted size where it fits, otherwise as much as there is.
QSize bounded_window_size(QSize wanted, QSize available);
// Sizes `window` (and its minimum) for the screen it opens on.
void fit_to_screen(QWidget* window, QSize wanted, QSize minimum);

// The application object: builds the page, header and tab bar, composes the three tabs, and
// handles tab switching, page scrolling, help and closing. Each tab owns its own state.
class Corvanta : public QObject {
    Q_OBJECT
public:
    // `dialogs` defaults to the real message boxes and file dialogs.
    explicit Corvanta(MainWindow* root, std::unique_ptr<Dialogs> dialogs = nullptr);
    ~Corvanta() override;

    void switch_tab(const QString& tab_name);
    // Files named on the command line (a file manager's "Open with"): the videos go to the
    // video tab's list (one alone as if chosen with "浏览"), the first picture to the picture
    // tab, whose log names the others; the tab of the last one is shown. Anything else is
    // named in the video tab's log and left alone.
    void open_files(const QStringList& paths);
    void _on_mousewheel(int button, int delta);
    // The close request: true when the window may close. While a video job, an enhancement, a
    // save or a conversion runs it asks first; closing stops everything under way.
    bool on_closing();
    bool any_job_running() const;
    void stop_all_jobs();
    HelpWindow* show_help();

    // Each tab's TaskPanel operations, by the names the rest of the program uses.
    void log_video(const QString& message) { video_frame->log_video(message); }
    void log_image(const QString& message) { image_frame->log_image(message); }
    void log_convert(const QString& message) { convert_frame->log_convert(message); }
    void update_video_status(const QString& m, std::optional<double> p = std::nullopt) {
        video_frame->update_video_status(m, p);
    }
    void update_image_status(const QString& m, std::optional<double> p = std::nullopt) {
        image_frame->update_image_status(m, p);
    }
    void update_convert_status(const QString& m, std::optional<double> p = std::nullopt) {
        convert_frame->update_convert_status(m, p);
    }
    static void clear_log(QPlainTextEdit* log_widget) { TaskPanel::clear_log(log_widget); }
    bool is_processing() const { return video_frame->is_processing(); }

    MainWindow* root;
    QString current_tab = QStringLiteral("video");
    Page* canvas = nullptr;
    QWidget* scrollable_frame = nullptr;
    VideoTab* video_frame = nullptr;
    ImageTab* image_frame = nullptr;
    ConvertTab* convert_frame = nullptr;
    QPushButton* tab_buttons[3] = {nullptr, nullptr, nullptr};  // video, image, convert

    UiQueuePtr ui_queue() const { return ui_; }
    Dialogs& dialogs() const { return *dialogs_; }

private:
    void setup_ui();
    void create_header(QWidget* parent);
    void create_tabs(QWidget* parent);
    void create_video_section(QWidget* parent);
    void create_image_section(QWidget* parent);
    void create_convert_section(QWidget* parent);
    void recolour_tab_buttons();

    std::unique_ptr<Dialogs> dialogs_;
    UiQueuePtr ui_;
};

}  // namespace corvanta
