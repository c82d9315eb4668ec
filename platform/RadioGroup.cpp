/*
 * Creates the group box as a child of the given Qt widget.
 */
#include "RadioGroup.h"

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {}
void TRadioGroup::SetItems(const QStringList& /*items*/, int /*columns*/) {}
int TRadioGroup::ItemIndex() const { return 0; }
void TRadioGroup::SetItemIndex(int /*index*/) {}
