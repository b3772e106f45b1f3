#!/usr/bin/env python3
"""The reports kelvaro-cli writes with --report, read back by the standard library's own
parsers: the CSV by csv (UTF-8 with BOM, ";", RFC 4180 quoting), the HTML by html.parser.
Every entry of the run (as --format json tells them) must be in both, the counts per status
must equal the run's summary, and entries that are not OK must come first.

Usage: ReportFilesCheck.py KELVARO_CLI"""
import csv
import html.parser
import json
import os
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAILED:", what, file=sys.stderr)


def run(*args, expect=None):
    p = subprocess.run([CLI, *args], capture_output=True)
    if expect is not None:
        check(p.returncode == expect, f"{args}: exit {p.returncode}, expected {expect}: {p.stderr!r}")
    return p


def shown(text):
    """A name as the HTML page shows it: control characters as \\xHH."""
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def guarded(text):
    """A name as the CSV carries it: a leading formula character behind an apostrophe."""
    return "'" + text if text[:1] in ("=", "+", "-", "@", "\t", "\r") else text


class Tables(html.parser.HTMLParser):
    """The rows of each table by its id, each row as its cells' texts and classes."""

    def __init__(self):
        super().__init__()
        self.tables, self.ids = {}, {}
        self.table = self.row = self.cell = None
        self.element = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.table = self.tables.setdefault(a.get("id"), [])
        elif tag == "tr" and self.table is not None:
            self.row = []
        elif tag in ("td", "th") and self.row is not None:
            self.cell = [tag, a.get("class", ""), ""]
        elif "id" in a:
            self.element = a["id"]
            self.ids[self.element] = ""
        if tag == "br" and self.element:
            self.ids[self.element] += "\n"

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.row.append(tuple(self.cell))
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.table.append(self.row)
            self.row = None
        elif tag == "table":
            self.table = None
        elif tag in ("dd", "div"):
            self.element = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[2] += data
        elif self.element:
            self.ids[self.element] += data


RANK = {"CRC Fehler": 0, "Fehler": 1, "nicht lesbar": 2, "lesbar": 3, "OK": 4, "gelesen": 5}


def check_reports(html_path, csv_path, entries, summary, label):
    # CSV: the BOM, one header row, then every entry.
    raw = open(csv_path, "rb").read()
    check(raw.startswith(b"\xef\xbb\xbf"), f"{label}: CSV starts with the BOM")
    with open(csv_path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, delimiter=";"))
    check(rows[0] == ["Status", "Dateiname", "Größe (Byte)", "Ordner", "CRC Anfang", "CRC Mitte", "CRC Ende",
                      "CRC Datei"], f"{label}: CSV header {rows[0]}")
    body = rows[1:]
    check(len(body) == len(entries), f"{label}: CSV has {len(body)} rows for {len(entries)} entries")
    want = sorted((e["status"], guarded(e["name"]), str(e["size"]), guarded(e["folder"]), e["crc_head"],
                   e["crc_middle"], e["crc_tail"], e.get("crc_file", "")) for e in entries)
    check(sorted(tuple(r) for r in body) == want, f"{label}: CSV rows {sorted(map(tuple, body))} != {want}")
    ranks = [RANK[r[0]] for r in body]
    check(ranks == sorted(ranks), f"{label}: CSV puts entries that are not OK first: {ranks}")

    # HTML: the entries table, the counts table, the summary.
    page = Tables()
    page.feed(open(html_path, encoding="utf-8").read())
    shown_rows = [[c[2] for c in r] for r in page.tables.get("entries", [])[1:]]
    check(len(shown_rows) == len(entries), f"{label}: HTML has {len(shown_rows)} rows for {len(entries)} entries")
    want = sorted((e["status"], shown(e["name"]), shown(e["folder"]), e["crc_head"], e["crc_middle"], e["crc_tail"])
                  for e in entries)
    got = sorted((r[0], r[1], r[3], r[4], r[5], r[6]) for r in shown_rows)
    check(got == want, f"{label}: HTML rows {got} != {want}")
    ranks = [RANK[r[0]] for r in shown_rows]
    check(ranks == sorted(ranks), f"{label}: HTML puts entries that are not OK first: {ranks}")
    for r in page.tables.get("entries", [])[1:]:
        check(r[0][1] == "st-" + {"OK": "ok", "lesbar": "new", "CRC Fehler": "crc", "Fehler": "err",
                                   "nicht lesbar": "unr", "gelesen": "rec"}[r[0][2]], f"{label}: status class {r[0]}")
    counts = {r[0][2]: int(r[1][2]) for r in page.tables.get("counts", [])[1:]}
    check(counts.get("Alle Einträge") == summary["entries"], f"{label}: total {counts} vs {summary}")
    if "differences" in summary and summary.get("outcome") == "completed" and label.startswith("verify"):
        check(counts.get("CRC Fehler", 0) + counts.get("Fehler", 0) == summary["differences"],
              f"{label}: differences {counts} vs {summary}")
        check(counts.get("nicht lesbar", 0) == summary["unreadable"], f"{label}: unreadable {counts} vs {summary}")
        check(counts.get("lesbar", 0) == summary["new"], f"{label}: new {counts} vs {summary}")
    lines = lambda t: [l.strip() for l in t.splitlines() if l.strip()]
    check(lines(page.ids.get("summary", "")) == lines(summary["summary"]),
          f"{label}: summary {page.ids.get('summary')!r} vs {summary['summary']!r}")
    check(page.ids.get("version", "").startswith("Kelvaro "), f"{label}: version {page.ids.get('version')!r}")
    for e in entries:
        check("<" not in e["name"] or "<img" not in open(html_path, encoding="utf-8").read(),
              f"{label}: a name's markup is escaped")


