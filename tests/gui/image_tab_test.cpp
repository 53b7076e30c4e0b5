// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/image/image_tab.h"

#include <functional>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/image/picture.h"
#include "gui/image/comparison_canvas.h"
#include "support/fake_dialogs.h"
#include "support/media_fixtures.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The generator has a fixed seed, so two calls with the same size make the same pixels. Any
// channel count other than 4 gives a plain RGB picture.
QString write_picture(const ScratchDir& dir, const QString& name, cv::Size size, int channels = 3) {
    cv::Mat m(size, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
    Picture p{m, ColorMode::RGB};
    if (channels == 4) {
        cv::cvtColor(m, p.pixels, cv::COLOR_BGR2BGRA);
        // Colour and alpha both become 0 in the left half, so a writer that merely drops the alpha
        // would leave black there. In a 32 pixel wide picture this is columns 0 to 15.
        p.pixels(cv::Rect(0, 0, size.width / 2, size.height)).setTo(cv::Scalar::all(0));
        p.mode = ColorMode::RGBA;
    }
    const QString path = dir.file(name);
    save_picture(p, path);
    return path;
}

// The enabled state of the three buttons, compared as a whole so that one expectation covers a
// full row of the button table. Values are given by position: preview, process, save.
struct Buttons {
    bool preview, process, save;
    bool operator==(const Buttons&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print both sides of a
// failed comparison.
std::ostream& operator<<(std::ostream& os, const Buttons& b) {
    return os << "{preview " << b.preview << ", process " << b.process << ", save " << b.save
              << "}";
}

class ImageTabTest : public ::testing::Test {
protected:
    ImageTab& tab() { return *window.app->image_frame; }
    Buttons buttons() {
        return {tab().image_preview_button()->isEnabled(),
                tab().image_process_button()->isEnabled(), tab().image_save_button()->isEnabled()};
    }
    // Lets every worker end and every action it posted run.
    void settle() {
        // The join has to come first. A worker may post its last action just before it ends, and a
        // drain done earlier would leave that action in the queue.
        tab().workers().join_all();
        drain_events();
    }
    QString log() { return tab().task().log_contents(); }
    QString status() { return tab().task().status_text(); }
    // Returns a copy of the dialogs recorded so far, so size() counts them since the last clear
    // and back() is the latest. back() needs at least one box of that kind.
    std::vector<FakeDialogs::Shown> boxes(const QString& kind) {
        return window.dialogs->of_kind(kind);
    }
    // Goes through the button, so it needs preview to be enabled: a click on a disabled button
    // does nothing. It returns after the result or the failure has reached the tab.
    void preview(const QString& path) {
        tab().set_image_input_path(path);
        tab().image_preview_button()->click();
        settle();
    }

    // Members are destroyed in reverse order, so the window goes before the folder its workers
    // read and write.
    ScratchDir dir;
    Window window;
};

}  // namespace

TEST_F(ImageTabTest, BrowseFillsTheDefaultOutputOnlyWhenEmpty) {
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {{"/p/photo.JPG", "/p/photo_enhanced.JPG"},
                          {"/p/noext", "/p/noext_enhanced"},
                          {"/p/a.b.png", "/p/a.b_enhanced.png"}};
    for (const Case& c : cases) {
        tab().set_image_output_path({});
        window.dialogs->paths = {QString::fromUtf8(c.input)};
        tab().browse_image_input();
        EXPECT_EQ(tab().image_input_path(), QString::fromUtf8(c.input));
        EXPECT_EQ(tab().image_output_path(), QString::fromUtf8(c.output));
    }
    const auto open = boxes(QStringLiteral("open")).back();
    EXPECT_EQ(open.title, QStringLiteral("选择输入图片文件"));
    EXPECT_EQ(open.message,
              QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.webp);;所有文件 (*)"));

    // The name made for the previous input follows the new one; a name the user chose stays.
    window.dialogs->paths = {QStringLiteral("/q/other.png")};
    tab().browse_image_input();
    EXPECT_EQ(tab().image_output_path(), QStringLiteral("/q/other_enhanced.png"));
    tab().set_image_output_path(QStringLiteral("/mine/result.png"));
    window.dialogs->paths = {QStringLiteral("/q/third.png")};
    tab().browse_image_input();
    EXPECT_EQ(tab().image_output_path(), QStringLiteral("/mine/result.png"));
    window.dialogs->paths = {QString()};  // cancelled
    tab().browse_image_input();
    EXPECT_EQ(tab().image_input_path(), QStringLiteral("/q/third.png"));

    window.dialogs->paths = {QStringLiteral("/out/x.jpg")};
    tab().browse_image_output();
    EXPECT_EQ(tab().image_output_path(), QStringLiteral("/out/x.jpg"));
    const auto save = boxes(QStringLiteral("save")).back();
    EXPECT_EQ(save.title, QStringLiteral("选择输出图片文件"));
    EXPECT_EQ(save.suffix, QStringLiteral("png"));
    EXPECT_EQ(save.message, QStringLiteral("PNG文件 (*.png);;JPG文件 (*.jpg);;所有文件 (*)"));
}

TEST_F(ImageTabTest, PreviewProcessSaveFollowTheButtonTable) {
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    EXPECT_EQ(tab().image_enhancement_level(), 3);
    EXPECT_TRUE(tab().image_preview_canvas()->is_empty());

    tab().generate_ai_preview();  // no input yet
    ASSERT_EQ(boxes(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(boxes(QStringLiteral("error"))[0].message,
              QStringLiteral("请选择有效的输入图片文件"));
    tab().process_ai_image();
    EXPECT_EQ(boxes(QStringLiteral("error")).back().message, QStringLiteral("请先生成预览"));
    tab().save_processed_image();
    EXPECT_EQ(boxes(QStringLiteral("error")).back().message, QStringLiteral("没有处理完成的图片"));

    tab().set_image_input_path(write_picture(dir, QStringLiteral("in.png"), {64, 48}));
    tab().image_preview_button()->click();
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));
    settle();
    EXPECT_EQ(buttons(), (Buttons{true, true, false}));
    EXPECT_EQ(status(), QStringLiteral("预览完成"));
    EXPECT_EQ(tab().task().progress_var(), 100.0);
    EXPECT_EQ(tab().current_image_preview().size(), QSize(430, 322));
    EXPECT_TRUE(tab().image_preview_canvas()->shows_placeholder());
    EXPECT_LT(log().indexOf(QStringLiteral("🔍 正在生成AI增强预览...")),
              log().indexOf(QStringLiteral("✅ 预览生成完成，请查看效果")));

    tab().set_image_enhancement_level(1);
    tab().image_process_button()->click();
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    settle();
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_EQ(status(), QStringLiteral("处理完成"));
    EXPECT_FALSE(tab().image_preview_canvas()->shows_placeholder());
    EXPECT_EQ(tab().current_enhanced_preview().size(), QSize(430, 322));
    const qsizetype drawn = log().lastIndexOf(QStringLiteral("✅ 预览生成完成，请查看效果"));
    EXPECT_LT(log().indexOf(QStringLiteral("🤖 正在执行AI图片处理...")), drawn);
    EXPECT_LT(drawn, log().indexOf(QStringLiteral("✅ AI处理完成，请查看效果")));

    tab().set_image_output_path({});
    tab().save_processed_image();
    EXPECT_EQ(boxes(QStringLiteral("error")).back().message, QStringLiteral("请选择输出文件路径"));

    // Folders that do not exist yet are made.
    const QString out = dir.file(QStringLiteral("新 文件夹/deeper/out.png"));
    tab().set_image_output_path(out);
    tab().image_save_button()->click();
    settle();
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    ASSERT_EQ(boxes(QStringLiteral("info")).size(), 1u);
    EXPECT_EQ(boxes(QStringLiteral("info"))[0].title, QStringLiteral("成功"));
    EXPECT_EQ(boxes(QStringLiteral("info"))[0].message, QStringLiteral("图片保存成功!"));
    EXPECT_TRUE(log().contains(QStringLiteral("✅ 图片已保存到: ") + out));
    EXPECT_EQ(status(), QStringLiteral("保存完成"));
    EXPECT_EQ(load_picture(out).pixels.size(), cv::Size(64, 48));

    // A new preview of another picture shows it beside the placeholder: the old result went
    // with its input, and save waits for the next run.
    preview(write_picture(dir, QStringLiteral("tall.png"), {36, 64}));
    EXPECT_EQ(buttons(), (Buttons{true, true, false}));
    EXPECT_EQ(tab().current_image_preview().size(), QSize(225, 400));
    EXPECT_TRUE(tab().current_enhanced_preview().isNull());
    EXPECT_TRUE(tab().image_preview_canvas()->shows_placeholder());

    tab().reset_all_image();
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    EXPECT_TRUE(tab().image_input_path().isEmpty());
    EXPECT_TRUE(tab().image_output_path().isEmpty());
    EXPECT_EQ(tab().image_enhancement_level(), 3);
    EXPECT_FALSE(tab().enhanced_image());
    EXPECT_TRUE(tab().image_preview_canvas()->is_empty());
    EXPECT_EQ(status(), QStringLiteral("就绪"));
    EXPECT_EQ(tab().task().progress_var(), 0.0);
    EXPECT_TRUE(log().endsWith(QStringLiteral("] 🔄 已重置所有图片设置\n")));
    EXPECT_EQ(log().count(u'\n'), 1);
}

// A bad file fails its preview in order; what was shown of the earlier file has gone with the
// new choice, so nothing of it can be processed or saved as the bad file's result.
TEST_F(ImageTabTest, BadPicturesFailThePreviewAndLeaveNothingOfTheEarlierOne) {
    preview(write_picture(dir, QStringLiteral("good.png"), {32, 24}));
    const QString junk = dir.file(QStringLiteral("junk.png"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    f.close();
    preview(junk);
    EXPECT_TRUE(log().contains(QStringLiteral("❌ 预览生成失败: ")));
    EXPECT_EQ(status(), QStringLiteral("预览失败"));
    EXPECT_EQ(tab().task().progress_var(), 0.0);
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    EXPECT_FALSE(tab().original_image().has_value());
    EXPECT_TRUE(tab().image_preview_canvas()->is_empty());
}

TEST_F(ImageTabTest, LongThinPictureIsDrawnAndTheStatusCompletes) {
    preview(write_picture(dir, QStringLiteral("line.png"), {3000, 2}));
    EXPECT_EQ(status(), QStringLiteral("预览完成"));
    // 2 * 430 / 3000 is about 0.29, which would round to no height at all, so the height is held
    // at 1 pixel.
    EXPECT_EQ(tab().current_image_preview().size(), QSize(430, 1));
}

// What the user does while a long enhancement of picture A runs: A's result must never land
// afterwards, and its work stops (it ends Stopped, not Done, long before a level-4 run of a
// picture this size could finish).
TEST_F(ImageTabTest, NewInputPreviewOrResetDropsTheRunningEnhancement) {
    // Six million pixels keep the level 4 run going long enough to be interrupted, while B is
    // small enough to finish quickly.
    const QString a = write_picture(dir, QStringLiteral("A.png"), {3000, 2000});
    const QString b = write_picture(dir, QStringLiteral("B.png"), {64, 48});
    struct Case {
        const char* what;
        std::function<void()> then;
        cv::Size result;  // the size of the held result afterwards; empty for none
        Buttons after;
    };
    const Case cases[] = {
        {"choose B, preview it, enhance it",
         [&] {
             tab().choose_image_input(b);
             tab().image_preview_button()->click();
             // settle() would join every worker, the long run included, so B's preview is awaited
             // by its effect on the button instead. A failed ASSERT leaves this lambda only; the
             // loop body below carries on.
             ASSERT_TRUE(wait_until([&] { return tab().image_process_button()->isEnabled(); }));
             tab().set_image_enhancement_level(1);
             tab().image_process_button()->click();
         },
         {64, 48},
         {true, true, true}},
        {"reset", [&] { tab().reset_all_image(); }, {}, {true, false, false}},
    };
    for (const Case& c : cases) {
        // Clears the result and the buttons of the round before, so that what is checked below
        // comes from this round. It also puts the level back to 3, hence the level is set after
        // it.
        tab().reset_all_image();
        preview(a);
        tab().set_image_enhancement_level(4);
        tab().image_process_button()->click();
        // Waits until the enhancement reports its own progress, so the action interrupts work that
        // has really begun.
        ASSERT_TRUE(wait_until([&] { return status().startsWith(QStringLiteral("💎")); })) << c.what;
        // Taken before the action, because afterwards current() may be B's job.
        const JobPtr long_run = tab().enhancement().current();
        c.then();
        settle();
        EXPECT_EQ(long_run->state(), JobState::Stopped) << c.what;
        // A default cv::Size is 0 x 0 and counts as empty, which marks the reset case.
        if (c.result.empty()) {
            EXPECT_FALSE(tab().enhanced_image().has_value()) << c.what;
        } else {
            ASSERT_TRUE(tab().enhanced_image().has_value()) << c.what;
            EXPECT_EQ(tab().enhanced_image()->pixels.size(), c.result) << c.what;
        }
        EXPECT_EQ(buttons(), c.after) << c.what;
    }
    // What is saved now is B's result, under B's name.
    const QString out = dir.file(QStringLiteral("B_enhanced.png"));
    // The last case left the tab reset, so this run is at level 3, which keeps the 64 x 48 size
    // too.
    tab().choose_image_input(b);
    preview(b);
    tab().image_process_button()->click();
    settle();
    tab().set_image_output_path(out);
    tab().image_save_button()->click();
    settle();
    EXPECT_EQ(load_picture(out).pixels.size(), cv::Size(64, 48));
}

TEST_F(ImageTabTest, TransparentResultSavedAsJpegIsWhiteWhereItWasClear) {
    preview(write_picture(dir, QStringLiteral("clear.png"), {32, 24}, 4));
    tab().set_image_enhancement_level(1);  // level 1 keeps the alpha
    tab().image_process_button()->click();
    settle();
    // Shows that the enhancement kept the alpha, so the flattening seen below was done by the
    // save.
    ASSERT_EQ(tab().enhanced_image()->pixels.channels(), 4);
    const QString out = dir.file(QStringLiteral("flat.jpg"));
    tab().set_image_output_path(out);
    tab().save_processed_image();
    settle();
    ASSERT_EQ(boxes(QStringLiteral("info")).size(), 1u);
    const cv::Mat back = load_picture(out).pixels;
    // Indexed as row 12, column 3: well inside the clear half and far from its edge at column 16,
    // where JPEG compression could mix in opaque pixels. The bound of 250 instead of 255 leaves
    // room for compression loss.
    const cv::Vec3b clear = back.at<cv::Vec3b>(12, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(clear[c], 250);
}

TEST_F(ImageTabTest, SaveFailuresAreLoggedAndBoxedAndKeepTheOldFile) {
    preview(write_picture(dir, QStringLiteral("in.png"), {32, 24}));
    tab().set_image_enhancement_level(0);
    tab().image_process_button()->click();
    settle();
    EXPECT_TRUE(tab().enhanced_image()->pixels.size() == cv::Size(32, 24));
    // A failed save must leave the status of the finished enhancement standing.
    const QString status_before = status();

    // This file serves twice: as an existing target with an unknown extension, and as the plain
    // file that blocks the folder in the second case.
    const QString odd = dir.file(QStringLiteral("out.xyz"));
    QFile f(odd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    struct Case {
        QString target, reason;
    };
    const Case cases[] = {
        {odd, QStringLiteral("无法识别的图片格式: .xyz")},
        // A plain file where a folder would have to be made.
        {dir.file(QStringLiteral("out.xyz/inside/out.png")),
         QStringLiteral("无法创建输出文件夹: ")},
        {dir.file(QStringLiteral("noextension")),
         QStringLiteral("无法识别的图片格式: 文件名没有扩展名")},
        // A folder is no file name at all, whatever its own name looks like.
        {dir.path(), QStringLiteral("输出路径是一个文件夹，请在后面写上文件名: ") + dir.path()},
    };
    for (const auto& [target, reason] : cases) {
        SCOPED_TRACE(target.toStdString());
        tab().set_image_output_path(target);
        tab().save_processed_image();
        settle();
        const auto error = boxes(QStringLiteral("error")).back();
        EXPECT_EQ(error.title, QStringLiteral("错误"));
        // Compared by its start, since some reasons go on with a path.
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("保存失败: ") + reason))
            << error.message.toStdString();
        // mid(6) cuts the six characters of "保存失败: " from the box text, so the log must carry the
        // same reason behind its own mark.
        EXPECT_TRUE(log().contains(QStringLiteral("❌ 保存失败: ") + error.message.mid(6)));
        EXPECT_EQ(status(), status_before);
    }
    // No failed attempt may have emptied or replaced the file that was there.
    QFile kept(odd);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(boxes(QStringLiteral("info")).empty());
}

// Replacing a photo with its enhanced version can be meant, so it is asked, never refused and
// never done silently; a link to the source counts as the source.
TEST_F(ImageTabTest, SavingOverTheSourceAsksFirst) {
    const QString source = write_picture(dir, QStringLiteral("照片.png"), {32, 24});
    const QString link = dir.file(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(source, link));
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    preview(source);
    tab().set_image_enhancement_level(1);
    tab().image_process_button()->click();
    settle();

    // A save elsewhere first, so the status says "保存完成" at a full bar before the question.
    tab().set_image_output_path(dir.file(QStringLiteral("elsewhere.png")));
    tab().save_processed_image();
    settle();
    ASSERT_EQ(status(), QStringLiteral("保存完成"));
    for (const QString& target : {source, link}) {
        SCOPED_TRACE(target.toStdString());
        window.dialogs->shown.clear();
        window.dialogs->question_defaults.clear();
        window.dialogs->answer_ok = false;
        tab().set_image_output_path(target);
        tab().save_processed_image();
        settle();
        const auto questions = boxes(QStringLiteral("question"));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].title, QStringLiteral("覆盖原图？"));
        EXPECT_TRUE(questions[0].message.contains(target));
        // Enter on it keeps the photo.
        ASSERT_EQ(window.dialogs->question_defaults.size(), 1u);
        EXPECT_EQ(window.dialogs->question_defaults[0], Dialogs::Default::Cancel);
        EXPECT_TRUE(boxes(QStringLiteral("error")).empty());
        EXPECT_TRUE(boxes(QStringLiteral("info")).empty());
        EXPECT_TRUE(log().contains(QStringLiteral("⚠️ 已取消保存，原图没有改动")));
        // The status says nothing was saved, whatever it said before.
        EXPECT_TRUE(status().startsWith(QStringLiteral("未保存"))) << status().toStdString();
        EXPECT_EQ(tab().task().progress_var(), 0.0);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(original.readAll(), before);
        original.close();
    }

    window.dialogs->answer_ok = true;
    tab().save_processed_image();
    settle();
    ASSERT_EQ(boxes(QStringLiteral("info")).size(), 1u);
    EXPECT_EQ(status(), QStringLiteral("保存完成"));
    EXPECT_EQ(boxes(QStringLiteral("info"))[0].message, QStringLiteral("图片保存成功!"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_NE(original.readAll(), before);
}

// However the next input comes (浏览, a drop, a typed path), it gets its own default output
// when the old one was the default, and the old result goes at once: the right half shows the
// placeholder, 💾 is off, and a save then refuses; nothing of the old picture is written under
// the new picture's name.
TEST_F(ImageTabTest, ANewInputGetsItsOwnOutputAndDropsTheOldResultAtOnce) {
    const QString first = write_picture(dir, QStringLiteral("baboon.png"), {40, 40});
    const QString second = write_picture(dir, QStringLiteral("big.png"), {80, 60});
    struct Case {
        const char* how;
        std::function<void(const QString&)> choose;
    };
    const Case cases[] = {
        {"浏览",
         [&](const QString& path) {
             window.dialogs->paths = {path};
             tab().browse_image_input();
         }},
        {"drop",
         [&](const QString& path) { ASSERT_TRUE(drop_on(&tab(), {QUrl::fromLocalFile(path)})); }},
        {"typed",
         [&](const QString& path) {
             tab().image_input_path_edit()->setText(path);
             emit tab().image_input_path_edit()->editingFinished();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        tab().reset_all_image();
        c.choose(first);
        EXPECT_EQ(tab().image_output_path(), dir.file(QStringLiteral("baboon_enhanced.png")));
        tab().image_preview_button()->click();
        settle();
        tab().set_image_enhancement_level(1);
        tab().image_process_button()->click();
        settle();
        ASSERT_EQ(buttons(), (Buttons{true, true, true}));

        c.choose(second);
        EXPECT_EQ(tab().image_input_path(), second);
        EXPECT_EQ(tab().image_output_path(), dir.file(QStringLiteral("big_enhanced.png")));
        EXPECT_FALSE(tab().enhanced_image().has_value());
        EXPECT_FALSE(tab().original_image().has_value());
        EXPECT_TRUE(tab().image_preview_canvas()->is_empty());
        EXPECT_EQ(buttons(), (Buttons{true, false, false}));
        EXPECT_NE(status(), QStringLiteral("处理完成"));
        tab().save_processed_image();
        EXPECT_EQ(boxes(QStringLiteral("error")).back().message,
                  QStringLiteral("没有处理完成的图片"));
        EXPECT_FALSE(QFileInfo::exists(tab().image_output_path()));

        // The new picture's own result is the one saved, at its own size.
        tab().image_preview_button()->click();
        settle();
        EXPECT_TRUE(tab().image_preview_canvas()->shows_placeholder());
        tab().image_process_button()->click();
        settle();
        tab().image_save_button()->click();
        settle();
        EXPECT_EQ(load_picture(tab().image_output_path()).pixels.size(), cv::Size(80, 60));
        QFile::remove(tab().image_output_path());
    }
}

// Choosing the same file again changes nothing: its result stays and can still be saved.
TEST_F(ImageTabTest, ChoosingTheSameInputAgainKeepsItsResult) {
    const QString path = write_picture(dir, QStringLiteral("same.png"), {40, 30});
    tab().choose_image_input(path);
    tab().image_preview_button()->click();
    settle();
    tab().image_process_button()->click();
    settle();
    tab().choose_image_input(path);
    EXPECT_TRUE(tab().enhanced_image().has_value());
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
}

// While the chain runs, the status text's number is the bar's own.
TEST_F(ImageTabTest, EnhancementStatusTellsTheBarsNumber) {
    preview(write_picture(dir, QStringLiteral("busy.png"), {400, 600}));
    tab().set_image_enhancement_level(4);
    std::vector<std::pair<QString, int>> seen;
    QObject::connect(tab().task().progress_bar(), &QProgressBar::valueChanged, &tab(),
                     [&](int value) { seen.emplace_back(status(), value); });
    tab().image_process_button()->click();
    settle();
    int counted = 0;
    for (const auto& [text, value] : seen) {
        const qsizetype at = text.lastIndexOf(u' ');
        if (!text.startsWith(QStringLiteral("💎")) || !text.endsWith(u'%'))
            continue;
        ++counted;
        // The bar counts tenths of a percent.
        EXPECT_NEAR(text.mid(at + 1).chopped(1).toInt(), value / 10.0, 0.5) << text.toStdString();
    }
    EXPECT_GT(counted, 3);
}

namespace {

QImage render(QWidget& canvas) {
    QImage image(canvas.size(), QImage::Format_RGB32);
    canvas.render(&image);
    return image;
}

bool wheel_on(QWidget* canvas, int delta) {
    const QPointF at(300, 200);
    QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    event.setAccepted(false);
    QCoreApplication::sendEvent(canvas, &event);
    return event.isAccepted();
}

void mouse(QWidget* canvas, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), canvas->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &event);
}

// The left half of a rendered canvas against its right half, outside the captions, the
// divider and the zoom badge: the same picture on both sides shows the same pixels when both
// halves share one view.
bool halves_match(const QImage& shot) {
    constexpr int kBorder = ComparisonCanvas::kBorder;
    for (int y = 40; y < 360; ++y) {
        for (int x = 4; x < 446; ++x) {
            if (shot.pixel(x + kBorder, y + kBorder) != shot.pixel(x + 450 + kBorder, y + kBorder))
                return false;
        }
    }
    return true;
}

}  // namespace

// Both halves zoom and pan together, by the wheel (which the page behind never gets), a drag
// and the keys, and come back with ↺ 重置视图 or 0; zoomed in past the fitted picture, a half
// is drawn from the full-size picture, so fine detail shows that the fitted one has averaged
// away.
TEST_F(ImageTabTest, ComparisonZoomsAndPansBothHalvesTogether) {
    // One-pixel checks: grey once fitted into 430 × 322, black and white up close.
    cv::Mat checks(1200, 1600, CV_8UC3);
    checks.forEach<cv::Vec3b>(
        [](cv::Vec3b& p, const int* at) { p = cv::Vec3b::all((at[0] + at[1]) % 2 ? 255 : 0); });
    cv::rectangle(checks, {100, 100}, {500, 400}, cv::Scalar(0, 0, 255), -1);
    const QString path = dir.file(QStringLiteral("checks.png"));
    save_picture({checks, ColorMode::RGB}, path);
    preview(path);
    tab().set_image_enhancement_level(0);
    tab().image_process_button()->click();
    settle();
    ComparisonCanvas* canvas = tab().image_preview_canvas();
    const QImage at_rest = render(*canvas);
    EXPECT_TRUE(halves_match(at_rest));
    const QRectF fitted = canvas->source_rect();

    EXPECT_TRUE(wheel_on(canvas, 120));
    EXPECT_DOUBLE_EQ(canvas->zoom_factor(), 1.2);
    mouse(canvas, QEvent::MouseButtonPress, {300, 200}, Qt::LeftButton);
    mouse(canvas, QEvent::MouseMove, {340, 180}, Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, {340, 180}, Qt::NoButton);
    EXPECT_EQ(canvas->pan(), QPoint(40, -20));
    const QImage moved = render(*canvas);
    EXPECT_NE(moved, at_rest);
    EXPECT_TRUE(halves_match(moved));
    EXPECT_TRUE(canvas->accessibleDescription().contains(QStringLiteral("缩放 120%")));

    tab().image_reset_view_button()->click();
    EXPECT_DOUBLE_EQ(canvas->zoom_factor(), 1.0);
    EXPECT_EQ(canvas->source_rect(), fitted);

    canvas->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(canvas, Qt::Key_Plus);
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(canvas->pan(), QPoint(-20, 0));
    EXPECT_GT(canvas->zoom_factor(), 8.0);
    const QImage close_up = render(*canvas);
    EXPECT_TRUE(halves_match(close_up));
    // Black and white checks at the centre of the left half, not their grey average.
    int dark = 0, light = 0;
    for (int y = 150; y < 250; ++y) {
        for (int x = 180; x < 280; ++x) {
            const int v = qGray(close_up.pixel(x, y));
            dark += v < 60;
            light += v > 200;
        }
    }
    EXPECT_GT(dark, 1000);
    EXPECT_GT(light, 1000);
    QTest::keyClick(canvas, Qt::Key_0);
    EXPECT_DOUBLE_EQ(canvas->zoom_factor(), 1.0);
    EXPECT_EQ(canvas->pan(), QPoint());
}

// The captions stay legible over a picture of their own colour: they sit on light badges.
TEST_F(ImageTabTest, CaptionsStayLegibleOverAnyPicture) {
    const cv::Mat accent(300, 400, CV_8UC3, cv::Scalar(0xee, 0x61, 0x43));  // "#4361ee"
    const QString path = dir.file(QStringLiteral("accent.png"));
    save_picture({accent, ColorMode::RGB}, path);
    preview(path);
    const QImage shot = render(*tab().image_preview_canvas());
    int light = 0, all = 0;
    for (int y = 12; y < 29; ++y) {
        for (int x = 200; x < 250; ++x, ++all) {
            const QColor c =
                shot.pixelColor(x + ComparisonCanvas::kBorder, y + ComparisonCanvas::kBorder);
            light += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    }
    EXPECT_GT(light * 3, all) << light << " of " << all;
}

// A transparent PNG (RGBA, grey with alpha, a palette with transparency) whose clear part hides
// a loud red goes through the tab at every level and is saved as PNG: the file has the
// source's alpha, the red never shows in it, nor on the canvas, where clear is white.
TEST_F(ImageTabTest, TransparentPngKeepsItsAlphaAtEveryLevelAndItsHiddenRedNeverShows) {
    cv::Mat colour(60, 80, CV_8UC3, cv::Scalar(200, 120, 40));
    cv::circle(colour, {40, 30}, 12, cv::Scalar(40, 220, 250), -1);
    cv::Mat alpha(60, 80, CV_8UC1, cv::Scalar(0));
    cv::rectangle(alpha, {0, 0}, {39, 59}, cv::Scalar(255), -1);
    colour.setTo(cv::Scalar(0, 0, 255), alpha == 0);  // the hidden red
    cv::Mat planes[] = {colour, alpha};
    cv::Mat bgra;
    cv::merge(planes, 2, bgra);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Mat grey_planes[] = {grey, alpha};
    cv::Mat la;
    cv::merge(grey_planes, 2, la);
    struct Source {
        const char* name;
        Picture picture;
    };
    const Source sources[] = {{"rgba.png", {bgra, ColorMode::RGBA}},
                              {"la.png", {la, ColorMode::LA}},
                              {"palette.png", {bgra, ColorMode::P}}};
    const cv::Mat hidden = alpha == 0;
    for (const Source& s : sources) {
        const QString path = dir.file(QString::fromUtf8(s.name));
        save_picture(s.picture, path);
        ASSERT_EQ(load_picture(path).mode, s.picture.mode) << s.name;
        for (int level = 0; level <= 4; ++level) {
            SCOPED_TRACE(std::string(s.name) + " level " + std::to_string(level));
            preview(path);
            tab().set_image_enhancement_level(level);
            tab().image_process_button()->click();
            settle();
            ASSERT_EQ(status(), QStringLiteral("处理完成"));
            const QString out = dir.file(QStringLiteral("out_%1_%2").arg(level).arg(s.name));
            tab().set_image_output_path(out);
            tab().image_save_button()->click();
            settle();
            ASSERT_EQ(status(), QStringLiteral("保存完成"));
            const Picture saved = load_picture(out);
            ASSERT_TRUE(saved.has_alpha());
            cv::Mat saved_alpha;
            cv::extractChannel(saved.pixels, saved_alpha, saved.pixels.channels() - 1);
            EXPECT_EQ(cv::norm(saved_alpha, alpha, cv::NORM_INF), 0.0);
            if (level > 0 && saved.pixels.channels() == 4) {
                cv::Mat bgr, red;
                cv::cvtColor(saved.pixels, bgr, cv::COLOR_BGRA2BGR);
                cv::inRange(bgr, cv::Scalar(0, 0, 200), cv::Scalar(80, 80, 255), red);
                EXPECT_EQ(cv::countNonZero(red & hidden), 0);
            }
            // On the canvas the clear part of the enhanced picture is white (the picture lies
            // 430 wide centred at 675 in the right half).
            const QImage shot = render(*tab().image_preview_canvas());
            const QColor clear = shot.pixelColor(675 + 160 + ComparisonCanvas::kBorder,
                                                 200 + ComparisonCanvas::kBorder);
            EXPECT_EQ(clear, QColor(Qt::white));
        }
    }
}
