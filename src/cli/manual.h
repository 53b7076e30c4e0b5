// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace corvanta::cli {

// The one description of the command line: the parser is built from it, and so is each
// command's --help, from which the package makes the manual pages and the shell completion
// (scripts/help_to_manual.py), so none of them can drift.
struct OptionDoc {
    QStringList names;  // "o", "output": one letter is a short option
    QString value;      // the value's name; empty for a switch
    QString help;       // one line, in the program's language
};

struct CommandDoc {
    QString name;  // "video", "image", "convert"
    QString summary;
    QStringList forms;  // the argument forms after the command's name
    std::vector<OptionDoc> options;
    QStringList notes;  // closing paragraphs
};

// Taken by every command.
const std::vector<OptionDoc>& common_options();
const std::vector<CommandDoc>& commands();
const CommandDoc* find_command(const QString& name);

// A parser that knows the command's own options and the common ones.
void add_options(QCommandLineParser& parser, const CommandDoc& command);

QString main_help();
QString command_help(const CommandDoc& command);

}  // namespace corvanta::cli
