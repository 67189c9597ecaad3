# SPDX-License-Identifier: MIT
"""The radio screen in a real browser: Debian's Chromium, headless, at the car PC's 800x480, with
touch, against rrhost --http and kelvo-tuner-sim in their own processes.

The emulated tuner runs ten times as fast as real time, as in the other chain tests: a real seek
across the 24 channels between two of its stations takes some 1.4 s by itself, and the page's own
part of "within a second" is what these tests are about."""

import json
import os
import re
import signal
import time
import unittest

from selenium.webdriver.common.by import By

from page_fixture import TOKEN, Chain, chromium, set_screen, tap, wait_for

# The emulated tuner's band: frequency -> programme service name.
STATIONS = {8790: "ROADELLE", 9030: "KELVO FM", 9440: "ROADELLE", 9520: "CLASSIC",
            10150: "NEWS 24", 10370: "ROCK ON", 10570: "JAZZ", 10790: "LOCAL"}


def local_minutes(seconds_back=0):
    return time.strftime("%H:%M", time.localtime(time.time() - seconds_back))


def shown(freq):
    return "%.1f" % (freq / 100)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chain = Chain()
        with open(cls.chain.file("cache/Radio.ini"), "wb") as f:
            f.write(b"8790|0|0\r\n10150,News\r\n9520,Classic\r\n")
        cls.chain.start_tuner("--time-scale", "10")
        cls.chain.start_host()
        cls.driver = chromium(800, 480)
        cls.driver.implicitly_wait(3)  # the page builds its skin once it has fetched it

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.chain.close()

    def setUp(self):
        set_screen(self.driver, 800, 480)
        self.open_page()

    def open_page(self, token=TOKEN):
        # A new document each time: an address that differs only after '#' would not reload.
        self.driver.get("about:blank")
        self.driver.get("http://127.0.0.1:%d/%s" % (self.chain.port,
                                                     "" if token is None else "#token=" + token))

    # ---- what the page shows ----
    def text(self, selector):
        found = self.driver.find_elements(By.CSS_SELECTOR, selector)
        return found[0].text.strip() if found else None

    def label(self, name):
        return self.text('.label[data-name="%s"]' % name)

    def showing(self, freq, timeout):
        """True once the page shows `freq` and its station's name, within `timeout` seconds."""
        return wait_for(lambda: self.label("frequency") == shown(freq)
                        and self.label("rdsname") == STATIONS[freq], timeout)

    def button(self, command):
        return self.driver.find_element(By.CSS_SELECTOR, '.el[data-command="%s"] button' % command)

    def connected(self):
        return self.driver.execute_script("return document.body.dataset.connection") == "up"

    # ---- the cases ----
    def test_shows_the_tuned_frequency_and_station_on_touch_sized_targets(self):
        freq = self.chain.tuner_frequency()
        self.assertTrue(self.showing(freq, 5), (self.label("frequency"), self.label("rdsname")))
        self.assertEqual(self.label("fmam"), "FM")
        self.assertEqual(self.label("mhzkhz"), "MHz")
        for size in ((800, 480), (480, 800), (1280, 800)):
            with self.subTest(size=size):
                set_screen(self.driver, *size)
                time.sleep(0.3)
                boxes = self.driver.execute_script("""
                    return [...document.querySelectorAll('button, .list li, .el')]
                      .filter((e) => e.offsetParent !== null)
                      .map((e) => { const r = e.getBoundingClientRect();
                                    return [e.tagName, e.className + ' ' + e.textContent.slice(0, 16),
                                            r.left, r.top, r.right, r.bottom]; });""")
                self.assertGreater(len(boxes), 30)
                targets = 0
                for tag, name, left, top, right, bottom in boxes:
                    self.assertGreaterEqual(left, 0, name)
                    self.assertGreaterEqual(top, 0, name)
                    self.assertLessEqual(right, size[0] + 0.5, name)
                    self.assertLessEqual(bottom, size[1] + 0.5, name)
                    if tag in ("BUTTON", "LI"):  # what a finger taps
                        targets += 1
                        self.assertGreaterEqual(min(right - left, bottom - top), 48, name)
                self.assertGreaterEqual(targets, 22)

    def test_a_tap_on_seek_up_shows_the_next_station_within_a_second(self):
        freq = self.chain.tuner_frequency()
        self.assertTrue(self.showing(freq, 5))
        later = sorted(f for f in STATIONS if f > freq) or sorted(STATIONS)
        tapped = time.monotonic()
        tap(self.driver, self.button("seekup"))
        self.assertTrue(self.showing(later[0], 1.0),
                        "after %.2f s the page shows %s %s" % (time.monotonic() - tapped,
                                                               self.label("frequency"),
                                                               self.label("rdsname")))
        self.assertEqual(self.chain.tuner_frequency(), later[0])

    def test_a_preset_button_recalls_its_preset_and_the_list_marks_it(self):
        preset = self.driver.find_element(By.CSS_SELECTOR, '.el[data-preset="2"] button')
        self.assertTrue(wait_for(lambda: "Classic" in preset.text, 5), preset.text)
        tap(self.driver, preset)
        self.assertTrue(self.showing(9520, 2))
        self.assertEqual(self.chain.tuner_frequency(), 9520)
        self.assertTrue(wait_for(lambda: self.text(".list li.selected") == "2. 95.2 - Classic", 2))
        tap(self.driver, self.driver.find_element(By.CSS_SELECTOR, '.el[data-preset="1"] button'))
        self.assertTrue(self.showing(10150, 2))
        self.assertTrue(wait_for(lambda: self.text(".list li.selected") == "1. 101.5 - News", 2))

    def type_on_keyboard(self, text):
        keyboard = self.driver.find_element(By.ID, "keyboard")
        self.assertTrue(wait_for(keyboard.is_displayed, 2), "the keyboard did not open")
        for ch in text:
            key = "Space" if ch == " " else ch
            tap(self.driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="%s"]' % key))
        self.assertTrue(wait_for(lambda: self.text("#kb-text") == text, 2), self.text("#kb-text"))
        tap(self.driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="Enter"]'))
        self.assertTrue(wait_for(lambda: not keyboard.is_displayed(), 2), "it did not close")

    def keys(self):
        # Read in one go: the page builds another set of keys when another kind of entry opens.
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#kb-keys button')].map((b) => b.dataset.key);")

    def test_tune_to_opens_a_keypad_and_the_station_shows_its_type_clock_and_song(self):
        tap(self.driver, self.button("tune"))
        self.assertTrue(wait_for(lambda: self.text("#kb-title") == "Frequency", 2))
        # Digits, the decimal point and the keys that edit or end the entry: no letters.
        self.assertEqual(sorted(self.keys()), sorted(list("0123456789.") + ["⌫", "Cancel", "Enter"]))
        for key in self.driver.find_elements(By.CSS_SELECTOR, "#kb-keys button"):
            box = key.rect
            self.assertGreaterEqual(min(box["width"], box["height"]), 48, key.text)
        self.type_on_keyboard("103.7")
        self.assertTrue(self.showing(10370, 2))
        # Rock On: rock music, the station's clock (the machine's own time, as the emulator
        # sends it), and the song's title that RadioText Plus tags; no artist is tagged, and the
        # artist's label does not repeat the station's name.
        self.assertTrue(wait_for(lambda: self.label("rdsptystring") == "Rock Music", 3),
                        self.label("rdsptystring"))
        self.assertTrue(wait_for(lambda: self.label("rdsclock"), 3), "no clock")
        self.assertIn(self.label("rdsclock"), (local_minutes(), local_minutes(60)))
        self.assertTrue(wait_for(lambda: self.label("tagtitle") == "Highway Star", 5),
                        self.label("tagtitle"))
        self.assertEqual(self.label("tagartist"), "")
        # Kelvo FM tags no song: the title's label does not repeat the radio text.
        tap(self.driver, self.button("tune"))
        self.type_on_keyboard("90.3")
        self.assertTrue(self.showing(9030, 2))
        self.assertTrue(wait_for(lambda: self.label("rdstext") == "Kelvo FM: the sound of the city",
                                 3), self.label("rdstext"))
        self.assertEqual(self.label("tagtitle"), "")
        self.assertTrue(wait_for(lambda: self.label("rdsptystring") == "Information", 3))
        # Names still get the letters.
        tap(self.driver, self.button("addpreset"))
        self.assertTrue(wait_for(lambda: "Q" in self.keys(), 2), self.keys())
        tap(self.driver, self.driver.find_element(By.CSS_SELECTOR, 'button[data-key="Cancel"]'))

    def test_the_page_has_an_icon(self):
        icon = self.driver.find_element(By.CSS_SELECTOR, 'link[rel="icon"]').get_attribute("href")
        for path in ("/" + icon.rsplit("/", 1)[1], "/favicon.ico"):
            with self.subTest(path=path):
                status, body = self.chain.request("GET", path, token=None)
                self.assertEqual(status, 200)
                self.assertIn("<svg", body)

    def test_a_preset_named_on_the_keyboard_is_listed_and_stored(self):
        tap(self.driver, self.button("tune"))
        self.type_on_keyboard("103.7")
        self.assertTrue(self.showing(10370, 2))
        tap(self.driver, self.button("addpreset"))
        self.assertTrue(wait_for(lambda: self.text("#kb-title") == "Name of the new preset", 2))
        self.type_on_keyboard("ROCK 1")
        self.assertTrue(wait_for(lambda: "3. 103.7 - ROCK 1" in [
            li.text for li in self.driver.find_elements(By.CSS_SELECTOR, ".list li")], 2))
        with open(self.chain.file("cache/Radio.ini"), "rb") as f:
            self.assertTrue(f.read().endswith(b"\r\n10370,ROCK 1\r\n"))

        # Cancel closes the keyboard and the plug-in acts on nothing.
        tap(self.driver, self.button("tune"))
        keyboard = self.driver.find_element(By.ID, "keyboard")
        self.assertTrue(wait_for(keyboard.is_displayed, 2))
        tap(self.driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="9"]'))
        tap(self.driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="Cancel"]'))
        self.assertTrue(wait_for(lambda: not keyboard.is_displayed(), 2))
        self.assertEqual(self.chain.tuner_frequency(), 10370)

    def test_mute_shows_on_its_button_and_a_second_tap_ends_it(self):
        mute = self.driver.find_element(By.CSS_SELECTOR, ".el.mute button")
        self.assertTrue(wait_for(lambda: mute.get_attribute("aria-pressed") == "false", 3))
        tap(self.driver, mute)
        self.assertTrue(wait_for(lambda: mute.get_attribute("aria-pressed") == "true", 1))
        self.assertIn("lit", mute.get_attribute("class"))
        tap(self.driver, mute)
        self.assertTrue(wait_for(lambda: mute.get_attribute("aria-pressed") == "false", 1))

    def test_the_page_says_it_lost_rrhost_and_recovers_when_it_is_back(self):
        self.assertTrue(wait_for(self.connected, 5))
        self.chain.stop_host(signal.SIGKILL)
        notice = self.driver.find_element(By.ID, "connection")
        self.assertTrue(wait_for(notice.is_displayed, 3), "no notice of the lost connection")
        self.assertIn("Connection to the radio lost", notice.text)
        self.chain.start_host()
        self.assertTrue(wait_for(self.connected, 10), "the page did not reconnect")
        self.assertFalse(notice.is_displayed())
        freq = self.chain.tuner_frequency()
        self.assertTrue(self.showing(freq, 5))
        tap(self.driver, self.button("fineup"))  # and it drives the radio again
        # One channel up the 200 kHz grid of the odd channels.
        self.assertTrue(wait_for(lambda: self.chain.tuner_frequency() == freq + 20, 2))
        self.assertTrue(wait_for(lambda: self.label("frequency") == shown(freq + 20), 2))

    def test_the_error_screen_shows_as_a_dialog_until_ok(self):
        lonely = Chain()  # rrhost without a tuner: its Check shows the host's error screen
        try:
            lonely.start_host()
            self.driver.get("about:blank")
            self.driver.get("http://127.0.0.1:%d/#token=%s" % (lonely.port, TOKEN))
            dialog = self.driver.find_element(By.ID, "error-dialog")
            self.assertTrue(wait_for(dialog.is_displayed, 5), "no error dialog")
            self.assertEqual(self.text("#error-title"), "Device Error")
            self.assertEqual(self.text("#error-message"),
                             "Device failed to respond, is it connected?")
            tap(self.driver, self.driver.find_element(By.ID, "error-ok"))
            self.assertTrue(wait_for(lambda: not dialog.is_displayed(), 2))
            self.assertIsNone(lonely.state()["error"])
        finally:
            lonely.close()

    def test_no_token_or_a_wrong_one_is_refused_and_moves_nothing(self):
        freq = self.chain.tuner_frequency()
        self.assertTrue(self.showing(freq, 5))
        for token in (None, "wrong-token"):
            with self.subTest(token=token):
                self.driver.execute_script("sessionStorage.clear(); localStorage.clear();")
                self.open_page(token)
                self.assertTrue(wait_for(lambda: self.driver.execute_script(
                    "return document.body.dataset.connection") == "refused", 5))
                self.assertIn("token", self.text(".refused"))
                self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, ".el"), [])
                status = self.driver.execute_script("""
                    return fetch('/api/command', {method: 'POST', headers: {
                        'Content-Type': 'application/json',
                        'Authorization': 'Bearer ' + (arguments[0] || '')},
                        body: JSON.stringify({command: 'seekup'})}).then((r) => r.status);""",
                                                    token)
                self.assertEqual(status, 401)
        time.sleep(0.5)
        self.assertEqual(self.chain.tuner_frequency(), freq)
        # The token given once is kept: the address without it opens the radio again.
        self.open_page(TOKEN)
        self.assertTrue(wait_for(self.connected, 5))
        self.open_page(None)
        self.assertTrue(wait_for(self.connected, 5))


