// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/image/image_tab.h"

#include <utility>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>

#include "engine/core/failure.h"
#include "engine/core/job_queue.h"
#include "engine/image/enhance_chain.h"
#include "engine/platform/files.h"
#include "engine/platform/output_policy.h"
#include "engine/platform/paths.h"
#include "gui/image/comparison_canvas.h"
#include "gui/image/preview_fit.h"
#include "gui/ui/existing_outputs.h"
#include "gui/ui/file_drop.h"
#include "gui/ui/gui_reporter.h"
#include "gui/ui/mat_image.h"
#include "gui/ui/palette.h"

namespace corvanta {

namespace {

// Takes a picture from a chosen path through preview and enhancement to a saved file. Loading,
// enhancing and saving each run as a job in a slot of their own; the worker bodies report progress
// and post finished pictures back, and the receiving methods store them and redraw the canvas. The
// order is fixed: processing needs a loaded original, saving needs an enhanced result. Choosing
// another input abandons a running preview or enhancement and drops the pictures of the old file,
// so a result is not saved under the wrong source.
constexpr int kDefaultLevel = 3;

QImage displayable(const Picture& picture, cv::Size size) {
    return qimage_from_bgr(fit_for_display(picture, size));
}

}  // namespace

ImageTab::ImageTab(TabContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    kit::make_panel_layout(this);
    create_image_file_section(this);
    create_image_preview_section(this);
    create_image_params_section(this);
    create_image_control_section(this);
    create_image_progress_section(this);
    create_image_log_section(this);
    // A dropped file takes the same route as one picked in the dialog, including the output name
    // and the dropping of old pictures.
    FileDrop::install(this, [this](const QString& path) { choose_image_input(path); });
}

ImageTab::~ImageTab() = default;

void ImageTab::create_image_file_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(parent, QStringLiteral("📁 图片文件设置"));
    input_row_ = kit::add_file_row(section, QStringLiteral("输入图片:"));
    output_row_ = kit::add_file_row(section, QStringLiteral("输出图片:"));
    image_input_path_edit_ = input_row_.entry;
    image_output_path_edit_ = output_row_.entry;
    connect(input_row_.browse, &QPushButton::clicked, this, &ImageTab::browse_image_input);
    // A typed path is a chosen one, once the typing is done (Enter, Tab or a click elsewhere).
    connect(image_input_path_edit_, &QLineEdit::editingFinished, this, &ImageTab::take_typed_input);
    connect(output_row_.browse, &QPushButton::clicked, this, &ImageTab::browse_image_output);
}

