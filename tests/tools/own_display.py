#!/usr/bin/env python3
"""Runs a command under an Xvfb of its own. The server picks a free display itself (-displayfd) and names it
once it accepts connections, so tests started side by side never race for a display number, as parallel
`xvfb-run -a` runs do (one of them then finds no display).

    own_display.py [--screen WxHxD] [--] COMMAND [ARGS...]
"""
import os
import signal
import subprocess
import sys


def main():
    args = sys.argv[1:]
    screen = "1280x1024x24"
    if args[:1] == ["--screen"]:
        screen, args = args[1], args[2:]
    if args[:1] == ["--"]:
        args = args[1:]
    if not args:
        sys.exit(__doc__)
    r, w = os.pipe()
    # -noreset: by default the server resets when its last client goes, and a shell started right after a
    # killed one (the crash loops) can reach it mid-reset and find no display.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
                              pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r, "rb") as f:
        number = f.readline().strip()  # written once the server is ready
    child = None

    def stop(*_):
        if child and child.poll() is None:
            child.terminate()
        raise SystemExit(143)

    signal.signal(signal.SIGTERM, stop)
    try:
        if not number:
            sys.exit("own_display: Xvfb did not start")
        env = dict(os.environ, DISPLAY=":" + number.decode())
        env.pop("WAYLAND_DISPLAY", None)
        child = subprocess.Popen(args, env=env)
        code = child.wait()
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    sys.exit(code)


if __name__ == "__main__":
    main()
