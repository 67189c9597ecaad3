# SPDX-License-Identifier: MIT
"""rrhost --http at the HTTP level: what it refuses, and that nothing refused reaches the plug-in."""

import http.client
import json
import re
import signal
import subprocess
import time
import unittest

from page_fixture import RRHOST, TOKEN, Chain, wait_for

CMD = "/api/command"

# name, method, path, JSON body or raw text, token, extra headers, status, part of the message.
# Each refused command would show on the screen if it reached the plug-in.
REFUSALS = [
    ("no token", "GET", "/api/state", None, None, {}, 401, "a token is needed"),
    ("no token, command", "POST", CMD, {"command": "seekmode"}, None, {}, 401, "a token is needed"),
    ("wrong token", "POST", CMD, {"command": "presetmode"}, "x" * len(TOKEN), {}, 401,
     "the token is wrong"),
    ("token's prefix", "POST", CMD, {"command": "presetmode"}, TOKEN[:-1], {}, 401,
     "the token is wrong"),
    ("token in another scheme", "POST", CMD, {"command": "presetmode"}, None,
     {"Authorization": "Basic " + TOKEN}, 401, "a token is needed"),
    ("no token, events", "GET", "/api/events", None, None, {}, 401, "a token is needed"),
    ("another site's Host", "POST", CMD, {"command": "seekmode"}, TOKEN,
     {"Host": "radio.example.com:{port}"}, 403, "is not this server"),
    ("this Host on another port", "POST", CMD, {"command": "seekmode"}, TOKEN,
     {"Host": "127.0.0.1:1"}, 403, "is not this server"),
    ("another site's Origin", "POST", CMD, {"command": "seekmode"}, TOKEN,
     {"Origin": "http://radio.example.com"}, 403, "may not use this radio"),
    ("opaque Origin", "POST", CMD, {"command": "seekmode"}, TOKEN, {"Origin": "null"}, 403,
     "may not use this radio"),
    ("https Origin of this host", "POST", CMD, {"command": "seekmode"}, TOKEN,
     {"Origin": "https://127.0.0.1:{port}"}, 403, "may not use this radio"),
    ("body over the limit", "POST", CMD, '{"command": "seekmode", "pad": "' + "x" * 5000 + '"}',
     TOKEN, {}, 413, "larger than 4096 bytes"),
    ("bad JSON", "POST", CMD, '{"command": "seekmode"', TOKEN, {}, 400, "not valid JSON"),
    ("JSON that is no object", "POST", CMD, '["seekmode"]', TOKEN, {}, 400, "a JSON object"),
    ("no command", "POST", CMD, {"word": "seekmode"}, TOKEN, {}, 400, '"command" must be a string'),
    ("unknown command", "POST", CMD, {"command": "selfdestruct"}, TOKEN, {}, 400,
     'unknown command "selfdestruct"'),
    ("command with a leading blank", "POST", CMD, {"command": " seekmode"}, TOKEN, {}, 400,
     "unknown command"),
    ("a list read by path", "POST", CMD, {"command": "loadpresets;/etc/passwd"}, TOKEN, {}, 400,
     "not offered to pages"),
    ("control character", "POST", CMD, {"command": "seekmode\n"}, TOKEN, {}, 400,
     "control character"),
    ("not JSON at all", "POST", CMD, "command=seekmode", TOKEN,
     {"Content-Type": "application/x-www-form-urlencoded"}, 415, "application/json"),
    ("preset 0", "POST", "/api/preset", {"preset": 0}, TOKEN, {}, 400, "from 1 to 32767"),
    ("preset as text", "POST", "/api/preset", {"preset": "2"}, TOKEN, {}, 400, "whole number"),
    ("row out of range", "POST", "/api/select", {"row": 40000}, TOKEN, {}, 400, "whole number"),
    ("text too long", "POST", "/api/type", {"text": "x" * 201}, TOKEN, {}, 400,
     "longer than 200 bytes"),
    ("unknown API", "GET", "/api/secrets", None, TOKEN, {}, 404, "no such page"),
]


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chain = Chain()
        cls.chain.start_tuner()
        cls.chain.start_host()

    @classmethod
    def tearDownClass(cls):
        cls.chain.close()

    def test_refused_requests_get_their_status_and_reach_nothing(self):
        c = self.chain
        before = wait_for(lambda: (s := c.state()) and s["labels"]["rdsname"].strip() and s, 5)
        self.assertTrue(before, "the page's state never showed the station")
        tuned = c.tuner_frequency()
        for name, method, path, body, token, headers, status, message in REFUSALS:
            with self.subTest(name):
                headers = {k: v.format(port=c.port) for k, v in headers.items()}
                raw = body if isinstance(body, str) else None
                got, answer = c.request(method, path, None if raw else body, token=token,
                                        headers=headers, raw=raw)
                self.assertEqual(got, status, answer)
                self.assertIn(message, answer["error"] if isinstance(answer, dict) else answer)
        after = c.state()
        for what in ("seekmode", "presetmode"):
            self.assertEqual(after["indicators"][what], "False", what)
        self.assertFalse(after["muted"])
        self.assertEqual(after["labels"]["frequency"], before["labels"]["frequency"])
        self.assertEqual(c.tuner_frequency(), tuned)

        # The same command, asked for properly, does reach the plug-in.
        self.assertEqual(c.request("POST", CMD, {"command": "seekmode"}), (200, {"result": 2}))
        self.assertEqual(c.state()["indicators"]["seekmode"], "True")
        self.assertEqual(c.request("POST", CMD, {"command": "seekmode"}), (200, {"result": 2}))

    def test_the_page_loads_without_the_token_and_holds_no_state(self):
        status, page = self.chain.request("GET", "/", token=None)
        self.assertEqual(status, 200)
        self.assertIn('<script src="app.js"', page)
        self.assertNotIn(TOKEN, page)
        status, _ = self.chain.request("GET", "/", token=None, headers={"Host": "evil.example"})
        self.assertEqual(status, 403)

    def test_a_second_rrhost_cannot_listen_on_the_same_port(self):
        out = subprocess.run([RRHOST, "--http", "127.0.0.1:%d" % self.chain.port],
                             env=self.chain.env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 1)
        self.assertIn("cannot listen on 127.0.0.1:%d" % self.chain.port, out.stderr)
        # The first one still answers every request.
        for _ in range(8):
            self.assertEqual(self.chain.request("GET", "/api/skin")[0], 200)


