// SPDX-License-Identifier: GPL-3.0-or-later
// How close in-between frames come to the real ones. Lossless cuts of two camera clips from
// Debian's opencv-doc package, one synthetic clip with large motion (ffmpeg's lavfi sources)
// and three made here from opencv-doc pictures (a 20 px/frame pan over a photo, scrolling
// credits of thin text, two objects crossing over a panning background) lose every other frame
// (x2) or three frames of four (x4); each method puts them back and is scored against the
// frames that were taken out: PSNR over B, G and R, the same for the outer 32 px band and for
// the inside apart (a pan's smeared edges show there), and SSIM (11x11 Gaussian window, mean of
// the three channels), each averaged over the held-out frames. Methods: our
// "光流法" and "线性法" through the streaming engine (decoding included, enhancement off),
// ffmpeg's minterpolate with its default mci settings and with its best ones, and repeating the
// earlier frame. Wall and CPU time of each come from the same run.
//
// Then the speed check: x4 on the first 60 frames of Megamind.avi, corvanta-cli against
// minterpolate (mci) with libx264, both writing an MP4.
//
//   interpolation_quality_bench [FRAMES]      (held-out cuts of FRAMES + 1 frames; default 60)
//   interpolation_quality_bench --speed-only  (the speed check alone)
//   interpolation_quality_bench --ours-only [FRAMES]  (our methods and frame repetition alone,
//       no speed check: a quick look while tuning; minterpolate ends early, so its full table
//       scores on a frame or two fewer)
//   ... --clips vtest,pan  (only the clips whose names contain one of these words)
//   ... --file PATH  (one more clip, any video ffmpeg reads; may be given several times)
//
// Needs ffmpeg with libx264 and the opencv-doc package; takes a few minutes on two cores.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_media.h"
#include "cpu_time.h"
#include "engine/platform/process.h"
#include "engine/media/frame_io.h"
#include "engine/video/video_stream.h"

using namespace corvanta;

namespace {

using corvanta::bench::ffmpeg;
using corvanta::bench::read_all;
using corvanta::bench::read_raw;

const QString kData = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

struct Clip {
    QString name;
    QStringList input;  // ffmpeg's input arguments
};

// 600 pixels a second across a wide test picture whose own parts move too: 20 pixels a frame,
// 40 and 80 between the frames that are kept at x2 and x4.
const QString kSyntheticSource =
    QStringLiteral("testsrc2=s=1920x720:r=30,crop=640:360:x='t*600':y=180");

// The same 20 pixels a frame across a real photo: a camera pan, 40 and 80 px between kept
// frames, where the strip coming into view at one side and leaving at the other is the test.
const QString kPhotoPan = QStringLiteral("scale=2000:-2,crop=640:360:x='n*20':y=300");

// An opencv-doc picture scaled to `width`, its height in proportion.
cv::Mat scaled(const QString& file, int width) {
    const cv::Mat picture = cv::imread((kData + file).toStdString(), cv::IMREAD_COLOR);
    if (picture.empty()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(kData + file));
        std::exit(1);
    }
    cv::Mat out;
    cv::resize(picture, out,
               {width, static_cast<int>(
                           std::lround(static_cast<double>(picture.rows) * width / picture.cols))},
               0, 0, cv::INTER_CUBIC);
    return out;
}

// Scrolling credits: lines of thin white text on black moving up 6 px a frame (12 and 24 between
// kept frames): fine detail that any sample of the wrong place shows, and the rows coming in at
// the bottom and leaving at the top.
void write_credits(const QString& dir, int frames) {
    const cv::Size size(640, 360);
    constexpr int kStep = 6;
    cv::Mat roll(size.height + frames * kStep + 40, size.width, CV_8UC3, cv::Scalar::all(0));
    const char* words[] = {"Director", "Camera",  "Sound",  "Editing",        "Lighting", "Music",
                           "Costumes", "Casting", "Colour", "Visual effects", "Producer"};
    int line = 0;
    for (int y = 30; y < roll.rows; y += 22, ++line) {
        const std::string left = words[line % 11];
        const std::string right = "A. N. Other " + std::to_string(1000 + line * 37);
        cv::putText(roll, left, {90, y}, cv::FONT_HERSHEY_SIMPLEX, 0.55, cv::Scalar::all(255), 1,
                    cv::LINE_AA);
        cv::putText(roll, right, {340, y}, cv::FONT_HERSHEY_SIMPLEX, 0.55,
                    cv::Scalar(200, 230, 255), 1, cv::LINE_AA);
    }
    for (int n = 0; n < frames; ++n)
        cv::imwrite(
            QStringLiteral("%1/credits_%2.png").arg(dir).arg(n, 3, 10, QChar(u'0')).toStdString(),
            roll(cv::Rect(0, n * kStep, size.width, size.height)));
}

