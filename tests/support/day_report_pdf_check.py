#!/usr/bin/python3
"""Checks a day report's PDF against what the mariadb client returns for the report's queries.

usage: day_report_pdf_check.py --kind total|whowhat --day YYYY-MM-DD --pdf FILE
                               --database NAME [--mysql-arg=ARG ...]

  --kind total     the totals per dish (Letter, one row per dish of the day)
  --kind whowhat   who ordered what (A4, a group header per person and time slot)
  --day            the day the report was prepared for
  --pdf            the exported file
  --database       the order database
  --mysql-arg=ARG  passed to the mariadb client before its own options, once per ARG, in
                   order; the connection is given this way, e.g.
                     --mysql-arg=--defaults-file=client.cnf   (must then come first)
                     --mysql-arg=--protocol=TCP --mysql-arg=-h127.0.0.1 --mysql-arg=-P3307
                     --mysql-arg=-uroot
                   The password is best left to the environment (MYSQL_PWD) or the defaults
                   file, so that it does not show in the process list.

The PDF is read with pdftotext -bbox (words with their boxes) and pdfinfo. It passes when:
every data row shows the query's row texts in query order, numbers compared as numbers, none
lost or doubled at a page break; (whowhat) a group header for every person in every time
slot they ordered in, showing the person's name and the slot above that person's rows of
that slot, with the group footer's gap after a group's last row: the headers are counted
against the day's lines by person and slot, apart from the report's query; "Total suma ="
equals SUM(pret*cant) and "Total persoane =" COUNT(DISTINCT ridadr) of the day; a text
longer than its cell shows only its beginning, within the cell, and nothing of the rest; the
date in the title reads M/d/yyyy; the title and column heads are on page 1 only, the summary
on the last page only; the pages are numbered 1 to n in the page footer; no other text
reaches into the page footer; every page has the report's paper size.

Exit status: 0 passed, 1 the PDF differs (one line per difference on stdout, the first
ones), 2 bad arguments or a tool failed.
"""

import argparse
import html
import re
import subprocess
import sys

PX = 0.75  # points per screen pixel of the report's layout
MARGIN_PX = 37.8  # 10 mm on every side


class Layout:
    def __init__(self, **kw):
        self.__dict__.update(kw)


# Band-relative positions in pixels, as the report files lay them out: [left, right).
LAYOUTS = {
    "total": Layout(
        page=(612.0, 792.0),
        footer_height=22.68,
        title="Raport comenzi 'online' ptr data de :",
        date_cell=(396.85, 517.79),
        heads="Cod Denumire Pret Cantitate Valoare",
        row_cells=[("codart", 3.78, 83.15, False), ("denu", 86.93, 476.22, False), ("pret", 476.22, 555.59, True),
                   ("scant", 563.15, 646.30, True), ("sval", 653.86, 729.45, True)],
        persons_cell=(204.09, 298.58),
        total_cell=(623.62, 729.45),
        header_cells=None,
        row_height=22.68,
        group_footer_height=0.0,
    ),
    "whowhat": Layout(
        page=(595.28, 841.89),
        footer_height=22.68,
        title="Raport comenzi 'cine-ce'/'online' ptr data de :",
        date_cell=(400.63, 521.57),
        heads="Denumire Seria Pret Cantitate Valoare",
        row_cells=[("denu", 18.9, 415.75, False), ("seria", 419.53, 495.12, False), ("pret", 544.25, 589.61, True),
                   ("scant", 604.72, 646.30, True), ("sval", 650.08, 718.11, True)],
        persons_cell=(204.09, 298.58),
        total_cell=(597.17, 718.11),
        header_cells=[("nume", 3.78, 415.75), ("seria", 419.53, 495.12)],
        row_height=26.46,
        group_footer_height=11.34,
    ),
}

