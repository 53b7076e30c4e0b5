// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/paths.h"

#include <gtest/gtest.h>

using namespace corvanta;

struct PathCase {
    const char* path;
    const char* name;
    const char* folder;
    const char* extension;
    const char* stem;
};

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, SplitsNameFolderExtensionAndStem) {
    const PathCase& c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    EXPECT_EQ(file_name(path), QString::fromUtf8(c.name));
    EXPECT_EQ(folder_part(path), QString::fromUtf8(c.folder));
    EXPECT_EQ(extension_of(path), QString::fromUtf8(c.extension));
    EXPECT_EQ(stem_of(path), QString::fromUtf8(c.stem));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathRules,
    ::testing::Values(PathCase{"/v/movie.part1.mp4", "movie.part1.mp4", "/v", ".mp4",
                               "movie.part1"},
                      PathCase{"clip", "clip", "", "", "clip"},
                      PathCase{"/home/u/.bashrc", ".bashrc", "/home/u", "", ".bashrc"},
                      PathCase{"/x/clip.", "clip.", "/x", "", "clip."},
                      PathCase{"/a.mp4/CLIP.MOV", "CLIP.MOV", "/a.mp4", ".MOV", "CLIP"},
                      PathCase{"/视频 文件/假期.mkv", "假期.mkv", "/视频 文件", ".mkv", "假期"},
                      PathCase{"/top.png", "top.png", "/", ".png", "top"},
                      // A backslash is part of a Linux file name, never a separator.
                      PathCase{"/in/a\\b.png", "a\\b.png", "/in", ".png", "a\\b"},
                      PathCase{"C:\\x.jpg", "C:\\x.jpg", "", ".jpg", "C:\\x"}));

TEST(SiblingPath, KeepsTheFolderAndReplacesTheExtension) {
    EXPECT_EQ(sibling_path(QStringLiteral("/v/holiday.mov"), QStringLiteral("_enhanced"),
                           QStringLiteral(".mp4")),
              QStringLiteral("/v/holiday_enhanced.mp4"));
    EXPECT_EQ(sibling_path(QStringLiteral("a.b.mkv"), QStringLiteral("_enhanced"),
                           QStringLiteral(".mp4")),
              QStringLiteral("a.b_enhanced.mp4"));
    EXPECT_EQ(sibling_path(QStringLiteral("/p/clip"), QStringLiteral("_converted"), QString()),
              QStringLiteral("/p/clip_converted"));
}

// Names as the system has them: UTF-8 or not (GBK from a Chinese Windows archive, Latin-1,
// a lone continuation byte), each must come back byte for byte, show its strange bytes escaped
// in messages, and be told apart from names that need no care.
TEST(PathBytes, EveryNameSurvivesTheTripThroughTextUnchanged) {
    struct Case {
        QByteArray bytes;
        const char* shown;
        bool undecodable;
    };
    const Case cases[] = {
        {QByteArray("/v/clip.mp4"), "/v/clip.mp4", false},
        {QByteArray("/v/视频 1.mp4"), "/v/视频 1.mp4", false},
        {QByteArray("/v/\xF0\x9F\x8E\xAC.mp4"), "/v/\xF0\x9F\x8E\xAC.mp4", false},  // 🎬
        // "中文" in GBK; "视频" (CA D3 C6 B5) ends in a pair that happens to be UTF-8.
        {QByteArray("/v/\xD6\xD0\xCE\xC4.mp4"), "/v/\\xd6\\xd0\\xce\\xc4.mp4", true},
        {QByteArray("/v/\xCA\xD3\xC6\xB5.mp4"), "/v/\\xca\\xd3\xC6\xB5.mp4", true},
        {QByteArray("caf\xE9.png"), "caf\\xe9.png", true},
        {QByteArray("\x80start"), "\\x80start", true},
        // Overlong and surrogate encodings are no UTF-8 either.
        {QByteArray("\xC0\xAF"), "\\xc0\\xaf", true},
        {QByteArray("\xED\xA0\x80"), "\\xed\\xa0\\x80", true},
        // A valid character cut off at the end of the name.
        {QByteArray("end\xE8\xA7"), "end\\xe8\\xa7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const QString text = path_from_bytes(c.bytes);
        EXPECT_EQ(path_bytes(text), c.bytes);
        EXPECT_EQ(shown_path(text), QString::fromUtf8(c.shown));
        EXPECT_EQ(has_undecodable_bytes(text), c.undecodable);
        // Bytes are handed to the system as they are: no such name is refused.
        EXPECT_TRUE(unusable_name_reason(text).isEmpty());
        // A NUL is the one thing a name cannot hold; the refusal shows the name escaped.
        const QString with_nul = text + QChar(u'\0') + QStringLiteral("x");
        EXPECT_TRUE(unusable_name_reason(with_nul).contains(QString::fromUtf8(c.shown) +
                                                            QStringLiteral("\\0x")));
    }
    // What a lossy decoder made of such a name (U+FFFD) can no longer name the file.
    EXPECT_TRUE(has_undecodable_bytes(QString::fromUtf8("/v/\xCA\xD3.mp4")));
}
