// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/batch_inputs.h"

#include <set>

#include <QDir>
#include <gtest/gtest.h>

#include "engine/video/output_names.h"
#include "support/media_fixtures.h"

// How a batch's outputs are named and placed, and which of a folder's files it takes.
namespace corvanta {
namespace {

// output_name joins the stem of the input to either the default suffix or a filled-in template.
// Here a target rate beats the factor in the suffix (factor 4 at 60 gives "_60fps"), and slow
// motion gives its own "_slowmo4". A template that leaves out {ext} still gets the extension, so
// "{fps}/{stem}" becomes "60/clip.mp4".
TEST(OutputNames, SayWhatWasMadeAndFollowATemplate) {
    const auto settings = [](int factor, double fps, bool slow) {
        VideoJobSettings s;
        s.interpolation_factor = factor;
        s.target_fps = fps;
        s.slow_motion = slow;
        return s;
    };
    // 60000.0 / 1001 is 59.94005..., which the suffix must show as "59.94", while a whole rate
    // such as 60 is shown without decimals.
    const struct {
        VideoJobSettings settings;
        QString name_template;
        QString name;
    } cases[] = {
        {settings(2, 0, false), {}, QStringLiteral("clip_x2.mp4")},
        {settings(4, 60, false), {}, QStringLiteral("clip_60fps.mp4")},
        {settings(4, 60000.0 / 1001, false), {}, QStringLiteral("clip_59.94fps.mp4")},
        {settings(4, 0, true), {}, QStringLiteral("clip_slowmo4.mp4")},
        {settings(8, 0, false), QStringLiteral("{stem}-{factor}x.{ext}"),
         QStringLiteral("clip-8x.mp4")},
        {settings(2, 60, false), QStringLiteral("{fps}/{stem}"), QStringLiteral("60/clip.mp4")},
        {settings(2, 0, false), QStringLiteral("{stem}.{ext}.{ext}"),
         QStringLiteral("clip.mp4.mp4")},
    };
    for (const auto& c : cases) {
        const QString name = output_name(
            QStringLiteral("in/clip.avi"), c.name_template, video_output_suffix(c.settings),
            video_output_extension(c.settings.encoder),
            [&](const QString& field) { return video_name_field(c.settings, {}, field); });
        EXPECT_EQ(name, c.name);
        if (c.name_template.isEmpty()) {  // a rerun over its own outputs leaves them alone
            // chopped(4) takes off ".mp4" and leaves the stem, which is what the check expects.
            // Templated names are left out, since "clip-8x" does not carry a default suffix.
            EXPECT_TRUE(is_video_output_stem(name.chopped(4))) << name.toStdString();
        }
    }
    // A marker without its number is not enough: "holiday_x" has no digits after the x and "fps"
    // has no rate before it, so a user's own files with such names are still taken as inputs.
    EXPECT_FALSE(is_video_output_stem(QStringLiteral("holiday_x")));
    EXPECT_FALSE(is_video_output_stem(QStringLiteral("fps")));
    EncoderSettings prores;
    prores.codec = VideoCodec::ProRes;
    EXPECT_EQ(video_output_extension(prores), QStringLiteral(".mov"));
}

// The tree holds one file for each rule: "a.MP4" for an extension in capitals, "a_x2.mp4" for a
// stem that marks an earlier output, "notes.txt" for an extension outside the list, and
// "sub/c.mkv" for a file in a subfolder.
TEST(BatchInputs, FoldersGiveTheirFilesOnceAndOutputsMirrorTheirPlace) {
    testing::ScratchDir dir;
    for (const char* name : {"d/b.mp4", "d/a.MP4", "d/a_x2.mp4", "d/notes.txt", "d/sub/c.mkv"}) {
        const QString path = dir.file(QString::fromUtf8(name));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        testing::write_file(path, "x");
    }
    const QString d = dir.file(QStringLiteral("d"));
    const InputRules rules{
        {QStringLiteral(".mp4"), QStringLiteral(".mkv")}, is_video_output_stem, true};
    QStringList empty;
    // The three arguments overlap on purpose. Places are expected relative to d, although its
    // parent is given as well: c.mkv goes to out/sub and not to out/d/sub.
    const std::vector<FoundInput> found =
        find_inputs({d, d + QStringLiteral("/b.mp4"), dir.path()}, rules, &empty);
    QStringList places;
    for (const FoundInput& input : found)
        places << output_path(input, QStringLiteral("out"), QFileInfo(input.path).fileName());
    // The same files again through the parent folder and by name are not taken twice.
    EXPECT_EQ(places, (QStringList{QStringLiteral("out/a.MP4"), QStringLiteral("out/b.mp4"),
                                   QStringLiteral("out/sub/c.mkv")}));
    // The parent folder adds no new file here, yet it must not be reported as empty, because its
    // files were already taken through d.
    EXPECT_TRUE(empty.isEmpty());
}

// The set of claimed outputs is shared by the cases, so their order matters: the first takes
// free.mp4, and the second fails because the same output is already claimed. An existing output is
// skipped when `named` is false and fails when it is true.
TEST(BatchInputs, EachFileIsCheckedBeforeAnyStarts) {
    testing::ScratchDir dir;
    const QString in = testing::write_file(dir.file(QStringLiteral("in.mp4")), "x");
    const QString taken = testing::write_file(dir.file(QStringLiteral("taken.mp4")), "y");
    std::set<QString> claimed;
    const struct {
        QString input, output;
        bool overwrite, named;
        JobOutcome::Kind kind;
    } cases[] = {
        {in, dir.file(QStringLiteral("free.mp4")), false, false, JobOutcome::Kind::Done},
        {in, dir.file(QStringLiteral("free.mp4")), false, false, JobOutcome::Kind::Failed},
        {dir.file(QStringLiteral("gone.mp4")), dir.file(QStringLiteral("g.mp4")), false, false,
         JobOutcome::Kind::Failed},
        {in, taken, false, false, JobOutcome::Kind::Skipped},
        {in, taken, false, true, JobOutcome::Kind::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        std::set<QString> fresh;
        const JobOutcome outcome =
            check_before_start(c.input, c.output, claimed, c.overwrite, c.named);
        // Done from this check means that the file may start; nothing has been converted yet.
        EXPECT_EQ(outcome.kind, c.kind) << outcome.error.toStdString();
        // Any claim on taken.mp4 is dropped, so that the next case is judged by the existing file
        // and not by what this case left in the set. The claims are kept as absolute paths.
        claimed.erase(QFileInfo(taken).absoluteFilePath());
        EXPECT_EQ(check_before_start(in, taken, fresh, true, c.named).kind,
                  JobOutcome::Kind::Done);  // --overwrite lets it through
    }
    // The second check comes when a job's turn arrives and looks at the output again, since a file
    // may have appeared there after the first check.
    EXPECT_TRUE(check_at_turn(taken, false).is_skipped());
    EXPECT_TRUE(check_at_turn(taken, true).is_done());

    // The window's answers take the same road; its reasons name no command-line flag.
    const struct {
        ExistingAnswer answer;
        JobOutcome::Kind before, at_turn;
    } answers[] = {
        {ExistingAnswer::Replace, JobOutcome::Kind::Done, JobOutcome::Kind::Done},
        {ExistingAnswer::Skip, JobOutcome::Kind::Skipped, JobOutcome::Kind::Skipped},
        {ExistingAnswer::Cancel, JobOutcome::Kind::Skipped, JobOutcome::Kind::Skipped},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(static_cast<int>(a.answer));
        std::set<QString> fresh;
        const JobOutcome before =
            check_before_start(in, taken, fresh, a.answer, AnswerFrom::Window, false);
        EXPECT_EQ(before.kind, a.before);
        EXPECT_FALSE(before.error.contains(QStringLiteral("--overwrite")));
        EXPECT_EQ(check_at_turn(taken, a.answer, AnswerFrom::Window).kind, a.at_turn);
        // The answer matters just when there is something to replace: with no file at the output,
        // even Skip and Cancel let the job go on.
        EXPECT_TRUE(
            check_at_turn(dir.file(QStringLiteral("free.mp4")), a.answer, AnswerFrom::Window)
                .is_done());
    }
}

}  // namespace
}  // namespace corvanta
