// The cut settings: mode selector, key filter, settings check, time conversion.
#include "MainWindow.h"

#include "Application.h"
#include "CutTime.h"
#include "MaskEdit.h"
#include "RadioGroup.h"
#include "UnitMp3DataUtil.h"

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

// Expected user errors: the modal box with one OK and no icon, then the field concerned.
void TellUser(const QString& message, TMaskEdit* field)
{
    Application->MessageBox(message, QStringLiteral("信息提示"), MB_OK);
    field->setFocus();
}

} // namespace

void TForm1::RadioGroup1Click(QObject* /*Sender*/)
{
    switch (static_cast<TCutMode>(RadioGroup1->ItemIndex())) {
    case cmCutHead:
        labMessage1->setText(QStringLiteral("1、请填写结束时间"));
        labMessage2->setText(QStringLiteral("2、删除头部时长=结束时间 - 起始时间"));
        edtFrom->SetText(kZeroTime);
        edtFrom->SetReadOnly(true);
        break;
    case cmCutTail:
        labMessage1->setText(QStringLiteral("1、请填写结束时间"));
        labMessage2->setText(QStringLiteral("2、截取掉尾部时长=结束时间 - 起始时间"));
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

// True: the run must not start.
bool TForm1::CheckSettings()
{
    if (ListView1->topLevelItemCount() == 0)
        return true;

    switch (static_cast<TCutMode>(RadioGroup1->ItemIndex())) {
    case cmCutHead:
        if (IsEmptyTime(edtTo)) {
            TellUser(QStringLiteral("请填写结束时间！"), edtTo);
            return true;
        }
        return false;
    case cmCutTail:
        if (IsEmptyTime(edtTo)) {
            TellUser(QStringLiteral("请填写结束时间！"), edtTo);
            return true;
        }
        if (edtFrom->Text() == kZeroTime)
            edtFrom->SetText(kBlankTime);
        break;
    case cmCutBoth:
        if (IsEmptyTime(edtTo)) {
            TellUser(QStringLiteral("请填写结束时间！"), edtTo);
            return true;
        }
        if (IsEmptyTime(edtFrom)) {
            TellUser(QStringLiteral("请填写起始时间！"), edtFrom);
            return true;
        }
        break;
    }
    if (!IsTextBefore(edtTo, edtFrom))
        return false;
    TellUser(QStringLiteral("结束时间不能够小于起始时间！"), edtTo);
    return true;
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
