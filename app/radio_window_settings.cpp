// SPDX-License-Identifier: MIT
// The window's access to "config.ini": the four wrappers around the ini store, which take and give
// text in the system's 8-bit code page, and where the file lives.

#include "app/platform/sound_player.h"
#include "app/radio_window.h"
#include "app/settings_file.h"
#include "base/replace_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>

#include <cstdio>

namespace kv::app {

// The settings file is opened by the name the file system knows it by (the locale's file name
// encoding, UTF-8), not by an 8-bit code page spelling: a folder such as /home/иван has none that
// the file system would find.
std::string Form1::file_system_name(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

QString Form1::settings_folder() const {
    return QString::fromStdString(settings_folder_);
}

QString Form1::settings_file_path() const {
    return settings_folder() + QLatin1Char('/') + QLatin1String(kSettingsFileName);
}

void Form1::sIniLoadFile(const QString& fileName) {
    const std::string path = file_system_name(fileName);
    settings_load_failed_ = load_ini_file(ini_file, path) == IniLoad::Failed;
}

bool Form1::sIniSaveFile(const QString& fileName) {
    const std::string path = file_system_name(fileName);
    const auto bytes = ini_file_bytes(ini_file);
    return bytes && base::replace_file_atomically(path, *bytes);
}

QString Form1::sIniGetValue(const QString& section, const QString& key,
                            const QString& defaultValue) {
    const std::string s = code_page_.from_utf8(section.toStdString());
    const std::string k = code_page_.from_utf8(key.toStdString());
    const std::string d = code_page_.from_utf8(defaultValue.toStdString());
    const char* value = ini_file.GetValue(s.c_str(), k.c_str(), d.c_str());
    return QString::fromStdString(code_page_.to_utf8(value ? value : d.c_str()));
}

void Form1::sIniSetValue(const QString& section, const QString& key, const QString& keyValue) {
    const std::string s = code_page_.from_utf8(section.toStdString());
    const std::string k = code_page_.from_utf8(key.toStdString());
    const std::string v = code_page_.from_utf8(keyValue.toStdString());
    ini_file.SetValue(s.c_str(), k.c_str(), v.c_str(), nullptr, false);
}

void Form1::show_message(const QString& text, const QString& caption) {
    if (display_lost_) {
        std::fprintf(stderr, "roadelle-radio: %s %s\n", caption.toLocal8Bit().constData(),
                     text.toLocal8Bit().constData());
        return;
    }
    if (show_message_) {
        show_message_(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.exec();
}

void Form1::play_sound(const std::string& path) {
    if (play_sound_) {
        play_sound_(path);
        return;
    }
    if (!sound_player_) sound_player_ = std::make_unique<platform::SoundPlayer>();
    sound_player_->play(path);
}

} // namespace kv::app
