// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/bad_inputs.h"

#include <sys/stat.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace corvanta::testing {

namespace {

// Builds the corpus of unusable input files for the tests and compares a folder's contents before
// and after. make_bad_inputs has ffmpeg produce a few valid media files, reads them back, then
// cuts, patches or copies their bytes into the corpus, next to random data and PNGs assembled by
// hand. Those PNGs rest on small helpers for big-endian numbers, checksummed chunks and raw
// deflate, so each header can claim what the test wants while its checksums still match.
// Separately, snapshot reads a folder into a map and changed_files reports how two such maps
// differ.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// The length field counts `data` alone, while the CRC also covers the four type letters, so the
// two are taken from different byte ranges. `type` must supply at least four characters.
QByteArray png_chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    const auto crc = static_cast<quint32>(::crc32(
        0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size())));
    return be32(static_cast<quint32>(data.size())) + body + be32(crc);
}

// Raw deflate of `input`, ended by a full flush (so identical pieces compress identically and
// can be repeated) or, when `last`, by the final block.
QByteArray deflate_piece(const QByteArray& input, bool last) {
    // Zeroed allocator fields make zlib use its own malloc and free.
    z_stream z{};
    // Negative window bits give raw deflate with no header or trailer, which lets the caller join
    // pieces and wrap them once in a zlib stream of its own.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // Sized for the worst case plus room for the flush marker, because the single deflate call
    // below has to fit its whole output.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(input.size())) + 64),
                   '\0');
    // zlib's input pointer is not const by default; deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // A full flush ends on a byte boundary and forgets earlier data, so a piece never refers back
    // to what stands before it.
    deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// The same seed gives the same bytes on every run, so a failing input can be reproduced.
QByteArray random_bytes(qsizetype size, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng.generate() & 0xFF);
    return bytes;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the full path, with the file already closed. The check is an EXPECT because a gtest
// ASSERT cannot be used in a function that returns a value.
QString write(const ScratchDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.file(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(bytes);
    return f.fileName();
}

}  // namespace

QByteArray zero_png_bomb(quint32 side) {
    // Every row is its filter byte and `side` zeros, so the whole image stream is zeros: one
    // row compressed once and repeated, and an Adler-32 that needs no pass over a gigabyte
    // (a stays 1, b grows by one per byte).
    const QByteArray row(static_cast<qsizetype>(side) + 1, '\0');
    const QByteArray piece = deflate_piece(row, false);
    // The two-byte zlib header, announcing deflate with a 32 KB window to match the 15 window bits
    // of the pieces.
    QByteArray stream("\x78\xda", 2);
    stream.reserve(piece.size() * side + 16);
    for (quint32 i = 0; i < side; ++i)
        stream += piece;
    // Flushed pieces are not final blocks, so an empty final one must close the stream.
    stream += deflate_piece({}, true);
    // Widened before multiplying: from a side of 65536 on, the product no longer fits 32 bits.
    const quint64 total = quint64(side) * (side + 1);
    // Adler-32 keeps b in the high half and a in the low. For a side of 30000 the total is
    // 900030000, which leaves 33544 modulo 65521, so the bytes are 83 08 00 01.
    stream += be32(static_cast<quint32>(((total % 65521u) << 16) | 1u));

    // Eight bits per sample, colour type 0 for grey, then default compression, filter and no
    // interlacing. The explicit length keeps the zero bytes, which would otherwise end the string.
    const QByteArray ihdr = be32(side) + be32(side) + QByteArray("\x08\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", stream) + png_chunk("IEND", {});
}

