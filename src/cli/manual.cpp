#include "cli/manual.h"

#include <QTextStream>

#include "corvanta_version.h"
#include "engine/video/encoder_settings.h"

namespace corvanta::cli {

namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

QString dashed(const QString& name) {
    return QString::fromLatin1(name.size() == 1 ? "-" : "--") + name;
}

// "-o, --output FILE" as help and manual show it.
QString spelled(const OptionDoc& option) {
    QStringList names;
    for (const QString& name : option.names)
        names << dashed(name);
    QString text = names.join(QStringLiteral(", "));
    if (!option.value.isEmpty())
        text += u' ' + option.value;
    return text;
}

QString option_lines(const std::vector<OptionDoc>& options) {
    QString text;
    for (const OptionDoc& option : options)
        text += QStringLiteral("  %1\n      %2\n").arg(spelled(option), option.help);
    return text;
}

// man(7) wants its hyphens and backslashes escaped.
QString roff(QString text) {
    return text.replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
}

QString roff_options(const std::vector<OptionDoc>& options) {
    QString text;
    for (const OptionDoc& option : options)
        text += QStringLiteral(".TP\n.B %1\n%2\n").arg(roff(spelled(option)), roff(option.help));
    return text;
}

const char* const kExitStatus =
    "退出状态: 0 全部完成 (或因输出已存在而跳过); 1 有文件失败; 2 用法错误; "
    "128+信号 被 SIGINT (130)、SIGTERM (143) 或 SIGHUP (129) 停止, 正在处理的文件干净地停下, "
    "不留下半成品";

}  // namespace

const std::vector<OptionDoc>& common_options() {
    static const std::vector<OptionDoc> options = {
        {{QStringLiteral("o"), QStringLiteral("output")},
         QStringLiteral("FILE"),
         q("单个输入的输出路径"),
         {}},
        {{QStringLiteral("out-dir")},
         QStringLiteral("DIR"),
         q("输出写入此文件夹 (不存在时创建)"),
         {}},
        {{QStringLiteral("name")},
         QStringLiteral("TEMPLATE"),
         q("输出文件名模板, 可用 {stem} {factor} {fps} {ext}"),
         {}},
        {{QStringLiteral("overwrite")}, {}, q("替换已存在的输出 (否则跳过)"), {}},
        {{QStringLiteral("j"), QStringLiteral("jobs")},
         QStringLiteral("N"),
         q("同时处理的文件数 (1-16, 不超过工作线程总数)"),
         {}},
        {{QStringLiteral("r"), QStringLiteral("recursive")}, {}, q("文件夹包括其子文件夹"), {}},
        {{QStringLiteral("files-from")},
         QStringLiteral("FILE"),
         q("从文件读取输入路径, 每行一个 (- 为标准输入)"),
         {}},
        {{QStringLiteral("0"), QStringLiteral("null")},
         {},
         q("--files-from 的路径以 NUL 分隔"),
         {}},
        {{QStringLiteral("dry-run")}, {}, q("只列出输入、输出和将被跳过的文件及原因, 不处理"), {}},
        {{QStringLiteral("json")}, {}, q("标准输出每行一个 JSON 对象: 开始、进度、结束和汇总"), {}},
        {{QStringLiteral("q"), QStringLiteral("quiet")}, {}, q("只在标准错误输出错误"), {}},
        {{QStringLiteral("verbose")}, {}, q("打印每个文件的日志行, 标明文件名"), {}},
        {{QStringLiteral("h"), QStringLiteral("help")}, {}, q("显示此命令的帮助"), {}},
    };
    return options;
}

