// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include "ui/Application.h"
#include "ui/MaskEdit.h"
#include "ui/OpenDialog.h"
#include "ui/RadioGroup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

TForm1* Form1 = nullptr;

const QString TForm1::kEndTimeHint = QStringLiteral("1、请填写结束时间");

namespace {

// The window font: "MS Sans Serif" where it is installed, else a sans-serif face that also has
// the Chinese glyphs. Sizes in pixels, as designed for 96 dpi.
QFont WindowFont(int pixelSize, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void SetTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text, QRect place)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    button->setAutoDefault(true);   // Enter presses the focused button, as Space does
    return button;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, QRect place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFrame* NewPanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::NoFrame);
    return panel;
}

// Report view columns: the first left-aligned, the others centred; grid lines between cells.
class TReportViewDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = (index.column() == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
    }
};

// The local files and folders among dragged URLs, as the system names them; the rest is not ours.
std::vector<std::string> LocalPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        if (!path.isEmpty())
            paths.push_back(QFile::encodeName(path).toStdString());
    }
    return paths;
}

}   // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Snipwell By Moorvane V1.0"));
    // sizeable; system menu and close box, no minimise or maximise box
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFont(WindowFont(11));
    resize(646, 438);   // client area; the frame is the window manager's

    CreateControls();
    CreateCutOptionBoxes();
    SetTabOrder();
    BindHandlers();
    AlignControls();
    btnSingleFile->setFocus();
    setAcceptDrops(true);
}

TForm1::~TForm1() = default;

// Created back to front: a later sibling stacks above an earlier one, which is what hides Edit1
// beneath GroupBox1.
void TForm1::CreateControls()
{
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->SetFilter(QStringLiteral("All (*.mp3;)|*.mp3;|MP3 (*.mp3)|*.mp3"));

    Panel1 = NewPanel(this, "Panel1");
    btnClear = NewButton(Panel1, "btnClear", QStringLiteral("清空列表"), {182, 3, 84, 35});
    btnFolder = NewButton(Panel1, "btnFolder", QStringLiteral("添加文件夹"), {94, 3, 84, 35});
    btnSingleFile = NewButton(Panel1, "btnSingleFile", QStringLiteral("添加单个文件"), {6, 3, 84, 35});

    Panel2 = NewPanel(this, "Panel2");
    ListView1 = new QTreeWidget(Panel2);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("文件名"), QStringLiteral("大小(Mb)"), QStringLiteral("路径")});
    ListView1->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    ListView1->headerItem()->setTextAlignment(1, Qt::AlignHCenter | Qt::AlignVCenter);
    ListView1->headerItem()->setTextAlignment(2, Qt::AlignHCenter | Qt::AlignVCenter);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionsMovable(false);
    ListView1->setColumnWidth(0, 200);
    ListView1->setColumnWidth(1, 50);
    ListView1->setColumnWidth(2, 50);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSortingEnabled(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setItemDelegate(new TReportViewDelegate(ListView1));

    Panel4 = NewPanel(this, "Panel4");
    Panel4->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel4->setLineWidth(1);
    btnBegin = NewButton(Panel4, "btnBegin", QStringLiteral("开始截取"), {56, 272, 185, 105});
    Edit1 = new QLineEdit(QStringLiteral("Edit1"), Panel4);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(138, 163, 121, 21);
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    GroupBox1 = new QGroupBox(QStringLiteral("批量裁剪设置"), Panel4);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(14, 16, 271, 241);
    GroupBox1->setAutoFillBackground(true);   // paints over Edit1, which lies beneath it

    const QColor hintColor(Qt::red);
    Label5 = NewLabel(GroupBox1, "Label5", QStringLiteral("起始时间"), {14, 105, 67, 13});
    Label6 = NewLabel(GroupBox1, "Label6", QStringLiteral("结束时间"), {14, 137, 67, 13});
    labMessage1 = NewLabel(GroupBox1, "labMessage1", kEndTimeHint, {6, 176, 259, 16});
    labMessage1->setFont(WindowFont(11));
    SetTextColor(labMessage1, QPalette::WindowText, hintColor);
    labMessage2 = NewLabel(GroupBox1, "labMessage2", QStringLiteral("2、删除头部时长=结束时间-起始时间"), {6, 200, 259, 16});
    labMessage2->setFont(WindowFont(11));
    SetTextColor(labMessage2, QPalette::WindowText, hintColor);
    Label3 = NewLabel(GroupBox1, "Label3", QStringLiteral("时间格式：时、分、秒、毫秒"), {17, 78, 240, 16});
    Label3->setFont(WindowFont(11, true));
    SetTextColor(Label3, QPalette::WindowText, hintColor);

    for (TMaskEdit** field : {&edtFrom, &edtTo}) {
        auto* edit = new TMaskEdit(GroupBox1);
        edit->SetEditMask(QStringLiteral("00:00:00.000;1;_"));
        edit->SetText(QStringLiteral("00:00:00.000"));
        edit->setFrame(false);
        edit->setFont(WindowFont(16, true));
        SetTextColor(edit, QPalette::Text, edit->palette().color(QPalette::Highlight));
        *field = edit;
    }
    edtFrom->setObjectName(QStringLiteral("edtFrom"));
    edtFrom->setGeometry(89, 102, 152, 28);
    edtFrom->SetReadOnly(true);
    edtTo->setObjectName(QStringLiteral("edtTo"));
    edtTo->setGeometry(89, 134, 152, 28);

    RadioGroup1 = new TRadioGroup(GroupBox1);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(16, 20, 241, 42);
    RadioGroup1->SetItems({QStringLiteral("去头"), QStringLiteral("去尾"), QStringLiteral("去头去尾")}, 3);
    RadioGroup1->SetItemIndex(0);

    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(344, 8, 281, 25);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);
}

