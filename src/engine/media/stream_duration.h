// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace corvanta {

// The stream's own length from its "DURATION" tag ("00:01:02.500000000"), as Matroska's writers
// record it for each track; 0 when it has none. Matroska gives no other length per track, and
// the file's length is that of its longest track: a subtitle left showing past the picture's
// end made a whole video look cut off.
double tagged_stream_duration(const AVStream* stream);

}  // namespace corvanta
