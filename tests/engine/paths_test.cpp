#include "engine/core/paths.h"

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
