// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/stream_duration.h"

#include <QString>
#include <QStringList>

namespace corvanta {

// Reads a track's length out of its "DURATION" tag by splitting it at the colons, with 0 standing
// for a tag that is missing, malformed or not positive.
double tagged_stream_duration(const AVStream* stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
    if (!tag)
        return 0.0;
    const QStringList parts = QString::fromLatin1(tag->value).split(QLatin1Char(':'));
    if (parts.size() != 3)
        return 0.0;
    bool ok_h = false;
    bool ok_m = false;
    bool ok_s = false;
    // "00:01:02.5" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5.
    const double seconds = parts[0].toDouble(&ok_h) * 3600.0 + parts[1].toDouble(&ok_m) * 60.0 +
                           parts[2].toDouble(&ok_s);
    return ok_h && ok_m && ok_s && seconds > 0.0 ? seconds : 0.0;
}

}  // namespace corvanta
