// SPDX-License-Identifier: GPL-3.0-or-later
// Which pairs of neighbouring frames count as scene cuts: on the camera clips of Debian's
// opencv-doc package; on synthetic clips made with ffmpeg's lavfi sources that must have none
// (fast pans, animation drawn on twos and threes, a shake, a fade from black); and on two-shot
// clips whose cut the grey and colour measures alone miss. Every pair is followed as the
// streaming job follows it (CutFinder). The table gives the cuts the grey and colour measures
// alone find (the rule before blank frames and sudden jumps counted) and all that are found now,
// by rule, and the margins: the largest grey difference of a pair that was not held, and the
// pair past the grey threshold that came closest to the jump rule without being held, as its
// grey difference over kJumpRatio × (recent motion + kJumpFloor) (a cut needs more than 1).
//
//   scene_cut_bench            (the table)
//   scene_cut_bench --pairs    (and every pair held, with its measures)
//
// Needs ffmpeg with libx264 and the opencv-doc package; takes about ten seconds.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include "bench_media.h"
#include "engine/platform/process.h"
#include "engine/media/frame_io.h"
#include "engine/video/scene_cut.h"

using namespace corvanta;

namespace {

using corvanta::bench::ffmpeg;

const QString kData = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

struct Clip {
    QString name;
    QString path;    // a file to read as it is, or empty for `lavfi`
    QString lavfi;   // an ffmpeg source graph, encoded as a user's H.264 footage would be
    int frames = 0;  // of the graph
};

Clip file(const QString& name) {
    return {name, kData + name, {}, 0};
}

Clip made(const QString& name, const QString& lavfi, int frames) {
    return {name, {}, lavfi, frames};
}

// `first` for 20 frames, then `second`, at 160 × 120 and 25 FPS.
QString two_shots(const char* first, const char* second) {
    const auto shot = [](const char* source) {
        return QStringLiteral("%1=s=160x120:r=25,trim=end_frame=20,setpts=PTS-STARTPTS")
            .arg(QLatin1String(source));
    };
    return QStringLiteral("%1[a];%2[b];[a][b]concat=n=2:v=1").arg(shot(first), shot(second));
}

enum class Rule { None, Colour, Blank, Jump };

// Which rule holds the pair, in the order is_scene_cut tries them.
Rule rule_for(const SceneChange& c, std::optional<double> recent) {
    if (!is_scene_cut(c, recent))
        return Rule::None;
    if (c.colour_distance > kCutColourThreshold)
        return Rule::Colour;
    if (c.least_spread < kBlankSpread)
        return Rule::Blank;
    return Rule::Jump;
}

const char* rule_name(Rule r) {
    switch (r) {
        case Rule::Colour:
            return "grey + colour";
        case Rule::Blank:
            return "blank frame";
        case Rule::Jump:
            return "sudden jump";
        case Rule::None:
            break;
    }
    return "-";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool list_pairs = QCoreApplication::arguments().contains(QStringLiteral("--pairs"));
    QTemporaryDir dir;

    // testsrc2 is a busy test picture whose own parts move too; 1920 × 720 wide so that the
    // 640 × 360 window can travel far. 600 px/s at 30 FPS is 20 px a frame, as the quality
    // benchmark's synthetic clip; its every other and every fourth frame are what that
    // benchmark's x2 and x4 runs interpolate between.
    const auto pan = [](const char* speed) {
        return QStringLiteral("testsrc2=s=1920x720:r=30,crop=640:360:x='%1':y=180")
            .arg(QLatin1String(speed));
    };
    // Animation drawn on twos and threes: each drawing (80 px on) held for two or three frames.
    const auto drawn_on = [](int frames) {
        return QStringLiteral("testsrc2=s=1920x720:r=%1,crop=640:360:x='t*%2':y=180,fps=30")
            .arg(30 / frames)
            .arg(80 * 30 / frames);
    };
    const std::vector<Clip> clips = {
        file(QStringLiteral("Megamind.avi")),
        file(QStringLiteral("Megamind_bugy.avi")),
        file(QStringLiteral("vtest.avi")),
        file(QStringLiteral("tree.avi")),
        made(QStringLiteral("Megamind.avi, every other frame"),
             QStringLiteral("movie=%1Megamind.avi,select='not(mod(n,2))',setpts=N/FRAME_RATE/TB")
                 .arg(kData),
             0),
        made(QStringLiteral("pan 20 px/frame"), pan("t*600"), 60),
        made(QStringLiteral("pan 40 px/frame"), pan("t*1200"), 30),
        made(QStringLiteral("pan 80 px/frame"), pan("t*2400"), 15),
        made(QStringLiteral("pan 80 px a drawing, on twos"), drawn_on(2), 30),
        made(QStringLiteral("pan 80 px a drawing, on threes"), drawn_on(3), 45),
        made(QStringLiteral("pan speeding up to 100 px/frame"), pan("t*t*1800"), 25),
        made(QStringLiteral("shake ±40 px"),
             QStringLiteral("mandelbrot=s=640x480:r=25:end_pts=1e9,"
                            "crop=160:120:x='240+40*sin(n*2.1)':y='180+30*cos(n*1.7)'"),
             48),
        made(QStringLiteral("fade from black, 1 s"),
             QStringLiteral("testsrc2=s=640x360:r=30,fade=in:0:30"), 45),
        // Two shots, cut after frame 19, that the grey and colour measures alone miss: the one
        // holds about as much black, white and grey as the other.
        made(QStringLiteral("cellauto → testsrc2"), two_shots("cellauto", "testsrc2"), 40),
        made(QStringLiteral("cellauto → smptebars"), two_shots("cellauto", "smptebars"), 40),
        made(QStringLiteral("cellauto → mandelbrot"), two_shots("cellauto", "mandelbrot"), 40),
        made(QStringLiteral("gradients → mandelbrot"), two_shots("gradients", "mandelbrot"), 40),
    };

    std::printf(
        "| clip | pairs | cuts by grey + colour alone | cuts now (grey + colour / "
        "blank / jump) | largest grey not held | closest to a jump, not held |\n"
        "|---|---|---|---|---|---|\n");
    std::vector<QString> held;
    for (size_t c = 0; c < clips.size(); ++c) {
        const Clip& clip = clips[c];
        QString path = clip.path;
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("clip%1.mp4").arg(c));
            QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             clip.lavfi};
            if (clip.frames > 0)
                args << QStringLiteral("-frames:v") << QString::number(clip.frames);
            ffmpeg(args + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
        }
        FrameReader reader(path);
        Frame frame;
        if (!reader.read(frame)) {
            std::fprintf(stderr, "%s: no frames\n", qPrintable(path));
            return 1;
        }
        CutFinder finder(frame);
        int pairs = 0;
        int old_rule = 0;
        int counts[4] = {};
        double largest_grey = 0.0;
        double closest_jump = 0.0;
        for (; reader.read(frame); ++pairs) {
            const bool cut = finder.next(frame);
            const SceneChange& change = finder.last_change();
            const std::optional<double> recent = finder.last_recent_motion();
            const Rule rule = rule_for(change, recent);
            if ((rule != Rule::None) != cut) {
                std::fprintf(stderr, "the bench's reading of the rules is out of date\n");
                return 1;
            }
            ++counts[static_cast<int>(rule)];
            old_rule += change.grey_difference > kCutGreyThreshold &&
                                change.colour_distance > kCutColourThreshold
                            ? 1
                            : 0;
            if (rule == Rule::None) {
                largest_grey = std::max(largest_grey, change.grey_difference);
                if (recent && change.grey_difference > kCutGreyThreshold)
                    closest_jump =
                        std::max(closest_jump,
                                 change.grey_difference / (kJumpRatio * (*recent + kJumpFloor)));
            } else if (list_pairs) {
                held.push_back(
                    QStringLiteral("%1, pair %2→%3: %4 (grey %5, colour %6, flattest spread %7, "
                                   "recent motion %8)")
                        .arg(clip.name)
                        .arg(pairs)
                        .arg(pairs + 1)
                        .arg(QLatin1String(rule_name(rule)))
                        .arg(change.grey_difference, 0, 'f', 1)
                        .arg(change.colour_distance, 0, 'f', 2)
                        .arg(change.least_spread, 0, 'f', 1)
                        .arg(recent ? QString::number(*recent, 'f', 1) : QStringLiteral("none")));
            }
        }
        const int now = counts[1] + counts[2] + counts[3];
        std::printf("| %s | %d | %d | %d (%d / %d / %d) | %.1f | %s |\n", qPrintable(clip.name),
                    pairs, old_rule, now, counts[1], counts[2], counts[3], largest_grey,
                    closest_jump > 0.0 ? qPrintable(QString::number(closest_jump, 'f', 2))
                                       : "no pair past the grey threshold");
        std::fflush(stdout);
    }
    if (list_pairs) {
        std::printf("\n");
        for (const QString& line : held)
            std::printf("%s\n", qPrintable(line));
    }
    return 0;
}
