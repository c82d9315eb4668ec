// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run through the real window, offscreen, with a temporary home and desktop: output
// bytes, progress, closing message, the failures that end a run, and the run guard.
#include "app/MainWindow.h"
#include "io/Desktop.h"
#include "io/FormatFloat.h"
#include "ui/Application.h"
#include "ui/MaskEdit.h"
#include "ui/OpenDialog.h"
#include "ui/RadioGroup.h"

#include "FileSizeLimit.h"
#include "Fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFileDialog>
#include <QMessageBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QStandardPaths>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The clips and the snap, as the dialog would leave them.
struct TForm1Access {
    static TAudioCuts& AudioCuts(TForm1& form) { return form.audioCuts_; }
};

namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes and 26.12 ms a frame.
const THeader kHeader = {0xFF, 0xFB, 0x90, 0x00};

std::string FramesOf(const std::string& letters)
{
    return LetteredFrames(kHeader, 417, letters);
}

struct TRunFile {
    const char* name;
    std::string bytes;
};

// Three small files: behind an ID3v2 tag, plain, behind a Xing frame.
std::vector<TRunFile> ThreeFiles()
{
    return {
        {"one.mp3", Id3Tag(64) + FramesOf("abcde")},
        {"two.mp3", FramesOf("fghijk")},
        {"three.mp3", XingFrame(kHeader, 417) + FramesOf("lmnop")},
    };
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string HomeFolder()
{
    return std::getenv("HOME");
}

}   // namespace

class RunTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    std::unique_ptr<TTempDir> inputs;
    std::unique_ptr<TMessageBoxRecorder> boxes;
    std::vector<int> progress;                 // the bar at each dispatch of pending messages
    std::function<void(int)> betweenFiles;     // called at each dispatch, with its number from 1

    std::string Desktop() const { return HomeFolder() + "/Desktop"; }
    std::string OutputFolder() const { return Desktop() + "/CutMp3"; }
    std::string Output(const std::string& name) const { return OutputFolder() + "/" + name; }

    std::string Input(const TRunFile& file)
    {
        const std::string path = inputs->File(file.name);
        WriteFileBytes(path, file.bytes);
        return path;
    }

    // A row as the list shows it: name, size text, folder with its trailing "/".
    void AddRow(const std::string& path)
    {
        const std::filesystem::path p(path);
        new QTreeWidgetItem(form->ListView1, {QString::fromStdString(p.filename().string()), QStringLiteral("0,000.00"),
                                              QString::fromStdString(p.parent_path().string() + "/")});
    }

    void SetMode(int mode, const QString& from, const QString& to)
    {
        form->RadioGroup1->SetItemIndex(mode);
        form->edtFrom->SetText(from);
        form->edtTo->SetText(to);
    }

    void Start() { form->btnBegin->click(); }

    QString ClosingText() const
    {
        return QStringLiteral("成功处理所有数据,文件保存在“") + QString::fromStdString(OutputFolder()) + QStringLiteral("”");
    }

    std::vector<TMessageBoxCall> ErrorBoxes() const
    {
        std::vector<TMessageBoxCall> errors;
        for (const TMessageBoxCall& call : boxes->Calls())
            if (call.IsErrorBox)
                errors.push_back(call);
        return errors;
    }

