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

// Thrown when the user stops a job; never shown as a failure.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The text of any caught exception, for the "❌ …: {error}" lines.
QString error_text(const std::exception& e);
QString current_exception_text();

}  // namespace corvanta
