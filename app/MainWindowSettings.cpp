// The cut settings: mode selector, key filter, settings check, time conversion.
#include "MainWindow.h"

void TForm1::RadioGroup1Click(QObject* /*Sender*/) {}
void TForm1::edtToKeyPress(QObject* /*Sender*/, QChar& /*Key*/) {}
bool TForm1::CheckSettings() { return true; }
void TForm1::GetCutTimes(int32_t& startMs, int32_t& endMs) { startMs = 0; endMs = 0; }