# What the page says in each of its languages: a button, an indicator, the slider, the mute
# button, the keyboard's title and word keys, the refusal.
PAGE_SAYS = {
    "en": {"seekup": "Seek ▶▶", "seekmode": "SEEK", "signal": "Signal", "mute": "Mute",
           "title": "Name of the new preset", "Cancel": "Cancel", "Space": "Space",
           "Enter": "Enter", "refused": "The radio needs a token"},
    "de": {"seekup": "Suche ▶▶", "seekmode": "SUCHE", "signal": "Signal", "mute": "Stumm",
           "title": "Name des neuen Senders", "Cancel": "Abbrechen", "Space": "Leerzeichen",
           "Enter": "Eingabe", "refused": "Das Radio braucht ein Token"},
    "ru": {"seekup": "Поиск ▶▶", "seekmode": "ПОИСК", "signal": "Сигнал", "mute": "Без звука",
           "title": "Название новой станции", "Cancel": "Отмена", "Space": "Пробел",
           "Enter": "Ввод", "refused": "Радио нужен токен"},
}

# The texts of the page's own code (t('...') in app.js) and the default skin's captions.
WWW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../host/http/www")


def texts_the_page_shows():
    with open(os.path.join(WWW, "app.js"), encoding="utf-8") as f:
        texts = set(re.findall(r"\bt\('((?:[^'\\]|\\.)*)'\)", f.read()))
    with open(os.path.join(WWW, "default-skin.json"), encoding="utf-8") as f:
        texts |= {e["caption"] for e in json.load(f)["elements"] if "caption" in e}
    return texts