class WithoutTuner(unittest.TestCase):
    def test_random_token_is_printed_and_the_error_screen_shows_until_dismissed(self):
        c = Chain()
        try:
            address = c.start_host(token=None)
            m = re.fullmatch(r"http://127\.0\.0\.1:\d+/#token=([0-9a-f]{32})", address)
            self.assertTrue(m, address)
            token = m.group(1)
            self.assertEqual(c.request("GET", "/api/state")[0], 401)
            status, state = c.request("GET", "/api/state", token=token)
            self.assertEqual(status, 200)
            self.assertEqual(state["error"]["lines"],
                             ["Radio", "Device Error", "Device failed to respond, is it connected?"])
            self.assertEqual(c.request("POST", "/api/dismiss", {}, token=token)[0], 200)
            self.assertIsNone(c.request("GET", "/api/state", token=token)[1]["error"])
        finally:
            c.close()

    def test_sigterm_ends_rrhost_promptly_while_a_page_follows_it(self):
        c = Chain()
        try:
            c.start_host()
            conn = http.client.HTTPConnection("127.0.0.1", c.port, timeout=10)
            conn.request("GET", "/api/events", headers={"Authorization": "Bearer " + TOKEN})
            events = conn.getresponse()
            self.assertEqual(events.status, 200)
            self.assertEqual(events.getheader("Content-Type"), "text/event-stream")
            self.assertTrue(events.readline().startswith(b"event: state"))
            start = time.monotonic()
            self.assertEqual(c.stop_host(signal.SIGTERM), 0, c.read("host.err"))
            self.assertLess(time.monotonic() - start, 8)
            rest = events.read()  # the stream ends with rrhost
            self.assertNotIn(b"event: state", rest.split(b"\n\n", 1)[-1])
            conn.close()
        finally:
            c.close()

    def test_a_bad_skin_stops_rrhost_with_the_reason(self):
        c = Chain()
        try:
            with open(c.file("skin.json"), "w") as f:
                json.dump({"landscape": {"columns": 2, "rows": 2},
                           "elements": [{"kind": "button", "command": "seekup",
                                         "place": [1, 2, 1, 2]}]}, f)
            out = subprocess.run([RRHOST, "--http", "127.0.0.1:0", "--skin", c.file("skin.json")],
                                 env=c.env, stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=30)
            self.assertEqual(out.returncode, 1)
            self.assertIn("element 1 (button): the place [1, 2, 1, 2] does not fit the grid",
                          out.stderr)
        finally:
            c.close()


if __name__ == "__main__":
    unittest.main()
