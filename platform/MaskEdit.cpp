/*
 * Passes text straight to and from the underlying Qt line edit.
 */
#include "MaskEdit.h"

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {}
void TMaskEdit::SetEditMask(const QString& /*mask*/) {}
QString TMaskEdit::Text() const { return text(); }
void TMaskEdit::SetText(const QString& text) { setText(text); }
