#include "Desktop.h"

#include <QStandardPaths>

std::string GetDesktopFolder()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.toStdString();
}
