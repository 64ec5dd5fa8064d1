#!/usr/bin/env python3
"""Reads an exported file back with common tools and prints what they found as JSON.

    read_export.py table PATH DELIMITER   rows of cells (Python's csv; a tab file is read without quoting)
    read_export.py gpx PATH               tracks as gpxpy and as GPSBabel read them
    read_export.py kml PATH               tracks and waypoints as GPSBabel reads them
"""
import csv
import json
import subprocess
import sys

import gpxpy


def read_table(path, delimiter):
    quoting = csv.QUOTE_NONE if delimiter == "\t" else csv.QUOTE_MINIMAL
    with open(path, newline="", encoding="utf-8-sig") as f:
        return [row for row in csv.reader(f, delimiter=delimiter, quoting=quoting)]


def when(point):
    return point.time.strftime("%Y-%m-%dT%H:%M:%SZ") if point.time else None


def tracks(gpx):
    return [{"name": t.name,
             "points": [[p.latitude, p.longitude, p.name, when(p)] for s in t.segments for p in s.points]}
            for t in gpx.tracks]


def babel(fmt, path):
    result = subprocess.run(["gpsbabel", "-w", "-t", "-i", fmt, "-f", path, "-o", "gpx", "-F", "-"],
                            check=True, capture_output=True)
    return gpxpy.parse(result.stdout.decode("utf-8"))


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "table":
        out = read_table(path, sys.argv[3])
    elif kind == "gpx":
        with open(path, encoding="utf-8") as f:
            out = {"gpxpy": tracks(gpxpy.parse(f)), "gpsbabel": tracks(babel("gpx", path))}
    else:
        read = babel("kml", path)
        out = {"tracks": tracks(read),
               "waypoints": [[w.latitude, w.longitude, w.elevation, w.name, when(w)] for w in read.waypoints]}
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
