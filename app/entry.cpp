// SPDX-License-Identifier: MIT
#include "app/entry.h"

#include "app/platform/closing_at_exit.h"
#include "app/platform/instance_lock.h"
#include "app/platform/quit_signals.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace kv::app {

int run_radio_window(Form1::ProcessObjects objects, const std::string& lock_path,
                     Form1::Platform platform) {
    // Held until this function returns, that is for as long as the window runs.
    const auto lock = platform::InstanceLock::acquire(lock_path);
    if (lock.state() == platform::InstanceLock::State::HeldElsewhere) {
        QMessageBox box(QMessageBox::NoIcon, Form1::error_caption(),
                        //: A message box: the program was started while another copy runs.
                        Form1::tr("Программа Roadelle Radio уже запущена!"), QMessageBox::Ok);
        box.exec();
        return 0;
    }
    // Something at the lock's path that is not this user's own (in /tmp another user can make
    // it first): the program does not start, and says why and where, on its error stream and in
    // a message box.
    if (lock.state() == platform::InstanceLock::State::Refused) {
        std::fprintf(stderr, "roadelle-radio: %s\n", lock.reason().c_str());
        QMessageBox box(QMessageBox::NoIcon, Form1::error_caption(),
                        //: A message box: the program's lock file is not this user's own; %1 says
                        //: why and where (in English, from the system).
                        Form1::tr("Файл блокировки нельзя использовать, программа не запущена:\n%1")
                            .arg(QString::fromStdString(lock.reason())),
                        QMessageBox::Ok);
        box.exec();
        return kRefusedLockExitCode;
    }
    // The lock could not be taken at all (no runtime folder, say): the one-copy rule cannot be
    // kept, and the program runs all the same.
    if (lock.state() == platform::InstanceLock::State::Unavailable)
        std::fprintf(stderr, "roadelle-radio: %s\n", lock.reason().c_str());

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
