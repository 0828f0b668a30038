// The bare Qt Widgets window the start-up benchmark compares the program with: an application
// object and one top-level window the size of the program's restored window, shown at once.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare window");
    window.resize(1122, 670);
    window.show();
    return app.exec();
}
