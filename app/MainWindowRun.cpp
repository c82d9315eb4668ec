// The batch run behind the start button.
#include "MainWindow.h"

void TForm1::btnBeginClick(QObject* /*Sender*/) {}
