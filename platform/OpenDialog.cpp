/*
 * Ties the dialog object's lifetime to its owner through Qt parenthood.
 */
#include "OpenDialog.h"

TOpenDialog::TOpenDialog(QWidget* owner) : QObject(owner), owner_(owner) {}
bool TOpenDialog::Execute() { return false; }