private slots:
    void initTestCase() { Application->SetTitle(QStringLiteral("https://snipwell.moorvane.example/")); }

    void init()
    {
        std::filesystem::remove_all(Desktop());
        form = std::make_unique<TForm1>();
        inputs = std::make_unique<TTempDir>();
        boxes = std::make_unique<TMessageBoxRecorder>();
        progress.clear();
        betweenFiles = nullptr;
        Application->SetProcessMessagesHook([this] {
            progress.push_back(form->ProgressBar1->value());
            if (betweenFiles)
                betweenFiles(static_cast<int>(progress.size()));
        });
    }

    void cleanup()
    {
        Application->SetProcessMessagesHook(nullptr);
        boxes.reset();
        form.reset();
        inputs.reset();
    }

    void threeFilesInEachMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("kept");   // frame letters per file
        QTest::addColumn<int>("lastResult");     // the last file's: where its walk ended

        // three.mp3 is a Xing frame and five frames, 6 * 417 bytes; its frames start every 26.12 ms
        QTest::newRow("head")       << 0 << "00:00:00.000" << "00:00:00.030" << QStringList{"cde", "hijk", "nop"} << 6 * 417;
        QTest::newRow("tail")       << 1 << "00:00:00.000" << "00:00:00.030" << QStringList{"abcd", "fghij", "lmno"} << 5 * 417;
        QTest::newRow("both")       << 2 << "00:00:00.030" << "00:00:00.080" << QStringList{"cd", "hi", "no"} << 5 * 417;
    }

    void threeFilesInEachMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, kept);
        QFETCH(int, lastResult);

        // an existing output folder is used as it is; a file of the same name is replaced
        std::filesystem::create_directories(OutputFolder());
        WriteFileBytes(Output("one.mp3"), std::string(5000, 'x'));
        WriteFileBytes(Output("keep.txt"), "stays");

        const std::vector<TRunFile> files = ThreeFiles();
        for (const TRunFile& file : files)
            AddRow(Input(file));
        SetMode(mode, from, to);
        Start();

        QVERIFY(ErrorBoxes().empty());
        for (size_t i = 0; i < files.size(); ++i)
            QCOMPARE(ReadFileBytes(Output(files[i].name)), FramesOf(kept[int(i)].toStdString()));
        QCOMPARE(ReadFileBytes(Output("keep.txt")), std::string("stays"));
        QCOMPARE(progress, (std::vector<int>{0, 33, 66, 100}));
        QCOMPARE(form->ProgressBar1->value(), 100);
        QCOMPARE(form->Edit1->text(), QString::number(lastResult));
        QCOMPARE(form->ListView1->topLevelItemCount(), 3);   // the run leaves the rows

        QCOMPARE(boxes->Calls().size(), size_t(1));
        QCOMPARE(boxes->Last().Text, ClosingText());
        QCOMPARE(boxes->Last().Caption, QStringLiteral("信息提示"));
        QCOMPARE(boxes->Last().Icon(), 0u);
        QVERIFY(!form->RunInProgress());
    }

    // Encoder-made files: each output is one run of its input's bytes, from the first kept frame.
    void realFiles_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("head") << 0;
        QTest::newRow("tail") << 1;
        QTest::newRow("both") << 2;
    }

    void realFiles()
    {
        QFETCH(int, mode);
        struct {
            const char* name;
            int from[3];   // per mode (head, tail, both): where the output starts in the input
            int size[3];
        } const files[] = {
            {"mpeg1-l3-cbr-id3.mp3",  {5155, 140, 1393}, {13793, 14106, 3762}},
            {"mpeg1-l3-vbr-xing.mp3", {2708, 417, 1460}, {4576,  5203,  1248}},
            {"mpeg2-l3-cbr.mp3",      {1672, 0,   418},  {4597,  4702,  1254}},
            {"mpeg25-l3-cbr.mp3",     {432,  0,   144},  {1224,  1296,  288}},
        };
        for (const auto& file : files)
            AddRow(TestDataFile(file.name));
        SetMode(mode, QStringLiteral("00:00:00.100"), QStringLiteral("00:00:00.400"));
        Start();

        QVERIFY(ErrorBoxes().empty());
        for (const auto& file : files) {
            const std::string input = ReadFileBytes(TestDataFile(file.name));
            QCOMPARE(ReadFileBytes(Output(file.name)), input.substr(size_t(file.from[mode]), size_t(file.size[mode])));
        }
        QCOMPARE(progress, (std::vector<int>{0, 25, 50, 75, 100}));
    }

    void oneFile()
    {
        AddRow(Input({"one.mp3", FramesOf("abc")}));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.001"));
        Start();
        QCOMPARE(ReadFileBytes(Output("one.mp3")), FramesOf("bc"));
        QCOMPARE(progress, (std::vector<int>{0, 100}));
        QCOMPARE(boxes->Last().Text, ClosingText());
    }

    // With boxes ticked the window writes, byte for byte, what snipwell-cut writes with the same
    // options, mode and times; unticked, what it writes without options.
    void optionBoxesCutAsTheCommandLine_data()
    {
        QTest::addColumn<bool>("keepTags");
        QTest::addColumn<bool>("fixHeader");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("trim");
        QTest::newRow("none")      << false << false << false << false;
        QTest::newRow("保留标签")  << true << false << false << false;
        QTest::newRow("修正时长")  << false << true << false << false;
        QTest::newRow("精确截取")  << false << false << true << false;
        QTest::newRow("all three") << true << true << true << false;
        QTest::newRow("去除首尾静音") << false << false << false << true;
        QTest::newRow("去除首尾静音, 精确截取") << false << true << true << true;
    }

    void optionBoxesCutAsTheCommandLine()
    {
        QFETCH(bool, keepTags);
        QFETCH(bool, fixHeader);
        QFETCH(bool, exact);
        QFETCH(bool, trim);
        const char* const names[] = {"mpeg1-l3-cbr-id3.mp3", "mpeg1-l3-vbr-xing.mp3", "mpeg2-l3-vbr-mono-tags.mp3",
                                     "mpeg25-l3-cbr.mp3", "exact-vbr.mp3"};
        const char* const modes[] = {"head", "tail", "both"};
        std::string options;
        options += keepTags ? " --keep-tags" : "";
        options += fixHeader ? " --fix-header" : "";
        options += exact ? " --exact" : "";
        options += trim ? " --trim-silence" : "";
        for (int mode = 0; mode < 3; ++mode) {
            form->ListView1->clear();
            std::string files;
            for (const char* name : names) {
                AddRow(TestDataFile(name));
                files += " '" + TestDataFile(name) + "'";
            }
            SetMode(mode, QStringLiteral("00:00:00.100"), QStringLiteral("00:00:00.400"));
            form->chkKeepTags->setChecked(keepTags);
            form->chkFixHeader->setChecked(fixHeader);
            form->chkExact->setChecked(exact);
            form->chkTrimSilence->setChecked(trim);
            Start();
            QVERIFY(ErrorBoxes().empty());

            const TTempDir cli;
            const std::string command = "'" SNIPWELL_CUT_EXE "' --mode " + std::string(modes[mode])
                                      + (mode == 2 ? " --from 0.1" : "") + " --to 0.4" + options + " --out '"
                                      + cli.Path() + "'" + files + " </dev/null";
            QCOMPARE(std::system(command.c_str()), 0);
            for (const char* name : names)
                QVERIFY2(ReadFileBytes(Output(name)) == ReadFileBytes(cli.File(name)),
                         qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(modes[mode]), QLatin1String(name))));
        }
    }

    // A box ticked between files applies to the rest of the run, as the times do.
    void optionBoxTickedBetweenFiles()
    {
        const std::string tagged = Id3Tag(64) + FramesOf("abcde");
        AddRow(Input({"one.mp3", tagged}));
        AddRow(Input({"two.mp3", tagged}));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        betweenFiles = [this](int dispatch) {
            if (dispatch == 2)
                form->chkKeepTags->setChecked(true);
        };
        Start();
        QCOMPARE(ReadFileBytes(Output("one.mp3")), FramesOf("cde"));
        QCOMPARE(ReadFileBytes(Output("two.mp3")), Id3Tag(64) + FramesOf("cde"));
        QCOMPARE(boxes->Last().Text, ClosingText());
    }

    // What the boxes' cut refuses ends the run as any failure does, named with its file; the
    // refused file's earlier output stays.
    void optionBoxFailuresNameTheFile_data()
    {
        QTest::addColumn<QString>("input");   // the second row
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Layer II, exact") << "mpeg1-l2.mp3" << 0
            << "Layer II has no bit reservoir and no gapless tag: a sample-exact cut takes Layer III only.";
        QTest::newRow("no sample in the span") << "mpeg25-l3-cbr.mp3" << 1
            << "No audio sample inside the kept span; nothing written.";
    }

    void optionBoxFailuresNameTheFile()
    {
        QFETCH(QString, input);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        std::filesystem::create_directories(OutputFolder());
        WriteFileBytes(Output(input.toStdString()), "earlier");
        const std::string second = inputs->File(input.toStdString());
        WriteFileBytes(second, ReadFileBytes(TestDataFile(input.toStdString())));
        AddRow(TestDataFile("exact-cbr.mp3"));
        AddRow(second);
        AddRow(TestDataFile("exact-vbr.mp3"));
        SetMode(mode, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:02.000"));   // the second row is 1.5 s
        form->chkExact->setChecked(true);
        Start();

        QCOMPARE(ErrorBoxes().size(), size_t(1));
        QCOMPARE(ErrorBoxes()[0].Text,
                 QStringLiteral("Cannot cut file \"%1\". %2").arg(QString::fromStdString(second), reason));
        QVERIFY(FileExists(Output("exact-cbr.mp3")));
        QCOMPARE(ReadFileBytes(Output(input.toStdString())), std::string("earlier"));
        QVERIFY(!FileExists(Output("exact-vbr.mp3")));
        QCOMPARE(progress, (std::vector<int>{0, 33}));
    }

    // A change of the times between files applies to the rest of the run.
    void timeChangedBetweenFiles()
    {
        for (const TRunFile& file : ThreeFiles())
            AddRow(Input(file));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        betweenFiles = [this](int dispatch) {
            if (dispatch == 2)
                form->edtTo->SetText(QStringLiteral("00:00:00.060"));
        };
        Start();
        QCOMPARE(ReadFileBytes(Output("one.mp3")), FramesOf("cde"));
        QCOMPARE(ReadFileBytes(Output("two.mp3")), FramesOf("ijk"));
        QCOMPARE(ReadFileBytes(Output("three.mp3")), FramesOf("op"));
    }

    void failureEndsRun_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("missing input")      << 0;
        QTest::newRow("bad time piece")     << 1;
        QTest::newRow("input in output")    << 2;
        QTest::newRow("short kept frame")   << 3;
        QTest::newRow("later row's input")  << 4;
        QTest::newRow("later row's link")   << 5;
        QTest::newRow("full output")        << 6;
    }

    // The second of three rows fails: the run ends there with the error box, the first row's
    // output stays, the bar keeps 33, and the input is released.
    void failureEndsRun()
    {
        QFETCH(int, failure);
        std::filesystem::create_directories(OutputFolder());

        const std::string first = Input({"one.mp3", FramesOf("abcde")});
        std::string second = Input({"two.mp3", FramesOf("fghijk")});
        std::string third = Input({"three.mp3", FramesOf("lmnop")});
        QString message;
        std::string secondOutput;   // what the second row leaves in the output folder; "-" for no file
        std::optional<TFileSizeLimit> limit;
        switch (failure) {
        case 0:
            std::filesystem::remove(second);
            message = QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(QString::fromStdString(second));
            secondOutput = "-";
            break;
        case 1:
            betweenFiles = [this](int dispatch) {
                if (dispatch == 2)
                    form->edtTo->SetText(QStringLiteral("00:00:0 .030"));
            };
            message = QStringLiteral("'0 ' is not a valid integer value.");
            secondOutput = "-";
            break;
        case 2:
            second = Output("two.mp3");
            WriteFileBytes(second, FramesOf("fghijk"));
            message = QStringLiteral("Cannot create file \"%1\". The file is in use by another stream.")
                          .arg(QString::fromStdString(second));
            secondOutput = FramesOf("fghijk");   // never truncated
            break;
        case 3:
            WriteFileBytes(second, FramesOf("fghij") + FramesOf("k").substr(0, 200));
            message = QStringLiteral("Stream read error.");
            secondOutput = FramesOf("hij");
            break;
        case 4:
            // The second row's output is the third row's input under another name (a hard link):
            // cutting it would lose that file.
            WriteFileBytes(Output("two.mp3"), FramesOf("lmnop"));
            std::filesystem::remove(third);
            std::filesystem::create_hard_link(Output("two.mp3"), third);
            message = QStringLiteral("Cannot create file \"%1\". It is the file of a later row, which would be "
                                     "replaced before it is cut.").arg(QString::fromStdString(Output("two.mp3")));
            secondOutput = FramesOf("lmnop");
            break;
        case 5:
            // The third row names, through a link, the file that stands where the second row's
            // output goes.
            WriteFileBytes(Output("two.mp3"), FramesOf("lmnop"));
            std::filesystem::remove(third);
            std::filesystem::create_symlink(Output("two.mp3"), third);
            message = QStringLiteral("Cannot create file \"%1\". It is the file of a later row, which would be "
                                     "replaced before it is cut.").arg(QString::fromStdString(Output("two.mp3")));
            secondOutput = FramesOf("lmnop");
            break;
        case 6:
            // The second output does not fit: the earlier file of its name stays as it was.
            WriteFileBytes(Output("two.mp3"), "earlier output");
            betweenFiles = [&limit](int dispatch) {
                if (dispatch == 2)
                    limit.emplace(3 * 417 + 100);
            };
            message = QStringLiteral("Cannot write file \"%1\". File too large.").arg(QString::fromStdString(Output("two.mp3")));
            secondOutput = "earlier output";
            break;
        }
        AddRow(first);
        AddRow(second);
        AddRow(third);
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        const int descriptors = OpenDescriptorCount();

        Start();
        limit.reset();

        QCOMPARE(boxes->Calls().size(), size_t(1));   // no closing message
        QCOMPARE(ErrorBoxes().size(), size_t(1));
        QCOMPARE(boxes->Last().Text, message);
        QCOMPARE(boxes->Last().Caption, QStringLiteral("https://snipwell.moorvane.example/"));
        QCOMPARE(boxes->Last().Icon(), unsigned(MB_ICONSTOP));

        QCOMPARE(ReadFileBytes(Output("one.mp3")), FramesOf("cde"));
        if (secondOutput == "-")
            QVERIFY(!FileExists(Output("two.mp3")));
        else
            QCOMPARE(ReadFileBytes(Output("two.mp3")), secondOutput);
        QVERIFY(!FileExists(Output("three.mp3")));
        QCOMPARE(Names(OutputFolder()), (std::set<std::string>{"one.mp3", secondOutput == "-" ? "one.mp3" : "two.mp3"}));
        QCOMPARE(progress, (std::vector<int>{0, 33}));
        QCOMPARE(form->ProgressBar1->value(), 33);
        QCOMPARE(form->Edit1->text(), QString::number(5 * 417));   // the first row's, walked to its end

        QCOMPARE(OpenDescriptorCount(), descriptors);
        if (FileExists(second))
            TFileStream again(second, fmOpenRead | fmShareExclusive);   // released: no "in use"
        QVERIFY(!form->RunInProgress());
    }

    // Two rows of one name from different folders: the later output replaces the earlier one,
    // and neither input is touched.
    void sameNameFromTwoFolders()
    {
        std::filesystem::create_directories(inputs->File("a"));
        std::filesystem::create_directories(inputs->File("b"));
        WriteFileBytes(inputs->File("a/song.mp3"), FramesOf("abc"));
        WriteFileBytes(inputs->File("b/song.mp3"), FramesOf("defg"));
        const std::string other = Input({"other.mp3", FramesOf("hij")});
        AddRow(other);
        AddRow(inputs->File("a/song.mp3"));
        AddRow(other);   // a file listed twice is cut twice, to the same bytes: no clash
        AddRow(inputs->File("b/song.mp3"));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        Start();
        QVERIFY(ErrorBoxes().empty());
        QCOMPARE(boxes->Calls().size(), size_t(1));
        QCOMPARE(boxes->Last().Text,
                 QStringLiteral("第 2 行“%1”与第 4 行“%2”将保存为同一个文件“%3”，后者会覆盖前者。请移除其中一行后再开始截取。")
                     .arg(QString::fromStdString(inputs->File("a/song.mp3")), QString::fromStdString(inputs->File("b/song.mp3")),
                          QString::fromStdString(Output("song.mp3"))));
        QVERIFY(!std::filesystem::exists(OutputFolder()));   // refused before anything was written
        QVERIFY(progress.empty());

        delete form->ListView1->takeTopLevelItem(1);   // without a clash the file listed twice is cut
        boxes->Clear();
        Start();
        QVERIFY(ErrorBoxes().empty());
        QCOMPARE(ReadFileBytes(Output("other.mp3")), FramesOf("j"));
        QCOMPARE(ReadFileBytes(Output("song.mp3")), FramesOf("fg"));
        QCOMPARE(boxes->Last().Text, ClosingText());
    }

    // A failed file in the middle of a run: unticked, 出错继续 leaves the run ended there in the
    // error box, the rows before marked cut, the rows after not reached; ticked, the run goes on,
    // and its closing message counts and lists the failures. A file with nothing to keep is such
    // a failure, and so is one whose input cannot be read; the earlier output of either stays.
    void goOnPastFailures_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("stop at the failure") << false;
        QTest::newRow("go on") << true;
    }

    void goOnPastFailures()
    {
        QFETCH(bool, goOn);
        std::filesystem::create_directories(OutputFolder());
        WriteFileBytes(Output("text.mp3"), "earlier output");
        AddRow(Input({"one.mp3", FramesOf("abcde")}));
        AddRow(Input({"text.mp3", std::string(3000, 't')}));   // a text file renamed .mp3
        AddRow(inputs->File("gone.mp3"));
        AddRow(Input({"three.mp3", FramesOf("lmnop")}));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        form->chkGoOn->setChecked(goOn);
        Start();

        const QString textFailure = QStringLiteral("Cannot cut file \"%1\". No MPEG audio frame found; nothing written.")
                                        .arg(QString::fromStdString(inputs->File("text.mp3")));
        QCOMPARE(ReadFileBytes(Output("one.mp3")), FramesOf("cde"));
        QCOMPARE(ReadFileBytes(Output("text.mp3")), std::string("earlier output"));
        QCOMPARE(form->RowResult(0), rrCut);
        QCOMPARE(form->RowResult(1), rrFailed);
        QCOMPARE(form->ListView1->topLevelItem(1)->toolTip(2), QStringLiteral("失败：") + textFailure);
        QCOMPARE(boxes->Calls().size(), size_t(1));
        if (!goOn) {
            QCOMPARE(ErrorBoxes().size(), size_t(1));
            QCOMPARE(boxes->Last().Text, textFailure);
            QCOMPARE(form->RowResult(2), rrNotReached);
            QCOMPARE(form->RowResult(3), rrNotReached);
            QVERIFY(!FileExists(Output("three.mp3")));
            return;
        }
        QVERIFY(ErrorBoxes().empty());
        QCOMPARE(form->RowResult(2), rrFailed);
        QCOMPARE(form->RowResult(3), rrCut);
        QCOMPARE(ReadFileBytes(Output("three.mp3")), FramesOf("nop"));
        QCOMPARE(boxes->Last().Text, QStringLiteral("已截取 2 个文件，失败 2 个，文件保存在“%1”。失败的文件：")
                                         .arg(QString::fromStdString(OutputFolder())));
        QCOMPARE(boxes->Last().Details,
                 QStringLiteral("2. ") + textFailure + QStringLiteral("\n3. Cannot open file \"%1\". No such file or directory.")
                                                            .arg(QString::fromStdString(inputs->File("gone.mp3"))));
        QCOMPARE(progress, (std::vector<int>{0, 25, 50, 75, 100}));
    }

    // With clips picked, the times typed are not asked for and each file is cut where snipwell-cut
    // cuts it with --after-clip or --before-clip (and a snap given, --snap); a file without the
    // clip fails with its score. 去头去尾 wants both clips: with one, a box says so before anything.
    void clipsCutAsTheCommandLine_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("exact");
        QTest::newRow("去头, 精确截取") << 0 << true;
        QTest::newRow("去尾") << 1 << false;
        QTest::newRow("去头去尾") << 2 << true;
    }

    void clipsCutAsTheCommandLine()
    {
        QFETCH(int, mode);
        QFETCH(bool, exact);
        const std::string clips = std::string(SNIPWELL_TEST_DATA) + "/clip/";
        const char* const names[] = {"ep-01.mp3", "ep-02.mp3", "no-01.mp3"};
        std::string files;
        for (const char* name : names) {
            AddRow(clips + name);
            files += " '" + clips + name + "'";
        }
        SetMode(mode, QStringLiteral("  :  :  .   "), QStringLiteral("  :  :  .   "));
        form->chkExact->setChecked(exact);
        form->chkGoOn->setChecked(true);
        TAudioCuts& cuts = TForm1Access::AudioCuts(*form);
        cuts.IntroClip = clips + "clip-48k.mp3";
        if (mode == 2) {   // one clip is not enough
            Start();
            QCOMPARE(boxes->Last().Text, QStringLiteral("“去头去尾”按样本截取时需要同时选择片头样本和片尾样本。"));
            QVERIFY(!std::filesystem::exists(OutputFolder()));
        }
        cuts.OutroClip = clips + "clip-22k.mp3";
        cuts.SearchMinutes = 2;
        Start();
        QVERIFY(ErrorBoxes().empty());
        if (mode == 2) {   // these episodes hold one jingle: it cannot end the cut's start and begin its end
            QCOMPARE(form->RowResult(0), rrFailed);
            QVERIFY(form->ListView1->topLevelItem(0)->toolTip(0).contains(QStringLiteral("The clip to cut before starts at")));
            return;
        }

        const TTempDir cli;
        std::string command = "'" SNIPWELL_CUT_EXE "' "
                            + (mode == 0 ? "--mode head --after-clip '" + cuts.IntroClip : "--mode tail --before-clip '" + cuts.OutroClip)
                            + "'";
        command += " --search 2" + std::string(exact ? " --exact" : "") + " --keep-going --out '" + cli.Path() + "'"
                 + files + " >/dev/null 2>&1 </dev/null";
        QCOMPARE(WEXITSTATUS(std::system(command.c_str())), 1);   // no-01 has no clip
        for (const char* name : {"ep-01.mp3", "ep-02.mp3"}) {
            QVERIFY2(ReadFileBytes(Output(name)) == ReadFileBytes(cli.File(name)), name);
        }
        QCOMPARE(form->RowResult(0), rrCut);
        QVERIFY(form->ListView1->topLevelItem(0)->toolTip(0).contains(QStringLiteral("score")));   // where it landed, and why
        QCOMPARE(form->RowResult(2), rrFailed);
        QVERIFY(form->ListView1->topLevelItem(2)->toolTip(0).contains(QStringLiteral("best score")));
        QVERIFY(!FileExists(Output("no-01.mp3")));
    }

    // The stop button shows only during a run and ends it after the file in hand; Delete takes
    // the selected row, but not during a run.
    void stopAndDelete()
    {
        for (const TRunFile& file : ThreeFiles())
            AddRow(Input(file));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        QVERIFY(form->btnStop->isHidden());
        std::vector<bool> stopShown;
        betweenFiles = [this, &stopShown](int dispatch) {
            stopShown.push_back(!form->btnStop->isHidden());
            if (dispatch == 1) {   // Delete is refused while the run reads the list
                form->ListView1->setCurrentItem(form->ListView1->topLevelItem(2));
                QTest::keyClick(form->ListView1, Qt::Key_Delete);
            }
            if (dispatch == 2)
                form->btnStop->click();
        };
        Start();
        QCOMPARE(stopShown, (std::vector<bool>{true, true}));
        QVERIFY(form->btnStop->isHidden());
        QCOMPARE(form->ListView1->topLevelItemCount(), 3);
        QCOMPARE(ReadFileBytes(Output("one.mp3")), FramesOf("cde"));
        QVERIFY(!FileExists(Output("two.mp3")));
        QCOMPARE(form->RowResult(0), rrCut);
        QCOMPARE(form->RowResult(1), rrNotReached);
        QCOMPARE(boxes->Calls().size(), size_t(1));
        QVERIFY(boxes->Last().Text.startsWith(QStringLiteral("截取已停止：已截取 1 个文件，失败 0 个，未截取 2 个，")));

        betweenFiles = nullptr;
        form->ListView1->setCurrentItem(form->ListView1->topLevelItem(1));
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        QCOMPARE(form->ListView1->topLevelItemCount(), 2);
        QCOMPARE(form->ListView1->topLevelItem(1)->text(0), QStringLiteral("three.mp3"));
    }

    // A name that is not UTF-8 (GBK from an archive made on Chinese Windows): listed by a folder
    // search with its true size, and cut to an output of the same bytes.
    void gbkNameListedAndCut()
    {
        const std::string gbkName = "\xB8\xE8.mp3";   // 歌.mp3 in GBK
        std::filesystem::create_directories(inputs->File("album"));
        WriteFileBytes(inputs->File("album/" + gbkName), FramesOf("abcd"));
        TOpenDialog::SetNextExecution([this](QFileDialog& dialog) {
            dialog.selectFile(QString::fromStdString(inputs->File("album/any.mp3")));
            static_cast<QDialog&>(dialog).accept();   // as the Open button does
        });
        const TFormatSettings saved = std::exchange(FormatSettings, TFormatSettings{",", "."});
        form->btnFolder->click();
        FormatSettings = saved;

        QCOMPARE(form->ListView1->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = form->ListView1->topLevelItem(0);
        QCOMPARE(row->text(0), QStringLiteral("歌.mp3"));
        QCOMPARE(row->text(1), QStringLiteral("0,001.63"));   // 4 x 417 bytes
        QCOMPARE(row->text(2), QString::fromStdString(inputs->File("album/")));

        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        Start();
        QVERIFY(ErrorBoxes().empty());
        QCOMPARE(Names(OutputFolder()), std::set<std::string>{gbkName});
        QCOMPARE(ReadFileBytes(Output(gbkName)), FramesOf("cd"));
    }

    // Markup in a name or an error is shown as it is written, in the real box.
    void messageBoxesShowPlainText()
    {
        boxes.reset();   // the real boxes
        AddRow(inputs->File("<b>gone</b>.mp3"));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        Qt::TextFormat format = Qt::AutoText;
        QString text;
        QTimer watch;   // until the box is up
        connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                watch.stop();
                format = box->textFormat();
                text = box->text();
                box->accept();
            }
        });
        watch.start(10);
        Start();
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(text.contains(QStringLiteral("<b>gone</b>.mp3")));
    }

    // A close that arrives during a run: the run stops after the file in hand, without a closing
    // message, and the program ends once the handler has returned.
    void closeDuringRun()
    {
        TForm1* main = nullptr;
        Application->CreateForm(main);
        for (const TRunFile& file : ThreeFiles()) {
            const std::string path = Input(file);
            const std::filesystem::path p(path);
            new QTreeWidgetItem(main->ListView1, {QString::fromStdString(p.filename().string()), QString(),
                                                  QString::fromStdString(p.parent_path().string() + "/")});
        }
        main->RadioGroup1->SetItemIndex(0);
        main->edtTo->SetText(QStringLiteral("00:00:00.030"));
        std::vector<bool> visible;
        Application->SetProcessMessagesHook([&] {
            if (visible.size() == 1)
                main->close();   // while the first file is done, before the second
            visible.push_back(main->isVisible());
        });
        Application->SetMessageBoxHook([&](const TMessageBoxCall&) {
            visible.push_back(main->isVisible());
            return IDOK;
        });
        QTimer::singleShot(0, [&] { main->btnBegin->click(); });
        Application->Run();   // ends when the run's handler has returned

        QCOMPARE(visible, (std::vector<bool>{true, true}));   // 2 dispatches, no message
        QCOMPARE(ReadFileBytes(Output("one.mp3")), FramesOf("cde"));
        QVERIFY(!FileExists(Output("two.mp3")));
        QVERIFY(main == nullptr);   // released when the loop ended
        boxes = std::make_unique<TMessageBoxRecorder>();
    }

    // A failing first row: nothing was cut, and Edit1 still holds the desktop path.
    void firstRowFails()
    {
        AddRow(inputs->File("gone.mp3"));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        Start();
        QCOMPARE(ErrorBoxes().size(), size_t(1));
        QVERIFY(ErrorBoxes()[0].Text.startsWith(QStringLiteral("Cannot open file \"")));
        QVERIFY(std::filesystem::is_directory(OutputFolder()));
        QVERIFY(std::filesystem::is_empty(OutputFolder()));
        QCOMPARE(form->Edit1->text(), QString::fromStdString(Desktop()));
        QCOMPARE(progress, (std::vector<int>{0}));
    }

    // The output folder is opened once, at the run's start: renamed between two files with a
    // link to another folder put in its place, it still takes the rest of the run.
    void outputFolderSwappedBetweenFiles()
    {
        for (const TRunFile& file : ThreeFiles())
            AddRow(Input(file));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        const TTempDir elsewhere;
        betweenFiles = [&](int dispatch) {
            if (dispatch != 2)
                return;
            std::filesystem::rename(OutputFolder(), OutputFolder() + ".moved");
            std::filesystem::create_directory_symlink(elsewhere.Path(), OutputFolder());
        };
        Start();
        QVERIFY(ErrorBoxes().empty());
        QCOMPARE(Names(OutputFolder() + ".moved"), (std::set<std::string>{"one.mp3", "two.mp3", "three.mp3"}));
        QCOMPARE(ReadFileBytes(OutputFolder() + ".moved/three.mp3"), FramesOf("nop"));
        QVERIFY(Names(elsewhere.Path()).empty());
        std::filesystem::remove(OutputFolder());
        std::filesystem::remove_all(OutputFolder() + ".moved");
    }

    // While a run dispatches messages, the list buttons and the start button do nothing.
    void guardHoldsBetweenFiles()
    {
        for (const TRunFile& file : ThreeFiles())
            AddRow(Input(file));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.030"));
        int dialogs = 0;
        TOpenDialog::SetNextExecution([&](QFileDialog& dialog) {   // a broken guard shows here, not as a hang
            ++dialogs;
            dialog.reject();
        });
        betweenFiles = [this](int dispatch) {
            if (dispatch != 2)
                return;
            QVERIFY(form->RunInProgress());
            form->btnClear->click();
            form->btnFolder->click();
            form->btnSingleFile->click();
            form->btnBegin->click();
            auto* dropped = new QMimeData;
            dropped->setUrls({QUrl::fromLocalFile(QString::fromStdString(TestDataFile("exact-cbr.mp3")))});
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.get(), &drop);
            delete dropped;
        };
        Start();

        QCOMPARE(dialogs, 0);
        QCOMPARE(form->ListView1->topLevelItemCount(), 3);
        QCOMPARE(progress, (std::vector<int>{0, 33, 66, 100}));   // no second run inside
        QCOMPARE(boxes->Calls().size(), size_t(1));
        QCOMPARE(boxes->Last().Text, ClosingText());
        QCOMPARE(ReadFileBytes(Output("three.mp3")), FramesOf("nop"));

        TOpenDialog::SetNextExecution(nullptr);
        form->btnClear->click();   // after the run the buttons act again
        QCOMPARE(form->ListView1->topLevelItemCount(), 0);
    }

    // The settings check comes first: an empty list starts nothing and touches no folder.
    void refusedRunTouchesNothing()
    {
        Start();
        QVERIFY(boxes->Empty());
        QVERIFY(progress.empty());
        QVERIFY(!FileExists(Desktop()));
        QCOMPARE(form->Edit1->text(), QStringLiteral("Edit1"));

        AddRow(Input({"one.mp3", FramesOf("ab")}));
        Start();   // end time still 00:00:00.000
        QCOMPARE(boxes->Calls().size(), size_t(1));
        QCOMPARE(boxes->Last().Text, QStringLiteral("请填写结束时间！"));
        QVERIFY(!FileExists(Desktop()));
    }

    // The desktop is the one the user's XDG folders name.
    void xdgDesktopFolder()
    {
        const std::string config = HomeFolder() + "/.config/user-dirs.dirs";
        std::filesystem::create_directories(HomeFolder() + "/.config");
        WriteFileBytes(config, "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
        const std::string desktop = HomeFolder() + "/桌面";
        AddRow(Input({"one.mp3", FramesOf("ab")}));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.001"));
        Start();
        std::filesystem::remove(config);

        QCOMPARE(ReadFileBytes(desktop + "/CutMp3/one.mp3"), FramesOf("b"));
        QCOMPARE(boxes->Last().Text,
                 QStringLiteral("成功处理所有数据,文件保存在“") + QString::fromStdString(desktop) + QStringLiteral("/CutMp3”"));
        std::filesystem::remove_all(desktop);
    }

    // A desktop whose name is not UTF-8 (桌面 in GBK): CutMp3 is made there and the outputs go
    // there, by its bytes; the closing message shows the name decoded.
    void gbkDesktopFolder()
    {
        const std::string config = HomeFolder() + "/.config/user-dirs.dirs";
        std::filesystem::create_directories(HomeFolder() + "/.config");
        WriteFileBytes(config, "XDG_DESKTOP_DIR=\"$HOME/\xD7\xC0\xC3\xE6\"\n");
        const std::string desktop = HomeFolder() + "/\xD7\xC0\xC3\xE6";
        AddRow(Input({"one.mp3", FramesOf("ab")}));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.001"));
        Start();
        std::filesystem::remove(config);

        QVERIFY(ErrorBoxes().empty());
        QCOMPARE(ReadFileBytes(desktop + "/CutMp3/one.mp3"), FramesOf("b"));
        QCOMPARE(boxes->Last().Text, QStringLiteral("成功处理所有数据,文件保存在“") + QString::fromStdString(HomeFolder())
                                         + QStringLiteral("/桌面/CutMp3”"));
        std::filesystem::remove_all(desktop);
    }

    // The desktop from the user's XDG folders, read as xdg-user-dirs reads them: a value is
    // "$HOME/…" or "/…", any other line is passed over and the last one that names a folder
    // counts; a relative XDG_CONFIG_HOME is no setting. Where Qt reads the file the same way,
    // its standard paths name the same folder.
    void desktopFolderFromUserDirs_data()
    {
        QTest::addColumn<QString>("configHome");   // XDG_CONFIG_HOME: unset, empty, or a folder with its own file
        QTest::addColumn<QString>("userDirs");     // $HOME/.config/user-dirs.dirs; null: none
        QTest::addColumn<QString>("desktop");      // '~' is the home folder
        QTest::addColumn<bool>("sameAsQt");
        const QString unset = QStringLiteral("unset");
        const QString homeA = QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/a\"\n");
        QTest::newRow("no file") << unset << QString() << QStringLiteral("~/Desktop") << true;
        QTest::newRow("home relative") << unset << QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n")
                                       << QStringLiteral("~/桌面") << true;
        QTest::newRow("absolute") << unset << QStringLiteral("XDG_DESKTOP_DIR=\"/srv/desk/\"\n")
                                  << QStringLiteral("/srv/desk") << true;
        QTest::newRow("home itself") << unset << QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/\"\n") << QStringLiteral("~") << true;
        QTest::newRow("last line counts") << unset << homeA + QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/b\"\n")
                                          << QStringLiteral("~/b") << true;
        QTest::newRow("other folders only")
            << unset << QStringLiteral("# comment\n#XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n")
            << QStringLiteral("~/Desktop") << true;
        // Qt's standard paths take these as they stand: "" and desk under the current folder,
        // $HOMEfoo beside the home, the unquoted one, the escapes kept.
        QTest::newRow("empty value") << unset << QStringLiteral("XDG_DESKTOP_DIR=\"\"\n") << QStringLiteral("~/Desktop") << false;
        QTest::newRow("$HOME without separator") << unset << QStringLiteral("XDG_DESKTOP_DIR=\"$HOMEfoo\"\n")
                                                 << QStringLiteral("~/Desktop") << false;
        QTest::newRow("relative") << unset << QStringLiteral("XDG_DESKTOP_DIR=\"desk\"\n") << QStringLiteral("~/Desktop") << false;
        QTest::newRow("unquoted") << unset << QStringLiteral("XDG_DESKTOP_DIR=$HOME/desk\n") << QStringLiteral("~/Desktop") << false;
        QTest::newRow("passed over after one that counts") << unset << homeA + QStringLiteral("XDG_DESKTOP_DIR=\"\"\n")
                                                           << QStringLiteral("~/a") << false;
        QTest::newRow("blanks and escapes")
            << unset << QStringLiteral(" \tXDG_DESKTOP_DIR = \"$HOME/my \\\"desk\\\" \\\\ \\$x\" # by hand\n")
            << QStringLiteral("~/my \"desk\" \\ $x") << false;
        // The other folder's file names ~/b.
        QTest::newRow("config home") << QStringLiteral("absolute") << homeA << QStringLiteral("~/b") << true;
        QTest::newRow("config home relative") << QStringLiteral("relative") << homeA << QStringLiteral("~/a") << false;
        QTest::newRow("config home empty") << QStringLiteral("empty") << homeA << QStringLiteral("~/a") << true;
    }

    void desktopFolderFromUserDirs()
    {
        QFETCH(QString, configHome);
        QFETCH(QString, userDirs);
        QFETCH(QString, desktop);
        QFETCH(bool, sameAsQt);
        const std::string config = HomeFolder() + "/.config/user-dirs.dirs";
        std::filesystem::create_directories(HomeFolder() + "/.config");
        if (!userDirs.isNull())
            WriteFileBytes(config, userDirs.toStdString());
        TTempDir otherConfig;
        WriteFileBytes(otherConfig.File("user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/b\"\n");
        std::string relativeConfig = std::filesystem::relative(otherConfig.Path()).string();
        if (configHome == QStringLiteral("absolute"))
            ::setenv("XDG_CONFIG_HOME", otherConfig.Path().c_str(), 1);
        else if (configHome == QStringLiteral("relative"))
            ::setenv("XDG_CONFIG_HOME", relativeConfig.c_str(), 1);
        else if (configHome == QStringLiteral("empty"))
            ::setenv("XDG_CONFIG_HOME", "", 1);
        const QString qt = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const std::string ours = GetDesktopFolder();
        ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove(config);

        QVERIFY(!relativeConfig.empty() && relativeConfig.front() != '/');
        if (desktop.startsWith(u'~'))
            desktop.replace(0, 1, QString::fromStdString(HomeFolder()));
        QCOMPARE(QString::fromStdString(ours), desktop);
        if (sameAsQt)
            QCOMPARE(qt, desktop);
    }

    // No desktop folder to be found: an error before any file is touched.
    void noDesktopFolder()
    {
        const std::string home = HomeFolder();
        ::setenv("HOME", "", 1);
        const bool found = !GetDesktopFolder().empty();
        if (found) {
            ::setenv("HOME", home.c_str(), 1);
            QSKIP("the desktop lookup answers a folder even without a home");
        }
        AddRow(Input({"one.mp3", FramesOf("ab")}));
        SetMode(0, QStringLiteral("00:00:00.000"), QStringLiteral("00:00:00.001"));
        Start();
        ::setenv("HOME", home.c_str(), 1);

        QCOMPARE(ErrorBoxes().size(), size_t(1));
        QCOMPARE(ErrorBoxes()[0].Text, QStringLiteral("Cannot find the desktop folder to put the folder CutMp3 in."));
        QVERIFY(progress.empty());
    }
};

int main(int argc, char* argv[])
{
    // A home of our own before Qt reads it: the desktop is <home>/Desktop.
    TTempDir home;
    ::setenv("HOME", home.Path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    RunTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "io/FileStream.h"
#include "RunTests.moc"
