// SPDX-License-Identifier: MIT
// The page's texts in its languages, and the language it speaks. The page is written in English:
// every text it shows goes through t(english), and PAGE_TEXTS holds each one's German and Russian.
// The captions of the skin go through t() as well, so the default skin's come out translated; a
// skin's own caption that is not in the table is shown as the skin writes it. What the radio sends
// (labels, presets, the error screen's lines) is data and is not translated.
//
// To add a text: write t('The text') in app.js, with the text in single quotes, and add its entry
// here with "de" and "ru". The page's test fails on a t('...') of app.js or a caption of the default
// skin that has no entry here, and on an entry without both languages.
'use strict';

const PAGE_TEXTS = {
  // the page
  'Radio': { de: 'Radio', ru: 'Радио' },
  'Connecting to the radio…': { de: 'Verbindung zum Radio…', ru: 'Подключение к радио…' },
  'Connection to the radio lost. Reconnecting…':
    { de: 'Verbindung zum Radio verloren. Neuer Versuch…', ru: 'Связь с радио потеряна. Подключение…' },
  'The radio refused this page: its token is wrong. Open the address rrhost printed.':
    { de: 'Das Radio weist diese Seite ab: ihr Token ist falsch. Öffnen Sie die Adresse, die rrhost ausgegeben hat.',
      ru: 'Радио отклонило эту страницу: её токен неверен. Откройте адрес, который вывел rrhost.' },
  'The radio needs a token: open the address rrhost printed (…/#token=…).':
    { de: 'Das Radio braucht ein Token: Öffnen Sie die Adresse, die rrhost ausgegeben hat (…/#token=…).',
      ru: 'Радио нужен токен: откройте адрес, который вывел rrhost (…/#token=…).' },
  'No presets': { de: 'Keine Sender gespeichert', ru: 'Нет станций' },
  'OK': { de: 'OK', ru: 'OK' },
  // the keyboard
  'Keyboard': { de: 'Tastatur', ru: 'Клавиатура' },
  'Frequency': { de: 'Frequenz', ru: 'Частота' },
  'Preset number': { de: 'Nummer des Senders', ru: 'Номер станции' },
  'Name of the new preset': { de: 'Name des neuen Senders', ru: 'Название новой станции' },
  'New name of the preset': { de: 'Neuer Name des Senders', ru: 'Новое название станции' },
  'Text': { de: 'Text', ru: 'Текст' },
  'Cancel': { de: 'Abbrechen', ru: 'Отмена' },
  'Space': { de: 'Leerzeichen', ru: 'Пробел' },
  'Enter': { de: 'Eingabe', ru: 'Ввод' },
  // the default skin's captions
  'Signal': { de: 'Signal', ru: 'Сигнал' },
  'STEREO': { de: 'STEREO', ru: 'STEREO' },
  'TP': { de: 'TP', ru: 'TP' },
  'TA': { de: 'TA', ru: 'TA' },
  'SEEK': { de: 'SUCHE', ru: 'ПОИСК' },
  'SCAN': { de: 'SCAN', ru: 'СКАН' },
  'SURF': { de: 'SURF', ru: 'ОБЗОР' },
  'LOCAL': { de: 'LOKAL', ru: 'МЕСТН' },
  'PRESET': { de: 'SPEICHER', ru: 'ПАМЯТЬ' },
  '◀◀ Seek': { de: '◀◀ Suche', ru: '◀◀ Поиск' },
  'Seek ▶▶': { de: 'Suche ▶▶', ru: 'Поиск ▶▶' },
  '◀ Tune': { de: '◀ Kanal', ru: '◀ Шаг' },
  'Tune ▶': { de: 'Kanal ▶', ru: 'Шаг ▶' },
  '◀ Fine': { de: '◀ Fein', ru: '◀ Точно' },
  'Fine ▶': { de: 'Fein ▶', ru: 'Точно ▶' },
  'Scan': { de: 'Scan', ru: 'Скан' },
  'Surf': { de: 'Surf', ru: 'Обзор' },
  'Learn': { de: 'Lernen', ru: 'Автопоиск' },
  'Local': { de: 'Lokal', ru: 'Местные' },
  'Tune to…': { de: 'Frequenz…', ru: 'Частота…' },
  'Mute': { de: 'Stumm', ru: 'Без звука' },
  'Add preset': { de: 'Speichern', ru: 'Сохранить' },
  'Rename': { de: 'Umbenennen', ru: 'Название' },
  'Delete': { de: 'Löschen', ru: 'Удалить' },
  'Next preset': { de: 'Nächster', ru: 'Следующая' },
};

// The languages the page speaks: English, its own, and those of the table.
const PAGE_LANGUAGES = ['en', 'de', 'ru'];

// The first of the browser's languages (most wanted first, as navigator.languages gives them) that
// the page speaks, by the language alone ("de-AT" is German); English, the page's own, where it
// speaks none of them.
function pageLanguage(languages) {
  for (const tag of languages || []) {
    const language = String(tag).toLowerCase().split(/[-_]/)[0];
    if (PAGE_LANGUAGES.includes(language)) return language;
  }
  return 'en';
}

const PAGE_LANGUAGE = pageLanguage(navigator.languages && navigator.languages.length
                                     ? navigator.languages : [navigator.language]);

// `english` in the page's language; as written when the table has no such text.
function t(english) {
  if (PAGE_LANGUAGE === 'en') return english;
  const entry = PAGE_TEXTS[english];
  return (entry && entry[PAGE_LANGUAGE]) || english;
}
