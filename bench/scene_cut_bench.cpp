// Which pairs of neighbouring frames count as scene cuts, on the camera clips of Debian's
// opencv-doc package and on synthetic clips that must not have any (fast pans made with
// ffmpeg's lavfi sources, a fade from black). Every pair is followed as the streaming job
// follows it (CutFinder); the table gives the cuts the grey and colour measures alone find
// (the rule before blank frames and sudden jumps were counted) and all that are found now, by
// which rule, and the margins: the largest grey difference of a pair that was not held, and
// the pair that came closest to the jump rule without being held, as its grey difference over
// kJumpRatio × (recent motion + kJumpFloor) (a cut needs more than 1).
//
//   scene_cut_bench            (the table)
//   scene_cut_bench --pairs    (and every pair held, with its measures)
//
// Needs ffmpeg and the opencv-doc package; takes about a minute.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/media/process.h"
#include "engine/video/frame_io.h"
#include "engine/video/scene_cut.h"

using namespace corvanta;

namespace {

const QString kData = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

struct Clip {
    QString name;
    QString path;    // a file to read as it is, or empty for `lavfi`
    QString lavfi;   // an ffmpeg source graph, written losslessly first
    int frames = 0;  // of the graph
};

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

void ffmpeg(const QStringList& args) {
    const ProcessResult r = run_process(
        QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    if (!r.succeeded()) {
        std::fprintf(stderr, "ffmpeg %s failed: %s\n", qPrintable(args.join(u' ')),
                     qPrintable(r.std_err + r.error));
        std::exit(1);
    }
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
    const QString wide = QStringLiteral("testsrc2=s=1920x720:r=30");
    const std::vector<Clip> clips = {
        {QStringLiteral("Megamind.avi"), kData + QStringLiteral("Megamind.avi"), {}, 0},
        {QStringLiteral("Megamind_bugy.avi"), kData + QStringLiteral("Megamind_bugy.avi"), {}, 0},
        {QStringLiteral("vtest.avi"), kData + QStringLiteral("vtest.avi"), {}, 0},
        {QStringLiteral("tree.avi"), kData + QStringLiteral("tree.avi"), {}, 0},
        {QStringLiteral("Megamind.avi, every other frame"),
         {},
         QStringLiteral("movie=%1Megamind.avi,select='not(mod(n,2))'").arg(kData),
         0},
        {QStringLiteral("pan 20 px/frame"),
         {},
         wide + QStringLiteral(",crop=640:360:x='t*600':y=180"),
         60},
        {QStringLiteral("pan 40 px/frame"),
         {},
         wide + QStringLiteral(",crop=640:360:x='t*1200':y=180"),
         30},
        {QStringLiteral("pan 80 px/frame"),
         {},
         wide + QStringLiteral(",crop=640:360:x='t*2400':y=180"),
         15},
        // Animation drawn on twos and threes: each drawing held for two or three frames.
        {QStringLiteral("pan 80 px a drawing, on twos"),
         {},
         QStringLiteral("testsrc2=s=1920x720:r=15,crop=640:360:x='t*1200':y=180,fps=30"),
         30},
        {QStringLiteral("pan 80 px a drawing, on threes"),
         {},
         QStringLiteral("testsrc2=s=1920x720:r=10,crop=640:360:x='t*800':y=180,fps=30"),
         45},
        {QStringLiteral("pan speeding up to 40 px/frame"),
         {},
         wide + QStringLiteral(",crop=640:360:x='t*t*600':y=180"),
         36},
        {QStringLiteral("shake ±40 px"),
         {},
         QStringLiteral("mandelbrot=s=640x480:r=25:end_pts=1e9,"
                        "crop=160:120:x='240+40*sin(n*2.1)':y='180+30*cos(n*1.7)'"),
         48},
        {QStringLiteral("fade from black, 1 s"),
         {},
         QStringLiteral("testsrc2=s=640x360:r=30,fade=in:0:30"),
         45},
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
            path = dir.filePath(QStringLiteral("clip%1.mkv").arg(c));
            QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             clip.lavfi};
            if (clip.frames > 0)
                args << QStringLiteral("-frames:v") << QString::number(clip.frames);
            ffmpeg(args + QStringList{QStringLiteral("-c:v"), QStringLiteral("ffv1"), path});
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
