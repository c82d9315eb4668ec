// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window's run lets the audio decide the cut: the clips whose place gives it, and how
// far a typed time may move to a pause. Picked once, for every run after, until changed.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLineEdit;
class QSpinBox;

struct TAudioCuts {
    std::string IntroClip;   // 去头 and 去头去尾: each file cut where its first occurrence ends
    std::string OutroClip;   // 去尾 and 去头去尾: each file cut where its last occurrence starts
    int32_t SearchMinutes = 10;   // how far into a file (from its end for the outro) a clip is looked for
    int32_t SnapSeconds = 0;      // above 0: each typed time moves to the middle of the longest pause within ± this

    bool Any() const { return !IntroClip.empty() || !OutroClip.empty() || SnapSeconds > 0; }
};

class TAudioCutsDialog : public QDialog {
    Q_OBJECT

public:
    TAudioCutsDialog(const TAudioCuts& cuts, QWidget* parent);

    TAudioCuts Cuts() const;

    QLineEdit* edtIntro = nullptr;
    QLineEdit* edtOutro = nullptr;
    QSpinBox* spnSearch = nullptr;
    QSpinBox* spnSnap = nullptr;

private:
    std::string intro_;
    std::string outro_;
};
