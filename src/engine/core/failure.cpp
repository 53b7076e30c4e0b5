// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/failure.h"

#include <new>

#include <opencv2/core.hpp>

namespace corvanta {

// Turns exceptions into user text by testing their dynamic type, with what() as the last resort;
// the other two functions work on the exception in flight.
QString error_text(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) return failure->text();
    if (const auto* cv_error = dynamic_cast<const cv::Exception*>(&e)) {
        // OpenCV's what() carries file and line; the user only needs the message.
        return QString::fromStdString(cv_error->err.empty() ? cv_error->msg : cv_error->err);
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) return QStringLiteral("内存不足");
    return QString::fromLocal8Bit(e.what());
}

QString current_exception_text() {
    try {
        // A bare throw needs an exception being handled; without one it calls std::terminate.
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
        // Without this handler and the next, the last one would turn a stop or skip into a plain
        // Failure.
        throw;
    } catch (const Skipped&) {
        throw;
    } catch (...) {
        throw Failure(prefix + current_exception_text());
    }
}

}  // namespace corvanta
