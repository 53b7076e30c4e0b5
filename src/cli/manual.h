#pragma once

#include <vector>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace corvanta::cli {

// The one description of the command line: the parser is built from it, and so are each
// command's --help, the manual pages and the shell completion, so none of them can drift.
struct OptionDoc {
    QStringList names;    // "o", "output": one letter is a short option
    QString value;        // the value's name; empty for a switch
    QString help;         // one line, in the program's language
    QStringList choices;  // the values it takes, where there is a fixed set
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
// The manual page of "corvanta-cli" or of "corvanta" (the window), in man(7) markup.
QString manual_page(const QString& program);
QString bash_completion();

}  // namespace corvanta::cli
