#include "app/entry.h"

#include "app/platform/closing_at_exit.h"
#include "app/platform/instance_lock.h"
#include "app/platform/quit_signals.h"

#include <QApplication>
#include <QMessageBox>

namespace kv::app {

int run_radio_window(Form1::ProcessObjects objects, const std::string& lock_path,
                     Form1::Platform platform) {
    // Held until this function returns, that is for as long as the window runs.
    const auto lock = platform::InstanceLock::acquire(lock_path);
    if (lock.state() == platform::InstanceLock::State::HeldElsewhere) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Ошибка!"),
                        QStringLiteral("Программа Roadelle Radio уже запущена!"), QMessageBox::Ok);
        box.exec();
        return 0;
    }

    // The window ends the program through its closing sequence, also when it is hidden in the
    // tray at the time.
    QApplication::setQuitOnLastWindowClosed(false);
    Form1 form(objects, std::move(platform));
    QObject::connect(&form, &Form1::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    platform::QuitOnSignals quit_on_signals([&form] { form.close(); });
    // The X server gone: the closing sequence all the same, and a non-zero exit code.
    platform::ClosingAtExit closing_at_exit([&form] { form.close_without_display(); });
    form.show();
    QApplication::exec();
    return 0;
}

} // namespace kv::app