// A row below the hint lines, inside the settings they belong to; the box that lets a run go on
// past a failed file, under the start button; and the stop button beside the list buttons, shown
// only during a run; created after every other control, so nothing of the
// window before them moves or changes its stacking.
void TForm1::CreateCutOptionBoxes()
{
    const struct {
        QCheckBox** box;
        const char* name;
        QString text;
        QString tip;
        int left;
    } boxes[] = {
        {&chkKeepTags, "chkKeepTags", QStringLiteral("保留标签"),
         QStringLiteral("保留原文件的 ID3v2 和 ID3v1 标签（标题、艺术家、专辑封面等）。"), 6},
        {&chkFixHeader, "chkFixHeader", QStringLiteral("修正时长"),
         QStringLiteral("在截取结果开头写入新的 VBR 头帧，让播放器显示截取后的真实时长。"), 92},
        {&chkExact, "chkExact", QStringLiteral("精确截取"),
         QStringLiteral("按采样点精确截取并修正时长，开头没有静音和破损帧（仅限 Layer III，需播放器支持 LAME 标签）。"), 178},
    };
    for (const auto& b : boxes) {
        auto* box = new QCheckBox(b.text, GroupBox1);
        box->setObjectName(QLatin1String(b.name));
        box->setGeometry(b.left, 219, 84, 18);
        box->setToolTip(b.tip);
        box->setChecked(false);
        *b.box = box;
    }
    // Under the start button, the settings' row being full: the silence trim, then how the run goes.
    chkTrimSilence = new QCheckBox(QStringLiteral("去除首尾静音"), Panel4);
    chkTrimSilence->setObjectName(QStringLiteral("chkTrimSilence"));
    chkTrimSilence->setGeometry(56, 379, 108, 17);
    chkTrimSilence->setToolTip(QStringLiteral("去掉每个截取结果开头和结尾的静音（低于 -50 dBFS），两端各留 250 毫秒。"));
    chkTrimSilence->setChecked(false);
    chkGoOn = new QCheckBox(QStringLiteral("出错继续"), Panel4);
    chkGoOn->setObjectName(QStringLiteral("chkGoOn"));
    chkGoOn->setGeometry(168, 379, 84, 17);
    chkGoOn->setToolTip(QStringLiteral("某个文件截取失败时继续截取其余文件，结束时列出失败的文件和原因。"));
    chkGoOn->setChecked(false);

    btnStop = NewButton(Panel1, "btnStop", QStringLiteral("停止截取"), {272, 3, 66, 35});
    btnStop->setToolTip(QStringLiteral("截取完当前文件后停止。"));
    btnStop->hide();
    btnAudioCuts = NewButton(Panel1, "btnAudioCuts", QStringLiteral("片头片尾…"), {272, 3, 66, 35});
    btnAudioCuts->setToolTip(QStringLiteral("按片头、片尾样本截取，或把时间吸附到停顿。"));
}

