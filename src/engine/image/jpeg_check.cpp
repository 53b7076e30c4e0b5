// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/jpeg_check.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace corvanta {

namespace {

struct Complaints {
    jpeg_error_mgr manager{};
    std::jmp_buf stop{};
    QString first;
};

QString message_of(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    return QString::fromLocal8Bit(text);
}

// Warnings (level -1) are what the default handler prints and ignores: the first one is kept
// and the pass ends there, as the answer is known. Trace messages (level >= 0) are not kept.
void on_message(j_common_ptr info, int level) {
    auto* complaints = reinterpret_cast<Complaints*>(info->err);
    if (level >= 0)
        return;
    complaints->first = message_of(info);
    std::longjmp(complaints->stop, 1);
}

void on_error(j_common_ptr info) {
    auto* complaints = reinterpret_cast<Complaints*>(info->err);
    complaints->first = message_of(info);
    std::longjmp(complaints->stop, 1);
}

void on_output(j_common_ptr) {}  // never standard error

}  // namespace

QString jpeg_data_complaint(const QByteArray& bytes) {
    // Everything the jump leaves behind lives outside the setjmp frame.
    Complaints complaints;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&complaints.manager);
    complaints.manager.emit_message = on_message;
    complaints.manager.error_exit = on_error;
    complaints.manager.output_message = on_output;
    std::vector<JSAMPLE> row;
    jpeg_create_decompress(&info);
    if (setjmp(complaints.stop) == 0) {
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        // The entropy-coded data is read whole at any size; an eighth spares the inverse
        // transform most of its work and the row most of its memory.
        info.scale_num = 1;
        info.scale_denom = 8;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&info);
        row.resize(static_cast<size_t>(info.output_width) *
                   static_cast<size_t>(info.output_components));
        JSAMPROW rows[1] = {row.data()};
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(&info, rows, 1);
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return complaints.first;
}

}  // namespace corvanta
