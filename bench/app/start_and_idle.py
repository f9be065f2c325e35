#!/usr/bin/env python3
"""Start time and idle memory of the app, each as a ratio to its baseline from the same run.

Start: from launch until the running app answers on its single-instance socket
(its event loop runs, so the roll and the tray answer), with an empty history and
with a history of N sales; then until it goes idle (a large history has loaded),
asking it every 50 ms and keeping its longest answer (how long the event loop
stalls while it loads). Idle memory: resident size two seconds after that,
without connections, next to bench/tray_baseline. CPU: the time the app spent on
the processor from launch until it went idle. Both run on a virtual display
with bench/tray_host as the tray when Xvfb is there, else offscreen.

usage: start_and_idle.py APP_BUILD_DIR BENCH_BUILD_DIR [SALES=100000] [RUNS=5]
"""
import json, os, shutil, socket, statistics, subprocess, sys, tempfile, time

sales = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
app = os.path.join(sys.argv[1], "src/app/tillory")
baseline = os.path.join(sys.argv[2], "bench/tray_baseline")
tray_host = os.path.join(sys.argv[2], "bench/tray_host")


def virtual_desktop():
    """A virtual display with a stand-in tray host, as a desktop has: both apps then
    sit in the tray, the way they idle for a user. Without Xvfb, the offscreen
    platform (no tray: the app opens its settings window as the way in)."""
    if not (shutil.which("Xvfb") and os.path.exists(tray_host)):
        return {"QT_QPA_PLATFORM": "offscreen"}, []
    display = ":%d" % (100 + os.getpid() % 800)
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    host = subprocess.Popen([tray_host], env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE)
    host.stdout.readline()  # "ready"
    return {"QT_QPA_PLATFORM": "xcb", "DISPLAY": display}, [host, server]


def sale(i):
    date = 757_400_400 + i * 600  # seconds since 2001
    return {"date": date, "amount": 58.8, "customer": f"customer{i % 5000}@example.com", "country": "SK",
            "demo": False, "service": "Acme Studio", "provider": "Stripe", "currency": "EUR",
            "serviceID": "8C2F6A1E-3B4D-4E5F-9A0B-1C2D3E4F5A6B", "externalID": f"stripe:live:ch_{i}",
            "tax": 9.8, "taxEstimated": False,
            "receiptOrder": {"project": "Acme Studio", "customer": f"customer{i % 5000}@example.com",
                             "countryCode": "SK", "number": f"#{100000 + i}", "vatRate": 0.2, "date": date,
                             "provider": "Stripe",
                             "items": [{"name": "Acme Pro licence", "quantity": 1, "unitPrice": 49}],
                             "motivation": "Keep shipping. Keep growing.", "currency": "EUR", "paidTotal": 58.8,
                             "paidTax": 9.8, "taxEstimated": False, "batchCount": 1,
                             "serviceID": "8C2F6A1E-3B4D-4E5F-9A0B-1C2D3E4F5A6B",
                             "customerIdentifier": f"cus_{i % 5000}", "isRefund": False},
            "customerIdentifier": f"cus_{i % 5000}"}


def history(count):
    return json.dumps({"version": 2, "sales": [sale(i) for i in range(count)], "delivered": [], "refunds": [],
                       "subscriptionCollections": []}, separators=(",", ":"), ensure_ascii=False).encode()


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def ask(path):
    """Seconds until the app answers one request on its socket; None when nobody listens yet."""
    client = socket.socket(socket.AF_UNIX)
    try:
        started = time.monotonic()
        client.connect(path)
        client.sendall(b"ping\n")  # not a request the app acts on: it only answers
        while client.recv(64):
            pass
        return time.monotonic() - started
    except OSError:
        return None
    finally:
        client.close()


def launch(program, document):
    """Seconds until the program answers on its socket; seconds until it goes idle (its history
    loaded), its longest answer meanwhile and its CPU seconds until then; its resident kB once idle."""
    with tempfile.TemporaryDirectory() as home:
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   **platform)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # nothing of the user's session
        if document is not None:
            folder = os.path.join(home, "data", "Coinpost")
            os.makedirs(folder)
            for name in ("history.json", "history.backup.json"):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(document)
        path = os.path.join(runtime, "tillory.sock")
        start = time.monotonic()
        process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while ask(path) is None:
                time.sleep(0.002)
            answered = time.monotonic() - start
            # Idle: less than 20 ms of CPU in a second. Meanwhile the app is asked
            # every 50 ms; the longest answer shows how long its event loop stalls.
            longest = 0.0
            window = []
            while time.monotonic() - start < 120:
                window.append((time.monotonic(), cpu_ticks(process.pid)))
                window = [w for w in window if w[0] >= window[-1][0] - 1.0]
                if window[-1][0] - window[0][0] >= 0.95 and window[-1][1] - window[0][1] <= 2:
                    break
                longest = max(longest, ask(path) or 0.0)
                time.sleep(0.05)
            idle = time.monotonic() - start
            cpu = cpu_ticks(process.pid) / os.sysconf("SC_CLK_TCK")
            time.sleep(2)
            return answered, idle, longest, resident_kb(process.pid), cpu
        finally:
            process.terminate()
            process.wait()


def median_run(program, document):
    results = [launch(program, document) for _ in range(runs)]
    return tuple(statistics.median(r[i] for r in results) for i in range(5))


document = history(sales)
platform, helpers = virtual_desktop()
print(f"platform: {platform['QT_QPA_PLATFORM']}" + (" with a tray host" if helpers else ", no tray"))
empty_s, empty_idle, empty_longest, empty_kb, empty_cpu = median_run(app, None)
full_s, full_idle, full_longest, full_kb, full_cpu = median_run(app, document)
base_s, base_idle, base_longest, base_kb, base_cpu = median_run(baseline, None)
for helper in helpers:
    helper.terminate()
    helper.wait()
print(f"start, tray baseline       {base_s * 1000:8.0f} ms")
print(f"start, empty history       {empty_s * 1000:8.0f} ms   ratio to baseline {empty_s / base_s:.2f}")
print(f"start, {sales} sales      {full_s * 1000:8.0f} ms   ratio {full_s / empty_s:.2f}")
print(f"idle after start, empty    {empty_idle * 1000:8.0f} ms   longest answer meanwhile {empty_longest * 1000:.0f} ms")
print(f"idle after start, {sales} {full_idle * 1000:8.0f} ms   longest answer meanwhile {full_longest * 1000:.0f} ms")
print(f"CPU until idle, empty      {empty_cpu * 1000:8.0f} ms")
print(f"CPU until idle, {sales}  {full_cpu * 1000:8.0f} ms   ratio to empty {full_cpu / empty_cpu:.1f}")
print(f"idle memory, tray baseline {base_kb / 1024:7.1f} MB")
print(f"idle memory, empty history {empty_kb / 1024:7.1f} MB   ratio {empty_kb / base_kb:.2f}")
print(f"memory with {sales} sales  {full_kb / 1024:7.1f} MB   {(full_kb - empty_kb) * 1024 / sales:.0f} bytes per sale,"
      f" history file {len(document) / 1e6:.1f} MB")
