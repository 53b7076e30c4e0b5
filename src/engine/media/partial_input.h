// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "engine/core/reporter.h"

namespace corvanta {

// What a job does with a source it could read only in part (a file cut short, still being
// downloaded, or with damaged packets): refuse it, keeping the old output (the default); keep
// what was readable, never as a plain success; or ask the user.
enum class PartialInput { Refuse, Keep, Ask };

// What a job read against what its source declares.
struct ReadTally {
    int frames_read = 0;
    int frames_declared = 0;        // the container's count; 0 or less when it gives none
    double seconds_read = 0.0;      // how long the frames read last
    double seconds_declared = 0.0;  // the container's duration; 0 when unknown
    double fps = 0.0;               // the source's rate, 0 when it gives none
    int damaged_video = 0;          // pictures the decoder reported as damaged
    // The other streams that came out damaged, each named ("音轨 1 (aac): 12 处损坏").
    QStringList damaged_streams;
};

// The reason a read is not the whole source ("只读到 21/50 帧 (文件不完整)"), or an empty text
// when it is. One frame short is within what containers that estimate their count from the
// duration get wrong; by time where the container says how long it is.
QString shortfall_text(const ReadTally& tally);

// The question the window puts to the user: "只读到 21/50 帧，是否保存可读部分?".
QString salvage_question(const ReadTally& tally);

// Settles a shortfall by the policy, before the job puts its output in place: a whole read
// gives an empty text; Refuse (or a "no" to Ask) throws Failure with the shortfall, so that the
// old output stays; Keep (or a "yes") returns the caveat the job ends with.
QString settle_shortfall(const ReadTally& tally, PartialInput policy, Reporter& reporter);

}  // namespace corvanta
