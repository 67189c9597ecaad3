#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""rrhost's web page, measured: how long from a tune until the page at 800x480 in headless Chromium
shows the new frequency (median and worst of 50 tunes, two ways), and rrhost's CPU with one page
open and the radio idle. Goals: median under 150 ms; under 1 % of a core idle.

    bench/page_latency.py [BUILD_DIR] [IDLE_SECONDS]

BUILD_DIR defaults to build/default; IDLE_SECONDS to 30. The emulated tuner runs in real time.

1. "page": the page asks for the tune (POST /api/command "rtune;F"), as a tap does; the time runs
   from the request until the page has drawn the frequency (a MutationObserver, then the next
   animation frame).
2. "host": rrhost's console line "Tune F" (the host tunes the radio by itself); the time runs from
   writing the line until the page has drawn it, on the machine's wall clock in both processes.
"""

import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build/default")
IDLE_SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
os.environ.setdefault("RRHOST", os.path.join(BUILD, "host/rrhost"))
os.environ.setdefault("KELVORR", os.path.join(BUILD, "plugin/libKelvoRR.so"))
os.environ.setdefault("KELVO_TUNER_SIM", os.path.join(BUILD, "sim/kelvo-tuner-sim"))
sys.path.insert(0, os.path.join(ROOT, "tests/host/http"))

import subprocess  # noqa: E402

from page_fixture import TOKEN, Chain, chromium, wait_for  # noqa: E402

TUNES = 50
FREQS = [8790, 9030, 9520, 10150, 10370, 10570, 10790]

# Resolves with the wall-clock time (ms since the epoch) at which the page has drawn `text` as the
# frequency; when `command` is given, the page first asks rrhost for it and resolves with the time
# from that request instead.
WATCH = """
window.watchFrequency = (text, command, token, done) => {
  const span = document.querySelector('.label[data-name="frequency"] span');
  const start = performance.now();
  const finish = () => requestAnimationFrame(() =>
      done(command ? performance.now() - start : performance.timeOrigin + performance.now()));
  if (span.textContent === text) { finish(); return; }
  const watch = new MutationObserver(() => {
    if (span.textContent === text) { watch.disconnect(); finish(); }
  });
  watch.observe(span, {childList: true, characterData: true, subtree: true});
  if (command) fetch('/api/command', {method: 'POST', headers: {'Content-Type': 'application/json',
      'Authorization': 'Bearer ' + token}, body: JSON.stringify({command})});
};
"""


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def summary(name, ms):
    return "%-5s %d tunes: median %.1f ms, worst %.1f ms, best %.1f ms" % (
        name, len(ms), statistics.median(ms), max(ms), min(ms))


def main():
    chain = Chain()
    driver = None
    try:
        chain.start_tuner()
        chain.start_host(stdin=subprocess.PIPE)
        driver = chromium(800, 480)
        driver.set_script_timeout(10)
        driver.get("http://127.0.0.1:%d/#token=%s" % (chain.port, TOKEN))
        if not wait_for(lambda: driver.execute_script(
                "return document.body.dataset.connection") == "up", 10):
            raise SystemExit("the page did not connect")

        driver.execute_script(WATCH)
        page, host = [], []
        for i in range(TUNES):
            freq = FREQS[i % len(FREQS)]
            page.append(driver.execute_async_script(
                "window.watchFrequency(arguments[0], arguments[1], arguments[2], arguments[3]);",
                "%.1f" % (freq / 100), "rtune;%d" % freq, TOKEN))
        for i in range(TUNES):
            freq = FREQS[(i + 3) % len(FREQS)]
            text = "%.1f" % (freq / 100)
            driver.execute_script("""window.drawn = null;
                window.watchFrequency(arguments[0], '', '', (t) => { window.drawn = t; });""", text)
            sent = time.time() * 1000
            chain.host.stdin.write("Tune %d\n" % freq)
            chain.host.stdin.flush()
            drawn = wait_for(lambda: driver.execute_script("return window.drawn"), 5, 0.005)
            if not drawn:
                raise SystemExit("the page never showed %s" % text)
            host.append(drawn - sent)

        # Idle: the radio plays one station, the page is open, nobody touches anything.
        time.sleep(2)
        before, start = cpu_seconds(chain.host.pid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        used, elapsed = cpu_seconds(chain.host.pid) - before, time.monotonic() - start

        print(summary("page", page))
        print(summary("host", host))
        print("rrhost idle with one page open: %.2f s of CPU in %.0f s = %.2f %% of a core" % (
            used, elapsed, 100 * used / elapsed))
        print("goals: median under 150 ms (%s), idle under 1 %% of a core (%s)" % (
            "met" if statistics.median(page) < 150 and statistics.median(host) < 150 else "missed",
            "met" if 100 * used / elapsed < 1 else "missed"))
    finally:
        if driver:
            driver.quit()
        chain.close()


if __name__ == "__main__":
    main()