const std::vector<CommandDoc>& commands() {
    static const std::vector<CommandDoc> list = {
        {QStringLiteral("video"),
         q("用光流插帧提高视频帧率, 保留音频"),
         {QStringLiteral("INPUT OUTPUT [选项]"), QStringLiteral("INPUT... [选项]")},
         {
             {{QStringLiteral("factor")},
              QStringLiteral("2|4|8|14"),
              q("帧率倍数 (默认 4)"),
              {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8"),
               QStringLiteral("14")}},
             {{QStringLiteral("fps")},
              QStringLiteral("RATE"),
              q("目标帧率, 如 60 或 60000/1001; 每帧按其准确时间插出, 保留音频"),
              {}},
             {{QStringLiteral("slowmo")},
              QStringLiteral("K"),
              q("慢动作: 保持原帧率, 视频变长 K 倍 (2-64), 不保留音频"),
              {}},
             {{QStringLiteral("level")},
              QStringLiteral("0-3"),
              q("画质增强等级 (默认 2, 0 不增强)"),
              {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
             {{QStringLiteral("method")},
              QStringLiteral("optical|linear"),
              q("插帧算法: 跟随运动 (默认) 或交叉淡化"),
              {QStringLiteral("optical"), QStringLiteral("linear")}},
             {{QStringLiteral("codec")},
              video_codec_names().join(u'|'),
              q("视频编码器"),
              video_codec_names()},
             {{QStringLiteral("crf")}, QStringLiteral("N"), q("编码质量, 数值越小越好"), {}},
             {{QStringLiteral("preset")},
              QStringLiteral("NAME"),
              q("编码器预设 (ProRes 为其档次)"),
              {}},
             {{QStringLiteral("audio")},
              audio_mode_names().join(u'|'),
              q("音频: 原样复制 (默认) 或转为 AAC"),
              audio_mode_names()},
         },
         {q("默认输出名: <名称>_x2 (倍数)、<名称>_60fps (目标帧率)、<名称>_slowmo4 (慢动作)。"),
          q("OUTPUT 为文件夹或 frames/%06d.png 这样的模式时输出 PNG 图片序列。")}},
        {QStringLiteral("image"),
         q("增强图片"),
         {QStringLiteral("INPUT OUTPUT [选项]"), QStringLiteral("INPUT... [选项]")},
         {{{QStringLiteral("level")},
           QStringLiteral("0-4"),
           q("增强等级 (默认 3, 4 另加慢速降噪)"),
           {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
            QStringLiteral("4")}}},
         {q("默认输出名: <名称>_enhanced, 保持原格式。")}},
        {QStringLiteral("convert"),
         q("转换视频或图片的格式"),
         {QStringLiteral("INPUT OUTPUT [选项]"), QStringLiteral("INPUT... [--to EXT] [选项]")},
         {{{QStringLiteral("quality")},
           QStringLiteral("low|medium|high"),
           q("质量 (默认 medium)"),
           {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")}},
          {{QStringLiteral("to")},
           QStringLiteral("EXT"),
           q("批量时的目标格式, 视频和图片各可给一次 (如 --to mkv --to png)"),
           {}}},
         {q("默认输出名: <名称>_converted; 单个文件的格式由 OUTPUT 的扩展名决定。")}},
    };
    return list;
}

const CommandDoc* find_command(const QString& name) {
    for (const CommandDoc& command : commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

void add_options(QCommandLineParser& parser, const CommandDoc& command) {
    for (const auto* options : {&command.options, &common_options()})
        for (const OptionDoc& option : *options)
            parser.addOption(QCommandLineOption(option.names, option.help, option.value));
}

QString main_help() {
    QString text = q("用法:\n");
    for (const CommandDoc& command : commands())
        for (const QString& form : command.forms)
            text += QStringLiteral("  corvanta-cli %1 %2\n").arg(command.name, form);
    text += q("  corvanta-cli --version\n\n命令:\n");
    for (const CommandDoc& command : commands())
        text += QStringLiteral("  %1  %2\n").arg(command.name, -8).arg(command.summary);
    text += q("\n每个命令的选项: corvanta-cli 命令 --help\n") + q(kExitStatus) + u'\n';
    return text;
}

QString command_help(const CommandDoc& command) {
    QString text = QStringLiteral("%1\n\n").arg(command.summary) + q("用法:\n");
    for (const QString& form : command.forms)
        text += QStringLiteral("  corvanta-cli %1 %2\n").arg(command.name, form);
    text += q("\n选项:\n") + option_lines(command.options) + q("\n通用选项:\n") +
            option_lines(common_options()) + u'\n';
    for (const QString& note : command.notes)
        text += note + u'\n';
    text += q("多个输入或文件夹时, 已存在的输出被跳过; 失败的文件不影响其他文件。\n") +
            q(kExitStatus) + u'\n';
    return text;
}

QString manual_page(const QString& program) {
    QString text;
    QTextStream page(&text);
    page << ".TH " << program.toUpper() << " 1 \"\" \"Corvanta " << kVersion
         << "\" \"User Commands\"\n.SH NAME\n";
    if (program != QStringLiteral("corvanta-cli")) {
        page << "corvanta \\- " << roff(q("提高视频帧率、增强图片和转换媒体格式的窗口程序"))
             << "\n.SH SYNOPSIS\n.B corvanta\n.SH DESCRIPTION\n"
             << roff(q("Corvanta 的窗口有三个页面: 视频插帧、图片增强和格式转换。"
                       "同样的工作也可以在命令行中批量完成。"))
             << "\n.SH SEE ALSO\n.BR corvanta\\-cli (1)\n";
        return text;
    }
    page << "corvanta\\-cli \\- " << roff(q("在命令行中提高视频帧率、增强图片和转换媒体格式"))
         << "\n.SH SYNOPSIS\n";
    for (const CommandDoc& command : commands())
        for (const QString& form : command.forms)
            page << ".B corvanta\\-cli " << command.name << "\n" << roff(form) << "\n.br\n";
    page << ".B corvanta\\-cli \\-\\-version\n.SH DESCRIPTION\n";
    for (const CommandDoc& command : commands())
        page << ".TP\n.B " << command.name << "\n" << roff(command.summary) << "\n";
    page << ".PP\n"
         << roff(q("两个路径且没有 -o 或 --out-dir 时, 第一个是输入, 第二个是输出; 已存在的输出"
                   "只有给了 --overwrite 才会被替换。否则每个路径都是输入, 文件夹代表其中该命令"
                   "能处理的文件。"))
         << "\n";
    for (const CommandDoc& command : commands()) {
        page << ".SH " << command.name.toUpper() << "\n" << roff_options(command.options);
        for (const QString& note : command.notes)
            page << ".PP\n" << roff(note) << "\n";
    }
    page << ".SH OPTIONS\n"
         << roff_options(common_options()) << ".SH EXIT STATUS\n"
         << roff(q(kExitStatus)) << "\n.SH SEE ALSO\n.BR corvanta (1),\n.BR ffmpeg (1)\n";
    return text;
}

QString bash_completion() {
    QString text;
    QTextStream out(&text);
    out << "# bash completion for corvanta-cli\n_corvanta_cli() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    local cmd=${COMP_WORDS[1]} words=\n"
           "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
           "        COMPREPLY=($(compgen -W \"";
    for (const CommandDoc& command : commands())
        out << command.name << ' ';
    out << "--help --version\" -- \"$cur\")); return\n    fi\n    case \"$cmd $prev\" in\n";
    for (const CommandDoc& command : commands()) {
        for (const auto* options : {&command.options, &common_options()}) {
            for (const OptionDoc& option : *options) {
                if (option.value.isEmpty())
                    continue;
                for (const QString& name : option.names) {
                    out << "        \"" << command.name << ' ' << dashed(name) << "\") ";
                    if (!option.choices.isEmpty())
                        out << "words=\"" << option.choices.join(u' ') << "\" ;;\n";
                    else if (option.value == QStringLiteral("FILE") ||
                             option.value == QStringLiteral("DIR"))
                        out << "COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
                    else
                        out << "COMPREPLY=(); return ;;\n";
                }
            }
        }
    }
    out << "        *)\n            case \"$cur\" in\n";
    for (const CommandDoc& command : commands()) {
        out << "            -*) [[ $cmd == " << command.name << " ]] && words=\"";
        for (const auto* options : {&command.options, &common_options()})
            for (const OptionDoc& option : *options)
                for (const QString& name : option.names)
                    out << dashed(name) << ' ';
        out << "\" ;;&\n";
    }
    out << "            *) [[ -z $words ]] && { COMPREPLY=($(compgen -f -- \"$cur\")); return; } "
           ";;\n"
           "            esac ;;\n    esac\n"
           "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n}\n"
           "complete -o filenames -o bashdefault -F _corvanta_cli corvanta-cli\n";
    return text;
}

}  // namespace corvanta::cli
