// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/app/corvanta.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/convert/convert_job.h"
#include "engine/platform/files.h"
#include "engine/platform/paths.h"
#include "gui/app/help_window.h"
#include "gui/ui/accessible_roles.h"
#include "gui/ui/palette.h"
#include "gui/ui/panel_kit.h"

namespace corvanta {

QSize bounded_window_size(QSize wanted, QSize available) {
    // Room for the window manager's title bar and borders, which are not part of our size.
    const QSize frame(16, 48);
    return wanted.boundedTo((available - frame).expandedTo(QSize(320, 240)));
}

void fit_to_screen(QWidget* window, QSize wanted, QSize minimum) {
    // A laptop's 1366×768 is smaller than the window we would like: there the window takes the
    // screen's free area and the page scrolls, rather than reaching under the task bar.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : wanted;
    window->setMinimumSize(bounded_window_size(minimum, available));
    window->resize(bounded_window_size(wanted, available));
    if (screen && (wanted.width() > available.width() || wanted.height() > available.height()))
        window->move(screen->availableGeometry().topLeft());
}

Corvanta::Corvanta(MainWindow* root_window, std::unique_ptr<Dialogs> dialogs)
    : root(root_window),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>(root_window)),
      ui_(UiQueue::create()) {
    root->setWindowTitle(QStringLiteral("🎬 Corvanta"));
    fit_to_screen(root, QSize(1250, 900), QSize(1100, 800));
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, QColor(palette::kPage));
    root->setPalette(pal);
    root->set_close_handler([this] { return on_closing(); });
    setup_ui();
}

Corvanta::~Corvanta() {
    // Whatever the workers still post from here on finds no window to touch.
    ui_->close();
    // The handler captures this object, and the window is not owned here and may live on, so the
    // handler must be gone before the object is.
    root->set_close_handler({});
}

// The order matters: the column layout has to exist before the create_ functions run, because they
// fetch it from their parent, and the video section has to exist before the first log_video call,
// which writes through video_frame.
void Corvanta::setup_ui() {
    auto* main_container = new QHBoxLayout(root);
    main_container->setContentsMargins(0, 0, 0, 0);
    canvas = new Page(root);
    // The page only scrolls: it follows the focus from control to control and the wheel, and is
    // no stop of its own for Tab.
    canvas->setFocusPolicy(Qt::NoFocus);
    set_accessible_role(canvas, QAccessible::Pane);
    canvas->setAccessibleName(QStringLiteral("Corvanta 主页面"));
    canvas->on_wheel = [this](int button, int delta) { _on_mousewheel(button, delta); };
    main_container->addWidget(canvas);

    scrollable_frame = new QWidget;
    scrollable_frame->setObjectName(QStringLiteral("scrollable_frame"));
    auto* main_frame = new QVBoxLayout(scrollable_frame);
    main_frame->setContentsMargins(25, 25, 25, 25);
    main_frame->setSpacing(0);
    // The page keeps its natural size: it follows its content as tabs switch and grow.
    main_frame->setSizeConstraint(QLayout::SetFixedSize);

    create_header(scrollable_frame);
    create_tabs(scrollable_frame);
    create_video_section(scrollable_frame);
    create_image_section(scrollable_frame);
    create_convert_section(scrollable_frame);
    // Hiding these two matches the initial current_tab, "video", which create_tabs has already
    // used to colour the buttons. A different starting tab would need both places to agree.
    image_frame->hide();
    convert_frame->hide();
    canvas->setWidget(scrollable_frame);

    log_video(QStringLiteral("🚀 Corvanta 已启动"));
    log_video(QStringLiteral("💡 请选择文件开始处理"));
}

void Corvanta::create_header(QWidget* parent) {
    auto* band = new QFrame(parent);
    band->setFrameShape(QFrame::Panel);
    band->setFrameShadow(QFrame::Raised);
    band->setLineWidth(1);
    // QLabel derives from QFrame, so this rule also gives the title and subtitle inside the band
    // the accent background.
    band->setStyleSheet(QStringLiteral("QFrame { background: %1; }").arg(palette::kAccent));
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(25, 20, 25, 20);
    auto* title = new QLabel(QStringLiteral("🎬 Corvanta"), band);
    title->setFont(palette::arial(22, true));
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(QStringLiteral("专业视频插帧与AI分辨率增强工具"), band);
    subtitle->setFont(palette::arial(13));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(palette::kLight));
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    // The parent must already have a box layout: addSpacing belongs to QBoxLayout, and with any
    // other layout the cast gives null.
    auto* main_frame = qobject_cast<QBoxLayout*>(parent->layout());
    main_frame->addWidget(band);
    main_frame->addSpacing(25);
}

