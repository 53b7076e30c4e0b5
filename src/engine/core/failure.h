// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>

#include <QString>

namespace corvanta {

// A failure that carries the text the user reads (Chinese, as shown in the log and the box).
class Failure : public std::exception {
public:
    explicit Failure(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString text_;
    std::string utf8_;
};

// Thrown when a job must leave what it would make as it found it (a file there that may not be
// replaced): the job is skipped, which is neither a success nor its failure.
class Skipped : public Failure {
public:
    using Failure::Failure;
};

// Thrown when the user stops a job; never shown as a failure.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The text of any caught exception, for the "❌ …: {error}" lines.
QString error_text(const std::exception& e);
QString current_exception_text();

// For a step that puts its own prefix before any failure from below ("图片转换失败: …"):
// rethrows the exception in flight as a Failure with the prefix, while a stop and a skip pass
// unchanged, since they are no failure of the step. Call inside a catch block only.
[[noreturn]] void rethrow_with_prefix(const QString& prefix);

}  // namespace corvanta