// Two objects crossing over a moving background: a patch of one photo moving right 10 px a
// frame passes in front of a round patch of another moving left 7 px a frame, while the
// background (a third photo) pans 3 px a frame. Edges that cover and uncover, both ways.
void write_crossing(const QString& dir, int frames) {
    const cv::Size size(640, 360);
    const cv::Mat background = scaled(QStringLiteral("building.jpg"), 1100);
    const cv::Mat front = scaled(QStringLiteral("fruits.jpg"), 300)(cv::Rect(90, 80, 110, 110));
    const cv::Mat behind = scaled(QStringLiteral("baboon.jpg"), 300)(cv::Rect(100, 60, 100, 100));
    cv::Mat round(behind.size(), CV_8U, cv::Scalar(0));
    cv::circle(round, {50, 50}, 48, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    for (int n = 0; n < frames; ++n) {
        cv::Mat frame = background(cv::Rect(n * 3, 100, size.width, size.height)).clone();
        const auto paste = [&](const cv::Mat& patch, const cv::Mat& mask, cv::Point at) {
            const cv::Rect place = cv::Rect(at, patch.size()) & cv::Rect({}, size);
            if (place.empty())
                return;
            const cv::Rect from(place.tl() - at, place.size());
            patch(from).copyTo(frame(place), mask.empty() ? cv::noArray() : mask(from));
        };
        paste(behind, round, {520 - 7 * n, 150});
        paste(front, {}, {10 + 10 * n, 120});
        cv::imwrite(
            QStringLiteral("%1/crossing_%2.png").arg(dir).arg(n, 3, 10, QChar(u'0')).toStdString(),
            frame);
    }
}

const QString kCredits = QStringLiteral("scrolling credits");
const QString kCrossing = QStringLiteral("crossing objects");

struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
};

template <typename F>
Timing timed(int who, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_seconds(who);
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpu_seconds(who) - cpu};
}