void Corvanta::create_tabs(QWidget* parent) {
    auto* row = new QWidget(parent);
    // A screen reader hears the row as the list of pages and each button as a page tab that
    // says whether its page is the one shown.
    set_accessible_role(row, QAccessible::PageTabList);
    row->setAccessibleName(QStringLiteral("功能"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const std::pair<QString, QString> tabs[] = {
        {QStringLiteral("🎬 视频处理"), QStringLiteral("video")},
        {QStringLiteral("🖼️ 图片处理"), QStringLiteral("image")},
        {QStringLiteral("🔄 格式转换"), QStringLiteral("convert")},
    };
    for (int i = 0; i < 3; ++i) {
        auto* button = new PageTabButton(tabs[i].first, row);
        button->setAccessibleName(kit::spoken_caption(tabs[i].first));
        // The click handler outlives the local table, so it captures its own copy of the name.
        const QString name = tabs[i].second;
        connect(button, &QPushButton::clicked, this, [this, name] { switch_tab(name); });
        layout->addWidget(button);
        tab_buttons[i] = button;
    }
    layout->addStretch(1);
    // Gives the buttons their first colours, which needs all three entries of tab_buttons filled.
    recolour_tab_buttons();
    auto* main_frame = qobject_cast<QBoxLayout*>(parent->layout());
    main_frame->addWidget(row);
    main_frame->addSpacing(20);
}

// Derives colour and accessible state of each button from the same comparison with current_tab, so
// what is seen and what a screen reader says agree. Callers update current_tab first.
void Corvanta::recolour_tab_buttons() {
    // Same order as the table in create_tabs, since both are matched to tab_buttons by index. A
    // new or moved tab has to change in both.
    const QString names[] = {QStringLiteral("video"), QStringLiteral("image"),
                             QStringLiteral("convert")};
    for (int i = 0; i < 3; ++i) {
        const QString& background = names[i] == current_tab ? palette::kAccent : palette::kNeutral;
        kit::style_button(tab_buttons[i], background, palette::kWhite, palette::arial(12, true), 30,
                          10);
        tab_buttons[i]->setProperty("background", background);
        set_page_tab_selected(tab_buttons[i], names[i] == current_tab);
    }
}

void Corvanta::create_video_section(QWidget* parent) {
    // The tab gets a plain pointer to the dialogs, which stay owned by this object. Only the video
    // tab receives a help callback; the other two are given an empty one.
    TabContext context{ui_, dialogs_.get(), [this] { show_help(); }};
    video_frame = new VideoTab(context, parent);
    parent->layout()->addWidget(video_frame);
}

void Corvanta::create_image_section(QWidget* parent) {
    image_frame = new ImageTab(TabContext{ui_, dialogs_.get(), {}}, parent);
    parent->layout()->addWidget(image_frame);
}

void Corvanta::create_convert_section(QWidget* parent) {
    convert_frame = new ConvertTab(TabContext{ui_, dialogs_.get(), {}}, parent);
    parent->layout()->addWidget(convert_frame);
}

// Expects "video", "image" or "convert". Any other name would show the conversion section while no
// button is marked, because the section is chosen by elimination and the button by an exact match.
void Corvanta::switch_tab(const QString& tab_name) {
    current_tab = tab_name;
    video_frame->setVisible(tab_name == QStringLiteral("video"));
    image_frame->setVisible(tab_name == QStringLiteral("image"));
    convert_frame->setVisible(tab_name != QStringLiteral("video") &&
                              tab_name != QStringLiteral("image"));
    recolour_tab_buttons();
}

void Corvanta::open_files(const QStringList& paths) {
    // A file manager hands over everything the user selected at once ("%F"): the videos all
    // go into the video tab's list, each with its own output beside it; the picture tab shows
    // one picture, so the first is opened and the others are named.
    QStringList videos;
    QStringList pictures;
    QString last_tab;
    for (const QString& path : paths) {
        const QString ext = extension_of(path).toLower();
        if (!is_file(path)) {
            log_video(QStringLiteral("⚠️ 文件不存在: %1").arg(path));
        } else if (video_extensions().contains(ext)) {
            videos << path;
            last_tab = QStringLiteral("video");
        } else if (picture_extensions().contains(ext)) {
            pictures << path;
            last_tab = QStringLiteral("image");
        } else {
            log_video(QStringLiteral("⚠️ 无法识别的文件类型: %1").arg(path));
        }
    }
    if (!videos.isEmpty()) {
        switch_tab(QStringLiteral("video"));
        video_frame->add_video_files(videos);
    }
    if (!pictures.isEmpty()) {
        switch_tab(QStringLiteral("image"));
        image_frame->choose_image_input(pictures.front());
        if (pictures.size() > 1) {
            QStringList rest;
            for (qsizetype i = 1; i < pictures.size(); ++i)
                rest << file_name(pictures[i]);
            log_image(QStringLiteral("⚠️ 一次只能打开一张图片，未打开: %1")
                          .arg(rest.join(QStringLiteral(", "))));
        }
    }
    // The tab of the last file given is the one shown, as when they are opened one by one.
    if (!last_tab.isEmpty())
        switch_tab(last_tab);
}

void Corvanta::_on_mousewheel(int button, int delta) {
    // A direction of 0 leaves the page where it is; otherwise the page moves two units per step,
    // so 1 becomes 2 and -1 becomes -2.
    const int direction = wheel_direction(button, delta);
    if (direction != 0)
        canvas->scroll_units(2 * direction);
}

bool Corvanta::on_closing() {
    video_frame->stop_preview();
    if (any_job_running()) {
        // Quitting drops the work under way: Enter keeps it.
        if (!dialogs_->ask_ok_cancel(QStringLiteral("确认"),
                                     QStringLiteral("正在处理中，确定要退出吗？"),
                                     Dialogs::Default::Cancel)) {
            return false;
        }
    }
    // Everything under way is told to stop now, all at once, so that the tabs' workers have
    // mostly ended by the time the tabs go and wait for them.
    stop_all_jobs();
    return true;
}

bool Corvanta::any_job_running() const {
    return is_processing() || image_frame->busy() || convert_frame->busy();
}

// on_closing calls this even when no job is reported as running, so each tab's stop_all has to
// accept being called while idle.
void Corvanta::stop_all_jobs() {
    video_frame->stop_all();
    image_frame->stop_all();
    convert_frame->stop_all();
}

// Each call makes a new window, and show() returns at once instead of waiting for it to close. The
// window deletes itself when closed, so the returned pointer must not be kept beyond that.
HelpWindow* Corvanta::show_help() {
    auto* window = new HelpWindow(root);
    window->show();
    return window;
}

}  // namespace corvanta
