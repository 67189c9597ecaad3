# SPDX-License-Identifier: MIT
"""The page's mute, heard: kelvo-tuner-sim plays its station into a private PulseAudio server,
rrhost's radio plays the tuner's capture device on that server's null sink, and the test records
the sink's monitor while a finger taps the page's mute button in headless Chromium."""

import array
import math
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.common.by import By

from page_fixture import TOKEN, Chain, chromium, tap, wait_for

RATE = 48000


class PrivatePulse:
    """pulseaudio -n with a native socket and a null sink "out" as the default output, all in a
    folder of its own; a stream of silence keeps the sink running so its monitor records
    continuously."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="rrhost-pulse-")
        os.makedirs(os.path.join(self.dir, "home"))
        socket = os.path.join(self.dir, "native")
        with open(os.path.join(self.dir, "default.pa"), "w") as f:
            f.write("load-module module-native-protocol-unix socket=%s auth-anonymous=1\n" % socket
                    + "load-module module-null-sink sink_name=out rate=48000 channels=2\n"
                    + "set-default-sink out\nset-default-source out.monitor\n")
        self.env = {"PULSE_RUNTIME_PATH": self.dir, "PULSE_STATE_PATH": self.dir + "/home",
                    "PULSE_SERVER": "unix:" + socket, "PULSE_COOKIE": self.dir + "/home/cookie"}
        env = dict(os.environ, **self.env)
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "-F", self.dir + "/default.pa", "--daemonize=no",
             "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             "--log-level=error"], env=env)
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=env,
                                               capture_output=True).returncode == 0, 10, 0.05):
            raise RuntimeError("the private PulseAudio server did not answer")
        self.keep_alive = subprocess.Popen(
            ["pacat", "-p", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
             "--latency-msec=20", "--client-name=keep-alive", "/dev/zero"], env=env)

    def loudness(self, seconds=0.7):
        """The RMS level of what the sink plays for `seconds`, the first 100 ms left out."""
        env = dict(os.environ, **self.env)
        rec = subprocess.Popen(["parec", "-d", "out.monitor", "--raw", "--format=s16le",
                                "--rate=48000", "--channels=1", "--latency-msec=50"],
                               env=env, stdout=subprocess.PIPE)
        time.sleep(seconds)
        rec.terminate()
        data = rec.communicate()[0]
        samples = array.array("h")
        samples.frombytes(data[: len(data) // 2 * 2])
        samples = samples[RATE // 10:]
        if len(samples) < RATE // 4:
            raise RuntimeError("the recording holds only %d samples" % len(samples))
        return math.sqrt(sum(s * s for s in samples) / len(samples))

    def close(self):
        for p in (self.keep_alive, self.server):
            p.terminate()
            p.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)


class PageSound(unittest.TestCase):
    def test_the_mute_button_silences_the_radio_and_a_second_tap_brings_it_back(self):
        if not shutil.which("pulseaudio"):
            self.skipTest("pulseaudio is not installed")
        pulse = PrivatePulse()
        chain = Chain(sound_environment=pulse.env)
        driver = None
        try:
            chain.start_tuner("--audio")
            chain.start_host()
            driver = chromium(800, 480)
            driver.implicitly_wait(3)
            driver.get("http://127.0.0.1:%d/#token=%s" % (chain.port, TOKEN))
            mute = driver.find_element(By.CSS_SELECTOR, ".el.mute button")
            self.assertTrue(wait_for(lambda: mute.get_attribute("aria-pressed") == "false", 5))
            # The station plays (its tone at a quarter of full scale: RMS about 5800).
            self.assertTrue(wait_for(lambda: pulse.loudness() > 2000, 10), "no sound to mute")

            tap(driver, mute)
            self.assertTrue(wait_for(lambda: mute.get_attribute("aria-pressed") == "true", 1))
            time.sleep(0.3)
            self.assertLess(pulse.loudness(), 60, "muted, yet heard")

            tap(driver, mute)
            self.assertTrue(wait_for(lambda: mute.get_attribute("aria-pressed") == "false", 1))
            self.assertTrue(wait_for(lambda: pulse.loudness() > 2000, 5), "unmuted, yet silent")
        finally:
            if driver:
                driver.quit()
            chain.close()
            pulse.close()


if __name__ == "__main__":
    unittest.main()
