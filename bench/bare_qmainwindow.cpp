// The reference for the start-up benchmark: a bare Qt 6 QMainWindow program of the same size.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Bare");
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