QUERIES = {
    "total": ("SELECT codart,denu,pret,SUM(cant) AS scant, SUM(pret*cant) AS sval FROM pozorder "
              "WHERE data=:dd AND sters=\"N\" GROUP BY codart ORDER by denu "),
    "whowhat": ("SELECT c.nume,p.ridadr,p.data,p.codart,p.denu,p.pret,SUM(p.cant) AS scant, SUM(p.pret*p.cant) AS sval,"
                "p.seria\nFROM pozorder p LEFT JOIN cards c ON c.row_id=p.ridadr\n"
                "WHERE p.sters=\"N\" AND p.data=:dd\nGROUP BY p.codart,p.ridadr,p.seria \n"
                "ORDER BY p.seria,c.nume,p.ridadr,p.denu"),
    "persons": "SELECT data,COUNT(DISTINCT ridadr) FROM pozorder WHERE data=:dd AND sters=\"N\" GROUP BY data ",
    "sum": "SELECT IFNULL(SUM(pret*cant),0) FROM pozorder WHERE data=:dd AND sters=\"N\"",
    # Straight from the day's lines: each person's slots, with the number of dishes in each.
    "slots": ("SELECT c.nume,p.seria,COUNT(DISTINCT p.codart) FROM pozorder p LEFT JOIN cards c ON c.row_id=p.ridadr "
              "WHERE p.data=:dd AND p.sters=\"N\" GROUP BY p.ridadr,p.seria"),
}


class ToolError(Exception):
    pass


def run(argv):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise ToolError("%s failed (%d): %s" % (argv[0], done.returncode, done.stderr.decode("utf-8", "replace")))
    return done.stdout.decode("utf-8")


def unescape_batch(cell):
    """The client's batch mode writes tab, newline, backslash and NUL escaped."""
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "0": "\0"}.get(m.group(1), m.group(1)), cell)


def select(args, sql):
    # The day is checked to be YYYY-MM-DD before it reaches the text.
    sql = sql.replace(":dd", "'%s'" % args.day)
    out = run(["mariadb"] + args.mysql_arg + ["-D", args.database, "-N", "-B", "-e", sql])
    rows = []
    for line in out.split("\n"):
        if line == "":
            continue
        rows.append([None if c == "NULL" else unescape_batch(c) for c in line.split("\t")])
    return rows


def pt(px):
    return (MARGIN_PX + px) * PX


class Line:
    def __init__(self, page, words):
        self.page = page
        self.words = words  # (xMin, yMin, xMax, yMax, text)
        self.top = min(w[1] for w in words)
        self.bottom = max(w[3] for w in words)
        self.text = " ".join(w[4] for w in words)

    def cell_words(self, left_px, right_px):
        lo, hi = pt(left_px), pt(right_px)
        return [w for w in self.words if lo <= (w[0] + w[2]) / 2 < hi]

    def cell(self, left_px, right_px):
        return " ".join(w[4] for w in self.cell_words(left_px, right_px))

    def overflowing(self, left_px, right_px):
        """The words of the cell that stand beyond its edges."""
        lo, hi = pt(left_px), pt(right_px)
        return [w[4] for w in self.cell_words(left_px, right_px) if w[0] < lo - 0.5 or w[2] > hi + 0.5]


def read_pages(pdf):
    """Per page: its size and its lines of words, top to bottom."""
    out = run(["pdftotext", "-bbox", pdf, "-"])
    pages = []
    for page in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', out, re.S):
        words = [(float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)), html.unescape(m.group(5)))
                 for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>',
                                      page.group(3))]
        words.sort(key=lambda w: (w[1], w[0]))
        lines = []
        for w in words:
            if lines and abs(lines[-1][-1][1] - w[1]) <= 1.0:
                lines[-1].append(w)
            else:
                lines.append([w])
        index = len(pages)
        pages.append(((float(page.group(1)), float(page.group(2))),
                      [Line(index, sorted(ws, key=lambda w: w[0])) for ws in lines]))
    return pages


def number(text):
    try:
        return float(text.replace(",", "."))
    except ValueError:
        return None


def same(shown, expected, numeric):
    expected = "" if expected is None else expected
    if numeric and expected != "":
        a, b = number(shown), number(expected)
        return a is not None and b is not None and abs(a - b) < 0.005
    shown, expected = " ".join(shown.split()), " ".join(expected.split())
    # A text too long for its one-line cell shows its first line only.
    return shown == expected or (shown != "" and len(shown) < len(expected) and expected.startswith(shown))


def shown_date(day):
    year, month, dom = (int(p) for p in day.split("-"))
    return "%d/%d/%d" % (month, dom, year)


