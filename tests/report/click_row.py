#!/usr/bin/env python3
"""Clicks a row of a report page in headless Chromium, as a user would.

    click_row.py CHROMIUM PAGE SITE

Starts Chromium with its DevTools protocol on a free port and every network
request refused, opens PAGE, presses and releases the mouse over the sites
table's row of SITE (a real input event at the row's place on the screen),
and prints the page's 3D selection before and after as one JSON line.
Needs the websocket module (Debian's python3-websocket).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket


def main():
    chromium, page, site = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    profile = tempfile.mkdtemp()
    browser = subprocess.Popen(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--use-angle=swiftshader",
         "--enable-unsafe-swiftshader", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run",
         "--user-data-dir=" + profile, "--proxy-server=127.0.0.1:9",
         "--host-resolver-rules=MAP * ~NOTFOUND", "--remote-debugging-port=0",
         "--window-size=1400,1000", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 120
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.time() > deadline or browser.poll() is not None:
                print("chromium gave no DevTools port")
                return 1
            time.sleep(0.1)
        with open(port_file) as f:
            port = f.readline().strip()
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        targets = json.load(opener.open("http://127.0.0.1:%s/json/list" % port))
        url = [t for t in targets if t["type"] == "page"][0]["webSocketDebuggerUrl"]
        ws = websocket.create_connection(url, timeout=120)
        ids = [0]

        def call(method, **params):
            ids[0] += 1
            ws.send(json.dumps({"id": ids[0], "method": method, "params": params}))
            while True:
                message = json.loads(ws.recv())
                if message.get("id") == ids[0]:
                    if "error" in message:
                        raise RuntimeError("%s: %s" % (method, message["error"]))
                    return message["result"]

        def value(expression):
            result = call("Runtime.evaluate", expression=expression, returnByValue=True)
            return result["result"].get("value")

        call("Page.navigate", url="file://" + page)
        while value("window.talwickReport && window.talwickReport.ready === true") is not True:
            if time.time() > deadline:
                print("the page did not finish loading")
                return 1
            time.sleep(0.1)
        before = value("JSON.stringify(talwickReport.selection3d)")
        box = value("(function () { var r = document.querySelector('#sites tr[data-site=\"%s\"]');"
                    " r.scrollIntoView({block: 'center'}); var b = r.getBoundingClientRect();"
                    " return [b.left + 10, b.top + b.height / 2]; })()" % site)
        for kind in ("mousePressed", "mouseReleased"):
            call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left",
                 clickCount=1)
        after = value("JSON.stringify(talwickReport.selection3d)")
        errors = value("JSON.stringify(window.talwickErrors)")
        print(json.dumps({"before": json.loads(before), "after": json.loads(after),
                          "errors": json.loads(errors)}, sort_keys=True))
        ws.close()
        return 0
    finally:
        browser.terminate()
        try:
            browser.wait(30)
        except subprocess.TimeoutExpired:
            browser.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
