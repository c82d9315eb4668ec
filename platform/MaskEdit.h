// A masked edit on a Qt line edit: a fixed template of digit positions and separators.
#pragma once

#include <QChar>
#include <QLineEdit>
#include <QString>

#include <functional>

class TMaskEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TMaskEdit(QWidget* parent = nullptr);

    // The edit mask, e.g. "00:00:00.000;1;_".
    void SetEditMask(const QString& mask);
    // The template's text: an empty digit position reads as a blank.
    QString Text() const;
    // Laid onto the template: a blank at a digit position becomes an empty position.
    void SetText(const QString& text);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

    // Called with each typed character before the field takes it; a NUL swallows it.
    std::function<void(QObject* sender, QChar& key)> OnKeyPress;
};
