// A framed group of radio items laid out in columns, with one click event on a change of selection.
#pragma once

#include <QGroupBox>
#include <QStringList>

#include <functional>

class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    void SetItems(const QStringList& items, int columns);
    int ItemIndex() const;
    // Selects without raising OnClick (as when the window is built).
    void SetItemIndex(int index);

    // Raised when the user selects an item other than the selected one.
    std::function<void(QObject* sender)> OnClick;
};
