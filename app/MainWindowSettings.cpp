// SPDX-License-Identifier: GPL-3.0-or-later
// The cut settings: mode selector, key filter, settings check, time conversion.
#include "app/MainWindow.h"

#include "core/CutTime.h"
#include "mp3/UnitMp3DataUtil.h"
#include "ui/Application.h"
#include "ui/MaskEdit.h"
#include "ui/RadioGroup.h"

#include <QByteArray>
#include <QLabel>
#include <QTreeWidget>

namespace {

const QString kZeroTime = QStringLiteral("00:00:00.000");
const QString kBlankTime = QStringLiteral("  :  :  .   ");   // all nine digit positions empty

bool IsEmptyTime(const TMaskEdit* field)
{
    const QString text = field->Text();
    return text == kZeroTime || text == kBlankTime;
}

// Byte order of the texts, not time order: a blank sorts before every digit, and 00:00:99.000
// comes before 00:01:00.000.
bool IsTextBefore(const TMaskEdit* a, const TMaskEdit* b)
{
    return a->Text().toLatin1() < b->Text().toLatin1();
}

int32_t ConvertField(const TMaskEdit* field)
{
    return ConvertCutTime(field->Text().toUtf8().toStdString());
}

} // namespace

void TForm1::InfoBox(const QString& text, const QString& details)
{
    Application->MessageBox(text, QStringLiteral("信息提示"), MB_OK, details);
}

void TForm1::RadioGroup1Click(QObject* /*Sender*/)
{
    const auto mode = static_cast<TCutMode>(RadioGroup1->ItemIndex());
    switch (mode) {
    case cmCutHead:
    case cmCutTail:
        labMessage1->setText(kEndTimeHint);
        labMessage2->setText(mode == cmCutHead ? QStringLiteral("2、删除头部时长=结束时间 - 起始时间")
                                               : QStringLiteral("2、截取掉尾部时长=结束时间 - 起始时间"));
        edtFrom->SetText(kZeroTime);
        edtFrom->SetReadOnly(true);
        break;
    case cmCutBoth:
        edtFrom->SetReadOnly(false);   // its text stays: neither "00:00:00.000" nor blanks pass as a start
        labMessage1->setText(QStringLiteral("1、请同时填写起始时间和结束时间"));
        labMessage2->setText(QStringLiteral("2、保留中间音频时长=结束时间 - 起始时间"));
        break;
    }
}

// Digits, ":" (next after "9" in code order), "." and backspace; everything else is swallowed,
// Escape, Enter and Ctrl+C/X/V included.
void TForm1::edtToKeyPress(QObject* /*Sender*/, QChar& Key)
{
    const bool passes = Key == u'.' || (Key >= u'0' && Key <= u':') || Key == QChar(char16_t(8));
    if (!passes)
        Key = QChar(char16_t(0));
}

// Each refusal shows its box and then gives the focus to the field concerned.
bool TForm1::CheckSettings()
{
    const auto refuse = [this](const QString& message, TMaskEdit* field) {
        InfoBox(message);
        field->setFocus();
        return true;
    };
    if (ListView1->topLevelItemCount() == 0)
        return true;
    if (ClipsGiveTimes(static_cast<TCutMode>(RadioGroup1->ItemIndex())))
        return false;   // the clips give the cut's place: the typed times are not used
    // Every mode needs an end time, and it is asked for first.
    if (IsEmptyTime(edtTo))
        return refuse(QStringLiteral("请填写结束时间！"), edtTo);

    switch (static_cast<TCutMode>(RadioGroup1->ItemIndex())) {
    case cmCutHead:
        return false;   // the start field is not looked at, and there is no order test
    case cmCutTail:
        if (edtFrom->Text() == kZeroTime)
            edtFrom->SetText(kBlankTime);   // after this any filled end passes the order test
        break;
    case cmCutBoth:
        if (IsEmptyTime(edtFrom))
            return refuse(QStringLiteral("请填写起始时间！"), edtFrom);
        break;
    }
    if (IsTextBefore(edtTo, edtFrom))
        return refuse(QStringLiteral("结束时间不能够小于起始时间！"), edtTo);
    return false;
}

void TForm1::GetCutTimes(int32_t& startMs, int32_t& endMs)
{
    if (static_cast<TCutMode>(RadioGroup1->ItemIndex()) == cmCutBoth) {
        startMs = ConvertField(edtFrom);
    } else {
        startMs = 0;
    }
    endMs = ConvertField(edtTo);
}
