// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>

#include <algorithm>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    // toggled, not clicked: a click on the selected item changes nothing and raises nothing
    connect(group_, &QButtonGroup::idToggled, this, [this](int /*id*/, bool checked) {
        UpdateTabStop();
        if (checked && !updating_ && OnClick)
            OnClick(this);
    });
}

void TRadioGroup::SetItems(const QStringList& items, int columns)
{
    for (QRadioButton* button : buttons_)
        delete button;
    buttons_.clear();
    columns_ = std::max(1, columns);
    for (int index = 0; index < items.size(); ++index) {
        auto* button = new QRadioButton(items[index], this);
        group_->addButton(button, index);
        buttons_.push_back(button);
    }
    UpdateTabStop();
    ArrangeButtons();
}

// Tab reaches the group at its selected item only (the first when none is selected); the
// arrow keys move between the items.
void TRadioGroup::UpdateTabStop()
{
    const int selected = std::max(0, ItemIndex());
    for (size_t index = 0; index < buttons_.size(); ++index)
        buttons_[index]->setFocusPolicy(static_cast<int>(index) == selected ? Qt::StrongFocus : Qt::ClickFocus);
}

int TRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    updating_ = true;
    if (QRadioButton* button = Button(index)) {
        button->setChecked(true);
    } else if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
        UpdateTabStop();
    }
    updating_ = false;
}

QRadioButton* TRadioGroup::Button(int index) const
{
    if (index < 0 || index >= static_cast<int>(buttons_.size()))
        return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    ArrangeButtons();
}

// Equal columns over the inside of the frame, filled top to bottom, then left to right; the rows
// share the height.
void TRadioGroup::ArrangeButtons()
{
    if (buttons_.empty())
        return;
    const int count = static_cast<int>(buttons_.size());
    const int rows = (count + columns_ - 1) / columns_;
    const QRect inside = contentsRect().adjusted(6, 0, -2, 0);
    const int columnWidth = inside.width() / columns_;
    const int rowHeight = inside.height() / rows;
    const int topMargin = inside.top() + (inside.height() - rows * rowHeight) / 2;
    for (int index = 0; index < count; ++index) {
        const int column = index / rows;
        const int row = index % rows;
        buttons_[static_cast<size_t>(index)]->setGeometry(inside.left() + column * columnWidth,
                                                          topMargin + row * rowHeight, columnWidth, rowHeight);
    }
}
