#!/usr/bin/env python3
"""Start-up of the window program beside a bare GTK + WebKitGTK window.

Under a virtual screen (Xvfb), runs in turn (which one first alternates from
pair to pair) the window program on a fresh data home, until its settings
window is mapped with its page drawn (the trace line "webview: shown main":
the page asks to be shown once it has laid itself out), and the bare window
of bare_webview_window.c, until it is mapped and its page has drawn two
frames. Each time runs from the exec to that moment; the program is then
ended. Prints both medians, the ratio of the medians and the median of the
pairs' ratios.

  bench/startup_pairs.py [--build build/release] [--pairs 10]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def free_display():
    for number in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise SystemExit("no free X display")


def start_screen():
    display = free_display()
    screen = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = f"/tmp/.X11-unix/X{display[1:]}"
    limit = time.monotonic() + 20
    while not os.path.exists(socket):
        if time.monotonic() > limit or screen.poll() is not None:
            raise SystemExit("Xvfb did not start")
        time.sleep(0.01)
    return display, screen


def end(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def base_env(display, runtime):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "YOLT_HOME", "YOLT_WEBVIEW_TRACE")}
    env["DISPLAY"] = display
    env["XDG_RUNTIME_DIR"] = runtime
    return env


def time_program(exe, display, runtime):
    """Seconds from the exec to the settings window mapped with its page drawn."""
    with tempfile.TemporaryDirectory() as home:
        trace = os.path.join(home, "trace.log")
        env = base_env(display, runtime)
        env["YOLT_HOME"] = os.path.join(home, "data")
        env["YOLT_WEBVIEW_TRACE"] = trace
        start = time.monotonic()
        process = subprocess.Popen([exe, "--theme", "dark"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            limit = start + 60
            while True:
                try:
                    with open(trace, encoding="utf-8") as f:
                        if "webview: shown main\n" in f.read():
                            return time.monotonic() - start
                except FileNotFoundError:
                    pass
                if time.monotonic() > limit or process.poll() is not None:
                    raise SystemExit("the window program did not show its window")
                time.sleep(0.001)
        finally:
            end(process)


def time_bare(exe, display, runtime):
    """Seconds from the exec to the bare window mapped with its page drawn."""
    start = time.monotonic()
    process = subprocess.Popen([exe], env=base_env(display, runtime), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    try:
        line = process.stdout.readline()
        if line.strip() != "shown":
            raise SystemExit("the bare window did not show")
        return time.monotonic() - start
    finally:
        end(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--pairs", type=int, default=10)
    args = parser.parse_args()
    program = os.path.join(args.build, "apps/yolt/window/yolt-window")
    bare = os.path.join(args.build, "bench/bare_webview_window")
    for exe in (program, bare):
        if not os.access(exe, os.X_OK):
            raise SystemExit(f"{exe} is not built")
    if not shutil.which("Xvfb"):
        raise SystemExit("Xvfb is not installed (scripts/setup installs it)")
    display, screen = start_screen()
    runtime = tempfile.mkdtemp()
    os.chmod(runtime, 0o700)
    ours, peers, ratios = [], [], []
    try:
        # One run of each first, not counted: the page cache and the web
        # engine's first start weigh on neither side.
        time_program(program, display, runtime)
        time_bare(bare, display, runtime)
        for pair in range(args.pairs):
            if pair % 2 == 0:
                a = time_program(program, display, runtime)
                b = time_bare(bare, display, runtime)
            else:
                b = time_bare(bare, display, runtime)
                a = time_program(program, display, runtime)
            ours.append(a)
            peers.append(b)
            ratios.append(a / b)
            print(f"pair {pair + 1:2}: program {a * 1000:7.1f} ms  bare {b * 1000:7.1f} ms  ratio {a / b:.3f}")
    finally:
        end(screen)
        shutil.rmtree(runtime, ignore_errors=True)
    ours_median, peer_median = statistics.median(ours), statistics.median(peers)
    print(f"program median {ours_median * 1000:.1f} ms, bare median {peer_median * 1000:.1f} ms, "
          f"ratio of medians {ours_median / peer_median:.3f}, median ratio {statistics.median(ratios):.3f} "
          f"(target 1.15)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
