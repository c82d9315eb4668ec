// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AudioCutsDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Edits a private copy of the clip paths and the two spin-box numbers in a small modal form. The
// constructor copies the caller's settings in, the row buttons change the path members and their
// read-only fields together, and Cuts() gathers the result. The caller reads it only after OK, so
// Cancel leaves its settings as they were.
QString Shown(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

TAudioCutsDialog::TAudioCutsDialog(const TAudioCuts& cuts, QWidget* parent)
    : QDialog(parent), intro_(cuts.IntroClip), outro_(cuts.OutroClip)
{
    setObjectName(QStringLiteral("AudioCutsDialog"));
    setWindowTitle(QStringLiteral("片头片尾与停顿"));
    auto* grid = new QGridLayout(this);
    auto* hint = new QLabel(QStringLiteral("选择片头样本时，“去头”在每个文件中片头第一次出现的结尾处截取；选择片尾样本时，"
                                           "“去尾”在片尾最后一次出现的开头处截取；“去头去尾”需要两个样本。"
                                           "样本可以是另一种编码、码率或采样率的 MP3。此时不使用填写的时间。"),
                            this);
    hint->setWordWrap(true);
    grid->addWidget(hint, 0, 0, 1, 4);

    const auto clipRow = [&](int row, const QString& label, std::string& path, const char* name) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto* field = new QLineEdit(Shown(path), this);
        field->setObjectName(QLatin1String(name));
        field->setReadOnly(true);
        field->setMinimumWidth(260);
        grid->addWidget(field, row, 1);
        auto* pick = new QPushButton(QStringLiteral("选择…"), this);
        auto* clear = new QPushButton(QStringLiteral("清除"), this);
        grid->addWidget(pick, row, 2);
        grid->addWidget(clear, row, 3);
        // Capturing path by reference binds to the string passed to clipRow, not to the parameter,
        // so it must outlive the buttons: intro_ and outro_ do, a local would dangle.
        connect(pick, &QPushButton::clicked, this, [this, field, &path] {
            const QString file = QFileDialog::getOpenFileName(this, QString(), QFileInfo(field->text()).path(),
                                                              QStringLiteral("MP3 (*.mp3);;* (*)"));
            // Cancelling the file dialog gives an empty name; the clip chosen before stays.
            if (file.isEmpty())
                return;
            // The member holds the name as system bytes, which a run opens; the field only shows
            // it decoded.
            path = QFile::encodeName(file).toStdString();
            field->setText(file);
        });
        connect(clear, &QPushButton::clicked, this, [field, &path] {
            // An empty path means no clip, so cutting only the head or tail goes back to the typed
            // times.
            path.clear();
            field->clear();
        });
        return field;
    };
    edtIntro = clipRow(1, QStringLiteral("片头样本"), intro_, "edtIntro");
    edtOutro = clipRow(2, QStringLiteral("片尾样本"), outro_, "edtOutro");

    grid->addWidget(new QLabel(QStringLiteral("搜索范围"), this), 3, 0);
    spnSearch = new QSpinBox(this);
    spnSearch->setObjectName(QStringLiteral("spnSearch"));
    // The range comes before the value: a fresh spin box stops at 99, so a stored 500 would be
    // clamped to 99.
    spnSearch->setRange(1, 1000);
    spnSearch->setSuffix(QStringLiteral(" 分钟"));
    spnSearch->setValue(cuts.SearchMinutes);
    grid->addWidget(spnSearch, 3, 1);

    grid->addWidget(new QLabel(QStringLiteral("吸附到停顿"), this), 4, 0);
    spnSnap = new QSpinBox(this);
    spnSnap->setObjectName(QStringLiteral("spnSnap"));
    spnSnap->setRange(0, 60);
    spnSnap->setSuffix(QStringLiteral(" 秒内"));
    // Shown in place of the number at the minimum, 0, which turns snapping off.
    spnSnap->setSpecialValueText(QStringLiteral("不吸附"));
    spnSnap->setValue(cuts.SnapSeconds);
    spnSnap->setToolTip(QStringLiteral("把填写的每个时间移到前后这么多秒内最长停顿的中间（没有停顿时移到最安静的 20 毫秒）。"));
    grid->addWidget(spnSnap, 4, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 5, 0, 1, 4);
}

TAudioCuts TAudioCutsDialog::Cuts() const
{
    // Filled by position in TAudioCuts's field order; swapping the two numbers would still
    // compile.
    return {intro_, outro_, spnSearch->value(), spnSnap->value()};
}
