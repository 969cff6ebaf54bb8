#!/usr/bin/env python3
"""Draw the built-in portrait avatars for Quorvane Chorwell.

Pure Python 3 (standard library only).  Writes 30 male and 30 female
256x256 PNG portraits to assets/avarta/{male,female}/.  Every choice comes
from a fixed seed, so re-running the script rewrites identical files.

Rendering: every shape is a polygon (curves are flattened), filled with the
non-zero winding rule by a scanline rasteriser.  Each pixel row is sampled on
several sub-scanlines; horizontal coverage is exact, so edges come out
anti-aliased.  Pixels fully inside a shape are written as whole spans, so only
edge pixels pay for per-pixel blending.
"""

import math
import os
import random
import struct
import sys
import time
import zlib

W = H = 256
SUB = 6                                   # sub-scanlines per pixel row
OFFS = [(k + 0.5) / SUB for k in range(SUB)]
SEED = 5150
COUNT = 30
CX = 128.0

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT_DIR = os.path.join(ROOT, "assets", "avarta")


# ---------------------------------------------------------------------------
# colours

def clamp8(v):
    return 0 if v < 0 else 255 if v > 255 else int(round(v))


def mix(c1, c2, t):
    return tuple(clamp8(a + (b - a) * t) for a, b in zip(c1, c2))


def shade(c, f):
    return tuple(clamp8(v * f) for v in c)


def lum(c):
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]


def darker_than(c, ref, gap):
    """Darken c until it is at least `gap` darker than ref (as far as possible)."""
    target = lum(ref) - gap
    lc = lum(c)
    if lc <= target:
        return c
    return shade(c, max(0.25, target / lc if lc else 1.0))


def hexc(s):
    s = s.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16))


WHITE = (255, 255, 255)
INK = (52, 38, 38)


# ---------------------------------------------------------------------------
# rasteriser

class Canvas:
    def __init__(self):
        self.rows = [bytearray(W * 3) for _ in range(H)]

    def vgradient(self, top, bottom):
        for y in range(H):
            c = mix(top, bottom, y / (H - 1))
            self.rows[y][:] = bytes(c) * W


def _edges(contours):
    edges = []
    for pts in contours:
        n = len(pts)
        for i in range(n):
            x0, y0 = pts[i]
            x1, y1 = pts[(i + 1) % n]
            if y0 == y1:
                continue
            if y0 < y1:
                edges.append((y0, y1, x0, (x1 - x0) / (y1 - y0), 1))
            else:
                edges.append((y1, y0, x1, (x0 - x1) / (y0 - y1), -1))
    return edges


def _scan(contours):
    """Yield (row, [intervals of each sub-scanline]) for the non-zero fill."""
    buckets = {}
    for e in _edges(contours):
        r0 = max(0, int(math.floor(e[0])))
        r1 = min(H, int(math.ceil(e[1])))
        for r in range(r0, r1):
            b = buckets.get(r)
            if b is None:
                buckets[r] = [e]
            else:
                b.append(e)
    for r in sorted(buckets):
        act = buckets[r]
        subs = []
        for off in OFFS:
            ys = r + off
            xs = [(x0 + (ys - y0) * m, d) for (y0, y1, x0, m, d) in act
                  if y0 <= ys < y1]
            ivs = []
            if xs:
                xs.sort()
                wnd = 0
                start = 0.0
                for x, d in xs:
                    if wnd == 0:
                        start = x
                    wnd += d
                    if wnd == 0:
                        a = start if start > 0.0 else 0.0
                        b = x if x < W else float(W)
                        if b > a:
                            if ivs and a <= ivs[-1][1]:
                                ivs[-1] = (ivs[-1][0], max(b, ivs[-1][1]))
                            else:
                                ivs.append((a, b))
            subs.append(ivs)
        yield r, subs


def _isect(A, B):
    out = []
    i = j = 0
    while i < len(A) and j < len(B):
        lo = max(A[i][0], B[j][0])
        hi = min(A[i][1], B[j][1])
        if hi > lo:
            out.append((lo, hi))
        if A[i][1] < B[j][1]:
            i += 1
        else:
            j += 1
    return out


def _row_cov(subs):
    """Return (solid spans, [(px, coverage)]) for one pixel row."""
    core = None
    allv = []
    for ivs in subs:
        inner = []
        for a, b in ivs:
            allv.append((a, b))
            ia = math.ceil(a)
            ib = math.floor(b)
            if ib > ia:
                inner.append((ia, ib))
        if core is None:
            core = inner
        elif core:
            core = _isect(core, inner)
    if not allv:
        return [], []
    core = core or []
    spans = sorted((math.floor(a), math.ceil(b)) for a, b in allv)
    merged = []
    for s, e in spans:
        if merged and s <= merged[-1][1]:
            if e > merged[-1][1]:
                merged[-1][1] = e
        else:
            merged.append([s, e])
    parts = []
    ci = 0
    nc = len(core)
    inv = 1.0 / SUB
    for s, e in merged:
        x = s
        while x < e:
            while ci < nc and core[ci][1] <= x:
                ci += 1
            if ci < nc and core[ci][0] <= x:
                x = core[ci][1]
                continue
            nxt = core[ci][0] if ci < nc and core[ci][0] < e else e
            for px in range(x, nxt):
                px1 = px + 1
                c = 0.0
                for a, b in allv:
                    lo = a if a > px else px
                    hi = b if b < px1 else px1
                    if hi > lo:
                        c += hi - lo
                if c > 0.0:
                    parts.append((px, c * inv))
            x = nxt
    return core, parts


def _norm(contours):
    if contours and isinstance(contours[0][0], (int, float)):
        return [contours]
    return contours


class Mask:
    """Coverage of a shape, used to clip other shapes."""

    def __init__(self, contours):
        self.rows = {}
        for r, subs in _scan(_norm(contours)):
            core, parts = _row_cov(subs)
            self.rows[r] = (core, dict(parts))

    def at(self, r, px):
        row = self.rows.get(r)
        if row is None:
            return 0.0
        core, parts = row
        c = parts.get(px)
        if c is not None:
            return c
        for a, b in core:
            if a <= px < b:
                return 1.0
        return 0.0


def _blend(row, px, col, a):
    i = 3 * px
    r = row[i]
    g = row[i + 1]
    b = row[i + 2]
    row[i] = int(r + (col[0] - r) * a + 0.5)
    row[i + 1] = int(g + (col[1] - g) * a + 0.5)
    row[i + 2] = int(b + (col[2] - b) * a + 0.5)


def fill(cv, contours, col, alpha=1.0, clip=None):
    contours = _norm(contours)
    solid = bytes(col)
    rows = cv.rows
    for r, subs in _scan(contours):
        core, parts = _row_cov(subs)
        row = rows[r]
        if clip is None:
            for x0, x1 in core:
                if alpha >= 1.0:
                    row[3 * x0:3 * x1] = solid * (x1 - x0)
                else:
                    for px in range(x0, x1):
                        _blend(row, px, col, alpha)
            for px, c in parts:
                _blend(row, px, col, c * alpha)
        else:
            if r not in clip.rows:
                continue
            for x0, x1 in core:
                for px in range(x0, x1):
                    a = clip.at(r, px) * alpha
                    if a > 0.0:
                        _blend(row, px, col, a)
            for px, c in parts:
                a = clip.at(r, px) * c * alpha
                if a > 0.0:
                    _blend(row, px, col, a)


# ---------------------------------------------------------------------------
# geometry

def ellipse(cx, cy, rx, ry, rot=0.0, n=None):
    if n is None:
        n = max(20, int(2 * math.pi * max(rx, ry) / 1.5))
    cr, sr = math.cos(rot), math.sin(rot)
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n
        x, y = rx * math.cos(t), ry * math.sin(t)
        pts.append((cx + x * cr - y * sr, cy + x * sr + y * cr))
    return pts


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def ring(cx, cy, rx, ry, w):
    return [ellipse(cx, cy, rx + w / 2, ry + w / 2),
            ellipse(cx, cy, rx - w / 2, ry - w / 2)[::-1]]


