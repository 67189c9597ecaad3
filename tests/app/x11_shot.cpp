// SPDX-License-Identifier: MIT
// x11_shot: pictures of a window on an X display, for the screenshot script and the end-to-end
// test.
//
//   x11_shot WINDOW-ID OUT.png           saves the window's picture
//   x11_shot WINDOW-ID --ink X Y W H     exit 0 when the rectangle (in the window) holds text or
//                                        other dark marks, 1 when it is blank

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: x11_shot WINDOW-ID OUT.png | WINDOW-ID --ink X Y W H\n");
        return 2;
    }
    const auto window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    if (image.isNull()) {
        std::fprintf(stderr, "x11_shot: window %s could not be grabbed\n", argv[1]);
        return 2;
    }
    if (std::string(argv[2]) != "--ink") return image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 2;
    if (argc != 7) return 2;
    const QRect rect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     std::atoi(argv[6]));
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 100) ++dark;
    return dark >= 20 ? 0 : 1;
}
