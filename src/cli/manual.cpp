// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/manual.h"

#include "engine/media/encoder_settings.h"

namespace corvanta::cli {

namespace {

// Keeps the tables of commands and options and derives both the parser's options and the help
// texts from them. The tables are built on first use and then live as long as the program, so the
// references and pointers handed out stay valid. main looks a command up with find_command, gives
// the entry to add_options, and prints main_help or command_help when help is wanted. An option or
// a note changed in a table thus changes the parser or the help without further edits.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// The length alone decides: "o" gives "-o", "output" gives "--output".
QString dashed(const QString& name) {
    return QString::fromLatin1(name.size() == 1 ? "-" : "--") + name;
}

// "-o, --output FILE" as help and manual show it.
QString spelled(const OptionDoc& option) {
    QStringList names;
    for (const QString& name : option.names)
        names << dashed(name);
    // Names "j" and "jobs" with the value "N" give "-j, --jobs N". A switch has an empty value and
    // gets no trailing space.
    QString text = names.join(QStringLiteral(", "));
    if (!option.value.isEmpty())
        text += u' ' + option.value;
    return text;
}

// Two lines an option: the spelling indented by two spaces, its help by six. The manual pages and
// the completion are made from this text, so a change of layout reaches them as well.
QString option_lines(const std::vector<OptionDoc>& options) {
    QString text;
    for (const OptionDoc& option : options)
        text += QStringLiteral("  %1\n      %2\n").arg(spelled(option), option.help);
    return text;
}

// Closes both the general help and each command's. The signal codes are 128 plus the number, as
// run_command returns them: SIGHUP 1 gives 129, SIGINT 2 gives 130, SIGQUIT 3 gives 131 and
// SIGTERM 15 gives 143. A change to the exit codes has to be repeated here.
const char* const kExitStatus =
    "退出状态: 0 全部完成 (或因输出已存在而跳过); 1 有文件失败; 2 用法错误; "
    "128+信号 被 SIGINT (130)、SIGTERM (143)、SIGHUP (129) 或 SIGQUIT (131) 停止, 正在处理的文件干净地停下, "
    "不留下半成品";

// "o,output": the names; a value "a|b|c" is also the set of choices the completion offers.
OptionDoc option(const char* names, const QString& value, const char* help) {
    // Names go through Latin-1, so they have to stay plain ASCII; the help is UTF-8 and goes
    // through q().
    return {QString::fromLatin1(names).split(u','), value, q(help)};
}

}  // namespace

const std::vector<OptionDoc>& common_options() {
    // The order here is the order in the help. An empty value makes a switch: the parser then
    // expects nothing after it.
    static const std::vector<OptionDoc> options = {
        option("o,output", QStringLiteral("FILE"), "单个输入的输出路径"),
        option("out-dir", QStringLiteral("DIR"), "输出写入此文件夹 (不存在时创建)"),
        option("name", QStringLiteral("TEMPLATE"),
               "输出文件名模板, 可用 {stem} {factor} {fps} {ext}"),
        option("overwrite", {}, "替换已存在的输出 (否则跳过)"),
        option("salvage", {},
               "源文件不完整或损坏时保存可读部分 (结果标为 ⚠️); 否则该文件失败, "
               "旧输出保留"),
        option("j,jobs", QStringLiteral("N"), "同时处理的文件数 (1-16, 不超过工作线程总数)"),
        option("r,recursive", {}, "文件夹包括其子文件夹"),
        option("files-from", QStringLiteral("FILE"), "从文件读取输入路径, 每行一个 (- 为标准输入)"),
        option("0,null", {}, "--files-from 的路径以 NUL 分隔"),
        option("dry-run", {}, "只列出输入、输出和将被跳过的文件及原因, 不处理"),
        option("json", {}, "标准输出每行一个 JSON 对象: 开始、进度、结束和汇总"),
        option("q,quiet", {}, "只在标准错误输出错误"),
        option("verbose", {}, "打印每个文件的日志行, 标明文件名"),
        option("h,help", {}, "显示此命令的帮助"),
    };
    return options;
}

const std::vector<CommandDoc>& commands() {
    // Cut at the bar into two usage lines, one with an explicit output and one for a batch. A form
    // written this way cannot contain a bar of its own.
    const QString forms = QStringLiteral("INPUT OUTPUT [选项]|INPUT... [选项]");
    // Static because find_command hands out pointers into it. The codec and audio choices are
    // joined from the engine's own names, so the help follows them without a second list.
    static const std::vector<CommandDoc> list = {
        {QStringLiteral("video"),
         q("用光流插帧提高视频帧率, 保留音频"),
         forms.split(u'|'),
         {option("factor", QStringLiteral("2|4|8|14"), "帧率倍数 (默认 4)"),
          option("fps", QStringLiteral("RATE"),
                 "目标帧率, 如 60 或 60000/1001; 每帧按其准确时间插出, 保留音频"),
          option("slowmo", QStringLiteral("K"),
                 "慢动作: 保持原帧率, 视频变长 K 倍 (2-64), 不保留音频"),
          option("level", QStringLiteral("0|1|2|3"), "画质增强等级 (默认 2, 0 不增强)"),
          option("method", QStringLiteral("optical|linear"),
                 "插帧算法: 跟随运动 (默认) 或交叉淡化"),
          option("codec", video_codec_names().join(u'|'), "视频编码器"),
          option("crf", QStringLiteral("N"), "编码质量, 数值越小越好"),
          option("preset", QStringLiteral("NAME"), "编码器预设 (ProRes 为其档次)"),
          option("audio", audio_mode_names().join(u'|'),
                 "音频: 原样复制 (默认)、转为 AAC 或不要声音"),
          option("range", QStringLiteral("START END"),
                 "只输出影片的这一段 (秒数或 时:分:秒.毫秒, END 可为 end), "
                 "帧和时间与整片处理完全相同, "
                 "不含声音; 用 join 合并")},
         {q("默认输出名: <名称>_x2 (倍数)、<名称>_60fps (目标帧率)、<名称>_slowmo4 (慢动作)。"),
          q("OUTPUT 为文件夹或 frames/%06d.png 这样的模式时输出 PNG 图片序列。"),
          q("--range 的两端取最近的源帧: 从 START 处的源帧起, 到 END 处的源帧为止 (不含); 相接的段 "
            "(前一段的 END 等于后一段的 START) 每帧恰好出现一次。前面几帧也会读入, 以便镜头切换的"
            "判断与整片相同。")}},
        {QStringLiteral("join"),
         q("把 video --range 做出的各段无损拼接成整部影片, 加入源视频的声音、字幕、章节和标签"),
         {QStringLiteral("PART... -o OUTPUT --source INPUT [选项]")},
         {option("source", QStringLiteral("INPUT"), "各段所来自的源视频 (必需)")},
         {q("各段按时间排序后直接复制, 不重新编码; 结果与用同样设置处理整片相同 "
            "(无损编码时逐位相同)。"),
          q("缺少某段、两段重叠、或各段来自别的视频或用了不同设置时, 不写输出, 说明原因并以 1 "
            "退出。")}},
        {QStringLiteral("image"),
         q("增强图片"),
         forms.split(u'|'),
         {option("level", QStringLiteral("0|1|2|3|4"), "增强等级 (默认 3, 4 另加慢速降噪)")},
         {q("默认输出名: <名称>_enhanced, 保持原格式。")}},
        {QStringLiteral("convert"),
         q("转换视频或图片的格式"),
         {QStringLiteral("INPUT OUTPUT [选项]"), QStringLiteral("INPUT... [--to EXT] [选项]")},
         {option("quality", QStringLiteral("low|medium|high"), "质量 (默认 medium)"),
          option("to", QStringLiteral("EXT"),
                 "批量时的目标格式, 视频和图片各可给一次 (如 --to mkv --to png)")},
         {q("默认输出名: <名称>_converted; 单个文件的格式由 OUTPUT 的扩展名决定。")}},
    };
    return list;
}

const CommandDoc* find_command(const QString& name) {
    // The match is exact and case-sensitive; an empty or unknown name gives nullptr, which the
    // caller has to test.
    for (const CommandDoc& command : commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

void add_options(QCommandLineParser& parser, const CommandDoc& command) {
    // The command's own options go in first. addOption refuses an option if one of its names is
    // already taken, and its result is not looked at here, so a command must not reuse a common
    // name such as "o" or "name".
    for (const auto* options : {&command.options, &common_options()})
        for (const OptionDoc& option : *options)
            parser.addOption(QCommandLineOption(option.names, option.help, option.value));
}

QString main_help() {
    QString text = q("corvanta-cli: 在命令行中提高视频帧率、增强图片和转换媒体格式\n\n用法:\n");
    // One line for each form, so a command with two forms appears twice.
    for (const CommandDoc& command : commands())
        for (const QString& form : command.forms)
            text += QStringLiteral("  corvanta-cli %1 %2\n").arg(command.name, form);
    text += q("  corvanta-cli --version\n\n命令:\n");
    // The width -8 pads on the right: "join" gets four spaces, which lines the summaries up. A
    // name longer than eight letters would push its summary out of the column.
    for (const CommandDoc& command : commands())
        text += QStringLiteral("  %1  %2\n").arg(command.name, -8).arg(command.summary);
    text +=
        q("\n两个路径且没有 -o 或 --out-dir 时, 第一个是输入, 第二个是输出; 已存在的输出只有给了 "
          "--overwrite 才会被替换。否则每个路径都是输入, 文件夹代表其中该命令能处理的文件。\n"
          "每个命令的选项: corvanta-cli 命令 --help\n") +
        q(kExitStatus) + u'\n';
    return text;
}

// The order runs from the particular to the general: summary, forms, own options, common options,
// notes, the batch rule and the exit codes.
QString command_help(const CommandDoc& command) {
    QString text = QStringLiteral("%1\n\n").arg(command.summary) + q("用法:\n");
    for (const QString& form : command.forms)
        text += QStringLiteral("  corvanta-cli %1 %2\n").arg(command.name, form);
    text += q("\n选项:\n") + option_lines(command.options) + q("\n通用选项:\n") +
            option_lines(common_options()) + u'\n';
    // Each note becomes a line of its own, with no indentation; a command without notes adds
    // nothing.
    for (const QString& note : command.notes)
        text += note + u'\n';
    // A join makes one file of many; the batch rule is for the commands that take many files.
    if (command.name != QLatin1String("join"))
        text += q("多个输入或文件夹时, 已存在的输出被跳过; 失败的文件不影响其他文件。\n");
    text += q(kExitStatus) + u'\n';
    return text;
}

}  // namespace corvanta::cli