def rrect(cx, cy, hw, hh, r, n=6):
    r = max(0.0, min(r, hw, hh))
    pts = []
    corners = [(cx + hw - r, cy + hh - r, 0.0), (cx - hw + r, cy + hh - r, 90.0),
               (cx - hw + r, cy - hh + r, 180.0), (cx + hw - r, cy - hh + r, 270.0)]
    for ox, oy, a0 in corners:
        for k in range(n + 1):
            a = math.radians(a0 + 90.0 * k / n)
            pts.append((ox + r * math.cos(a), oy + r * math.sin(a)))
    return pts


def rrect_ring(cx, cy, hw, hh, r, w):
    return [rrect(cx, cy, hw + w / 2, hh + w / 2, r + w / 2),
            rrect(cx, cy, hw - w / 2, hh - w / 2, max(0.5, r - w / 2))[::-1]]


def bez(p0, p1, p2, p3, n=None):
    if n is None:
        d = (math.dist(p0, p1) + math.dist(p1, p2) + math.dist(p2, p3))
        n = max(4, int(d / 2.5))
    out = []
    for i in range(1, n + 1):
        t = i / n
        u = 1 - t
        a, b, c, d = u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t
        out.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                    a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
    return out


class Path:
    def __init__(self, p):
        self.pts = [tuple(p)]

    def L(self, *ps):
        self.pts.extend(tuple(p) for p in ps)
        return self

    def C(self, c1, c2, p, n=None):
        self.pts.extend(bez(self.pts[-1], c1, c2, p, n))
        return self

    def Q(self, c, p, n=None):
        p0 = self.pts[-1]
        c1 = (p0[0] + 2 / 3 * (c[0] - p0[0]), p0[1] + 2 / 3 * (c[1] - p0[1]))
        c2 = (p[0] + 2 / 3 * (c[0] - p[0]), p[1] + 2 / 3 * (c[1] - p[1]))
        return self.C(c1, c2, p, n)

    def extend(self, pts):
        self.pts.extend(pts)
        return self


def mirror(pts):
    return [(2 * CX - x, y) for x, y in pts]


def both(pts):
    """A left-side shape plus its mirror image."""
    return [pts, mirror(pts)]


