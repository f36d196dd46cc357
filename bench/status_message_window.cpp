// A second start-up reference: the bare window with a status bar showing one message, which is
// what Qt itself spends before any text is on screen (style, fonts).
#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Bare");
    window.resize(1200, 800);
    auto* status = new QStatusBar;
    window.setStatusBar(status);
    status->showMessage("Initializing...");
    window.show();
    return app.exec();
}