def json_run(*args):
    p = run(*args, "--format", "json")
    lines = [json.loads(l) for l in p.stdout.decode().splitlines() if l]
    return [l for l in lines if l["type"] == "entry"], next(l for l in lines if l["type"] == "summary"), p


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "medium")
    os.mkdir(src)
    names = ["a;b.txt", "<img src=x onerror=alert(1)>.bin", 'line\nbreak "q".txt', "=SUM(1).txt",
             "Ümlaut & Co.txt", "tab\tname.txt", "plain.bin"]
    for i, n in enumerate(names):
        with open(os.path.join(src, n), "wb") as f:
            f.write(bytes([i + 1]) * (1000 * (i + 1)))
    lst = os.path.join(tmp, "list.dat")
    rep = lambda n: os.path.join(tmp, n)

    entries, summary, _ = json_run("--list", lst, "record", src, "--report", rep("record.html"))
    run("--list", lst, "show", "--report", rep("record.csv"), expect=0)
    check_reports(rep("record.html"), rep("record.csv"), entries, summary, "record")

    # Changed bytes (same size), one gone, one new.
    with open(os.path.join(src, "a;b.txt"), "r+b") as f:
        f.write(b"\xff")
    os.remove(os.path.join(src, "plain.bin"))
    with open(os.path.join(src, "new;file.txt"), "wb") as f:
        f.write(b"new")
    open(rep("verify.html"), "w").write("an older report, replaced as a whole")
    entries, summary, p = json_run("--list", lst, "verify", "--tree", src, "--report", rep("verify.html"))
    check(p.returncode == 1, f"verify exit {p.returncode}")
    check(summary["differences"] == 1 and summary["unreadable"] == 1 and summary["new"] == 1, f"summary {summary}")
    run("--list", lst, "verify", "--tree", src, "--report", rep("verify.csv"), expect=1)
    check_reports(rep("verify.html"), rep("verify.csv"), entries, summary, "verify")
    check(sorted(os.listdir(tmp)) == sorted(["medium", "list.dat", "record.html", "record.csv", "verify.html",
                                              "verify.csv"]), f"no temporary file is left: {os.listdir(tmp)}")

    # A report that cannot be written stops the call before the run, with the reason.
    p = run("--list", lst, "verify", "--tree", src, "--report", os.path.join(tmp, "none", "r.html"), expect=2)
    check(b"--report" in p.stderr, f"the reason names the option: {p.stderr!r}")
    p = run("--list", lst, "add", src, "--report", rep("x.html"), expect=2)
    check(not os.path.exists(rep("x.html")), "add writes no report")

if FAILURES:
    print(f"{len(FAILURES)} check(s) failed", file=sys.stderr)
    sys.exit(1)
print("reports checked")
