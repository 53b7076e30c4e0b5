// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Four jobs at once in offscreen windows: a video job, an image enhancement followed by its save,
// and two conversions. The first window runs the video job, the image job and one conversion;
// a second window's convert tab runs the other conversion, because a convert tab takes one
// conversion at a time and the second one should still go the whole way a user's would, through
// a tab, its reporter and its box. Header-only, so the responsiveness benchmark drives exactly
// the load the test checks.

#include <QFileInfo>

#include "fake_dialogs.h"
#include "gui/convert/convert_tab.h"
#include "gui/image/image_tab.h"
#include "gui/video/video_tab.h"

namespace corvanta::testing {

struct FourJobInputs {
    QString clip;           // video job input
    QString picture;        // image job input
    QString convert_clip;   // input of both conversions
    QString output_folder;  // every output lands here
};

class FourJobs {
public:
    explicit FourJobs(FourJobInputs inputs) : in_(std::move(inputs)) {}

    QString video_output() const { return in_.output_folder + QStringLiteral("/video_out.mp4"); }
    QString image_output() const { return in_.output_folder + QStringLiteral("/picture_out.png"); }
    QString first_convert_output() const {
        return in_.output_folder + QStringLiteral("/convert_one.mkv");
    }
    QString second_convert_output() const {
        return in_.output_folder + QStringLiteral("/convert_two.mkv");
    }

    VideoTab& video() { return *first.app->video_frame; }
    ImageTab& image() { return *first.app->image_frame; }
    ConvertTab& convert_one() { return *first.app->convert_frame; }
    ConvertTab& convert_two() { return *second.app->convert_frame; }

    // The image tab needs its picture loaded before it can enhance it; that is a quick read
    // done before the load starts. Returns whether the preview arrived.
    bool prepare() {
        image().set_image_input_path(in_.picture);
        image().set_image_output_path(image_output());
        image().set_image_enhancement_level(2);
        image().generate_ai_preview();
        return wait_until([&] { return image().image_process_button()->isEnabled(); });
    }

    // Starts all four from the UI thread, one after the other, before any of them reports.
    void start() {
        video().set_input_path(in_.clip);
        video().set_output_path(video_output());
        video().interpolation_row()->set_value(2);
        video().enhancement_row()->set_value(2);
        convert_one().set_convert_input_path(in_.convert_clip);
        convert_one().set_convert_output_path(first_convert_output());
        convert_two().set_convert_input_path(in_.convert_clip);
        convert_two().set_convert_output_path(second_convert_output());

        video().start_video_processing();
        image().process_ai_image();
        convert_one().start_format_conversion();
        convert_two().start_format_conversion();
    }

    // Moves the image job on to its save once the enhancement is shown, as a user would click;
    // returns whether every job has ended. Called from the UI thread while waiting.
    bool poll() {
        if (!save_started_ && image().image_save_button()->isEnabled()) {
            save_started_ = true;
            image().save_processed_image();
        }
        const bool image_done = save_started_ && image().workers().running() == 0;
        return image_done && !video().is_processing() && video().workers().running() == 0 &&
               convert_one().running_workers() == 0 && convert_two().running_workers() == 0 &&
               convert_one().convert_start_button->isEnabled() &&
               convert_two().convert_start_button->isEnabled();
    }

    // Joins every worker and applies what they posted; call before the windows go.
    void settle() {
        video().workers().join_all();
        image().workers().join_all();
        convert_one().join_workers();
        convert_two().join_workers();
        drain_events();
    }

    Window first;
    Window second;

private:
    FourJobInputs in_;
    bool save_started_ = false;
};

}  // namespace corvanta::testing