def stroke(pts, w0, w1=None, cap=True):
    """Polygon outlining a polyline of width w0 tapering to w1."""
    if w1 is None:
        w1 = w0
    n = len(pts)
    lens = [0.0]
    for i in range(1, n):
        lens.append(lens[-1] + math.dist(pts[i - 1], pts[i]))
    total = lens[-1] or 1.0
    left, right, norms = [], [], []
    for i in range(n):
        a = pts[max(0, i - 1)]
        b = pts[min(n - 1, i + 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        ln = math.hypot(dx, dy) or 1.0
        dx, dy = dx / ln, dy / ln
        norms.append((dx, dy))
        h = (w0 + (w1 - w0) * lens[i] / total) / 2
        left.append((pts[i][0] - dy * h, pts[i][1] + dx * h))
        right.append((pts[i][0] + dy * h, pts[i][1] - dx * h))
    out = list(left)
    if cap and w1 > 0.3:
        (dx, dy), (x, y), h = norms[-1], pts[-1], w1 / 2
        for k in range(1, 8):
            a = math.pi * k / 8
            vx = -dy * math.cos(a) + dx * math.sin(a)
            vy = dx * math.cos(a) + dy * math.sin(a)
            out.append((x + vx * h, y + vy * h))
    out.extend(reversed(right))
    if cap and w0 > 0.3:
        (dx, dy), (x, y), h = norms[0], pts[0], w0 / 2
        for k in range(1, 8):
            a = math.pi * k / 8
            vx = dy * math.cos(a) - dx * math.sin(a)
            vy = -dx * math.cos(a) - dy * math.sin(a)
            out.append((x + vx * h, y + vy * h))
    return out


def inside(pt, poly):
    x, y = pt
    c = False
    n = len(poly)
    for i in range(n):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % n]
        if (y0 > y) != (y1 > y):
            if x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                c = not c
    return c


def arc(cx, cy, rx, ry, d0, d1, mod=None, step=2.0):
    """Points on an ellipse from angle d0 to d1 (degrees, y axis down)."""
    n = max(8, int(abs(d1 - d0) / step))
    out = []
    for i in range(n + 1):
        d = d0 + (d1 - d0) * i / n
        t = math.radians(d)
        k = mod(d) if mod else 1.0
        out.append((cx + rx * k * math.cos(t), cy + ry * k * math.sin(t)))
    return out


# ---------------------------------------------------------------------------
# the face

class Face:
    def __init__(self, cy, a, bt, bb, sq, jaw):
        self.cx, self.cy, self.a, self.bt, self.bb = CX, cy, a, bt, bb
        pts = []
        n = 160
        for i in range(n):
            t = 2 * math.pi * i / n
            c, s = math.cos(t), math.sin(t)
            if s <= 0:
                x, y = CX + a * c, cy + bt * s
            else:
                e = 2.0 / sq
                xc = math.copysign(abs(c) ** e, c)
                k = 1.0 - jaw * s * s
                x, y = CX + a * xc * k, cy + bb * (s ** e)
            pts.append((x, y))
        self.pts = pts
        right = sorted((y, x - CX) for x, y in pts if x >= CX)
        self._prof = right

    def hw(self, y):
        """Half-width of the face at height y."""
        p = self._prof
        if y <= p[0][0]:
            return 0.0
        for (y0, x0), (y1, x1) in zip(p, p[1:]):
            if y0 <= y <= y1:
                if y1 == y0:
                    return max(x0, x1)
                return x0 + (x1 - x0) * (y - y0) / (y1 - y0)
        return 0.0

    @property
    def top(self):
        return self.cy - self.bt

    @property
    def chin(self):
        return self.cy + self.bb


# ---------------------------------------------------------------------------
# palettes

SKINS = [hexc(s) for s in (
    "ffe3cf", "fbd5b8", "f3c6a0", "e8b38b", "d9a077",
    "c08560", "a36b48", "8a5738", "6e4430", "f6cdb0")]

HAIR_NATURAL = [hexc(s) for s in (
    "2a2324", "3b2a22", "5a3a26", "7a4e2e", "9b6a3f",
    "c8925a", "e2c07e", "a23e22", "c56a32", "8d8a8c", "d9d4cc")]
HAIR_FUN = [hexc(s) for s in ("3a4f8a", "2f7f83", "e38aa6", "8f74c4", "5d6d7e")]

EYES = [hexc(s) for s in ("3d2618", "5c3a1e", "7a5a2e", "3f7652", "3d6aa6",
                          "6b7d8c", "4a3424", "8a5a2a")]

BGS = [(hexc(a), hexc(b)) for a, b in (
    ("dcebf8", "bcd6ef"), ("fde7dc", "f7cbb8"), ("e3f3dd", "c6e3bd"),
    ("efe4f8", "d8c6ef"), ("fff3d3", "f8dea0"), ("dff3f1", "b9e1dc"),
    ("fbe0ea", "f1bfd2"), ("e6e8f2", "c9cde2"), ("f4ecdf", "e3d3ba"),
    ("e0eefc", "c7def0"), ("f2f7dc", "dbe8b2"), ("fde2e2", "f4c2c2"))]

CLOTHES = [hexc(s) for s in (
    "2f4a7a", "3c8d8a", "d9a43c", "e07a5f", "6b7b3a", "8c2f45", "6d7480",
    "f2f0ea", "2b2b33", "7fb3d9", "a58fd0", "2f6b4f", "e89a3c", "c94f6d",
    "4f6fb8", "5a7d9a")]


# ---------------------------------------------------------------------------
# parts of the portrait

def draw_background(cv, t):
    top, bottom = t["bg"]
    cv.vgradient(top, bottom)
    deco = t["bg_deco"]
    if deco == "halo":
        fill(cv, circle(CX, 118, 104), mix(top, WHITE, 0.55), 0.45)
    elif deco == "dots":
        col = mix(bottom, WHITE, 0.35)
        r2 = random.Random(t["seed"] * 7 + 1)
        for _ in range(14):
            x = r2.uniform(6, 250)
            y = r2.uniform(6, 250)
            if abs(x - CX) < 80 and y > 30:
                continue
            fill(cv, circle(x, y, r2.uniform(3, 9)), col, 0.7)
    elif deco == "arc":
        fill(cv, circle(CX, 300, 190), mix(bottom, WHITE, 0.25), 0.5)


def body_shape(t):
    top = t["body_top"]
    if t["gender"] == "m":
        p = Path((CX - 128, 262)).C((CX - 126, 226), (CX - 102, 204), (CX - 46, top))
    else:
        p = Path((CX - 110, 262)).C((CX - 108, 228), (CX - 88, 207), (CX - 40, top))
    left = p.pts
    right = mirror(left)[::-1]
    return left + right


def draw_neck(cv, t, face):
    nw = t["neck_w"]
    skin = t["skin"]
    ncol = shade(skin, 0.93)
    top = t["body_top"]
    neck = Path((CX - nw, 140)).L((CX + nw, 140), (CX + nw, top - 6)).Q(
        (CX + nw + 1, top + 2), (CX + nw + 10, top + 8)).L(
        (CX - nw - 10, top + 8)).Q((CX - nw - 1, top + 2), (CX - nw, top - 6)).pts
    fill(cv, neck, ncol)
    sh = Path((CX - nw, 140)).L((CX + nw, 140), (CX + nw, face.chin - 8)).Q(
        (CX, face.chin + 16), (CX - nw, face.chin - 8)).pts
    fill(cv, sh, shade(skin, 0.82), 0.8)


def draw_body(cv, t, face):
    body = body_shape(t)
    cloth = t["cloth"]
    dark = shade(cloth, 0.82)
    light = mix(cloth, WHITE, 0.35)
    nw = t["neck_w"]
    top = t["body_top"]
    ncol = shade(t["skin"], 0.93)
    kind = t["collar"]
    if kind == "hoodie":
        hood = Path((CX - nw - 34, top + 14)).C((CX - nw - 30, top - 14), (CX + nw + 30, top - 14),
                                                (CX + nw + 34, top + 14)).pts
        fill(cv, stroke(hood, 16), shade(cloth, 0.9))
    fill(cv, body, cloth)
    if t["stripes"]:
        clip = Mask(body)
        y = top + 18
        while y < H:
            fill(cv, [(0, y), (W, y), (W, y + 5), (0, y + 5)], t["stripe_col"], 0.9, clip=clip)
            y += 13
    # a soft fold shadow under the arms
    fill(cv, both(Path((CX - 96, 262)).C((CX - 92, 240), (CX - 84, 232), (CX - 76, 228)).L(
        (CX - 78, 262)).pts), dark, 0.35)

    if kind == "crew" or kind == "hoodie":
        rx, ry = nw + 8, 12
        hole = [(CX + rx * math.cos(a), top - 2 + ry * math.sin(a))
                for a in [math.pi * i / 40 for i in range(41)]]
        fill(cv, hole, ncol)
        fill(cv, stroke(hole, 4.5), dark)
        if kind == "hoodie":
            fill(cv, stroke(Path((CX - 11, top + 10)).C((CX - 12, top + 22), (CX - 14, top + 30),
                                                       (CX - 13, top + 42)).pts, 2.6), light)
            fill(cv, stroke(Path((CX + 11, top + 10)).C((CX + 12, top + 22), (CX + 13, top + 30),
                                                       (CX + 12, top + 40)).pts, 2.6), light)
            fill(cv, circle(CX - 13, top + 43, 2.6), shade(light, 0.9))
            fill(cv, circle(CX + 12, top + 41, 2.6), shade(light, 0.9))
    elif kind == "scoop":
        rx, ry = nw + 22, 20
        hole = [(CX + rx * math.cos(a), top - 3 + ry * math.sin(a))
                for a in [math.pi * i / 48 for i in range(49)]]
        fill(cv, hole, ncol)
        fill(cv, stroke(hole, 3.5), dark)
        if t["necklace"]:
            ch = [(CX + (rx - 12) * math.cos(a), top + 1 + (ry - 8) * math.sin(a))
                  for a in [math.pi * i / 40 for i in range(41)]]
            fill(cv, stroke(ch, 1.4), t["metal"])
            fill(cv, ellipse(CX, top + ry - 4, 3.2, 4.2), t["metal"])
    elif kind == "vneck":
        v = [(CX - nw - 4, top - 2), (CX + nw + 4, top - 2), (CX, top + 30)]
        fill(cv, v, ncol)
        fill(cv, stroke([(CX - nw - 4, top - 3), (CX, top + 30), (CX + nw + 4, top - 3)], 4.5), dark)
    elif kind == "turtle":
        tn = Path((CX - nw - 3, 160)).L((CX + nw + 3, 160)).L((CX + nw + 5, top + 8)).Q(
            (CX, top + 14), (CX - nw - 5, top + 8)).pts
        fill(cv, tn, cloth)
        for yy in (172, 182, 192):
            if yy < top + 4:
                fill(cv, stroke([(CX - nw - 2, yy), (CX, yy + 3), (CX + nw + 2, yy)], 1.6), dark, 0.6)
        fill(cv, stroke(Path((CX - nw - 5, top + 8)).Q((CX, top + 14), (CX + nw + 5, top + 8)).pts, 2),
             dark, 0.7)
    elif kind in ("shirt", "blazer", "peter"):
        shirt = cloth if kind == "shirt" else t["shirt_col"]
        if kind == "blazer":
            inner = [(CX - nw - 14, top - 1), (CX + nw + 14, top - 1), (CX + 3, 262), (CX - 3, 262)]
            fill(cv, inner, shirt)
        if kind in ("shirt", "blazer"):
            opening = [(CX - nw + 1, top - 4), (CX + nw - 1, top - 4), (CX, top + 18)]
            fill(cv, opening, ncol)
            if t["tie"] and kind == "blazer":
                tie = Path((CX - 5, top + 12)).L((CX + 5, top + 12), (CX + 8, top + 48), (CX, top + 58),
                                                  (CX - 8, top + 48)).pts
                fill(cv, tie, t["tie_col"])
                fill(cv, [(CX - 6, top + 6), (CX + 6, top + 6), (CX + 4, top + 14), (CX - 4, top + 14)],
                     shade(t["tie_col"], 0.85))
            flap = Path((CX - nw - 3, top - 14)).L((CX - nw - 13, top + 9), (CX - 1, top + 21),
                                                    (CX - nw + 4, top - 3)).pts
            fcol = mix(shirt, WHITE, 0.18)
            for f in both(flap):
                fill(cv, f, fcol)
                fill(cv, stroke(f + [f[0]], 1.3), shade(shirt, 0.75), 0.8)
            if kind == "shirt":
                for k in range(3):
                    fill(cv, circle(CX, top + 28 + 14 * k, 1.8), shade(shirt, 0.7))
        else:
            rx, ry = nw + 8, 11
            hole = [(CX + rx * math.cos(a), top - 2 + ry * math.sin(a))
                    for a in [math.pi * i / 40 for i in range(41)]]
            fill(cv, hole, ncol)
            for s in (-1, 1):
                col_pts = Path((CX + s * 2, top + 9)).C((CX + s * 8, top + 24), (CX + s * 30, top + 22),
                                                        (CX + s * (nw + 16), top + 2)).L(
                    (CX + s * (nw + 9), top - 4)).C((CX + s * (nw + 6), top + 6), (CX + s * 12, top + 10),
                                                     (CX + s * 2, top + 9)).pts
                fill(cv, col_pts, t["shirt_col"])
                fill(cv, stroke(col_pts + [col_pts[0]], 1.2), shade(t["shirt_col"], 0.78), 0.8)
        if kind == "blazer":
            for s in (-1, 1):
                lap = Path((CX + s * (nw + 14), top - 2)).L((CX + s * (nw + 26), top + 4),
                                                            (CX + s * (nw + 14), top + 22),
                                                            (CX + s * (nw + 20), top + 28),
                                                            (CX + s * 6, 262), (CX + s * 2, 262)).pts
                fill(cv, lap, shade(cloth, 0.88))
                fill(cv, stroke([(CX + s * (nw + 14), top + 22), (CX + s * 4, 262)], 1.4), shade(cloth, 0.7), 0.7)
    # shoulder seam highlight
    fill(cv, both(stroke(Path((CX - 104, 232)).C((CX - 96, 218), (CX - 84, 211), (CX - 68, 206)).pts, 3, 0.5)),
         light, 0.35)


def draw_ears(cv, t, face):
    skin = t["skin"]
    ey = face.cy + 6
    for s in (-1, 1):
        ex = CX + s * (face.a + 1)
        fill(cv, ellipse(ex, ey, 8, 13, rot=s * 0.15), skin)
        fill(cv, ellipse(ex + s * 1.5, ey + 1, 4, 8, rot=s * 0.15), shade(skin, 0.86), 0.8)


def draw_earrings(cv, t, face):
    kind = t["earrings"]
    if not kind:
        return
    m = t["metal"]
    ey = face.cy + 20
    for s in (-1, 1):
        ex = CX + s * (face.a + 2)
        if kind == "stud":
            fill(cv, circle(ex, ey, 3.2), m)
            fill(cv, circle(ex - 1, ey - 1, 1.1), WHITE, 0.8)
        elif kind == "hoop":
            fill(cv, ring(ex, ey + 8, 6, 8, 2.2), m)
        elif kind == "drop":
            fill(cv, stroke([(ex, ey), (ex, ey + 8)], 1.4), m)
            fill(cv, ellipse(ex, ey + 12, 3.6, 5), t["gem"])
            fill(cv, circle(ex - 1.2, ey + 10.5, 1.1), WHITE, 0.8)


def draw_face(cv, t, face):
    fill(cv, face.pts, t["skin"])


def draw_cheeks_nose(cv, t, face):
    skin = t["skin"]
    ey = t["eye_y"]
    edx = t["eye_dx"]

    # blush
    if t["blush"]:
        for s in (-1, 1):
            fill(cv, ellipse(CX + s * (edx + 9), ey + 20, 10, 5.5), (240, 120, 120), 0.22)

    # nose
    ncol = shade(skin, 0.78)
    ny = ey + 21
    if t["nose"] == 0:
        fill(cv, stroke(Path((CX + 2, ny - 12)).C((CX + 4, ny - 6), (CX + 6, ny - 2), (CX + 3, ny)).L(
            (CX - 2, ny + 0.5)).pts, 2.0, 1.2), ncol, 0.85)
    elif t["nose"] == 1:
        fill(cv, stroke(Path((CX - 6, ny - 2)).Q((CX, ny + 3), (CX + 6, ny - 2)).pts, 2.2, 2.2), ncol, 0.8)
    else:
        fill(cv, ellipse(CX, ny - 2, 6, 4), shade(skin, 0.9), 0.8)
        fill(cv, ellipse(CX - 1.5, ny - 3.5, 2.2, 1.4), mix(skin, WHITE, 0.5), 0.7)


def draw_mouth(cv, t, face):
    skin = t["skin"]
    my = t["mouth_y"]
    mw = t["mouth_w"]
    lip = t["lip"]
    line = mix(shade(skin, 0.5), (120, 30, 40), 0.4)
    kind = t["mouth"]
    if kind == "smile":
        fill(cv, stroke(Path((CX - mw, my - 2)).Q((CX, my + 6), (CX + mw, my - 2)).pts, 2.6), line)
    elif kind == "smirk":
        fill(cv, stroke(Path((CX - mw + 2, my)).Q((CX + 2, my + 4), (CX + mw, my - 4)).pts, 2.6), line)
    elif kind == "grin":
        m = Path((CX - mw - 1, my - 3)).Q((CX, my - 1), (CX + mw + 1, my - 3)).C(
            (CX + mw - 1, my + 8), (CX - mw + 1, my + 8), (CX - mw - 1, my - 3)).pts
        fill(cv, m, (110, 38, 48))
        mk = Mask(m)
        fill(cv, ellipse(CX, my - 4, mw, 3.6), WHITE, clip=mk)
        fill(cv, ellipse(CX, my + 7, mw * 0.6, 4), (226, 110, 120), clip=mk)
    elif kind == "lips":
        up = Path((CX - mw, my)).C((CX - mw * 0.5, my - 3), (CX - 3, my - 5), (CX, my - 3)).C(
            (CX + 3, my - 5), (CX + mw * 0.5, my - 3), (CX + mw, my)).Q((CX, my + 1.5), (CX - mw, my)).pts
        lo = Path((CX - mw, my)).Q((CX, my + 1.5), (CX + mw, my)).C(
            (CX + mw * 0.6, my + 7), (CX - mw * 0.6, my + 7), (CX - mw, my)).pts
        fill(cv, up, shade(lip, 0.9))
        fill(cv, lo, lip)
        fill(cv, stroke(Path((CX - mw + 1, my)).Q((CX, my + 2), (CX + mw - 1, my)).pts, 1.3),
             shade(lip, 0.6))
        fill(cv, ellipse(CX + 2, my + 3.5, 3.5, 1.3), WHITE, 0.35)
    else:  # "open" small happy mouth
        m = Path((CX - mw + 2, my - 2)).Q((CX, my), (CX + mw - 2, my - 2)).C(
            (CX + mw - 4, my + 7), (CX - mw + 4, my + 7), (CX - mw + 2, my - 2)).pts
        fill(cv, m, (120, 40, 52))
        mk = Mask(m)
        fill(cv, ellipse(CX, my + 6, mw * 0.5, 3.5), (230, 120, 128), clip=mk)


def draw_eyes(cv, t, face):
    skin = t["skin"]
    ey = t["eye_y"]
    edx = t["eye_dx"]
    fem = t["gender"] == "f"
    # eyes
    iris = t["eye_col"]
    rx = 9.0 if fem else 8.2
    rt = 6.8 if fem else 5.8
    rb = 4.6 if fem else 4.0
    for s in (-1, 1):
        ex = CX + s * edx
        if t["eye_style"] == "closed":
            arcp = Path((ex - rx, ey + 1)).Q((ex, ey - 7), (ex + rx, ey + 1)).pts
            fill(cv, stroke(arcp, 2.6), INK)
            continue
        shape = []
        n = 40
        for i in range(n):
            a = 2 * math.pi * i / n
            sn = math.sin(a)
            shape.append((ex + rx * math.cos(a), ey + (rb if sn > 0 else rt) * sn))
        fill(cv, shape, (252, 251, 249))
        mk = Mask(shape)
        ix, iy = ex + s * 0.3, ey + 0.2
        ir = 5.2 if fem else 4.9
        fill(cv, circle(ix, iy, ir), iris, clip=mk)
        fill(cv, circle(ix, iy + 1.5, ir - 1.4), mix(iris, WHITE, 0.18), 0.6, clip=mk)
        fill(cv, circle(ix, iy, 2.6), (28, 20, 22), clip=mk)
        fill(cv, circle(ix + 1.8, iy - 1.9, 1.5), WHITE, clip=mk)
        lid = [(ex + rx * math.cos(a), ey - rt * math.sin(a))
               for a in [math.pi * (1 - i / 24) for i in range(25)]]
        fill(cv, stroke(lid, 2.4 if fem else 2.0, 1.6 if fem else 1.2), INK)
        if fem:
            ox = ex + s * rx
            fill(cv, stroke([(ox - s * 1.5, ey - 1.5), (ox + s * 2.0, ey - 4.0), (ox + s * 4.0, ey - 6.0)],
                            2.2, 0.4, cap=False), INK)
        # lower lid hint
        low = [(ex + rx * 0.7 * math.cos(a), ey + rb * 1.2 * math.sin(a))
               for a in [math.pi * (0.25 + 0.5 * i / 12) for i in range(13)]]
        fill(cv, stroke(low, 1.0), shade(skin, 0.75), 0.5)

    # eyebrows
    bcol = t["brow_col"]
    by = ey - 15 + t["brow_lift"]
    bw = 3.8 if not fem else 2.9
    for s in (-1, 1):
        p = Path((CX + s * (edx - 10), by + 2)).Q((CX + s * (edx - 2), by - 4 - t["brow_arch"]),
                                                   (CX + s * (edx + 11), by + 1))
        fill(cv, stroke(p.pts, bw, 1.2), bcol)


def draw_beard(cv, t, face):
    kind = t["beard"]
    if not kind:
        return
    col = t["beard_col"]
    ey = t["eye_y"]
    my = t["mouth_y"]
    a = face.a
    if kind in ("full", "stubble"):
        outer = []
        for x, y in face.pts:
            if y > ey + 10:
                dx = x - CX
                outer.append((CX + dx * 1.03, y + 2.5 * (y - face.cy) / face.bb))
        outer.sort(key=lambda p: math.atan2(p[1] - face.cy, p[0] - CX))
        # outer runs from right side round the chin to the left side
        top_l = (CX - face.hw(ey + 10) - 1, ey + 10)
        top_r = (CX + face.hw(ey + 10) + 1, ey + 10)
        inner = Path(top_l).C((CX - a + 8, my - 8), (CX - 18, my - 12), (CX - 10, my - 8)).Q(
            (CX, my - 12), (CX + 10, my - 8)).C((CX + 18, my - 12), (CX + a - 8, my - 8), top_r).pts
        poly = outer + inner
        alpha = 1.0 if kind == "full" else 0.28
        fill(cv, poly, col, alpha)
        if kind == "full":
            fill(cv, ellipse(CX, my + 3, t["mouth_w"] - 1, 4), mix(t["skin"], (196, 96, 100), 0.45))
    if kind in ("goatee", "moustache", "full"):
        mw = t["mouth_w"]
        mo = Path((CX - mw - 4, my - 1)).C((CX - 12, my - 13), (CX - 4, my - 12), (CX, my - 10)).C(
            (CX + 4, my - 12), (CX + 12, my - 13), (CX + mw + 4, my - 1)).Q(
            (CX + 8, my - 6), (CX, my - 5)).Q((CX - 8, my - 6), (CX - mw - 4, my - 1)).pts
        fill(cv, mo, col)
    if kind == "goatee":
        g = Path((CX - 10, my + 8)).Q((CX, my + 5), (CX + 10, my + 8)).C(
            (CX + 11, face.chin - 6), (CX + 6, face.chin + 2), (CX, face.chin + 2)).C(
            (CX - 6, face.chin + 2), (CX - 11, face.chin - 6), (CX - 10, my + 8)).pts
        fill(cv, g, col)


def draw_glasses(cv, t, face):
    kind = t["glasses"]
    if not kind:
        return
    col = t["frame_col"]
    ey = t["eye_y"]
    edx = t["eye_dx"]
    w = t["frame_w"]
    for s in (-1, 1):
        ex = CX + s * edx
        if kind == "round":
            fill(cv, circle(ex, ey + 1, 12.5), WHITE, 0.14)
            fill(cv, ring(ex, ey + 1, 12.5, 12.5, w), col)
            outer_x = ex + s * 12.5
        else:
            fill(cv, rrect(ex, ey + 1, 14, 10, 4), WHITE, 0.14)
            fill(cv, rrect_ring(ex, ey + 1, 14, 10, 4, w), col)
            outer_x = ex + s * 14
        fill(cv, stroke([(outer_x, ey - 2), (CX + s * (face.a - 1), ey - 5)], w * 0.9), col)
        # lens glint
        fill(cv, stroke([(ex + 4, ey - 6), (ex + 8, ey - 2)], 1.6), WHITE, 0.55)
    inner = edx - (12.5 if kind == "round" else 14)
    fill(cv, stroke(Path((CX - inner, ey)).Q((CX, ey - 5), (CX + inner, ey)).pts, w * 0.9), col)


# ---------------------------------------------------------------------------
# hair

def scallop(k, amp, phase=0.0):
    def f(d):
        return 1.0 + amp * abs(math.sin(math.radians((d - 180.0) * k + phase)))
    return f


def zigzag(k, amp):
    def f(d):
        x = ((d - 180.0) * k / 180.0) % 1.0
        return 1.0 + amp * (1.0 - abs(2 * x - 1))
    return f


def bump(center, width, amp, base=None):
    def f(d):
        v = 1.0 + amp * math.exp(-((d - center) / width) ** 2)
        return v * (base(d) if base else 1.0)
    return f


def hair_style(t, face, rng):
    """Return dict of layers: back, locks, cap (lists of contours), extra."""
    st = t["hair_style"]
    a = face.a
    cy = face.cy
    hy = cy - 4
    lay = {"back": [], "locks": [], "cap": [], "lines": [], "shine": True, "ties": []}

    def cap_from(outer, fore, sides_r, sides_l=None):
        sides_l = sides_l if sides_l is not None else mirror(sides_r)[::-1]
        return outer + sides_r + fore + sides_l

    if st in ("crop", "side_part", "quiff", "spiky", "fringe", "slick", "curly", "afro",
              "buzz", "manbun", "pixie"):
        sy = cy + 10
        ty = cy - 16
        tx = face.hw(ty) - 4
        rx, ry, d0, d1, mod = a + 7, face.bt + 14, 186, 354, None
        if st == "buzz":
            rx, ry = a + 3, face.bt + 5
        elif st == "curly":
            rx, ry, mod = a + 10, face.bt + 18, scallop(9, 0.055)
        elif st == "afro":
            rx, ry, mod = a + 24, face.bt + 28, scallop(13, 0.03)
        elif st == "quiff":
            ry = face.bt + 16
            mod = bump(268, 26, 0.1)
        elif st == "spiky":
            mod = zigzag(9, 0.1)
            ry = face.bt + 13
        elif st == "side_part":
            mod = bump(232, 30, 0.05)
        elif st == "pixie":
            rx, ry, mod = a + 9, face.bt + 15, bump(240, 30, 0.05)
        hyy = hy if st != "afro" else hy - 4
        outer = arc(CX, hyy, rx, ry, d0, d1, mod)
        side_r = [(CX + a + 2, cy - 4), (CX + a + 0.5, sy), (CX + a - 5, sy), (CX + tx, ty)]
        if st == "buzz":
            side_r = [(CX + a + 1.5, cy - 6), (CX + a + 0.5, cy + 4), (CX + a - 4, cy + 4), (CX + tx, ty)]
        if st == "afro":
            side_r = [(CX + a + 20, cy + 14), (CX + a + 6, cy + 16), (CX + a - 4, cy + 10), (CX + tx, ty)]
        if st == "curly":
            side_r = Path((CX + a + 6, cy - 8)).Q((CX + a + 12, cy + 12), (CX + a - 4, cy + 8)).pts + [(CX + tx, ty)]
        if st == "pixie":
            side_r = [(CX + a + 5, cy + 4), (CX + a + 1, cy + 22), (CX + a - 6, cy + 14), (CX + tx, ty)]
        fr = (CX + tx, ty)
        fl = (CX - tx, ty)
        top = face.top
        if st in ("crop", "buzz", "manbun"):
            hl = top + 14 if st != "buzz" else top + 12
            fore = Path(fr).C((CX + tx - 2, hl + 6), (CX + 24, hl), (CX, hl)).C(
                (CX - 24, hl), (CX - tx + 2, hl + 6), fl).pts
        elif st == "slick":
            hl = top + 15
            fore = Path(fr).C((CX + tx - 2, hl + 4), (CX + 20, hl - 2), (CX + 5, hl)).L((CX, hl + 7)).L(
                (CX - 5, hl)).C((CX - 20, hl - 2), (CX - tx + 2, hl + 4), fl).pts
            for k in range(-2, 3):
                x0 = CX + k * 13
                lay["lines"].append(stroke(Path((x0, hl + 4 - abs(k))).C((x0 + k * 3, hl - 10), (x0 + k * 6, top - 4),
                                                                          (x0 + k * 9, top - 10)).pts, 1.8, 0.4))
        elif st in ("side_part", "pixie"):
            py = top + 10
            px = CX - 20
            low = top + 40 if st == "side_part" else top + 42
            fore = Path(fr).C((CX + tx - 4, low - 6), (CX + 18, low), (CX - 4, low - 8)).C(
                (CX - 12, low - 14), (px + 2, py + 10), (px, py)).C(
                (px - 10, py + 8), (CX - tx + 4, ty - 22), fl).pts
            lay["lines"].append(stroke(Path((px, py)).C((px + 1, py - 6), (px + 2, py - 12), (px + 4, top - 8)).pts,
                                       2.2, 0.5))
            for k in range(3):
                o = 8 * k
                lay["lines"].append(stroke(Path((px + 8 + o, py + 2 + o * 0.4)).C(
                    (CX + 6 + o, top + 14 + o * 0.6), (CX + 24 + o * 0.5, top + 20 + o), (CX + tx - 6, top + 30 + o)).pts,
                    1.6, 0.3))
        elif st == "quiff":
            hl = top + 13
            fore = Path(fr).C((CX + tx - 2, hl + 8), (CX + 26, hl - 2), (CX + 4, hl - 2)).C(
                (CX - 8, hl - 2), (CX - 20, hl + 4), (CX - 26, hl + 2)).C(
                (CX - 34, hl + 2), (CX - tx + 2, hl + 8), fl).pts
            lay["lines"].append(stroke(Path((CX - 24, hl + 1)).C((CX - 16, top - 6), (CX + 4, top - 12),
                                                                  (CX + 20, top - 14)).pts, 2.0, 0.4))
        elif st == "spiky":
            hl = top + 20
            pts = [fr]
            n = 7
            for i in range(n + 1):
                x = CX + tx - 6 - (2 * tx - 12) * i / n
                y = hl + (4 if i % 2 == 0 else -8) + rng.uniform(-2, 2)
                pts.append((x, y))
            pts.append(fl)
            fore = pts
        elif st == "fringe":
            hl = top + 38
            pts = [fr, (CX + tx - 4, hl - 10)]
            n = 6
            for i in range(n):
                x0 = CX + tx - 6 - (2 * tx - 12) * i / n
                x1 = CX + tx - 6 - (2 * tx - 12) * (i + 1) / n
                tip = hl + rng.uniform(-3, 3)
                pts.extend(Path((x0, hl - 12)).Q((x0 - 2, tip - 2), ((x0 + x1) / 2 - 2, tip)).Q(
                    ((x0 + x1) / 2 - 2, tip - 8), (x1, hl - 12)).pts)
            pts.append((CX - tx + 4, hl - 10))
            pts.append(fl)
            fore = pts
        elif st in ("curly", "afro"):
            hl = top + (16 if st == "curly" else 18)
            base = Path(fr).C((CX + tx - 2, hl + 6), (CX + 24, hl), (CX, hl)).C(
                (CX - 24, hl), (CX - tx + 2, hl + 6), fl).pts
            fore = []
            for i, (x, y) in enumerate(base):
                fore.append((x, y + 3.2 * abs(math.sin(i * 0.55))))
        cap = cap_from(outer, fore, side_r)
        lay["cap"].append(cap)
        if st in ("curly", "afro"):
            r2 = random.Random(t["seed"] * 31 + 5)
            for _ in range(40 if st == "afro" else 26):
                x = r2.uniform(CX - rx, CX + rx)
                y = r2.uniform(hyy - ry, hy)
                if inside((x, y), cap) and inside((x + 4, y + 4), cap) and inside((x - 4, y), cap):
                    lay["lines"].append(stroke(arc(x, y, 4, 3.5, 200 + r2.uniform(-30, 30), 330, step=12), 1.5, 0.5))
        if st == "manbun":
            ctop = hyy - ry
            lay["back"].append(circle(CX + 2, ctop - 7, 14))
            lay["ties"].append(ellipse(CX + 2, ctop + 3, 9, 3))
            hl = top + 14
            for k in (-2.2, -1, 0, 1, 2.2):
                x0 = CX + k * 14
                lay["lines"].append(stroke(Path((x0, hl + 4 + abs(k) * 2)).C(
                    (x0 - k * 1, hl - 8), (CX + 2 + k * 6, ctop + 10), (CX + 2 + k * 3, ctop + 2)).pts, 1.8, 0.5))
        if st == "buzz":
            lay["shine"] = False
            lay["tone"] = 0.3
        return lay

    # ---------------- longer (female) styles ----------------
    rx, ry = a + 12, face.bt + 15
    ty = cy - 12
    tx = face.hw(ty) - 4
    fr, fl = (CX + tx, ty), (CX - tx, ty)
    top = face.top

    def long_back(bottom, spread=16, wave=0.0):
        outer = arc(CX, hy, rx, ry, 180, 360)
        r = Path((CX + rx, hy)).C((CX + rx + 2, hy + 40), (CX + rx + spread - 6, bottom - 50),
                                   (CX + rx + spread, bottom - 8)).Q((CX + rx + spread - 2, bottom + 2),
                                                                     (CX + rx + spread - 14, bottom)).pts
        if wave:
            r = [(x + wave * math.sin(y * 0.16), y) for x, y in r]
        right = r + [(CX + 20, bottom - 4)]
        return outer + right + mirror(right)[::-1]

    def lock(bottom, wave=0.0, width=30):
        nw = t["neck_w"]
        p = Path((CX - rx, hy + 6)).C((CX - rx - 3, hy + 50), (CX - rx - 8, bottom - 40), (CX - rx - 6, bottom - 8)).Q(
            (CX - rx - 4, bottom + 4), (CX - rx + 10, bottom + 2)).Q(
            (CX - nw - 6, bottom - 4), (CX - nw - 4, bottom - 20)).C(
            (CX - nw - 6, face.chin - 10), (CX - a + 4, cy + 10), (CX - a + 6, hy + 6)).pts
        if wave:
            p = [(x + wave * math.sin(y * 0.16), y) for x, y in p]
        return p

    def curtain(bottom_y, inset=4, wave=0.0):
        """Right-side hair over the face edge, from the outer line down and back up."""
        ys = [bottom_y - 4 * i for i in range(int((bottom_y - ty) / 4) + 1)]
        inner = [(CX + face.hw(y) - inset - 2 * max(0, (y - cy)) / 30, y) for y in ys]
        outer = [(CX + rx + 0.5, hy + 6), (CX + rx + 1, bottom_y - 10)]
        tip = [(CX + rx - 3, bottom_y + 2)]
        seq = outer + tip + inner
        if wave:
            seq = [(x + wave * math.sin(y * 0.16), y) for x, y in seq]
        return seq

    if st in ("long", "long_side", "bangs", "wavy", "braid"):
        wave = 3.0 if st == "wavy" else 0.0
        bottom = 236 if st != "braid" else 196
        lay["back"].append(long_back(bottom, wave=wave))
        if st != "braid":
            lay["locks"].append(lock(bottom + 2, wave=wave))
            lay["locks"].append(mirror(lock(bottom - 4 if st == "long_side" else bottom + 2, wave=wave)))
        cb = cy + 34
        side_r = curtain(cb, wave=wave)
        side_l = mirror(curtain(cb, wave=wave))[::-1]
        outer = arc(CX, hy, rx, ry, 180, 360)
        if st in ("long", "wavy"):
            fore = Path(fr).C((CX + tx - 10, top + 18), (CX + 14, top + 6), (CX + 2, top + 3)).L(
                (CX - 2, top + 3)).C((CX - 14, top + 6), (CX - tx + 10, top + 18), fl).pts
            lay["lines"].append(stroke(Path((CX, top + 4)).L((CX, top - 8)).pts, 1.6, 0.4))
        elif st == "bangs":
            by = top + 37
            fore = Path(fr).L((CX + tx - 2, by - 4)).C((CX + 24, by + 2), (CX - 24, by + 2), (CX - tx + 2, by - 4)).L(
                fl).pts
            for k in range(-3, 4):
                x = CX + k * 10
                lay["lines"].append(stroke([(x, by - 2), (x + k * 0.6, by - 16)], 1.2, 0.3))
        else:  # long_side / braid: swept from a left parting
            px, py = CX - 20, top + 4
            fore = Path(fr).C((CX + tx - 6, top + 26), (CX + 14, top + 36), (CX - 6, top + 26)).C(
                (CX - 12, top + 20), (px + 4, py + 10), (px, py)).C(
                (px - 12, py + 8), (CX - tx + 6, top + 18), fl).pts
            lay["lines"].append(stroke([(px, py), (px + 1, py - 12)], 1.6, 0.4))
            for k in range(3):
                o = 7 * k
                lay["lines"].append(stroke(Path((px + 6 + o, py + 4 + o * 0.3)).C(
                    (CX + o * 0.5, top + 18 + o), (CX + 20, top + 22 + o), (CX + tx - 8, top + 34 + o * 0.8)).pts,
                    1.4, 0.3))
        lay["cap"].append(outer + side_r + fore + side_l)
        if st == "braid":
            links = []
            x, y = CX + a + 4, cy + 30
            for i in range(7):
                links.append(ellipse(x + i * 1.6, y + i * 11, 10 - i * 0.5, 7, rot=0.35 * (1 if i % 2 else -1)))
            lay["braid"] = links
            lay["ties"].append(ellipse(x + 7 * 1.6, y + 7 * 11 - 4, 6, 3))
        return lay

    if st in ("bob", "bob_bangs"):
        bottom = cy + 54
        back = arc(CX, hy, rx + 2, ry, 180, 360) + Path((CX + rx + 2, hy)).C(
            (CX + rx + 4, hy + 30), (CX + rx + 6, bottom - 20), (CX + rx + 2, bottom - 4)).Q(
            (CX + rx - 2, bottom + 4), (CX + rx - 16, bottom)).L((CX + 24, bottom - 4)).pts
        back = back + mirror(back[len(arc(CX, hy, rx + 2, ry, 180, 360)):])[::-1]
        lay["back"].append(back)
        cb = cy + 44
        ys = [cb - 4 * i for i in range(int((cb - ty) / 4) + 1)]
        inner = [(CX + face.hw(y) - 4 - 3 * max(0, (y - cy)) / 30, y) for y in ys]
        side_r = [(CX + rx + 2, hy + 4), (CX + rx + 5, cb - 6)] + Path((CX + rx + 5, cb - 6)).Q(
            (CX + rx + 3, cb + 10), (CX + face.hw(cb) - 2, cb + 4)).pts[1:] + inner
        side_l = mirror(side_r)[::-1]
        outer = arc(CX, hy, rx + 2, ry, 180, 360)
        if st == "bob":
            px, py = CX + 18, top + 3
            fore = Path(fr).C((CX + tx - 6, top + 20), (px + 10, py + 10), (px, py)).C(
                (px - 14, py + 20), (CX - 20, top + 36), fl).pts
            lay["lines"].append(stroke([(px, py), (px - 1, py - 12)], 1.6, 0.4))
        else:
            by = top + 36
            fore = Path(fr).L((CX + tx - 2, by - 6)).C((CX + 24, by + 2), (CX - 24, by + 2),
                                                     (CX - tx + 2, by - 6)).L(fl).pts
            for k in range(-3, 4):
                x = CX + k * 10
                lay["lines"].append(stroke([(x, by - 2), (x + k * 0.6, by - 16)], 1.2, 0.3))
        lay["cap"].append(outer + side_r + fore + side_l)
        return lay

    if st in ("ponytail", "bun", "twintails"):
        rxs, rys = a + 7, face.bt + 11
        outer = arc(CX, hy, rxs, rys, 184, 356)
        side_r = [(CX + a + 2, cy - 6), (CX + a + 0.5, cy + 6), (CX + a - 5, cy + 4), (CX + tx, ty)]
        if st == "twintails":
            fore = Path(fr).C((CX + tx - 6, top + 20), (CX + 12, top + 8), (CX + 1, top + 5)).L((CX - 1, top + 5)).C(
                (CX - 12, top + 8), (CX - tx + 6, top + 20), fl).pts
            lay["lines"].append(stroke([(CX, top + 5), (CX, top - 8)], 1.6, 0.4))
        else:
            px, py = CX - 16, top + 6
            fore = Path(fr).C((CX + tx - 4, top + 30), (CX + 14, top + 30), (CX - 4, top + 22)).C(
                (CX - 10, top + 18), (px + 3, py + 8), (px, py)).C(
                (px - 12, py + 8), (CX - tx + 6, top + 18), fl).pts
            for k in range(3):
                o = 7 * k
                lay["lines"].append(stroke(Path((px + 6 + o, py + 2 + o * 0.3)).C(
                    (CX + o * 0.5, top + 12 + o), (CX + 22, top + 14 + o), (CX + tx - 6, top + 28 + o * 0.8)).pts,
                    1.4, 0.3))
        lay["cap"].append(outer + side_r + fore + mirror(side_r)[::-1])
        if st == "ponytail":
            p = Path((CX + 26, top - 6)).C((CX + 72, top - 20), (CX + 92, top + 40), (CX + 80, top + 100)).C(
                (CX + 74, top + 130), (CX + 70, top + 150), (CX + 74, top + 168)).C(
                (CX + 60, top + 150), (CX + 58, top + 120), (CX + 62, top + 90)).C(
                (CX + 66, top + 50), (CX + 56, top + 22), (CX + 30, top + 14)).pts
            lay["back"].append(p)
            lay["ties"].append(ellipse(CX + a + 10, top + 4, 5, 9, rot=0.9))
        elif st == "bun":
            ctop = hy - rys
            lay["back"].append(circle(CX, ctop - 8, 21))
            lay["ties"].append(ellipse(CX, ctop + 3, 12, 3.5))
            r2 = random.Random(t["seed"] * 13)
            for k in range(3):
                d = 200 + 45 * k + r2.uniform(-10, 10)
                lay["bun_lines"] = lay.get("bun_lines", []) + [stroke(arc(CX, ctop - 8, 14, 14, d, d + 70, step=8), 1.5, 0.4)]
        else:
            for s in (-1, 1):
                tail = Path((CX + s * (a + 4), top + 20)).C((CX + s * (a + 34), top + 18), (CX + s * (a + 34), top + 90),
                                                            (CX + s * (a + 26), top + 150)).C(
                    (CX + s * (a + 16), top + 120), (CX + s * (a + 14), top + 70), (CX + s * (a - 2), top + 40)).pts
                lay["back"].append(tail)
                lay["ties"].append(ellipse(CX + s * (a + 8), top + 26, 5, 8, rot=s * 0.5))
        return lay

    raise ValueError(st)


def draw_hair_back(cv, t, lay):
    col = t["hair"]
    for c in lay["back"]:
        fill(cv, c, col)
    for ln in lay.get("bun_lines", []):
        fill(cv, ln, shade(col, 0.75), 0.5)


def draw_hair_locks(cv, t, lay):
    col = t["hair"]
    for c in lay["locks"]:
        fill(cv, c, col)
    for c in lay.get("braid", []):
        fill(cv, c, col)
        fill(cv, stroke(c + [c[0]], 1.2), shade(col, 0.72), 0.7)


def draw_hair_cap(cv, t, lay):
    col = t["hair"]
    tone = lay.get("tone")
    if tone:
        col = mix(col, t["skin"], tone)
    for c in lay["cap"]:
        fill(cv, c, col)
    clip = Mask(lay["cap"]) if lay["lines"] or lay["shine"] else None
    dark = shade(col, 0.72)
    for ln in lay["lines"]:
        fill(cv, ln, dark, 0.6, clip=clip)
    if lay["shine"]:
        sh = stroke(arc(CX - 8, t["face"].top + 20, 30, 18, 205, 250, step=4), 5, 1)
        fill(cv, sh, mix(col, WHITE, 0.45), 0.35, clip=clip)
    for c in lay["ties"]:
        fill(cv, c, t["tie_accent"])


# ---------------------------------------------------------------------------
# traits

MALE_STYLES = ["crop", "side_part", "buzz", "curly", "quiff", "spiky", "fringe", "slick", "afro", "manbun"]
FEMALE_STYLES = ["long", "long_side", "bangs", "bob", "bob_bangs", "ponytail", "bun", "wavy", "twintails",
                 "braid", "pixie"]


def deal(rng, items, n):
    out = []
    while len(out) < n:
        s = list(items)
        rng.shuffle(s)
        out.extend(s)
    return out[:n]


def make_traits(gender, rng):
    styles = deal(rng, MALE_STYLES if gender == "m" else FEMALE_STYLES, COUNT)
    hair_pool = HAIR_NATURAL + HAIR_FUN[:3] if gender == "m" else HAIR_NATURAL + HAIR_FUN
    while True:
        hairs = deal(rng, hair_pool, COUNT)
        if len(set(zip(styles, hairs))) == COUNT:
            break
    skins = deal(rng, SKINS, COUNT)

    def clash(h, sk):
        return abs(lum(h) - lum(sk)) < 40

    # swap hair colours between portraits until hair stands out from skin
    for i in range(COUNT):
        if not clash(hairs[i], skins[i]):
            continue
        for j in range(COUNT):
            if j == i or clash(hairs[j], skins[i]) or clash(hairs[i], skins[j]):
                continue
            if (styles[i], hairs[j]) in set(zip(styles, hairs)) or (styles[j], hairs[i]) in set(zip(styles, hairs)):
                continue
            hairs[i], hairs[j] = hairs[j], hairs[i]
            break
    bgs = deal(rng, range(len(BGS)), COUNT)
    cloths = deal(rng, CLOTHES, COUNT)
    if gender == "m":
        collars = deal(rng, ["crew", "vneck", "shirt", "blazer", "hoodie", "turtle"], COUNT)
        glasses = set(rng.sample(range(COUNT), 9))
        beards = deal(rng, ["full", "stubble", "goatee", "moustache"] + [None] * 8, COUNT)
    else:
        collars = deal(rng, ["crew", "scoop", "vneck", "peter", "turtle", "hoodie", "blazer"], COUNT)
        glasses = set(rng.sample(range(COUNT), 6))
        beards = [None] * COUNT
    earrings = deal(rng, ["stud", "hoop", "drop", None, None], COUNT) if gender == "f" else \
        deal(rng, ["stud"] + [None] * 9, COUNT)
    mouths = deal(rng, ["smile", "smirk", "grin", "open"] if gender == "m" else
                  ["smile", "lips", "lips", "grin", "open"], COUNT)
    out = []
    for i in range(COUNT):
        r = random.Random(SEED * 100 + i * 7 + (1 if gender == "f" else 2))
        fem = gender == "f"
        t = {"gender": gender, "seed": SEED * 1000 + i + (500 if fem else 0)}
        t["hair_style"] = styles[i]
        t["hair"] = hairs[i]
        t["skin"] = skins[i]
        t["bg"] = BGS[bgs[i]]
        t["bg_deco"] = r.choice(["halo", "halo", "dots", "arc", None])
        t["cloth"] = cloths[i]
        t["collar"] = collars[i]
        t["stripes"] = r.random() < 0.2 and collars[i] not in ("blazer",)
        t["stripe_col"] = mix(cloths[i], WHITE, 0.6) if sum(cloths[i]) < 450 else shade(cloths[i], 0.7)
        t["shirt_col"] = r.choice([(248, 247, 242), (222, 234, 246), (250, 236, 230)])
        t["tie"] = r.random() < 0.6
        t["tie_col"] = r.choice([hexc("8c2f45"), hexc("2f4a7a"), hexc("3c6e4f"), hexc("c9a227")])
        t["glasses"] = (r.choice(["round", "rect"]) if i in glasses else None)
        t["frame_col"] = r.choice([(40, 34, 36), (40, 34, 36), (120, 72, 40), (182, 146, 70), (150, 150, 158)])
        t["frame_w"] = r.uniform(2.0, 3.2)
        t["beard"] = beards[i]
        t["earrings"] = earrings[i]
        t["metal"] = r.choice([(214, 176, 74), (200, 200, 210)])
        t["gem"] = r.choice([(90, 160, 210), (200, 70, 90), (110, 190, 140), (240, 240, 250)])
        t["necklace"] = r.random() < 0.5
        t["mouth"] = mouths[i]
        t["lip"] = r.choice([(206, 98, 108), (190, 78, 92), (222, 124, 126), (176, 70, 80)])
        t["eye_col"] = r.choice(EYES)
        t["eye_style"] = "closed" if r.random() < 0.08 else "open"
        t["nose"] = r.randrange(3)
        t["blush"] = r.random() < (0.7 if fem else 0.2)
        t["brow_lift"] = r.uniform(-1.5, 1.5)
        t["brow_arch"] = r.uniform(0, 3)
        t["tie_accent"] = r.choice([hexc("e05a6d"), hexc("f2c14e"), hexc("5aa9e6"), hexc("7bc47f"), hexc("b28dd6")])
        if fem:
            t["face_args"] = (112 + r.uniform(-1, 1), r.uniform(45.5, 48.5), 57, r.uniform(61, 64),
                              r.uniform(2.0, 2.3), r.uniform(0.18, 0.3))
            t["neck_w"] = 16 + r.uniform(0, 2)
            t["body_top"] = 203
        else:
            t["face_args"] = (112 + r.uniform(-1, 1), r.uniform(48.5, 52), 58, r.uniform(63, 68),
                              r.uniform(2.4, 3.0), r.uniform(0.08, 0.2))
            t["neck_w"] = 20 + r.uniform(0, 3)
            t["body_top"] = 199
        t["eye_dx"] = 20.5 + r.uniform(-1, 1.5)
        hb = t["hair"]
        if abs(lum(hb) - lum(t["skin"])) < 40:
            # keep hair readable against a similar skin tone
            hb = t["hair"] = darker_than(hb, t["skin"], 45)
        t["brow_col"] = darker_than(mix(hb, (50, 34, 28), 0.35 if sum(hb) > 400 else 0.15), t["skin"], 75)
        if t["hair"] in HAIR_FUN:
            t["beard_col"] = darker_than((62, 44, 34), t["skin"], 50)
        elif lum(hb) > lum(t["skin"]) + 50:
            t["beard_col"] = hb
        else:
            t["beard_col"] = darker_than(shade(hb, 0.9), t["skin"], 60)
        out.append(t)
    return out


# ---------------------------------------------------------------------------

def render(t):
    rng = random.Random(t["seed"])
    cv = Canvas()
    face = Face(*t["face_args"])
    t["face"] = face
    t["eye_y"] = face.cy + 7
    t["mouth_y"] = face.cy + 44 + (2 if t["gender"] == "m" else 0)
    t["mouth_w"] = 10 if t["gender"] == "f" else 11
    draw_background(cv, t)
    lay = hair_style(t, face, rng)
    draw_hair_back(cv, t, lay)
    draw_neck(cv, t, face)
    draw_body(cv, t, face)
    draw_hair_locks(cv, t, lay)
    draw_ears(cv, t, face)
    draw_face(cv, t, face)
    draw_cheeks_nose(cv, t, face)
    draw_eyes(cv, t, face)
    draw_beard(cv, t, face)
    draw_mouth(cv, t, face)
    draw_hair_cap(cv, t, lay)
    draw_earrings(cv, t, face)
    draw_glasses(cv, t, face)
    return cv


# ---------------------------------------------------------------------------
# PNG output

def _chunk(tag, data):
    c = struct.pack(">I", len(data)) + tag + data
    return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def _cost(f):
    return sum(v if v < 128 else 256 - v for v in f)


def encode_png(rows, width=W, height=H):
    raw = bytearray()
    prev = bytes(width * 3)
    zero3 = b"\0\0\0"
    for row in rows:
        row = bytes(row)
        sub = bytes([(a - b) & 255 for a, b in zip(row, zero3 + row[:-3])])
        up = bytes([(a - b) & 255 for a, b in zip(row, prev)])
        best = min(((_cost(sub), 1, sub), (_cost(up), 2, up)))
        raw.append(best[1])
        raw.extend(best[2])
        prev = row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", ihdr) +
            _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b""))


def main():
    t0 = time.time()
    rng = random.Random(SEED)
    for gender, name in (("m", "male"), ("f", "female")):
        d = os.path.join(OUT_DIR, name)
        os.makedirs(d, exist_ok=True)
        for i, t in enumerate(make_traits(gender, rng)):
            cv = render(t)
            path = os.path.join(d, "%s_%04d.png" % (name, i + 1))
            with open(path, "wb") as f:
                f.write(encode_png(cv.rows))
    print("wrote 60 avatars to %s in %.1fs" % (OUT_DIR, time.time() - t0))


if __name__ == "__main__":
    main()
