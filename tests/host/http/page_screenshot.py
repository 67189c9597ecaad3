#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Pictures of rrhost's page for the documentation, taken in headless Chromium at 800x480 (the
radio screen on a station that names its song, the keyboard for a name, the keypad for a
frequency) and at 480x800 (portrait), on the emulated tuner with three presets.

    tests/host/http/page_screenshot.py [BUILD_DIR] [OUT_DIR] [LANGUAGES]

BUILD_DIR defaults to build/default, OUT_DIR to host/http (page-800x480.png,
page-keyboard-800x480.png, page-keypad-800x480.png, page-480x800.png), LANGUAGES (the
browser's, as in Accept-Language) to en-US,en: the page in English."""

import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build/default")
OUT = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(ROOT, "host/http")
LANGUAGES = sys.argv[3] if len(sys.argv) > 3 else "en-US,en"
os.environ.setdefault("RRHOST", os.path.join(BUILD, "host/rrhost"))
os.environ.setdefault("KELVORR", os.path.join(BUILD, "plugin/libKelvoRR.so"))
os.environ.setdefault("KELVO_TUNER_SIM", os.path.join(BUILD, "sim/kelvo-tuner-sim"))

from selenium.webdriver.common.by import By  # noqa: E402

from page_fixture import TOKEN, Chain, chromium, set_screen, tap, wait_for  # noqa: E402


def main():
    chain = Chain()
    driver = None
    try:
        with open(chain.file("cache/Radio.ini"), "wb") as f:
            f.write(b"10370|0|0\r\n10150,News 24\r\n9030,Kelvo FM\r\n10370,Rock On\r\n")
        chain.start_tuner("--time-scale", "10")
        chain.start_host()
        driver = chromium(800, 480, LANGUAGES)
        driver.implicitly_wait(3)
        driver.get("http://127.0.0.1:%d/#token=%s" % (chain.port, TOKEN))
        label = lambda name: driver.find_element(  # noqa: E731
            By.CSS_SELECTOR, '.label[data-name="%s"]' % name).text.strip()
        wait_for(lambda: label("rdsname") == "ROCK ON" and label("tagtitle") and label("rdsclock"),
                 70)
        chain.request("POST", "/api/command", {"command": "seekmode"})  # an indicator lit
        time.sleep(1.5)
        driver.save_screenshot(os.path.join(OUT, "page-800x480.png"))
        set_screen(driver, 480, 800)
        time.sleep(1)
        driver.save_screenshot(os.path.join(OUT, "page-480x800.png"))
        set_screen(driver, 800, 480)
        tap(driver, driver.find_element(By.CSS_SELECTOR, '.el[data-command="addpreset"] button'))
        keyboard = driver.find_element(By.ID, "keyboard")
        wait_for(keyboard.is_displayed, 3)
        for key in "HOME":
            tap(driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="%s"]' % key))
        time.sleep(0.5)
        driver.save_screenshot(os.path.join(OUT, "page-keyboard-800x480.png"))
        tap(driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="Cancel"]'))
        wait_for(lambda: not keyboard.is_displayed(), 3)
        tap(driver, driver.find_element(By.CSS_SELECTOR, '.el[data-command="tune"] button'))
        wait_for(keyboard.is_displayed, 3)
        for key in "101.":
            tap(driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="%s"]' % key))
        time.sleep(0.5)
        driver.save_screenshot(os.path.join(OUT, "page-keypad-800x480.png"))
        tap(driver, keyboard.find_element(By.CSS_SELECTOR, 'button[data-key="Cancel"]'))
        chain.request("POST", "/api/command", {"command": "seekmode"})
    finally:
        if driver:
            driver.quit()
        chain.close()


if __name__ == "__main__":
    main()