// Needs a working ffmpeg. The valid originals stay in the "sources" subfolder, apart from the
// corpus files.
std::vector<BadInput> make_bad_inputs(const ScratchDir& dir) {
    const QString sources = dir.file(QStringLiteral("sources"));
    EXPECT_TRUE(QDir().mkpath(sources));
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=160x120:rate=25"), QStringLiteral("-frames:v"),
                QStringLiteral("30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                sources + QStringLiteral("/clip.mp4")});
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine"), QStringLiteral("-t"), QStringLiteral("0.5"),
                sources + QStringLiteral("/sound.wav")});
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=64x48"), QStringLiteral("-frames:v"),
                QStringLiteral("1"), sources + QStringLiteral("/picture.png")});
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=64x48"), QStringLiteral("-frames:v"),
                QStringLiteral("1"), sources + QStringLiteral("/picture.jpg")});
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("color=s=2x2:d=0.4"), QStringLiteral("-vf"),
                QStringLiteral("scale=1:1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                sources + QStringLiteral("/one pixel.mp4")});
    run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=64x48:duration=0.3"), QStringLiteral("-loop"),
                QStringLiteral("0"), sources + QStringLiteral("/moving.webp")});
    const QByteArray clip = read_all(sources + QStringLiteral("/clip.mp4"));
    const QByteArray sound = read_all(sources + QStringLiteral("/sound.wav"));
    const QByteArray png = read_all(sources + QStringLiteral("/picture.png"));
    const QByteArray jpeg = read_all(sources + QStringLiteral("/picture.jpg"));

    const QByteArray ihdr = be32(100000) + be32(100000) + QByteArray("\x08\x02\0\0\0", 5);
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), so the
    // original resumes at 33. The new chunk has a correct CRC, so only the claimed size is false.
    const QByteArray lying = png.left(8) + png_chunk("IHDR", ihdr) + png.mid(33);
    // A JPEG whose frame header claims 18000 × 18000 over the data of 64 × 48.
    QByteArray claiming_jpeg = jpeg;
    // FF C0 marks the frame header of a baseline JPEG.
    const qsizetype sof = claiming_jpeg.indexOf(QByteArray("\xff\xc0", 2));
    EXPECT_GT(sof, 0);
    // Past the marker (2 bytes), length (2) and precision (1) come height and width, two bytes
    // each; 18000 is 46 50 in both.
    claiming_jpeg.replace(sof + 5, 4, be32((18000u << 16) | 18000u));
    // 240 bytes: 78 three-byte characters and ".png" or ".mp4" after two more letters.
    const QString long_stem = QString(78, QChar(0x9577)) + QStringLiteral("ab");

    // Building the list also writes the files. The folder and the pipe are only named here and
    // created afterwards, and the unreadable file loses its permissions last, since it has to be
    // written first.
    std::vector<BadInput> corpus{
        {QStringLiteral("zero-length video"), write(dir, QStringLiteral("空文件 empty.mp4"), {})},
        {QStringLiteral("zero-length picture"), write(dir, QStringLiteral("-empty.png"), {}), true},
        {QStringLiteral("random bytes as a video"),
         write(dir, QStringLiteral("random bytes 随机.mp4"), random_bytes(65536, 1))},
        {QStringLiteral("random bytes as a picture"),
         write(dir, QStringLiteral("random%d.png"), random_bytes(65536, 2)), true},
        {QStringLiteral("truncated video"),
         write(dir, QStringLiteral("截断 truncated.mp4"), clip.left(clip.size() / 2))},
        {QStringLiteral("truncated JPEG"),
         write(dir, QStringLiteral("truncated.jpg"), jpeg.left(jpeg.size() / 2)), true},
        {QStringLiteral("truncated PNG"),
         write(dir, QStringLiteral("truncated.png"), png.left(png.size() / 2)), true},
        {QStringLiteral("sound named as a video"),
         write(dir, QStringLiteral("sound only.mp4"), sound)},
        {QStringLiteral("sound named as a picture"), write(dir, QStringLiteral("sound.jpg"), sound),
         true},
        {QStringLiteral("PNG claiming 100000 x 100000"),
         write(dir, QStringLiteral("lying header.png"), lying), true},
        {QStringLiteral("decompression bomb"),
         write(dir, QStringLiteral("bomb.png"), zero_png_bomb(33000)), true},
        {QStringLiteral("unreadable"),
         write(dir, QStringLiteral("unreadable.png"), png.left(png.size() / 2)), true},
        {QStringLiteral("a folder"), dir.file(QStringLiteral("folder.mp4"))},
        // Nobody ever writes into it: whoever opens it to read waits forever.
        {QStringLiteral("a named pipe"), dir.file(QStringLiteral("pipe 管道.mp4"))},
        {QStringLiteral("a newline in the name"),
         write(dir, QStringLiteral("line\nbreak.mp4"), random_bytes(4096, 3))},
        {QStringLiteral("240-byte name"),
         write(dir, long_stem + QStringLiteral(".png"), random_bytes(4096, 4)), true},
        {QStringLiteral("grey PNG of 30000 x 30000"),
         write(dir, QStringLiteral("grey 30000.png"), zero_png_bomb(30000)), true},
        {QStringLiteral("JPEG claiming 18000 x 18000 over 64 x 48 of data"),
         write(dir, QStringLiteral("claims 18000.jpg"), claiming_jpeg), true},
        {QStringLiteral("a video of 1 x 1"),
         write(dir, QStringLiteral("one pixel.mp4"),
               read_all(sources + QStringLiteral("/one pixel.mp4")))},
        {QStringLiteral("animated WebP"),
         write(dir, QStringLiteral("moving.webp"),
               read_all(sources + QStringLiteral("/moving.webp"))),
         true},
        {QStringLiteral("240-byte video name"),
         write(dir, long_stem + QStringLiteral(".mp4"), clip.left(1000))},
    };
    EXPECT_TRUE(QDir().mkpath(dir.file(QStringLiteral("folder.mp4"))));
    EXPECT_EQ(
        ::mkfifo(QFile::encodeName(dir.file(QStringLiteral("pipe 管道.mp4"))).constData(), 0600),
        0);
    // Unreadable for anyone but root; root reads it and finds it cut off.
    QFile::setPermissions(dir.file(QStringLiteral("unreadable.png")), QFileDevice::Permissions{});
    return corpus;
}

// An empty result means nothing changed. Gone and changed names come first, then new ones, each
// group in name order because the maps are sorted.
QStringList changed_files(const std::map<QString, QByteArray>& before,
                          const std::map<QString, QByteArray>& after) {
    QStringList changed;
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end())
            changed << name + QStringLiteral(" (gone)");
        else if (it->second != bytes)
            changed << name + QStringLiteral(" (changed)");
    }
    // The first pass only walks the old names, so files that appeared since need this second one.
    for (const auto& entry : after) {
        if (!before.count(entry.first))
            changed << entry.first + QStringLiteral(" (new)");
    }
    return changed;
}

// Looks at one level only: a subfolder is listed by name with empty bytes, so changes inside it do
// not show.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> files;
    const QDir dir(folder);
    // System entries bring in what QDir would otherwise leave out, such as pipes and broken links.
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        files[name] = read_all(dir.filePath(name));
    }
    return files;
}

}  // namespace corvanta::testing
