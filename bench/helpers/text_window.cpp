// What the start-up benchmark sets beside the bare window: the bare window with one line of
// text, in a process that loads the libraries the program loads at start (libpng, lcms2,
// libplist, fontconfig and Qt's bus library), reads the font configuration on
// a worker while Qt starts, and once Qt has started connects the session bus and fills the font
// database on workers, as the program does. A program that shows text and links those
// libraries starts no faster.
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QLabel>
#include <QWidget>
#include <thread>

int main(int argc, char** argv) {
    std::thread([] { FcInit(); }).detach();
    QApplication app(argc, argv);
    std::thread bus([] { QDBusConnection::sessionBus(); });
    std::thread fonts([] { QFontDatabase::families(); });
    QWidget window;
    window.setWindowTitle("Text window");
    window.resize(1122, 670);
    auto* label = new QLabel("Scan", &window);
    label->adjustSize();
    window.show();
    const int code = app.exec();
    bus.join();
    fonts.join();
    return code;
}
