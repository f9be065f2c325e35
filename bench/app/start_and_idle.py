#!/usr/bin/env python3
"""Start time and idle memory of the app, each as a ratio to its baseline from the same run.

Start: from launch until the running app answers on its single-instance socket
(its event loop runs, so the roll and the tray answer), with an empty history and
with a history of N sales. Idle memory: resident size a few seconds after start,
without connections, next to bench/tray_baseline.

usage: start_and_idle.py APP_BUILD_DIR BENCH_BUILD_DIR [SALES=100000] [RUNS=5]
"""
import json, os, socket, statistics, subprocess, sys, tempfile, time

sales = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
app = os.path.join(sys.argv[1], "src/app/tillory")
baseline = os.path.join(sys.argv[2], "bench/tray_baseline")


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


def launch(program, document):
    """Seconds until the program answers on its socket, and its resident kB after idling."""
    with tempfile.TemporaryDirectory() as home:
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   QT_QPA_PLATFORM="offscreen")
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
            while True:
                try:
                    client = socket.socket(socket.AF_UNIX)
                    client.connect(path)
                    client.sendall(b"reopen\n")
                    while client.recv(64):
                        pass
                    client.close()
                    break
                except OSError:
                    client.close()
                    time.sleep(0.002)
            answered = time.monotonic() - start
            time.sleep(4)
            return answered, resident_kb(process.pid)
        finally:
            process.terminate()
            process.wait()


def median_run(program, document):
    results = [launch(program, document) for _ in range(runs)]
    return statistics.median(r[0] for r in results), statistics.median(r[1] for r in results)


document = history(sales)
empty_s, empty_kb = median_run(app, None)
full_s, full_kb = median_run(app, document)
base_s, base_kb = median_run(baseline, None)
print(f"start, empty history      {empty_s * 1000:8.0f} ms")
print(f"start, {sales} sales      {full_s * 1000:8.0f} ms   ratio {full_s / empty_s:.2f}")
print(f"idle memory, tray baseline {base_kb / 1024:7.1f} MB")
print(f"idle memory, empty history {empty_kb / 1024:7.1f} MB   ratio {empty_kb / base_kb:.2f}")
print(f"memory with {sales} sales  {full_kb / 1024:7.1f} MB   {(full_kb - empty_kb) * 1024 / sales:.0f} bytes per sale,"
      f" history file {len(document) / 1e6:.1f} MB")
