// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/failure.h"

#include <new>
#include <system_error>

#include <opencv2/core.hpp>

#include "engine/core/error_causes.h"

namespace corvanta {

QString error_text(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) return failure->text();
    // OpenCV's words are English with its source's file and line; the user reads the cause.
    if (const auto* cv_error = dynamic_cast<const cv::Exception*>(&e))
        return opencv_error_cause(*cv_error);
    if (dynamic_cast<const std::bad_alloc*>(&e)) return QStringLiteral("内存不足");
    if (const auto* system = dynamic_cast<const std::system_error*>(&e))
        return errno_cause(system->code().value());
    return QString::fromLocal8Bit(e.what());
}

QString current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return error_text(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

void rethrow_with_prefix(const QString& prefix) {
    try {
        throw;
    } catch (const Cancelled&) {
        throw;
    } catch (const Skipped&) {
        throw;
    } catch (...) {
        throw Failure(prefix + current_exception_text());
    }
}

}  // namespace corvanta