void ImageTab::create_image_preview_section(QWidget* parent) {
    QGroupBox* section = kit::add_standard_section(
        parent, QStringLiteral("🖼️ 图片预览 (左右对比: 原图 | AI增强后)"));
    image_preview_canvas_ = new ComparisonCanvas(section);
    // The canvas and button are added with vertical-box calls, so the section's layout has to be a
    // QVBoxLayout; the cast result is used without a null check.
    auto* layout = qobject_cast<QVBoxLayout*>(section->layout());
    layout->addSpacing(10);
    layout->addWidget(image_preview_canvas_, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    // As under the video preview: the wheel, a drag and the keys change the view, this puts it
    // back.
    image_reset_view_button_ = new QPushButton(QStringLiteral("↺ 重置视图"), section);
    kit::style_button(image_reset_view_button_, palette::kNeutral, palette::kWhite,
                      palette::arial(10), 15, 3);
    image_reset_view_button_->setToolTip(
        QStringLiteral("滚轮缩放，拖动平移 (键盘: + − 缩放，方向键平移，0 复原)"));
    // Connected straight to the canvas, because zoom and pan live there and the tab keeps no copy
    // of them.
    connect(image_reset_view_button_, &QPushButton::clicked, image_preview_canvas_,
            &ComparisonCanvas::reset_view);
    layout->addWidget(image_reset_view_button_, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
}

void ImageTab::create_image_params_section(QWidget* parent) {
    QGroupBox* section =
        kit::add_standard_section(parent, QStringLiteral("⚙️ AI画质增强参数"));
    // The numbers are the row's values and are passed unchanged as the enhancement level. Level 0
    // skips the enhancement chain and yields a plain copy.
    level_row_ = kit::add_radio_row(section, QStringLiteral("AI增强等级:"),
                                    {{QStringLiteral("无(0)"), 0},
                                     {QStringLiteral("基础(1)"), 1},
                                     {QStringLiteral("中等(2)"), 2},
                                     {QStringLiteral("高级(3)"), 3},
                                     {QStringLiteral("超级(4)"), 4}},
                                    15);
    level_row_->set_value(kDefaultLevel);
}

// The buttons follow the state of the work: a received preview switches processing on, a received
// result switches saving on, and the stop button serves the preview and the enhancement but not
// the save.
void ImageTab::create_image_control_section(QWidget* parent) {
    QWidget* row = kit::add_control_row(parent);
    image_preview_button_ = kit::add_action_button(row, QStringLiteral("🔍 生成预览"),
                                                   palette::kAccent, palette::kWhite, true);
    image_process_button_ = kit::add_action_button(row, QStringLiteral("🎨 AI处理"), palette::kGreen,
                                                   palette::kWhite, false);
    image_save_button_ = kit::add_action_button(row, QStringLiteral("💾 保存图片"), palette::kYellow,
                                                palette::kDark, false);
    image_stop_button_ = kit::add_action_button(row, QStringLiteral("⏹️ 停止处理"),
                                                palette::kNeutral, palette::kWhite, false);
    image_reset_button_ = kit::add_action_button(row, QStringLiteral("🔄 重置"), palette::kNeutral,
                                                 palette::kWhite, true);
    connect(image_preview_button_, &QPushButton::clicked, this, &ImageTab::generate_ai_preview);
    connect(image_process_button_, &QPushButton::clicked, this, &ImageTab::process_ai_image);
    connect(image_save_button_, &QPushButton::clicked, this, &ImageTab::save_processed_image);
    connect(image_stop_button_, &QPushButton::clicked, this, &ImageTab::stop_image_work);
    connect(image_reset_button_, &QPushButton::clicked, this, &ImageTab::reset_all_image);
}

void ImageTab::create_image_progress_section(QWidget* parent) {
    task_.create_progress_section(parent, QStringLiteral("📊 图片处理进度"));
}

void ImageTab::create_image_log_section(QWidget* parent) {
    task_.create_log_section(parent, QStringLiteral("📋 图片处理日志"));
}

int ImageTab::image_enhancement_level() const {
    return level_row_->value().toInt();
}

void ImageTab::set_image_enhancement_level(int level) {
    level_row_->set_value(level);
}

void ImageTab::browse_image_input() {
    // An empty path means nothing was chosen, and the input, pictures and running work all stay as
    // they are.
    const QString path = context_.dialogs->open_file(QStringLiteral("选择输入图片文件"),
                                                     {picture_files_filter(), all_files_filter()});
    if (path.isEmpty())
        return;
    choose_image_input(path);
}

namespace {

// Depends on the input path alone, so the same input gives the same name again. choose_image_input
// relies on this to recognise a name the tab made itself.
QString default_output_for(const QString& input) {
    return sibling_path(input, QStringLiteral("_enhanced"), extension_of(input));
}

}  // namespace

void ImageTab::choose_image_input(const QString& path) {
    // Kept before taken_input_ is overwritten, since both the output name and the decision to drop
    // pictures compare against the former input.
    const QString previous = taken_input_;
    taken_input_ = path;
    // Work on the former picture is abandoned before anything else changes, so that its result
    // can't arrive in a tab that already names another file. This happens even when the same file
    // is chosen again.
    abandon_picture_work();
    set_image_input_path(path);
    // A name the tab made for the previous picture follows the new one; a name the user chose
    // stays.
    const QString output = image_output_path();
    // If the output still equals the default made for the previous input, it is replaced by the
    // default for the new one; an output such as final.png, typed by the user, differs from that
    // default and is left. An empty output is always filled.
    if (output.isEmpty() || (!previous.isEmpty() && output == default_output_for(previous)))
        set_image_output_path(default_output_for(path));
    // Choosing the same file again keeps its pictures, and a first choice has none to drop.
    if (!previous.isEmpty() && !same_file(previous, path))
        forget_pictures();
}

void ImageTab::take_typed_input() {
    // editingFinished also fires when the field merely loses focus, so an unchanged path is
    // ignored here; otherwise leaving the field would abandon running work. An emptied field is
    // ignored as well and leaves taken_input_ as it was. Preview, processing and saving call this
    // first, to act on a path whose typing was never confirmed.
    const QString path = image_input_path();
    if (!path.isEmpty() && path != taken_input_)
        choose_image_input(path);
}

void ImageTab::forget_pictures() {
    // With no pictures held there is nothing to clear, and a status set just before, such as the
    // cancelled one from abandon_picture_work, stays readable.
    if (!original_image_ && !enhanced_image_)
        return;
    // What the tab shows and may save is always of the picture the input names: the old
    // pictures go at once, and the save waits for a result of the new one.
    original_image_.reset();
    enhanced_image_.reset();
    original_image_path_.clear();
    enhanced_image_source_.clear();
    current_image_preview_ = QImage();
    current_enhanced_preview_ = QImage();
    image_preview_canvas_->clear();
    image_process_button_->setEnabled(false);
    image_save_button_->setEnabled(false);
    update_image_status(QStringLiteral("就绪"), 0);
}

void ImageTab::browse_image_output() {
    const QString path = context_.dialogs->save_file(
        QStringLiteral("选择输出图片文件"), QStringLiteral("png"),
        {QStringLiteral("PNG文件 (*.png)"), QStringLiteral("JPG文件 (*.jpg)"), all_files_filter()});
    if (!path.isEmpty())
        set_image_output_path(path);
}

// ---- preview ----------------------------------------------------------------------------------

void ImageTab::generate_ai_preview() {
    // Settles a freshly typed path first, which also renews the default output name and drops
    // pictures of another file.
    take_typed_input();
    const QString path = image_input_path();
    // Catches a missing file before a job is started; a file that exists but can't be read is
    // reported by the worker instead.
    if (path.isEmpty() || !file_exists(path)) {
        context_.dialogs->show_error(QStringLiteral("错误"),
                                     QStringLiteral("请选择有效的输入图片文件"));
        return;
    }
    // Must come before the buttons are set below: abandoning busy work switches the preview button
    // on, and the process button too if an original is held, which would undo the state for the
    // new run.
    abandon_picture_work();
    kit::hand_over(image_preview_button_, image_stop_button_);
    // Comes back on only when the new preview is received, so processing can't start on the former
    // picture while another load is running.
    image_process_button_->setEnabled(false);
    image_save_button_->setEnabled(false);
    preview_.start(
        context_, &task_,
        [this, path](const Job& job, GuiReporter& report) {
            return _generate_preview_thread(path, report, job.cancel_token());
        },
        [this](const Job& job) {
            image_preview_button_->setEnabled(true);
            // The process button is on at this point only if the preview was received, so it tells
            // success from failure: the focus moves on to processing after a success and back to
            // the preview button otherwise.
            end_picture_work(job, image_process_button_->isEnabled()
                                      ? static_cast<QWidget*>(image_process_button_)
                                      : image_preview_button_);
        });
}

void ImageTab::abandon_picture_work() {
    // Read before the two abandon calls, because it asks about the state they end. When nothing
    // was running the method leaves the status and buttons alone, so a finished result can still
    // be saved. A running save is not touched; it works on its own picture.
    const bool was_busy = preview_.busy() || enhancement_.busy();
    preview_.abandon();
    enhancement_.abandon();
    if (!was_busy)
        return;
    // What the abandoned work had switched off comes back as the pictures held allow; the save
    // waits for the next enhancement, as after any new preview.
    image_preview_button_->setEnabled(true);
    // An original from an earlier preview is still usable, so processing is offered again if one
    // is held.
    image_process_button_->setEnabled(original_image_.has_value());
    image_save_button_->setEnabled(false);
    kit::disable_keeping_focus(image_stop_button_, image_preview_button_);
    update_image_status(QStringLiteral("已取消"), 0);
}

void ImageTab::stop_image_work() {
    // The single | is deliberate: both stop calls have to run. With || a stopped enhancement would
    // keep the preview from being asked at all.
    const bool stopping = enhancement_.stop() | preview_.stop();
    if (!stopping)
        return;
    // The run decides how it ends; the focus waits on the log, where that will be told.
    kit::disable_keeping_focus(image_stop_button_, task_.log_text());
    // No progress value is passed, as the run hasn't ended yet; end_picture_work sets the bar to 0
    // once it has stopped.
    update_image_status(QStringLiteral("⏹️ 正在停止…"));
}

void ImageTab::end_picture_work(const Job& job, QWidget* next) {
    // One stop button serves both slots, so it goes off only when neither is busy. next is the
    // widget offered the focus in its place.
    if (!preview_.busy() && !enhancement_.busy())
        kit::disable_keeping_focus(image_stop_button_, next);
    // Only a stop is announced here. Success and failure have already been told by the receiving
    // methods and by the workers' error handlers.
    if (job.state() == JobState::Stopped) {
        update_image_status(QStringLiteral("已停止"), 0);
        log_image(QStringLiteral("⏹️ 已停止"));
    }
}

JobOutcome ImageTab::_generate_preview_thread(const QString& path, GuiReporter& report,
                                              const CancelToken& cancel) {
    // The posted call may run after the tab is destroyed; the QPointer is null by then and the
    // picture is simply dropped.
    const QPointer<ImageTab> self(this);
    report.log(QStringLiteral("🔍 正在生成AI增强预览..."));
    report.status(QStringLiteral("🔍 生成预览中..."), 20);
    return run_guarded(
        [&] {
            Picture picture = load_picture(path);
            // Loading isn't given the token, so a stop during it takes effect here, before the
            // picture is posted.
            cancel.throw_if_cancelled();
            // Widgets and the held pictures are changed in the posted call, not in the worker's
            // body, which only hands the loaded picture over.
            report.post([self, picture = std::move(picture), path] {
                if (ImageTab* tab = self.data())
                    tab->_receive_preview(picture, path);
            });
            return JobOutcome::done();
        },
        [&](const QString& error) {
            report.log(QStringLiteral("❌ 预览生成失败: %1").arg(error));
            report.status(QStringLiteral("预览失败"), 0);
        });
}

void ImageTab::_receive_preview(const Picture& picture, const QString& path) {
    // The enhanced picture is left in place, so a repeated preview of the same file still shows
    // its earlier result on the right, though saving waits for a new enhancement.
    original_image_.emplace(picture);
    original_image_path_ = path;
    _update_preview_display();
}

void ImageTab::_update_preview_display() {
    if (!original_image_) {
        log_image(QStringLiteral("⚠️ 原始图片未加载"));
        return;
    }
    // Both pictures are fitted to the size derived from the original, so an enhanced picture with
    // more pixels still covers the same area. The canvas depends on this when it draws both halves
    // with one rectangle.
    const cv::Size fitted = fitted_size(original_image_->pixels.size());
    current_image_preview_ = displayable(*original_image_, fitted);
    std::optional<QImage> right;
    if (enhanced_image_) {
        current_enhanced_preview_ = displayable(*enhanced_image_, fitted);
        right = current_enhanced_preview_;
    } else {
        current_enhanced_preview_ = QImage();
    }
    // The description gives the real picture sizes, such as 1920×1080, not those of the reduced
    // previews.
    const auto size_text = [](const Picture& p) {
        return QStringLiteral("%1×%2").arg(p.width()).arg(p.height());
    };
    const QString description =
        QStringLiteral("左: 原图 %1；右: %2")
            .arg(size_text(*original_image_),
                 enhanced_image_ ? QStringLiteral("AI增强后 %1").arg(size_text(*enhanced_image_))
                                 : QStringLiteral("尚未处理"));
    // Zoomed in, the halves are drawn from the pictures at full size, made displayable only
    // then.
    ComparisonCanvas::Details details = [source = *original_image_, enhanced = enhanced_image_] {
        // Asks for the picture's own size, so nothing is reduced. The enclosing callback holds its
        // own Picture objects and so stays valid after the tab's members are replaced or cleared.
        const auto full = [](const Picture& p) {
            return qimage_from_bgr(fit_for_display(p, p.pixels.size()));
        };
        // Without an enhanced picture the second image is null; the canvas shows its placeholder
        // there and never draws it.
        return std::pair(full(source), enhanced ? full(*enhanced) : QImage());
    };
    // The original's size is passed separately, so the canvas can work out its zoom limit without
    // first building the full-size images.
    image_preview_canvas_->show_comparison(
        current_image_preview_, right, description, std::move(details),
        QSize(original_image_->width(), original_image_->height()));

    log_image(QStringLiteral("✅ 预览生成完成，请查看效果"));
    update_image_status(QStringLiteral("预览完成"), 100);
    image_process_button_->setEnabled(true);
}

// ---- processing -------------------------------------------------------------------------------

void ImageTab::process_ai_image() {
    // If another path was typed since the preview, this drops the old original, and the check
    // below then asks for a new preview instead of enhancing the wrong picture.
    take_typed_input();
    if (!original_image_) {
        context_.dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请先生成预览"));
        return;
    }
    kit::hand_over(image_process_button_, image_stop_button_);
    image_save_button_->setEnabled(false);
    // The worker shares the pixels read-only: a new preview replaces original_image_, it never
    // writes into it.
    const Picture image = *original_image_;
    // Read once before the job starts, so changing the radio row during a run affects only the
    // next one.
    const int level = image_enhancement_level();
    // The source path travels with the job and names the file the original was loaded from,
    // whatever the input field says later.
    enhancement_.start(
        context_, &task_,
        [this, image, level, source = original_image_path_](const Job& job, GuiReporter& report) {
            return _process_image_thread(image, level, job.cancel_token(), source, report);
        },
        [this](const Job& job) {
            image_process_button_->setEnabled(true);
            // The save button was switched off at the start and comes on only with a received
            // result. The focus therefore goes to saving after a success and back to processing
            // after a failure or a stop.
            end_picture_work(job, image_save_button_->isEnabled()
                                      ? static_cast<QWidget*>(image_save_button_)
                                      : image_process_button_);
        });
}

JobOutcome ImageTab::_process_image_thread(const Picture& image, int level,
                                           const CancelToken& cancel, const QString& source_path,
                                           GuiReporter& report) {
    const QPointer<ImageTab> self(this);
    report.log(QStringLiteral("🤖 正在执行AI图片处理..."));
    report.status(QStringLiteral("🤖 AI处理中..."), 30);
    return run_guarded(
        [&] {
            Picture result;
            // Level 0 needs neither the memory check nor the chain and reports no steps in
            // between.
            if (level > 0) {
                // The preview read the picture for showing it; the chosen level may keep more
                // copies than the memory allows, which is told before the first step allocates.
                check_enhance_budget(image, level, file_name(source_path));
                report.status(QStringLiteral("💎 执行AI增强..."), 30);
                // The bar follows the chain from 30 to 95; the long denoise of level 4 moves it
                // band by band.
                result = ai_image_enhance(image, level, &cancel, [&report](double fraction) {
                    // The text tells the bar's own number.
                    const double bar = 30.0 + 65.0 * fraction;
                    // A fraction of 0 gives 30, 0.5 gives 62.5 and 1 gives 95. The rest up to 100
                    // is left for _show_processed_result, so the bar isn't full before the result
                    // is on screen.
                    report.status(QStringLiteral("💎 执行AI增强... %1%").arg(percent_shown(bar)),
                                  bar);
                });
            } else {
                // A clone owns its pixels, so the result doesn't share them with the original the
                // tab still holds.
                result = image.clone();
            }
            // Catches a stop that came after the chain last looked at the token, and any stop at
            // level 0, where nothing else checks it. The result is then not posted.
            cancel.throw_if_cancelled();
            report.post([self, result = std::move(result), source_path] {
                if (ImageTab* tab = self.data())
                    tab->_receive_result(result, source_path);
            });
            return JobOutcome::done();
        },
        [&](const QString& error) {
            report.log(QStringLiteral("❌ 处理失败: %1").arg(error));
            report.status(QStringLiteral("处理失败"), 0);
        });
}

void ImageTab::_receive_result(const Picture& picture, const QString& source_path) {
    enhanced_image_.emplace(picture);
    // Stored together with the picture, because saving needs the file this result came from: to
    // notice that the output would replace it, and to take the metadata from it.
    enhanced_image_source_ = source_path;
    _show_processed_result();
}

void ImageTab::_show_processed_result() {
    if (!original_image_) {
        log_image(QStringLiteral("⚠️ 原始图片未加载"));
        return;
    }
    if (!enhanced_image_)
        return;
    // Runs first because it sets the status to the preview's own message; the lines below then
    // replace that with the processing one. The log keeps both messages.
    _update_preview_display();
    log_image(QStringLiteral("✅ AI处理完成，请查看效果"));
    update_image_status(QStringLiteral("处理完成"), 100);
    image_save_button_->setEnabled(true);
}

// ---- save -------------------------------------------------------------------------------------

void ImageTab::save_processed_image() {
    // A newly typed input drops the enhanced picture of the old one, so the check below refuses to
    // save a result that no longer matches the field.
    take_typed_input();
    if (!enhanced_image_) {
        context_.dialogs->show_error(QStringLiteral("错误"), QStringLiteral("没有处理完成的图片"));
        return;
    }
    const QString path = image_output_path();
    if (path.isEmpty()) {
        context_.dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请选择输出文件路径"));
        return;
    }
    OutputRules rules;
    // Compared with the file the result was made from, not with the text in the input field.
    // Permission to replace it is set only after the user has agreed.
    if (same_file(enhanced_image_source_, path)) {
        // Replacing a photo with its enhanced version can be exactly what the user wants, but
        // never without being asked.
        // Enter on the question keeps the photo: replacing it takes a deliberate OK.
        if (!context_.dialogs->ask_ok_cancel(
                QStringLiteral("覆盖原图？"),
                QStringLiteral("输出图片就是原图:\n%1\n\n保存会用处理后的图片替换原图，确定吗？")
                    .arg(path),
                Dialogs::Default::Cancel)) {
            log_image(QStringLiteral("⚠️ 已取消保存，原图没有改动"));
            update_image_status(QStringLiteral("未保存: 已取消，原图没有改动"), 0);
            return;
        }
        rules.may_replace_input = true;
    }
    try {
        // The output is checked before the job starts, so a refusal appears at once and no worker
        // is used for it.
        prepare_output(enhanced_image_source_, path, rules);
        // For an unknown extension the encoder is called with an empty picture only to obtain its
        // error text. This precedes the question about an existing file, so the user isn't asked
        // to replace something that couldn't be written anyway.
        if (!is_known_picture_extension(extension_of(path)))
            encode_picture({}, extension_of(path));  // throws the reason
    } catch (const Failure& e) {
        log_image(QStringLiteral("❌ 保存失败: %1").arg(e.text()));
        context_.dialogs->show_error(QStringLiteral("错误"),
                                     QStringLiteral("保存失败: %1").arg(e.text()));
        return;
    }
    // Another file at the path is replaced only after the question (the source has its own).
    if (!rules.may_replace_input && !settle_existing_output(*context_.dialogs, path, task_))
        return;
    // Encoding a large photograph takes a moment; the window stays live meanwhile and the
    // outcome arrives as the same lines and box, in the same order.
    const Picture image = *enhanced_image_;
    // Saving has its own slot, which neither the stop button nor a new input touches. The end
    // handler is empty because no button was switched off for the save.
    saving_.start(
        context_, &task_,
        [this, image, path, source = enhanced_image_source_](const Job& job, GuiReporter& report) {
            return _save_image_thread(image, path, source, report, job.cancel_token());
        },
        {});
}

JobOutcome ImageTab::_save_image_thread(const Picture& image, const QString& path,
                                        const QString& source_path, GuiReporter& report,
                                        const CancelToken& cancel) {
    // A save is not stopped by the user; only closing the window stops it, and then before
    // the file goes into place or not at all.
    return run_guarded(
        [&] {
            SaveOptions options;
            // The metadata comes from the source file's path, since the enhanced picture is passed
            // on only as an image.
            options.metadata_from = source_path;
            // Only a pointer is handed over; the token outlives it because save_picture is called
            // directly and returns before this body ends.
            options.cancel = &cancel;
            save_picture(image, path, options);
            report.log(QStringLiteral("✅ 图片已保存到: %1").arg(path));
            report.status(QStringLiteral("保存完成"), 100);
            report.box(Reporter::BoxKind::Info, QStringLiteral("成功"),
                       QStringLiteral("图片保存成功!"));
            return JobOutcome::done();
        },
        [&](const QString& error) {
            report.log(QStringLiteral("❌ 保存失败: %1").arg(error));
            // A failed save gets a box as well as a log line, whereas a failed preview or
            // enhancement is told in the log and the status only.
            report.box(Reporter::BoxKind::Error, QStringLiteral("错误"),
                       QStringLiteral("保存失败: %1").arg(error));
        });
}

// ---- reset ------------------------------------------------------------------------------------

void ImageTab::reset_all_image() {
    // Both slots are abandoned before the members are cleared, so a late result can't fill them
    // again. abandon_picture_work isn't used, since its cancelled status and button states would
    // be overwritten below. A save already running goes on.
    preview_.abandon();
    enhancement_.abandon();
    set_image_input_path({});
    set_image_output_path({});
    set_image_enhancement_level(kDefaultLevel);
    original_image_.reset();
    enhanced_image_.reset();
    original_image_path_.clear();
    enhanced_image_source_.clear();
    // Forgetting the taken input makes the next choice count as a first one, even if it is the
    // same file as before.
    taken_input_.clear();
    current_image_preview_ = QImage();
    current_enhanced_preview_ = QImage();
    image_preview_canvas_->clear();
    update_image_status(QStringLiteral("就绪"), 0);
    image_preview_button_->setEnabled(true);
    image_process_button_->setEnabled(false);
    image_save_button_->setEnabled(false);
    kit::disable_keeping_focus(image_stop_button_, image_preview_button_);
    // Cleared before the last message is written, so that the message remains as the first line of
    // the new log.
    task_.clear_log();
    log_image(QStringLiteral("🔄 已重置所有图片设置"));
}

}  // namespace corvanta
