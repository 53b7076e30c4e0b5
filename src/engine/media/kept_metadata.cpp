// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media/kept_metadata.h"

#include <cstring>

#include "engine/platform/paths.h"
#include "engine/media/av_util.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace corvanta {

namespace {

// MOV's family, by extension: the containers whose muxer writes mdta keys.
bool keeps_keys(const QString& output_path) {
    static const QStringList family{QStringLiteral("mov"), QStringLiteral("mp4"),
                                    QStringLiteral("m4v")};
    // Lowercasing lets "CLIP.MOV" match the lower-case list.
    return family.contains(container_extension(output_path).toLower());
}

}  // namespace

bool has_keyed_metadata(const AVDictionary* metadata) {
    const AVDictionaryEntry* e = nullptr;
    // The empty key with this flag matches every entry, and passing `e` back resumes after it; a
    // null dictionary ends the loop at once.
    while ((e = av_dict_get(metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
        if (std::strchr(e->key, '.'))
            return true;
    return false;
}

AVDictionary* metadata_muxer_options(const AVFormatContext* output, const AVDictionary* metadata) {
    if (!has_keyed_metadata(metadata) || !output->priv_data ||
        !av_opt_find(output->priv_data, "movflags", nullptr, 0, 0))
        return nullptr;
    AVDictionary* options = nullptr;
    // The leading "+" adds the flag to the muxer's current movflags instead of replacing them.
    av_dict_set(&options, "movflags", "+use_metadata_tags", 0);
    return options;
}

QStringList kept_metadata_arguments(const QString& input_path, const QString& output_path) {
    AvInput input = open_media_input(input_path);
    if (!input)
        return {};
    QStringList args{QStringLiteral("-map_metadata"), QStringLiteral("0")};
    if (const AVDictionaryEntry* t = av_dict_get(input->metadata, "creation_time", nullptr, 0))
        args << QStringLiteral("-metadata")
             << QStringLiteral("creation_time=") + QString::fromUtf8(t->value);
    // No muxer is open here to ask, as metadata_muxer_options does, so the output's extension
    // decides.
    if (keeps_keys(output_path) && has_keyed_metadata(input->metadata))
        args << QStringLiteral("-movflags") << QStringLiteral("+use_metadata_tags");
    return args;
}

QStringList kept_timing_arguments(const QString& output_path) {
    if (container_extension(output_path).toLower() == QLatin1String("avi"))
        return {};
    return {QStringLiteral("-fps_mode"), QStringLiteral("passthrough")};
}

void insert_before_output(QStringList& args, const QString& output_arg,
                          const QStringList& options) {
    // Searching from the end picks the output even when an earlier argument, such as the input,
    // has the same text.
    qsizetype at = args.lastIndexOf(output_arg);
    if (at < 0)
        at = args.size();
    // Each insert at the fixed `at` pushes the previous one right, so going backwards keeps the
    // order: for {a, b} at 3, b goes in at 3, then a takes 3 and b moves to 4.
    for (qsizetype i = options.size(); i-- > 0;)
        args.insert(at, options[i]);
}

}  // namespace corvanta