class PageLanguages(unittest.TestCase):
    """The page in the browser's language (its first one the page has; English for none), each
    text fitting its button or indicator in both orientations."""

    @classmethod
    def setUpClass(cls):
        cls.chain = Chain()
        with open(cls.chain.file("cache/Radio.ini"), "wb") as f:
            f.write(b"8790|0|0\r\n10150,News\r\n")
        cls.chain.start_tuner("--time-scale", "10")
        cls.chain.start_host()

    @classmethod
    def tearDownClass(cls):
        cls.chain.close()

    def open_page(self, driver, token=TOKEN):
        driver.get("about:blank")
        driver.get("http://127.0.0.1:%d/%s" % (self.chain.port,
                                                "" if token is None else "#token=" + token))

    def overflowing(self, driver):
        """The buttons and indicators whose text does not fit them (cut, or an ellipsis)."""
        return driver.execute_script("""
            return [...document.querySelectorAll('.el > button, .indicator > span, .kb-row button')]
              .filter((e) => e.offsetParent !== null)
              .filter((e) => { const box = e.tagName === 'BUTTON' ? e : e.parentElement;
                               return e.scrollWidth > box.clientWidth + 0.5; })
              .map((e) => e.textContent);""")

    def test_each_language_and_the_ones_it_stands_for(self):
        for languages, want in (("en-US,en", "en"), ("de-DE,de", "de"), ("ru-RU,ru", "ru"),
                                ("fr-FR,fr", "en"), ("fr-FR,de-AT", "de"), ("ru,en", "ru")):
            with self.subTest(languages=languages):
                self.check_page(languages, want)

    def test_every_text_has_its_translations(self):
        """Every text the page's code and the default skin show has its entry in the table, and
        every entry both its languages."""
        driver = chromium(800, 480)
        try:
            self.open_page(driver)
            table = wait_for(lambda: driver.execute_script(
                "return typeof PAGE_TEXTS === 'object' ? PAGE_TEXTS : null"), 5)
            self.assertEqual(sorted(texts_the_page_shows() - set(table)), [])
            self.assertEqual(sorted(k for k, v in table.items()
                                    if not (v.get("de") and v.get("ru"))), [])
        finally:
            driver.quit()

    def check_page(self, languages, want):
        says = PAGE_SAYS[want]
        driver = chromium(800, 480, languages)
        try:
            driver.implicitly_wait(3)
            self.open_page(driver)
            button = driver.find_element(By.CSS_SELECTOR, '.el[data-command="seekup"] button')
            self.assertTrue(wait_for(lambda: driver.execute_script(
                "return document.body.dataset.connection") == "up", 5))
            self.assertEqual(driver.execute_script("return document.documentElement.lang"), want)
            self.assertEqual(button.text, says["seekup"])
            self.assertEqual(driver.find_element(
                By.CSS_SELECTOR, '.indicator[data-name="seekmode"]').text, says["seekmode"])
            self.assertEqual(driver.find_element(By.CSS_SELECTOR, ".slider .caption").text,
                             says["signal"])
            self.assertEqual(driver.find_element(By.CSS_SELECTOR, ".el.mute button").text,
                             says["mute"])
            # What the radio sends is not translated.
            self.assertEqual(driver.find_element(By.CSS_SELECTOR, '.label[data-name="mhzkhz"]')
                             .text, "MHz")
            for size in ((800, 480), (480, 800)):
                set_screen(driver, *size)
                time.sleep(0.3)
                self.assertEqual(self.overflowing(driver), [], size)
            set_screen(driver, 800, 480)

            tap(driver, driver.find_element(By.CSS_SELECTOR,
                                            '.el[data-command="addpreset"] button'))
            keyboard = driver.find_element(By.ID, "keyboard")
            self.assertTrue(wait_for(keyboard.is_displayed, 2))
            self.assertTrue(wait_for(lambda: driver.find_element(By.ID, "kb-title").text
                                     == says["title"], 2))
            for key in ("Cancel", "Space", "Enter"):
                self.assertEqual(keyboard.find_element(
                    By.CSS_SELECTOR, 'button[data-key="%s"]' % key).text, says[key])
            self.assertEqual(self.overflowing(driver), [])
            tap(driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="Cancel"]'))
            self.assertTrue(wait_for(lambda: not keyboard.is_displayed(), 2))

            driver.execute_script("sessionStorage.clear(); localStorage.clear();")
            self.open_page(driver, None)
            self.assertTrue(wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, ".refused"), 5))
            self.assertIn(says["refused"], driver.find_element(By.CSS_SELECTOR, ".refused").text)
        finally:
            driver.quit()


if __name__ == "__main__":
    unittest.main()
