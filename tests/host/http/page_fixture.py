# SPDX-License-Identifier: MIT
"""The whole chain for the page's tests, each part in its own process: kelvo-tuner-sim on a
private virtual bus, rrhost --http with the KelvoRR plug-in registered in a private class registry,
and (for the browser tests) Debian's headless Chromium driven through chromedriver.

The programs come from the environment that ctest sets: RRHOST, KELVORR, KELVO_TUNER_SIM."""

import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

RRHOST = os.environ.get("RRHOST", "rrhost")
KELVORR = os.environ.get("KELVORR", "libKelvoRR.so")
KELVO_TUNER_SIM = os.environ.get("KELVO_TUNER_SIM", "kelvo-tuner-sim")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")

TOKEN = "test-token-0123456789abcdef"


def wait_for(what, timeout, step=0.02):
    """Calls `what` until it returns something true or `timeout` seconds pass; its last answer."""
    end = time.monotonic() + timeout
    while True:
        value = what()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


class Chain:
    """The emulated tuner and rrhost with the page, in a folder of their own."""

    def __init__(self, sound_environment=None):
        self.dir = tempfile.mkdtemp(prefix="rrhost-page-")
        for sub in ("bus", "cache", "config"):
            os.makedirs(os.path.join(self.dir, sub))
        self.env = dict(os.environ)
        self.env.update({
            "KELVO_AUTOMATION_REGISTRY": self.file("registry"),
            "KELVO_TUNER_BUS": self.file("bus"),
            "KELVO_CODE_PAGE": "1252",
            "LC_ALL": "C",
        })
        if sound_environment is None:
            self.env["KELVO_RADIO_AUDIO"] = "silent"
        else:
            self.env.pop("KELVO_RADIO_AUDIO", None)
            self.env.update(sound_environment)
        self.tuner = None
        self.host = None
        self.logs = []
        self.port = 0
        self.address = ""
        subprocess.run([RRHOST, "--register", KELVORR], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def log(self, name):
        f = open(self.file(name), "a")
        self.logs.append(f)
        return f

    def file(self, name):
        return os.path.join(self.dir, name)

    def start_tuner(self, *extra):
        self.tuner = subprocess.Popen(
            [KELVO_TUNER_SIM, "--bus", self.file("bus"), "--flash", self.file("flash"),
             "--label", "page", *extra],
            env=self.env, stdout=subprocess.PIPE, stderr=self.log("tuner.err"),
            text=True)
        for line in self.tuner.stdout:
            if "control on" in line:
                return
        raise RuntimeError("the emulated tuner did not start: " + self.read("tuner.err"))

    def tuner_control(self, command):
        out = subprocess.run([KELVO_TUNER_SIM, "--bus", self.file("bus"), "--label", "page",
                              "--send", command], env=self.env, capture_output=True, text=True)
        return out.stdout.strip()

    def tuner_frequency(self):
        m = re.search(r"freq=(\d+)", self.tuner_control("status"))
        return int(m.group(1)) if m else None

    def start_host(self, *extra, port=None, token=TOKEN, stdin=subprocess.DEVNULL):
        """rrhost with the page on 127.0.0.1 (any free port the first time, then the same one);
        its console reads `stdin` (subprocess.PIPE for lines written by the caller)."""
        port = self.port if port is None else port
        args = [RRHOST, "--http", "127.0.0.1:%d" % port, "--cache", self.file("cache"),
                "--config", self.file("config"), "--log", self.file("host.log")]
        if token is not None:
            args += ["--http-token", token]
        self.host = subprocess.Popen(args + list(extra), env=self.env, stdin=stdin,
                                     stdout=subprocess.PIPE,
                                     stderr=self.log("host.err"), text=True)
        for line in self.host.stdout:
            if line.startswith("http://"):
                self.address = line.strip()
                self.port = int(re.match(r"http://[^/]*:(\d+)/", self.address).group(1))
                return self.address
        raise RuntimeError("rrhost printed no address: " + self.read("host.err"))

    def stop_host(self, how=signal.SIGTERM):
        if self.host and self.host.poll() is None:
            self.host.send_signal(how)
            self.host.wait(timeout=20)
        code = self.host.returncode if self.host else None
        if self.host:
            self.host.stdout.close()
            if self.host.stdin:
                self.host.stdin.close()
        self.host = None
        return code

    def read(self, name):
        try:
            with open(self.file(name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def request(self, method, path, body=None, token=TOKEN, headers=None, raw=None):
        """(status, JSON or text) of one request to rrhost."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        h = {"Content-Type": "application/json"}
        if token is not None:
            h["Authorization"] = "Bearer " + token
        h.update(headers or {})
        data = raw if raw is not None else (None if body is None else json.dumps(body))
        conn.request(method, path, body=data, headers=h)
        res = conn.getresponse()
        text = res.read().decode("utf-8", errors="replace")
        conn.close()
        try:
            return res.status, json.loads(text)
        except ValueError:
            return res.status, text

    def state(self):
        status, body = self.request("GET", "/api/state")
        return body if status == 200 else None

    def close(self):
        self.stop_host(signal.SIGKILL)
        if self.tuner and self.tuner.poll() is None:
            self.tuner.terminate()
            self.tuner.wait(timeout=10)
        if self.tuner:
            self.tuner.stdout.close()
        for f in self.logs:
            f.close()
        if os.environ.get("KV_KEEP_TEST_FOLDER"):
            print("kept", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def chromium(width=800, height=480, languages="en-US,en"):
    """Headless Chromium showing a touch screen of width x height CSS px, with `languages` as the
    browser's languages (navigator.languages), most wanted first. Headless Chromium takes them
    from its preferences (intl.accept_languages), not from --lang."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--hide-scrollbars", "--no-first-run", "--disable-extensions",
              "--window-size=%d,%d" % (width, height)):
        options.add_argument(a)
    options.add_experimental_option("prefs", {"intl.accept_languages": languages})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    set_screen(driver, width, height)
    return driver


def set_screen(driver, width, height):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1,
                            "mobile": False})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                           {"enabled": True, "maxTouchPoints": 5})


def tap(driver, element):
    """A finger's tap: a touch pointer down and up on the element's centre."""
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.actions import interaction

    finger = PointerInput(interaction.POINTER_TOUCH, "finger")
    actions = ActionBuilder(driver, mouse=finger)
    actions.pointer_action.move_to(element).pointer_down().pause(0.05).pointer_up()
    actions.perform()
