// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "support/media_fixtures.h"

// corvanta-cli as a cluster uses it: the same job gives the same bytes wherever and however it
// runs, a film made in ranges and joined is the film made whole, and a join that cannot be
// whole says why and writes nothing.
namespace corvanta {
namespace {

using testing::read_file;
using testing::ScratchDir;

// Arguments without blanks of their own, written as one text.
QStringList words(const char* text) {
    // SkipEmptyParts keeps doubled blanks from turning into empty arguments. There is no quoting,
    // so a path that holds a blank must be appended as a list item of its own.
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// CORVANTA_CLI is a string literal set when the tests are built, so they run that program and not
// one found on the search path.
testing::ProgramRun cli(const QStringList& args) {
    return testing::run_program(QStringLiteral(CORVANTA_CLI), args);
}

// Each decoded frame's stream, times, size and checksum, as ffmpeg's framemd5 lists them.
QStringList frame_lines(const QString& path) {
    // The listing goes to standard output through "-", while "-v error" limits what ffmpeg logs to
    // real errors, which the check below then prints.
    const testing::ProgramRun run = testing::run_program(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
         QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")});
    // An EXPECT is used because ASSERT macros can't stand in a function that returns a value.
    // After a failed run the caller still gets whatever lines came out.
    EXPECT_EQ(run.exit_code, 0) << qPrintable(run.err);
    QStringList lines;
    // Lines that start with # are framemd5's header; without them one line is left for each frame.
    for (const QString& line : testing::lines_of(run.out))
        if (!line.startsWith(u'#'))
            lines << line;
    return lines;
}

// Keeps the lines of one stream and cuts each to its first columns. The columns are stream, decode
// time, show time, duration, size and checksum, so 6 fields compare everything and 5 leave the
// checksum out.
QStringList of_stream(const QStringList& lines, int stream, int fields) {
    QStringList out;
    for (const QString& line : lines) {
        const QStringList f = line.split(u',');
        if (f.value(0).trimmed().toInt() == stream)
            out << f.mid(0, fields).join(u',');
    }
    return out;
}

// "p=0" drops the section name in front of each line, so the answer holds bare values, one line
// for each stream or chapter. The trim removes the last line break, which lets callers compare
// with plain text.
QString probe(const QString& path, const QString& entries) {
    return testing::run_program(
               QStringLiteral("ffprobe"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                entries, QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})
        .out.trimmed();
}

// GoogleTest builds a new fixture for each test, so each has its own dir_ and file names used in
// several tests, such as b.mkv, don't meet.
class FilmCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running.
        if (!testing::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is needed";
    }

    // 250 frames at 25 FPS: six seconds of one moving pattern, a hard cut at 6 s to four of
    // another, with a tone, two chapters and a title, in Matroska; for Matroska outputs the tone
    // is FLAC and a subtitle track comes along, for MP4 ones (which take neither as they are)
    // the tone is AAC.
    QString make_film(bool for_mkv = true) const {
        // The time base is a thousandth of a second, so 6000 puts the chapter boundary at 6 s,
        // right on the picture's cut.
        const QString meta = testing::write_file(
            dir_.file(QStringLiteral("meta.txt")),
            ";FFMETADATA1\ntitle=Cluster film\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=6000\n"
            "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=6000\nEND=10000\ntitle=Two\n");
        const QString subs = testing::write_file(
            dir_.file(QStringLiteral("subs.srt")),
            "1\n00:00:01,000 --> 00:00:03,000\nHello\n\n2\n00:00:06,500 --> 00:00:08,000\n"
            "World\n");
        const QString film = dir_.file(for_mkv ? QStringLiteral("影片 film.mkv")
                                               : QStringLiteral("影片 film-aac.mkv"));
        // The order of the inputs matters because the maps name them by number: 0 and 1 are the
        // pictures, 2 the tone, 3 the subtitles, 4 the metadata. The subtitles are given even when
        // they are not mapped, which keeps the metadata at 4 in both variants.
        testing::run_ffmpeg(
            words("-f lavfi -i testsrc2=size=192x144:rate=25:duration=6 -f lavfi -i "
                  "mandelbrot=size=192x144:rate=25,trim=duration=4 -f lavfi -i "
                  "sine=frequency=440:sample_rate=48000:duration=10 -i") +
            QStringList{subs, QStringLiteral("-i"), meta} +
            words("-filter_complex [0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p[v] -map [v] "
                  "-map 2:a -map_metadata 4 -map_chapters 4 -c:v libx264 -g 50") +
            (for_mkv ? words("-map 3:s -c:s srt -c:a flac") : words("-c:a aac")) +
            QStringList{film});
        return film;
    }

    // The film made whole, then in five ranges (given to the join out of order) with one seam
    // on the cut, and joined.
    struct Made {
        QString whole, joined;
    };
    // Returns both paths even if a run failed, since its checks are not fatal; the callers'
    // comparisons then report further failures.
    Made whole_and_joined(const QString& film, const QString& name, const QStringList& settings,
                          const QString& ext) const {
        Made made{dir_.file(name + QStringLiteral("-whole.") + ext),
                  dir_.file(name + QStringLiteral("-joined.") + ext)};
        const testing::ProgramRun whole =
            cli(QStringList{QStringLiteral("video"), film, made.whole, QStringLiteral("-q")} +
                settings);
        EXPECT_EQ(whole.exit_code, 0) << qPrintable(whole.err);
        // Six ends make five ranges, each starting where the one before stops. At 25 FPS, 1.7 s is
        // frame 42.5 and falls between two frames, 3.96 s is frame 99, 6 s is frame 150 with the
        // cut, and 8.2 s is frame 205. Both notations, seconds and clock time, are used.
        const QStringList ends{
            QStringLiteral("0"), QStringLiteral("1.7"), QStringLiteral("00:00:03.960"),
            QStringLiteral("6"), QStringLiteral("8.2"), QStringLiteral("end")};
        QStringList parts;
        // Counting down lists the last range first, while the number in each part's name still
        // follows the film's order.
        for (int i = 4; i >= 0; --i) {
            const QString part =
                dir_.file(QStringLiteral("%1-part%2.%3").arg(name).arg(i).arg(ext));
            // The parts are made without sound, so the sound of the joined film can come only from
            // the file given as --source.
            const testing::ProgramRun run =
                cli(QStringList{QStringLiteral("video"), film, part, QStringLiteral("--range"),
                                ends[i], ends[i + 1], QStringLiteral("--audio"),
                                QStringLiteral("none"), QStringLiteral("-q")} +
                    settings);
            EXPECT_EQ(run.exit_code, 0) << qPrintable(run.err);
            parts << part;
        }
        const testing::ProgramRun join =
            cli(QStringList{QStringLiteral("join")} + parts +
                QStringList{QStringLiteral("-o"), made.joined, QStringLiteral("--source"), film,
                            QStringLiteral("-q")});
        EXPECT_EQ(join.exit_code, 0) << qPrintable(join.err);
        return made;
    }

    // Both helpers return void because their bodies use ASSERT macros. A fatal failure leaves only
    // the helper, and the calling loop goes on with its next round.
    void expect_same_bytes_with_one_job_or_four(const char* codec);
    void expect_h264_join_like_the_whole_run(const QString& film, const QString& ext);

    ScratchDir dir_;
};

// Two files at once (-j 4) against one after the other, for an encoder: the same bytes.
void FilmCliTest::expect_same_bytes_with_one_job_or_four(const char* codec) {
    // The two clips differ in size, length, container and sound, so the jobs that run side by side
    // are not equal work.
    const QString a = testing::make_test_clip(dir_, QStringLiteral("a.mp4"), 320, 240, 25, 30,
                                              QStringLiteral("aac"));
    const QString b = testing::make_test_clip(dir_, QStringLiteral("b.mkv"), 640, 360, 25, 20);
    for (const char* jobs : {"1", "4"}) {
        // The job count is part of the folder's name, so the second run can't find or replace the
        // files of the first.
        const testing::ProgramRun run =
            cli({QStringLiteral("video"), a, b, QStringLiteral("--factor"), QStringLiteral("2"),
                 QStringLiteral("--codec"), QString::fromLatin1(codec), QStringLiteral("-j"),
                 QString::fromLatin1(jobs), QStringLiteral("--out-dir"),
                 dir_.file(QStringLiteral("%1-j%2").arg(codec, jobs)), QStringLiteral("-q")});
        ASSERT_EQ(run.exit_code, 0) << qPrintable(run.err);
    }
    const QString one_job = dir_.file(QStringLiteral("%1-j1/").arg(codec));
    const QStringList made = testing::folder_entries(one_job);
    // Without this count an empty folder would let the loop below pass with nothing compared.
    ASSERT_EQ(made.size(), 2) << qPrintable(made.join(u' '));
    for (const QString& name : made) {
        const QByteArray one = read_file(one_job + name);
        // Two empty files would compare equal, so emptiness is ruled out first.
        ASSERT_FALSE(one.isEmpty()) << qPrintable(name);
        // Comparing inside EXPECT_TRUE keeps whole video files out of the failure message.
        EXPECT_TRUE(one == read_file(dir_.file(QStringLiteral("%1-j4/").arg(codec) + name)))
            << codec << " " << qPrintable(name);
    }
}

TEST_F(FilmCliTest, SameBytesWithOneJobOrFourAtOnce) {
    for (const char* codec : {"h264", "h265", "ffv1"})
        expect_same_bytes_with_one_job_or_four(codec);
}

TEST_F(FilmCliTest, SameBytesOnTwoCoresAndOnAll) {
    const QString b = testing::make_test_clip(dir_, QStringLiteral("b.mkv"), 640, 360, 25, 20);
    // Two cores against all of them, for each encoder whose threads could shape its stream.
    for (const char* codec : {"h264", "h265", "ffv1"}) {
        // The codec is a C string, so strcmp compares its text where == would compare addresses.
        const QString ext = QString::fromLatin1(std::strcmp(codec, "h264") == 0 ? "mp4" : "mkv");
        QByteArray bytes[2];
        // Round 0 runs on all cores and round 1 on two; the number is also in the output's name,
        // so each round writes its own file.
        for (int pinned = 0; pinned < 2; ++pinned) {
            const QString out =
                dir_.file(QStringLiteral("%1-%2.%3").arg(codec).arg(pinned).arg(ext));
            QStringList args{QStringLiteral("video"),
                             b,
                             out,
                             QStringLiteral("--factor"),
                             QStringLiteral("2"),
                             QStringLiteral("--codec"),
                             QString::fromLatin1(codec),
                             QStringLiteral("-q")};
            // taskset starts the program bound to cores 0 and 1, and the threads it creates
            // inherit that limit. The arguments are the same in both rounds apart from the output
            // path.
            const testing::ProgramRun run =
                pinned
                    ? testing::run_program(QStringLiteral("taskset"),
                                           QStringList{QStringLiteral("-c"), QStringLiteral("0,1"),
                                                       QStringLiteral(CORVANTA_CLI)} +
                                               args)
                    : cli(args);
            ASSERT_EQ(run.exit_code, 0) << codec << qPrintable(run.err);
            bytes[pinned] = read_file(out);
        }
        EXPECT_FALSE(bytes[0].isEmpty());
        EXPECT_TRUE(bytes[0] == bytes[1]) << codec;
    }
}

// ffv1 is lossless, so pictures encoded in separate parts must decode to the same checksums as
// those of the whole run. That allows a comparison of complete lines, which a lossy codec would
// not.
TEST_F(FilmCliTest, LosslessPartsJoinBitForBitIntoTheWholeFilmsRun) {
    const QString film = make_film();
    for (const QStringList& settings :
         {QStringList{QStringLiteral("--factor"), QStringLiteral("2")},
          QStringList{QStringLiteral("--fps"), QStringLiteral("50"), QStringLiteral("--level"),
                      QStringLiteral("0")}}) {
        // Cuts the leading "--", so "--factor" becomes "factor"; the name goes into the file names
        // and selects the expected frame count below.
        const QString name = settings[0].mid(2);
        const Made made = whole_and_joined(
            film, name, settings + QStringList{QStringLiteral("--codec"), QStringLiteral("ffv1")},
            QStringLiteral("mkv"));
        const QStringList whole = frame_lines(made.whole);
        const QStringList joined = frame_lines(made.joined);
        // (250 − 1) × 2 + 1 frames at ×2; ten seconds' worth at 50 FPS.
        EXPECT_EQ(of_stream(whole, 0, 6).size(), name == QStringLiteral("factor") ? 499 : 500);
        // Equal counts would also hold if both films had lost their sound, so the next line asks
        // for more than none.
        EXPECT_EQ(of_stream(whole, 1, 6).size(), of_stream(joined, 1, 6).size());
        EXPECT_GT(of_stream(whole, 1, 6).size(), 0);
        // Covers all decoded streams at once, with their times, checksums and the order of the
        // lines.
        EXPECT_TRUE(whole == joined) << qPrintable(name);
        // The source's subtitles, chapters and title, once.
        EXPECT_EQ(probe(made.joined, QStringLiteral("stream=codec_type")),
                  QStringLiteral("video\naudio\nsubtitle"));
        // The whole run is the yardstick for the chapter times, so any shift the conversion itself
        // makes is accepted as long as the join makes the same one.
        EXPECT_EQ(probe(made.joined, QStringLiteral("chapter=start_time")),
                  probe(made.whole, QStringLiteral("chapter=start_time")));
        EXPECT_EQ(probe(made.joined, QStringLiteral("format_tags=title")),
                  QStringLiteral("Cluster film"));
    }
}

// In MP4 and in Matroska, which keeps no decode times (a part's first reordered packets come
// without them, and the join made a file the muxer refused).
TEST_F(FilmCliTest, H264PartsJoinWithTheWholeFilmsTimesSoundAndPictures) {
    // The AAC variant without subtitles can go into both containers, so one film serves both
    // rounds.
    const QString film = make_film(false);
    for (const QString& ext : {QStringLiteral("mp4"), QStringLiteral("mkv")}) {
        SCOPED_TRACE(ext.toStdString());
        expect_h264_join_like_the_whole_run(film, ext);
    }
}

// Parts encoded apart don't give the same lossy pictures, so checksums are left out for the video
// (5 fields) but kept for the sound (6 fields). The pictures are compared by PSNR instead.
void FilmCliTest::expect_h264_join_like_the_whole_run(const QString& film, const QString& ext) {
    const Made made = whole_and_joined(film, QStringLiteral("h264"),
                                       {QStringLiteral("--factor"), QStringLiteral("2")}, ext);
    const QStringList whole = frame_lines(made.whole);
    const QStringList joined = frame_lines(made.joined);
    // Stream, decode time, show time, duration and size of every picture; the sound whole.
    EXPECT_TRUE(of_stream(whole, 0, 5) == of_stream(joined, 0, 5));
    // 250 frames at ×2 give (250 − 1) × 2 + 1 = 499, as no frame follows the last one to
    // interpolate towards.
    EXPECT_EQ(of_stream(whole, 0, 5).size(), 499);
    EXPECT_TRUE(of_stream(whole, 1, 6) == of_stream(joined, 1, 6));
    EXPECT_GT(of_stream(whole, 1, 6).size(), 0);
    // Encoded apart, the parts' pictures are the same pictures within what the encoder loses:
    // as close to the whole run's as the whole run is to the lossless one.
    const testing::ProgramRun psnr =
        testing::run_program(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-i"), made.whole, QStringLiteral("-i"), made.joined,
                              QStringLiteral("-lavfi"), QStringLiteral("[0:v][1:v]psnr"),
                              QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    // ffmpeg logs the PSNR summary on its error output. The min value belongs to the worst frame,
    // so one bad picture at a seam can't hide in an average; it reads "inf" when the pictures are
    // identical.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("PSNR .*min:([0-9.]+|inf)")).match(psnr.err);
    // Without a match the captured text would be empty and read as 0, which would look like bad
    // pictures instead of a missing summary.
    ASSERT_TRUE(m.hasMatch()) << qPrintable(psnr.err);
    EXPECT_GT(m.captured(1) == QStringLiteral("inf") ? 99.0 : m.captured(1).toDouble(), 30.0);
}

// The order matters: all refused joins use the same output path and check that nothing is there,
// so they must come before the first join that succeeds.
TEST_F(FilmCliTest, AJoinThatCannotBeWholeSaysWhyAndWritesNothing) {
    // 50 frames at 25 FPS are two seconds, so a range from 1 to the end is the second half.
    const QString film = testing::make_test_clip(dir_, QStringLiteral("film.mp4"), 160, 120, 25, 50,
                                                 QStringLiteral("aac"));
    const auto part = [&](const QString& name, const QString& from, const QString& to,
                          const QString& factor = QStringLiteral("2")) {
        const QString out = dir_.file(name);
        const testing::ProgramRun run =
            cli({QStringLiteral("video"), film, out, QStringLiteral("--range"), from, to,
                 QStringLiteral("--factor"), factor, QStringLiteral("--codec"),
                 QStringLiteral("ffv1"), QStringLiteral("-q")});
        EXPECT_EQ(run.exit_code, 0) << qPrintable(run.err);
        return out;
    };
    // p0 and p1 together cover the film with one seam at 1 s. The other files each spoil that set
    // in one way.
    const QString p0 = part(QStringLiteral("p0.mkv"), QStringLiteral("0"), QStringLiteral("1"));
    const QString p1 = part(QStringLiteral("p1.mkv"), QStringLiteral("1"), QStringLiteral("end"));
    // Starts at 0.5 s, so it shares the half second up to 1 s with p0.
    const QString wide =
        part(QStringLiteral("wide.mkv"), QStringLiteral("0.5"), QStringLiteral("end"));
    // Has the range p1 has, so next to p0 there is neither gap nor overlap and only the factor
    // differs.
    const QString x4 = part(QStringLiteral("x4.mkv"), QStringLiteral("1"), QStringLiteral("end"),
                            QStringLiteral("4"));
    // A proper conversion of the whole film, but made without --range.
    const QString plain = dir_.file(QStringLiteral("plain.mkv"));
    ASSERT_EQ(cli({QStringLiteral("video"), film, plain, QStringLiteral("--codec"),
                   QStringLiteral("ffv1"), QStringLiteral("-q")})
                  .exit_code,
              0);
    const QString out = dir_.file(QStringLiteral("out.mkv"));
    // reason is only a piece of the message, looked for anywhere in the error output, so the names
    // of the parts around it need not be spelled out.
    const struct {
        QStringList parts;
        const char* reason;
    } cases[] = {
        {{p1}, "缺少 00:00:00.000 到 00:00:01.000 的部分"},
        {{p0}, "缺少 00:00:01.000 到结尾的部分"},
        {{p0, wide}, "部分重叠"},
        {{p0, x4}, "的设置与"},
        {{p0, plain}, "不是用 corvanta-cli video --range 做的部分"},
        {{p0, dir_.file(QStringLiteral("gone.mkv"))}, "找不到部分"},
    };
    // Passes no --overwrite, which the repeated join further down depends on.
    const auto join = [&](const QStringList& parts, const QString& source) {
        return cli(QStringList{QStringLiteral("join")} + parts +
                   QStringList{QStringLiteral("-o"), out, QStringLiteral("--source"), source});
    };
    for (const auto& c : cases) {
        const testing::ProgramRun run = join(c.parts, film);
        EXPECT_EQ(run.exit_code, 1) << c.reason;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << qPrintable(run.err);
        EXPECT_FALSE(QFileInfo::exists(out)) << c.reason;
    }
    // The same parts against another film.
    const QString other = testing::make_test_clip(dir_, QStringLiteral("other.mp4"), 160, 120, 25,
                                                  50, QStringLiteral("aac"));
    // The parts are complete here and the other clip was made with the same size, rate, length and
    // sound, so the refusal has to come from the source not being theirs.
    const testing::ProgramRun wrong = join({p0, p1}, other);
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("是从另一个视频"))) << qPrintable(wrong.err);
    EXPECT_FALSE(QFileInfo::exists(out));
    // Whole, it writes the film; a second time it keeps what is there unless told otherwise.
    ASSERT_EQ(join({p1, p0}, film).exit_code, 0);
    // (50 − 1) × 2 + 1 = 99 frames, the same as for a film made whole: the seam neither drops nor
    // repeats one.
    EXPECT_EQ(testing::probe_frame_count(out), 99);
    // Plain text takes the film's place, so the check after the refused join can tell an untouched
    // file from one written again.
    testing::write_file(out, "the user's");
    EXPECT_EQ(join({p1, p0}, film).exit_code, 1);
    EXPECT_EQ(read_file(out), QByteArray("the user's"));
    EXPECT_EQ(
        cli({QStringLiteral("join"), p0, p1, QStringLiteral("-o"), out, QStringLiteral("--source"),
             film, QStringLiteral("--overwrite"), QStringLiteral("-q")})
            .exit_code,
        0);
    // The frame count proves that the text was really replaced by a film, which the exit code
    // alone would not.
    EXPECT_EQ(testing::probe_frame_count(out), 99);
}

}  // namespace
}  // namespace corvanta