// btnSingleFile, btnFolder, btnClear, ListView1, the selected mode item, edtFrom, edtTo, Edit1,
// btnBegin, the option boxes, the clips button or, while it shows, the stop button, and round again.
void TForm1::SetTabOrder()
{
    QWidget* chain[] = {btnSingleFile, btnFolder, btnClear, ListView1, RadioGroup1->Button(0),
                        RadioGroup1->Button(1), RadioGroup1->Button(2), edtFrom, edtTo, Edit1, btnBegin,
                        chkKeepTags, chkFixHeader, chkExact, chkTrimSilence, btnAudioCuts, chkGoOn, btnStop};
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

// Every handler is entered through the application's guard, which shows an error leaving it in
// the error box. While a run is under way the buttons refuse to act.
void TForm1::BindHandlers()
{
    const std::pair<QPushButton*, void (TForm1::*)(QObject*)> clicks[] = {
        {btnSingleFile, &TForm1::btnSingleFileClick},
        {btnFolder, &TForm1::btnFolderClick},
        {btnClear, &TForm1::btnClearClick},
        {btnBegin, &TForm1::btnBeginClick},
        {btnAudioCuts, &TForm1::btnAudioCutsClick},
    };
    for (const auto& [button, handler] : clicks) {
        connect(button, &QPushButton::clicked, this, [this, sender = button, click = handler] {
            if (runInProgress_) {
                QApplication::beep();
                return;
            }
            Application->Dispatch([&] { (this->*click)(sender); });
        });
    }

    // The stop button acts during a run, when every other button refuses.
    connect(btnStop, &QPushButton::clicked, this, [this] { Application->Dispatch([&] { btnStopClick(btnStop); }); });
    ListView1->installEventFilter(this);   // the Delete key

    RadioGroup1->OnClick = [this](QObject* sender) {
        Application->Dispatch([&] { RadioGroup1Click(sender); });
    };
    for (TMaskEdit* field : {edtFrom, edtTo}) {
        field->OnKeyPress = [this](QObject* sender, QChar& key) {
            Application->Dispatch([&] { edtToKeyPress(sender, key); });
        };
    }
}

// Files and folders dropped from a file manager, taken as the list buttons take theirs: not while
// a run reads the list.
void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);   // a drag enters as it moves
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (!runInProgress_ && !LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    if (runInProgress_) {
        QApplication::beep();
        return;
    }
    const std::vector<std::string> paths = LocalPaths(event->mimeData());
    if (paths.empty())
        return;
    event->acceptProposedAction();
    Application->Dispatch([&] { AddPathsToList(paths); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView1 && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        if (runInProgress_)
            QApplication::beep();
        else
            Application->Dispatch([&] { ListView1DeleteKey(ListView1); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignControls();
}

// Panel1 across the top, Panel2 down the left, Panel4 the rest; ListView1 fills Panel2. Whatever
// lies inside a panel keeps its place from the panel's top-left corner.
void TForm1::AlignControls()
{
    const int width = this->width();
    const int height = this->height();
    const int bodyHeight = std::max(0, height - 41);
    Panel1->setGeometry(0, 0, width, std::min(41, height));
    Panel2->setGeometry(0, 41, std::min(345, width), bodyHeight);
    Panel4->setGeometry(345, 41, std::max(0, width - 345), bodyHeight);
    ListView1->setGeometry(Panel2->rect());
}
