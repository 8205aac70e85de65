#!/usr/bin/env python3
# Writes the README's model-table rows ("| number | name | title | position name (unit); ... |")
# from the program's own model list: ZARPEL --models, then ZARPEL --models N for each.
# Usage: tools/model_table_rows.py path/to/ZARPEL
import subprocess
import sys

exe = sys.argv[1]
listing = subprocess.run([exe, "--models"], capture_output=True, text=True, check=True).stdout.splitlines()
for line in listing[1:]:
    words = line.split()
    if not words or not words[0].isdigit():
        continue
    n, name = int(words[0]), words[1]
    detail = subprocess.run([exe, "--models", str(n)], capture_output=True, text=True, check=True).stdout
    rows = detail.splitlines()
    title = rows[0].split(": ", 1)[1]
    head = next(k for k, r in enumerate(rows) if r.startswith(" parameter  "))
    h = rows[head]
    c_name, c_unit, c_mean = h.index("name"), h.index("unit"), h.index("meaning")
    params = []
    for r in rows[head + 1:]:
        if r.startswith(" [x], [y]:"):
            break
        params.append(f"{r[1:c_name].rstrip()} {r[c_name:c_unit].rstrip()} ({r[c_unit:c_mean].rstrip()})")
    print(f"| {n} | {name} | {title} | {'; '.join(params)} |")