double psnr_of(double mse) {
    return mse == 0.0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The outer band of the picture, where a pan's incoming and outgoing strips are, scored apart
// from the inside.
constexpr int kBand = 32;

struct Psnrs {
    double whole = 0.0;
    double band = 0.0;    // the outer kBand pixels
    double inside = 0.0;  // the rest
};

// PSNR of the whole picture, of its band and of the rest, from one sum of squares over the whole
// and one over the inside.
Psnrs psnrs(const Frame& a, const Frame& b) {
    const cv::Rect inner(kBand, kBand, a.cols - 2 * kBand, a.rows - 2 * kBand);
    const double all = cv::norm(a, b, cv::NORM_L2SQR);
    const double in = cv::norm(a(inner), b(inner), cv::NORM_L2SQR);
    const double all_count = static_cast<double>(a.total() * 3);
    const double in_count = static_cast<double>(inner.area() * 3);
    const double band_count = all_count - in_count;
    return {psnr_of(all / all_count), psnr_of((all - in) / band_count), psnr_of(in / in_count)};
}

// One channel: scalars added to a multi-channel matrix would reach its first channel only.
double ssim_plane(const cv::Mat& x, const cv::Mat& y) {
    constexpr double c1 = 6.5025;   // (0.01 · 255)²
    constexpr double c2 = 58.5225;  // (0.03 · 255)²
    const auto blur = [](const cv::Mat& m) {
        cv::Mat out;
        cv::GaussianBlur(m, out, {11, 11}, 1.5);
        return out;
    };
    const cv::Mat mx = blur(x);
    const cv::Mat my = blur(y);
    const cv::Mat mx2 = mx.mul(mx);
    const cv::Mat my2 = my.mul(my);
    const cv::Mat mxy = mx.mul(my);
    const cv::Mat sx = blur(x.mul(x)) - mx2;
    const cv::Mat sy = blur(y.mul(y)) - my2;
    const cv::Mat sxy = blur(x.mul(y)) - mxy;
    const cv::Mat num = (2 * mxy + c1).mul(2 * sxy + c2);
    const cv::Mat den = (mx2 + my2 + c1).mul(sx + sy + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    return cv::mean(map)[0];
}

double ssim(const Frame& a, const Frame& b) {
    cv::Mat x;
    cv::Mat y;
    a.convertTo(x, CV_32F);
    b.convertTo(y, CV_32F);
    std::vector<cv::Mat> xs;
    std::vector<cv::Mat> ys;
    cv::split(x, xs);
    cv::split(y, ys);
    double sum = 0.0;
    for (size_t c = 0; c < 3; ++c)
        sum += ssim_plane(xs[c], ys[c]);
    return sum / 3.0;
}

struct Score {
    std::vector<double> psnr_at;  // by position j of the k − 1, index j − 1
    double psnr = 0.0;
    double band = 0.0;    // PSNR of the outer kBand pixels
    double inside = 0.0;  // and of the rest
    double ssim = 0.0;
    Timing time;
    bool ok = true;
};

// Scores `made` (the output at k times the rate) on the frames that were held out, up to
// `limit`: minterpolate ends its output a frame or two early, so every method is scored on the
// frames all of them made.
Score score(const FrameSequence& originals, const FrameSequence& made, int k, size_t limit) {
    Score s;
    s.psnr_at.assign(static_cast<size_t>(k - 1), 0.0);
    std::vector<int> count(static_cast<size_t>(k - 1), 0);
    int n = 0;
    for (size_t m = 0; m < std::min(limit, originals.size()); ++m) {
        const int j = static_cast<int>(m % static_cast<size_t>(k));
        if (j == 0)
            continue;
        if (m >= made.size() || made[m].size() != originals[m].size()) {
            s.ok = false;
            continue;
        }
        const Psnrs p = psnrs(made[m], originals[m]);
        s.psnr_at[static_cast<size_t>(j - 1)] += p.whole;
        ++count[static_cast<size_t>(j - 1)];
        s.psnr += p.whole;
        s.band += p.band;
        s.inside += p.inside;
        s.ssim += ssim(made[m], originals[m]);
        ++n;
    }
    for (size_t j = 0; j < s.psnr_at.size(); ++j)
        s.psnr_at[j] /= std::max(1, count[j]);
    s.psnr /= std::max(1, n);
    s.band /= std::max(1, n);
    s.inside /= std::max(1, n);
    s.ssim /= std::max(1, n);
    return s;
}

struct Method {
    QString name;
    QString minterpolate;  // empty for ours and repetition
};

const QString kMciDefault = QStringLiteral("mi_mode=mci");
const QString kMciBest = QStringLiteral("mi_mode=mci:mc_mode=aobmc:me_mode=bidir:vsbmc=1");

struct Run {
    FrameSequence made;
    Timing time;
    bool timed = true;
};

Run run_ours(const QString& kept, int k, InterpolationMethod method) {
    MemoryFrameSink sink;
    StreamSettings settings;
    settings.factor = k;
    settings.method = method;
    settings.enhance = false;
    NullReporter quiet;
    CancelToken cancel;
    const Timing t = timed(RUSAGE_SELF, [&] { stream_video(kept, sink, settings, quiet, cancel); });
    return {std::move(sink.frames), t};
}

Run run_minterpolate(const QString& kept, cv::Size size, double fps, const QString& settings,
                     const QString& raw) {
    const Timing t = timed(RUSAGE_CHILDREN, [&] {
        ffmpeg({QStringLiteral("-i"), kept, QStringLiteral("-vf"),
                QStringLiteral("minterpolate=fps=%1:%2").arg(fps, 0, 'f', 6).arg(settings),
                QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                QStringLiteral("bgr24"), raw});
    });
    return {read_raw(raw, size), t};
}

Run run_repetition(const FrameSequence& originals, int k) {
    FrameSequence made;
    for (size_t m = 0; m < originals.size(); ++m)
        made.push_back(originals[m - m % static_cast<size_t>(k)]);
    return {std::move(made), {}, false};
}

QString cell(const Score& s, bool positions) {
    if (!s.ok)
        return QStringLiteral("frames missing");
    QString out = QStringLiteral("%1 dB").arg(s.psnr, 0, 'f', 2);
    if (positions && s.psnr_at.size() > 1) {
        QStringList at;
        for (double p : s.psnr_at)
            at << QString::number(p, 'f', 2);
        out += QStringLiteral(" (%1)").arg(at.join(QStringLiteral(" / ")));
    }
    return out + QStringLiteral(" | %1").arg(s.ssim, 0, 'f', 4);
}

QString band_cell(const Score& s) {
    if (!s.ok)
        return QStringLiteral("–");
    return QStringLiteral("%1 / %2").arg(s.band, 0, 'f', 2).arg(s.inside, 0, 'f', 2);
}

QString time_cell(const Score& s, bool timed_method) {
    if (!timed_method)
        return QStringLiteral("–");
    return QStringLiteral("%1 / %2").arg(s.time.wall, 0, 'f', 1).arg(s.time.cpu, 0, 'f', 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Found now, not after the quality runs: a rebuild meanwhile replaces this program's file,
    // and its directory can no longer be read from the running process.
    const QString cli =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/corvanta-cli");
    const bool speed_only = args.contains(QStringLiteral("--speed-only"));
    const bool ours_only = args.contains(QStringLiteral("--ours-only"));
    int frames = 60;
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool number = false;
        const bool value_of_option =
            args[i - 1] == QStringLiteral("--clips") || args[i - 1] == QStringLiteral("--file");
        const int n = value_of_option ? 0 : args[i].toInt(&number);
        if (number)
            frames = n;
    }
    QTemporaryDir dir;
    const auto in_dir = [&](const QString& name) { return dir.filePath(name); };

    std::vector<Clip> clips = {
        {QStringLiteral("vtest.avi"), {QStringLiteral("-i"), kData + QStringLiteral("vtest.avi")}},
        {QStringLiteral("Megamind.avi"),
         {QStringLiteral("-i"), kData + QStringLiteral("Megamind.avi")}},
        // Coded frames only: its dropped-frame slots would hold copies, not frames to score.
        {QStringLiteral("tree.avi"), {QStringLiteral("-i"), kData + QStringLiteral("tree.avi")}},
        {QStringLiteral("synthetic pan"),
         {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), kSyntheticSource}},
        {QStringLiteral("photo pan"),
         {QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-framerate"),
          QStringLiteral("30"), QStringLiteral("-i"), kData + QStringLiteral("aloeL.jpg"),
          QStringLiteral("-vf"), kPhotoPan}},
        {kCredits,
         {QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-i"),
          in_dir(QStringLiteral("credits_%03d.png"))}},
        {kCrossing,
         {QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-i"),
          in_dir(QStringLiteral("crossing_%03d.png"))}},
    };
    // --file PATH (again for more): a clip of the user's own beside ours, for motion none of
    // ours has; its first FRAMES + 1 frames are cut as for the rest.
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QStringLiteral("--file"))
            clips.push_back(
                {QFileInfo(args[i + 1]).fileName(), {QStringLiteral("-i"), args[i + 1]}});
    // --clips a,b: only the clips whose names contain one of these (a quick look while tuning).
    const qsizetype only = args.indexOf(QStringLiteral("--clips"));
    if (only >= 0 && only + 1 < args.size()) {
        const QStringList wanted = args[only + 1].split(u',');
        std::erase_if(clips, [&](const Clip& c) {
            return std::none_of(wanted.begin(), wanted.end(),
                                [&](const QString& w) { return c.name.contains(w); });
        });
    }
    if (speed_only)
        clips.clear();
    // The made clips' pictures, only for the clips that run.
    const auto will_run = [&](const QString& name) {
        return std::any_of(clips.begin(), clips.end(),
                           [&](const Clip& c) { return c.name == name; });
    };
    if (will_run(kCredits))
        write_credits(dir.path(), frames + 1);
    if (will_run(kCrossing))
        write_crossing(dir.path(), frames + 1);
    std::vector<std::pair<QString, QString>> methods = {
        {QStringLiteral("光流法 (ours)"), {}},
        {QStringLiteral("线性法 (ours)"), {}},
        {QStringLiteral("minterpolate mci"), kMciDefault},
        {QStringLiteral("minterpolate best"), kMciBest},
        {QStringLiteral("frame repetition"), {}},
    };

    if (ours_only)
        methods.erase(methods.begin() + 2, methods.begin() + 4);
    if (!speed_only)
        std::printf(
            "| clip | method | x2 PSNR | x2 SSIM | x2 band / inside dB | x2 wall / CPU s | "
            "x4 PSNR (t = 1/4 / 1/2 / 3/4) | x4 SSIM | x4 band / inside dB | x4 wall / "
            "CPU s |\n|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (size_t c = 0; c < clips.size(); ++c) {
        const QString cut = in_dir(QStringLiteral("cut%1.mkv").arg(c));
        ffmpeg(clips[c].input + QStringList{QStringLiteral("-frames:v"),
                                            QString::number(frames + 1), QStringLiteral("-an"),
                                            QStringLiteral("-c:v"), QStringLiteral("ffv1"), cut});
        const FrameSequence originals = read_all(cut);
        const double fps = FrameReader(cut).fps();
        std::vector<std::vector<Score>> scores(methods.size());
        for (int k : {2, 4}) {
            // Every k-th frame, at 1/k of the rate, so that minterpolate puts its frames at the
            // held-out ones' times.
            const QString kept = in_dir(QStringLiteral("kept%1_%2.mkv").arg(c).arg(k));
            ffmpeg({QStringLiteral("-i"), cut, QStringLiteral("-vf"),
                    QStringLiteral("select='not(mod(n,%1))',setpts=N*%1/FRAME_RATE/TB").arg(k),
                    QStringLiteral("-r"), QString::number(fps / k, 'f', 6), QStringLiteral("-c:v"),
                    QStringLiteral("ffv1"), kept});
            std::vector<Run> runs;
            for (size_t m = 0; m < methods.size(); ++m) {
                if (m == 0)
                    runs.push_back(run_ours(kept, k, InterpolationMethod::Optical));
                else if (m == 1)
                    runs.push_back(run_ours(kept, k, InterpolationMethod::Linear));
                else if (!methods[m].second.isEmpty())
                    runs.push_back(run_minterpolate(kept, originals.front().size(), fps,
                                                    methods[m].second,
                                                    in_dir(QStringLiteral("out.bgr"))));
                else
                    runs.push_back(run_repetition(originals, k));
            }
            size_t limit = originals.size();
            for (const Run& r : runs)
                limit = std::min(limit, r.made.size());
            for (size_t m = 0; m < methods.size(); ++m) {
                Score s = score(originals, runs[m].made, k, limit);
                s.time = runs[m].time;
                scores[m].push_back(s);
            }
            std::fprintf(stderr, "%s x%d: scored on the %zu held-out frames before frame %zu\n",
                         qPrintable(clips[c].name), k, limit - (limit + k - 1) / k, limit);
        }
        for (size_t m = 0; m < methods.size(); ++m) {
            const bool has_time = m != methods.size() - 1;
            const Score& x2 = scores[m][0];
            const Score& x4 = scores[m][1];
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(clips[c].name),
                        qPrintable(methods[m].first), qPrintable(cell(x2, false)),
                        qPrintable(band_cell(x2)), qPrintable(time_cell(x2, has_time)),
                        qPrintable(cell(x4, true)), qPrintable(band_cell(x4)),
                        qPrintable(time_cell(x4, has_time)));
        }
        std::fflush(stdout);
    }

    if (ours_only)
        return 0;

    // The speed check, both writing an H.264 MP4: the command line as a user runs it.
    const QString source = in_dir(QStringLiteral("megamind60.mkv"));
    ffmpeg({QStringLiteral("-i"), kData + QStringLiteral("Megamind.avi"),
            QStringLiteral("-frames:v"), QStringLiteral("60"), QStringLiteral("-an"),
            QStringLiteral("-c:v"), QStringLiteral("ffv1"), source});
    const double fps = FrameReader(source).fps();
    bool ours_failed = false;
    const Timing ours = timed(RUSAGE_CHILDREN, [&] {
        const ProcessResult r = run_process(
            cli, {QStringLiteral("video"), source, in_dir(QStringLiteral("ours.mp4")),
                  QStringLiteral("--factor"), QStringLiteral("4"), QStringLiteral("--level"),
                  QStringLiteral("0"), QStringLiteral("--codec"), QStringLiteral("h264"),
                  QStringLiteral("--crf"), QStringLiteral("23"), QStringLiteral("--preset"),
                  QStringLiteral("medium"), QStringLiteral("--overwrite")});
        if (!r.succeeded()) {
            std::fprintf(stderr, "corvanta-cli failed: %s\n", qPrintable(r.std_out + r.error));
            ours_failed = true;
        }
    });
    if (ours_failed)
        return 1;  // no ratio against a run that did not happen
    const Timing theirs = timed(RUSAGE_CHILDREN, [&] {
        ffmpeg({QStringLiteral("-i"), source, QStringLiteral("-vf"),
                QStringLiteral("minterpolate=fps=%1:mi_mode=mci").arg(fps * 4, 0, 'f', 6),
                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"),
                QStringLiteral("23"), QStringLiteral("-preset"), QStringLiteral("medium"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                in_dir(QStringLiteral("theirs.mp4"))});
    });
    std::printf(
        "\nx4, first 60 frames of Megamind.avi, to H.264 MP4:\n"
        "corvanta-cli video --factor 4 --level 0 (libx264 crf 23 medium): %.1f s wall, "
        "%.1f s CPU\n"
        "ffmpeg minterpolate=mi_mode=mci, libx264 crf 23 medium: %.1f s wall, %.1f s CPU\n"
        "ours is %.1fx faster in wall time, %.1fx in CPU time\n",
        ours.wall, ours.cpu, theirs.wall, theirs.cpu, theirs.wall / ours.wall,
        theirs.cpu / ours.cpu);
    return 0;
}
