// A bare Qt 6 window with the same widgets as the program's main window, in the same fonts, and
// nothing behind them: the yardstick for the program's start-up time and memory.
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// Builds two tab pages by hand, one for the piano and one for the chords, shows them and waits in
// the event loop until the window is closed. No signal is connected and the white canvas draws no
// keys, so the cost is that of Qt and its widgets. It takes no measurement itself and prints
// nothing.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(600, 500);
    // The window, its parent, deletes it. The pages, labels and boxes made below get a parent as
    // they are added to a layout or a tab, so none is deleted by hand.
    auto* notebook = new QTabWidget(&window);
    (new QVBoxLayout(&window))->addWidget(notebook);

    auto* piano = new QWidget;
    auto* piano_layout = new QVBoxLayout(piano);
    const QFont arial12(QStringLiteral("Arial"), 12);
    auto* label = new QLabel(QStringLiteral("音色選択:"));
    label->setFont(arial12);
    piano_layout->addWidget(label, 0, Qt::AlignHCenter);
    auto* instruments = new QComboBox;
    instruments->setFont(arial12);
    instruments->addItems({"ピアノ", "エレクトリックピアノ", "オルガン", "ギター", "バイオリン",
                           "トランペット", "サックス", "フルート"});
    piano_layout->addWidget(instruments, 0, Qt::AlignHCenter);
    auto* canvas = new QWidget;
    canvas->setStyleSheet(QStringLiteral("background: white"));
    // The stretch of 1, against 0 for the rows above, gives the canvas the height left over.
    piano_layout->addWidget(canvas, 1);
    notebook->addTab(piano, QStringLiteral("リアルピアノ"));

    auto* chords = new QWidget;
    auto* grid = new QGridLayout(chords);
    const QStringList labels{"キー", "スタイル（進行パターン）", "モード", "BPM"};
    // Rows 0 to 2 pair a label with an empty drop-down; labels[3] gets a text field below instead.
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(labels[row]), row, 0);
        grid->addWidget(new QComboBox, row, 1);
    }
    grid->addWidget(new QLabel(labels[3]), 3, 0);
    grid->addWidget(new QLineEdit(QStringLiteral("90")), 3, 1);
    grid->addWidget(new QPushButton(QStringLiteral("コード進行生成")), 4, 0, 1, 2);
    auto* result = new QLabel;
    result->setFont(QFont(QStringLiteral("Arial"), 14));
    grid->addWidget(result, 5, 0, 1, 2);
    grid->addWidget(new QPushButton(QStringLiteral("再生")), 6, 0);
    grid->addWidget(new QPushButton(QStringLiteral("MIDI保存")), 6, 1);
    notebook->addTab(chords, QStringLiteral("コード進行ジェネレーター"));

    window.show();
    return QApplication::exec();
}
