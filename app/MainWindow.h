// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the file list, the cut settings and the batch run.
#pragma once

#include "app/AudioCutsDialog.h"
#include "mp3/service/ClipSearch.h"

#include <QChar>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QResizeEvent;
class QPushButton;
class QTreeWidget;
class TMaskEdit;
class TOpenDialog;
class TRadioGroup;
struct TCutOptions;
enum TCutMode : int;

// What became of a row's file in the last run, shown on the row.
enum TRowResult : int { rrNone = 0, rrCut = 1, rrFailed = 2, rrNotReached = 3 };

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, owned by their Qt parents.
    TOpenDialog* OpenDialog1 = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnFolder = nullptr;
    QPushButton* btnSingleFile = nullptr;
    QFrame* Panel2 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QFrame* Panel4 = nullptr;
    QPushButton* btnBegin = nullptr;
    QLineEdit* Edit1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* labMessage1 = nullptr;
    QLabel* labMessage2 = nullptr;
    QLabel* Label3 = nullptr;
    TMaskEdit* edtFrom = nullptr;
    TMaskEdit* edtTo = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    // What a run adds to the frame copy, each unticked at start: the input's tags, a fresh
    // header frame, the sample-exact cut. Read as each file of a run starts.
    QCheckBox* chkKeepTags = nullptr;
    QCheckBox* chkFixHeader = nullptr;
    QCheckBox* chkExact = nullptr;
    // Unticked at start: each output's silence at its start and end left out, but a pad of it
    // (what snipwell-cut --trim-silence does with the same mode, times and boxes).
    QCheckBox* chkTrimSilence = nullptr;
    // Opens the choice of clips that give the cut's place and of a snap to a pause (none at
    // start); in the stop button's place, hidden while a run is under way.
    QPushButton* btnAudioCuts = nullptr;
    // Unticked at start: a file that fails ends the run in the error box. Ticked: the run goes on
    // and its closing message lists the files that failed.
    QCheckBox* chkGoOn = nullptr;
    // Shown only while a run is under way: ends it after the file in hand.
    QPushButton* btnStop = nullptr;

    // Event handlers.
    void btnBeginClick(QObject* Sender);
    void btnClearClick(QObject* Sender);
    void btnSingleFileClick(QObject* Sender);
    void RadioGroup1Click(QObject* Sender);
    void btnFolderClick(QObject* Sender);
    void edtToKeyPress(QObject* Sender, QChar& Key);
    void btnStopClick(QObject* Sender);
    void btnAudioCutsClick(QObject* Sender);
    // The Delete key on the list: the selected row goes (not while a run reads the list).
    void ListView1DeleteKey(QObject* Sender);

    // What the last run did with a row's file; rrNone before any run, or for a row added since.
    TRowResult RowResult(int row) const;
    static constexpr int kRowResultRole = Qt::UserRole + 1;

    // True while btnBeginClick runs. The list buttons and the start button refuse to act then,
    // so the rows the run reads stay put and a second run never starts inside the first.
    bool RunInProgress() const { return runInProgress_; }

    // Files and folders given to the window (dropped on it, or named when the program starts),
    // in order: a file is listed as "添加单个文件" lists it, a folder's entries as "添加文件夹"
    // lists them, after the rows already there. The open dialog keeps its memory.
    void AddPathsToList(const std::vector<std::string>& paths);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend struct TForm1Access;   // tests reach the private operations through this

    void CreateControls();
    void CreateCutOptionBoxes();
    void BindHandlers();
    void SetTabOrder();
    void AlignControls();

    void AddFileToList(const QString& FileName);
    // The same for a name as the system gives it, bytes kept as they are.
    void AddFileToList(const std::string& fileName);
    // Every "*.mp3" entry of the folder (its trailing separator included), in the system's order;
    // an error during the search ends it without a message.
    void AddFolderToList(const std::string& folder);
    // True means stop: the run must not start (the list is empty, or a message box has said
    // what is missing or out of order). False: the run may start.
    bool CheckSettings();
    void RefuseToReplaceLaterInput(const std::string& outputPath, int firstLater, int rowCount);
    bool RefuseClashingRows(const std::string& outputFolder);
    void MarkRow(int row, TRowResult result, const QString& reason = QString());
    void GetCutTimes(int32_t& startMs, int32_t& endMs);
    TCutOptions GetCutOptions() const;
    // The run's clips for the mode, decoded once; false: a box has said why the run cannot start.
    bool LoadRunClips(TCutMode mode);
    // Whether clips, not the typed times, give the cut's place in this mode.
    bool ClipsGiveTimes(TCutMode mode) const;
    // A file name or path as the window shows it; the bytes stay with the caller.
    static QString DisplayName(const std::string& name);
    // The box for what the user should know: modal, the window's own caption, one OK, no icon.
    void InfoBox(const QString& text, const QString& details = QString());

    static const QString kEndTimeHint;   // first hint line of modes 0 and 1, also as the window opens

    // The clips and the snap, as btnAudioCuts's dialog left them.
    TAudioCuts audioCuts_;
    TClipSearch runClips_;   // the clips of the run under way, decoded
    bool runInProgress_ = false;
    bool stopRequested_ = false;
};

extern TForm1* Form1;
