// SPDX-License-Identifier: GPL-3.0-or-later
// A framed group of radio items laid out in columns, with one click event on a change of selection.
#pragma once

#include <QGroupBox>
#include <QStringList>

#include <functional>
#include <vector>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    // Replaces the items; none is selected afterwards.
    void SetItems(const QStringList& items, int columns);
    // -1 when no item is selected.
    int ItemIndex() const;
    // Selects without raising OnClick (as when the window is built).
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;

    // Raised when the user selects an item other than the selected one.
    std::function<void(QObject* sender)> OnClick;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeButtons();
    void UpdateTabStop();

    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
    int columns_ = 1;
    bool updating_ = false;
};
