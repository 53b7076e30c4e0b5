// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QString>

namespace corvanta {

// Estimates the time a job still needs from the share it has done so far, for status texts
// such as "💾 保存视频中... 120/400 剩余 01:23".
class TimeLeft {
public:
    // The estimate is shown only once this much time has passed and this share is done: early
    // rates are noise, and a sliver of work (ffmpeg's first moments) gives hours that are not.
    static constexpr qint64 kWarmUpMs = 3000;
    static constexpr double kMinShare = 0.02;

    TimeLeft() { clock_.start(); }

    // " 剩余 mm:ss" (with a leading blank) once the warm-up has passed and kMinShare is done;
    // empty before that.
    QString suffix(double fraction_done) const {
        return suffix_at(fraction_done, clock_.elapsed());
    }

    // The same for a given elapsed time, so the rule can be checked without waiting.
    static QString suffix_at(double fraction_done, qint64 elapsed_ms);
    // mm:ss; the minutes keep counting past 59 ("125:03").
    static QString format(double seconds);

private:
    QElapsedTimer clock_;
};

}  // namespace corvanta
