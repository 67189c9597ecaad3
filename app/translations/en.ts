<?xml version="1.0" encoding="utf-8"?>
<!-- SPDX-License-Identifier: MIT -->
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>kv::app::Form1</name>
    <message>
        <source>Программа Roadelle Radio уже запущена!</source>
        <extracomment>A message box: the program was started while another copy runs.</extracomment>
        <translation>Roadelle Radio is already running!</translation>
    </message>
    <message>
        <source>Файл блокировки нельзя использовать, программа не запущена:
%1</source>
        <extracomment>A message box: the program&apos;s lock file is not this user&apos;s own; %1 says why and where (in English, from the system).</extracomment>
        <translation>The lock file cannot be used; the program has not started:
%1</translation>
    </message>
    <message>
        <source>PS :</source>
        <extracomment>The caption of the station&apos;s name (RDS programme service), as wide as it is in Russian.</extracomment>
        <translation>PS :</translation>
    </message>
    <message>
        <source>RT :</source>
        <extracomment>The caption of the scrolling radio text (RDS), as wide as it is in Russian.</extracomment>
        <translation>RT :</translation>
    </message>
    <message>
        <source>STEREO</source>
        <extracomment>Lit while the station comes in stereo; at most as wide as in Russian.</extracomment>
        <translation>STEREO</translation>
    </message>
    <message>
        <source>Сила сигнала :</source>
        <extracomment>Wide layout: the signal strength (RSSI). At most 88 pixels at 11 pixels high.</extracomment>
        <translation>Signal strength :</translation>
    </message>
    <message>
        <source>Сигнал/Шум :</source>
        <extracomment>Wide layout: the signal-to-noise ratio. At most 88 pixels at 11 pixels high.</extracomment>
        <translation>Signal/Noise :</translation>
    </message>
    <message>
        <source>Стерео :</source>
        <extracomment>Wide layout: the stereo blend in percent. At most 88 pixels at 11 pixels high.</extracomment>
        <translation>Stereo :</translation>
    </message>
    <message>
        <source>Пилот-тон :</source>
        <extracomment>Wide layout: whether the stereo pilot tone is received. At most 88 pixels at 11 pixels high.</extracomment>
        <translation>Pilot tone :</translation>
    </message>
    <message>
        <source>Выход</source>
        <extracomment>Tray menu: ends the program.</extracomment>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Mute</source>
        <extracomment>The mute button while the sound is on: a click mutes. 85 pixels wide, 19 pixels high.</extracomment>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Unmute</source>
        <extracomment>The mute button while the sound is muted: a click brings it back. 85 pixels wide, 19 pixels high.</extracomment>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>Ошибка!</source>
        <extracomment>The caption of every message box of the program.</extracomment>
        <translation>Error!</translation>
    </message>
    <message>
        <source>Спрятать</source>
        <extracomment>Tray menu while the window is shown: hides it into the tray.</extracomment>
        <translation>Hide</translation>
    </message>
    <message>
        <source>Показать</source>
        <extracomment>Tray menu while the window is hidden: shows it again.</extracomment>
        <translation>Show</translation>
    </message>
    <message>
        <source>Станция %1</source>
        <extracomment>The desktop&apos;s list of the program&apos;s shortcuts (global shortcuts portal): what a key does.</extracomment>
        <translation>Station %1</translation>
    </message>
    <message>
        <source>Поиск станции вверх</source>
        <translation>Seek up</translation>
    </message>
    <message>
        <source>Поиск станции вниз</source>
        <translation>Seek down</translation>
    </message>
    <message>
        <source>Частота +0,1 МГц</source>
        <translation>Frequency +0.1 MHz</translation>
    </message>
    <message>
        <source>Частота −0,1 МГц</source>
        <translation>Frequency −0.1 MHz</translation>
    </message>
    <message>
        <source>Громче</source>
        <translation>Volume up</translation>
    </message>
    <message>
        <source>Тише</source>
        <translation>Volume down</translation>
    </message>
    <message>
        <source>Следующая станция</source>
        <translation>Next station</translation>
    </message>
    <message>
        <source>Предыдущая станция</source>
        <translation>Previous station</translation>
    </message>
    <message>
        <source>Не удалось загрузить файл %1!</source>
        <extracomment>A message box: the settings file exists but cannot be read; %1 is its path.</extracomment>
        <translation>Could not load the file %1!</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл %1!</source>
        <extracomment>A message box: the settings could not be written at exit; %1 is the file&apos;s path.</extracomment>
        <translation>Could not save the file %1!</translation>
    </message>
    <message>
        <source> N/A</source>
        <extracomment>The frequency field while the radio is closed (the leading space is part of it). 180 pixels wide, 40 pixels high.</extracomment>
        <translation> N/A</translation>
    </message>
    <message>
        <source>ДА</source>
        <extracomment>Wide layout: the stereo pilot tone is received. The field is 35 pixels wide, 11 pixels high.</extracomment>
        <translation>YES</translation>
    </message>
    <message>
        <source>НЕТ</source>
        <extracomment>Wide layout: no stereo pilot tone. The field is 35 pixels wide, 11 pixels high.</extracomment>
        <translation>NO</translation>
    </message>
    <message>
        <source>Дорожные сообщения</source>
        <extracomment>Traffic announcements: the tray menu&apos;s item that switches them on and off, and what the radio text field (20 characters) shows while one plays.</extracomment>
        <translation>Traffic news</translation>
    </message>
    <message>
        <source>Нет дорожных сообщений</source>
        <extracomment>First line of the station name field&apos;s tool tip when the station carries no traffic news (no TP flag) while traffic announcements are on, as car radios show &quot;no traffic&quot;.</extracomment>
        <translation>No traffic programme</translation>
    </message>
    <message>
        <source>Тревога</source>
        <extracomment>The radio text field (20 characters) while the station sends the alarm (programme type 31: an emergency announcement).</extracomment>
        <translation>Alarm</translation>
    </message>
</context>
<context>
    <name>kv::app::StationText</name>
    <message>
        <source>Страна: %1 (%2)</source>
        <extracomment>The PS field&apos;s tool tip: the country the station&apos;s codes name, %1 its name (in English) and %2 its ISO code.</extracomment>
        <translation>Country: %1 (%2)</translation>
    </message>
    <message>
        <source>Исполнитель: %1</source>
        <extracomment>The RT field&apos;s tool tip: who performs the item on air (RadioText Plus).</extracomment>
        <translation>Artist: %1</translation>
    </message>
    <message>
        <source>Название: %1</source>
        <extracomment>The RT field&apos;s tool tip: the title of the item on air (RadioText Plus).</extracomment>
        <translation>Title: %1</translation>
    </message>
    <message>
        <source>Позывной: %1</source>
        <extracomment>The PS field&apos;s tool tip: the call letters a North American station&apos;s PI stands for, %1 the letters (&quot;KBWZ?&quot; where the PI may stand for something else).</extracomment>
        <translation>Call letters: %1</translation>
    </message>
</context>
</TS>