def check(args):
    layout = LAYOUTS[args.kind]
    rows = select(args, QUERIES[args.kind])
    persons = select(args, QUERIES["persons"])
    total = select(args, QUERIES["sum"])[0][0]
    slots = select(args, QUERIES["slots"]) if args.kind == "whowhat" else []
    pages = read_pages(args.pdf)
    diffs = []
    if not pages:
        return ["the PDF has no pages"]

    # Every page's size as pdfinfo gives it.
    info = run(["pdfinfo", "-f", "1", "-l", str(len(pages)), args.pdf])
    sizes = re.findall(r"^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
    if len(sizes) != len(pages):
        diffs.append("pdfinfo lists %d page sizes for %d pages" % (len(sizes), len(pages)))
    for page, width, height in sizes:
        if abs(float(width) - layout.page[0]) > 0.01 or abs(float(height) - layout.page[1]) > 0.01:
            diffs.append("page %s: size %s x %s pts, expected %g x %g" % (page, width, height, *layout.page))

    footer_top = layout.page[1] - MARGIN_PX * PX - layout.footer_height * PX
    events = []  # ("row", cells, line) / ("header", cells, line) / ("summary", None, line)
    summary_pages = set()
    for index, (_, lines) in enumerate(pages):
        number_text = None
        for line in lines:
            where = "page %d, line \"%s\"" % (index + 1, line.text)
            if line.top >= footer_top - 0.5:
                if number_text is not None:
                    diffs.append("%s: a second line in the page footer" % where)
                number_text = line.text
                continue
            if line.bottom > footer_top + 0.5:
                diffs.append("%s: reaches into the page footer (bottom %.2f > %.2f)" % (where, line.bottom, footer_top))
            if line.text.startswith(layout.title):
                if index != 0:
                    diffs.append("%s: the title on a page other than the first" % where)
                date = line.cell(*layout.date_cell)
                # Without lines the date comes from an empty dataset: blank, or 0 when the
                # report converts nulls.
                expected = shown_date(args.day) if rows else ""
                if date != expected and not (not rows and date == "0"):
                    diffs.append("%s: title date \"%s\", expected \"%s\"" % (where, date, expected))
                continue
            if line.text == layout.heads:
                if index != 0:
                    diffs.append("%s: the column heads on a page other than the first" % where)
                continue
            if "Total persoane =" in line.text or "Total suma =" in line.text:
                summary_pages.add(index)
                if "Total persoane =" in line.text:
                    shown = line.cell(*layout.persons_cell)
                    expected = persons[0][1] if persons else "0"
                    if not (same(shown, expected, True) or (not persons and shown == "")):
                        diffs.append("%s: Total persoane \"%s\", expected %s" % (where, shown, expected))
                if "Total suma =" in line.text:
                    shown = line.cell(*layout.total_cell)
                    if not same(shown, total, True):
                        diffs.append("%s: Total suma \"%s\", expected %s" % (where, shown, total))
                if not events or events[-1][0] != "summary":
                    events.append(("summary", None, line))
                continue
            if line.cell(*layout.row_cells[-1][1:3]):
                cells = [(left, right) for _, left, right, _ in layout.row_cells]
                events.append(("row", [line.cell(left, right) for left, right in cells], line))
            elif layout.header_cells:
                cells = [(left, right) for _, left, right in layout.header_cells]
                events.append(("header", [line.cell(left, right) for left, right in cells], line))
            else:
                diffs.append("%s: not a line of the report" % where)
                continue
            for left, right in cells:
                beyond = line.overflowing(left, right)
                if beyond:
                    diffs.append("%s: \"%s\" stands beyond its cell" % (where, " ".join(beyond)))
        if number_text != str(index + 1):
            diffs.append("page %d: page number \"%s\", expected \"%d\"" % (index + 1, number_text, index + 1))
    if summary_pages != {len(pages) - 1}:
        diffs.append("the summary is on page(s) %s, expected the last (%d)" %
                     (sorted(p + 1 for p in summary_pages), len(pages)))
    if not any(l.text.startswith(layout.title) for l in pages[0][1]):
        diffs.append("page 1: no title \"%s\"" % layout.title)
    if not any(l.text == layout.heads for l in pages[0][1]):
        diffs.append("page 1: no column heads \"%s\"" % layout.heads)

    # What the query says should be shown, in order.
    expected = []
    if args.kind == "total":
        for r in rows:
            expected.append(("row", r[0:5]))
    else:
        last = None
        for r in rows:
            nume, ridadr, denu, pret, scant, sval, seria = r[0], r[1], r[4], r[5], r[6], r[7], r[8]
            if (ridadr, seria) != last:
                expected.append(("header", [nume, seria]))
                last = (ridadr, seria)
            expected.append(("row", [denu, seria, pret, scant, sval]))
        diffs += heading_differences(events, slots)
    shown = [(kind, cells, line) for kind, cells, line in events if kind != "summary"]
    for k in range(max(len(shown), len(expected))):
        if k >= len(shown):
            diffs.append("missing %s %s (and %d more) after the last shown" %
                         (expected[k][0], "\t".join(c or "" for c in expected[k][1]), len(expected) - k - 1))
            break
        kind, cells, line = shown[k]
        where = "page %d, line \"%s\"" % (line.page + 1, line.text)
        if k >= len(expected):
            diffs.append("%s: a %s more than the query gives" % (where, kind))
            break
        want_kind, want = expected[k]
        numeric = [c[3] for c in layout.row_cells] if want_kind == "row" else [False] * len(want)
        if kind != want_kind or not all(same(s, w, n) for s, w, n in zip(cells, want, numeric)):
            diffs.append("%s: shows %s [%s], expected %s [%s]" %
                         (where, kind, " | ".join(cells), want_kind, " | ".join(c or "" for c in want)))
            break

    # A group ends with its footer's gap: the next header (or the summary) on the same page
    # stands one row and one footer below the group's last row.
    if layout.header_cells:
        gap = (layout.row_height + layout.group_footer_height) * PX
        for before, after in zip(events, events[1:]):
            if before[0] != "row" or after[0] == "row" or before[2].page != after[2].page:
                continue
            if after[0] == "summary":
                continue  # its first text stands lower in its band; its place is checked below
            dy = after[2].top - before[2].top
            if abs(dy - gap) > 0.5:
                diffs.append("page %d, line \"%s\": %.2f pt below the group's last row, expected %.2f" %
                             (after[2].page + 1, after[2].text, dy, gap))
    return diffs


def heading_differences(events, slots):
    """Every person has one header per slot they ordered in, over as many rows as they ordered
    dishes in it and all of that slot; told from the day's lines, whatever the report's order."""
    shown = []
    for kind, cells, line in events:
        if kind == "header":
            shown.append([cells[0], cells[1], 0, line])
        elif kind == "row" and shown:
            shown[-1][2] += 1
            if not same(cells[1], shown[-1][1], False):
                return ["page %d, line \"%s\": a row of slot %s under the header of slot %s" %
                        (line.page + 1, line.text, cells[1], shown[-1][1])]
    wanted = {}
    for nume, seria, dishes in slots:
        wanted.setdefault((seria, int(dishes)), []).append(nume)
    diffs = []
    for name, seria, count, line in shown:
        names = wanted.get((seria, count), [])
        match = next((k for k, nume in enumerate(names) if same(name, nume, False)), None)
        if match is None:
            diffs.append("page %d, line \"%s\": a header of %s in slot %s over %d rows, which the day's lines "
                         "do not give" % (line.page + 1, line.text, name, seria, count))
        else:
            del names[match]
    for (seria, count), names in sorted(wanted.items()):
        for nume in names:
            diffs.append("no header of %s in slot %s over %d rows" % (nume or "(no card)", seria, count))
    return diffs[:10]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
                                     usage="%(prog)s --kind total|whowhat --day YYYY-MM-DD --pdf FILE "
                                           "--database NAME [--mysql-arg=ARG ...]")
    parser.add_argument("--kind", required=True, choices=sorted(LAYOUTS))
    parser.add_argument("--day", required=True)
    parser.add_argument("--pdf", required=True)
    parser.add_argument("--database", required=True)
    parser.add_argument("--mysql-arg", action="append", default=[])
    args = parser.parse_args()
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", args.day):
        print("--day must be YYYY-MM-DD, got %r" % args.day, file=sys.stderr)
        return 2
    try:
        diffs = check(args)
    except ToolError as error:
        print(str(error), file=sys.stderr)
        return 2
    for line in diffs[:20]:
        print("FAIL " + args.kind + " " + args.day + ": " + line)
    if len(diffs) > 20:
        print("FAIL %s %s: and %d more" % (args.kind, args.day, len(diffs) - 20))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
