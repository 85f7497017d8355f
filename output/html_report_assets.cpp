// The page's style and its script, as the page holds them.
#include "output/html_report_assets.h"

namespace tavlo::output {

// FONTS and BAR stand for the fonts and the bars' width, which the page writer fills in.
const std::string_view kPageStyle = R"css(
:root{color-scheme:light}
[hidden]{display:none!important}
body{margin:0;font-family:FONTS;font-size:14px;color:#222;background:#f6f6f4}
header{padding:8px 16px;background:#fff;border-bottom:1px solid #ddd}
h1{font-size:18px;margin:0 0 4px}
h2{font-size:15px;margin:14px 0 6px}
h3{font-size:13px;margin:12px 0 4px}
p{margin:4px 0}
.note{font-size:12px;color:#555}
.rules{font-size:12px;color:#444;margin:4px 0 8px;padding-left:18px}
main{display:grid;grid-template-columns:minmax(0,3fr) minmax(0,2fr);gap:16px;padding:0 16px}
.find{display:flex;flex-wrap:wrap;gap:6px 16px;align-items:center;margin:6px 0;font-size:13px}
.find input[type=search]{font:inherit;width:14em}
table{border-collapse:collapse;background:#fff;font-size:12px}
table.layers{width:100%}
th,td{border:1px solid #ddd;padding:3px 6px;vertical-align:top;text-align:left}
thead th{background:#efefec;font-weight:normal}
th.name{font-weight:normal;min-width:6em;background:inherit}
tr.check>*{background:#fff3dc}
tr.filtered{display:none}
tr.empty{color:#595959}
.lname{white-space:pre-wrap;font-weight:bold;word-break:break-all}
.unnamed{font-style:italic;font-weight:normal}
.mark{display:inline-block;font-size:11px;line-height:16px;padding:0 4px;border-radius:3px;margin:1px 0 1px 4px;color:#fff;white-space:nowrap}
.mark.check{background:#a14f00}
.mark.empty{background:#666}
.mark.hidden{background:#4d5b69}
.mark.tie{background:#1f5fa8}
.mark.boxed{background:#8a1f6a}
.scripted .val{cursor:pointer;border-radius:3px}
.scripted .val:hover{background:#e8eef7}
.val.on{outline:2px solid #1f5fa8;background:#e8eef7}
.share{font-weight:bold;white-space:nowrap}
.low .share{color:#8f3f00}
.facts{display:block;font-size:11px;color:#555}
.why{display:block;font-size:11px;color:#1f4f8a}
.diffs{display:block;font-size:11px;color:#555}
.none .dom{color:#595959}
.sw{display:inline-block;width:14px;height:14px;border:1px solid #555;vertical-align:middle;margin-right:4px}
svg.lt{width:36px;height:10px;vertical-align:middle;margin-right:4px}
svg.lt line{stroke:#222}
ul.cands{list-style:none;margin:2px 0 0;padding:0;font-size:11px;color:#444}
ul.cands li{margin:1px 0}
.bar{display:inline-block;width:BARpx;height:8px;background:#d5dce6;vertical-align:middle;margin-right:4px}
.bar span{display:block;height:8px;background:#3f74b5}
.cands .sw{width:10px;height:10px}
.cands svg.lt{width:28px}
.zero{color:#595959}
.drawing{position:sticky;top:0;align-self:start;max-height:100vh;overflow:auto}
.views,.tools,.diffpick{margin:6px 0;font-size:13px}
.views label,.diffpick label,.tools label{margin-right:10px;white-space:nowrap}
.tools button{font:inherit;font-size:12px;margin:0 4px 2px 0}
.picture{position:relative;width:100%;max-height:calc(100vh - 150px);background:#202428;overflow:hidden;touch-action:none;outline-offset:2px}
.picture canvas{position:absolute;left:0;top:0;width:100%;height:100%}
.picture .tip{position:absolute;pointer-events:none;background:#fff;color:#111;font-size:12px;line-height:1.4;padding:4px 6px;border-radius:3px;box-shadow:0 1px 4px rgba(0,0,0,.5);white-space:pre;z-index:2}
.picture.whole{position:fixed;left:0;top:0;right:0;bottom:0;z-index:10;max-height:none;aspect-ratio:auto!important;width:auto;height:auto}
body.picture-only{overflow:hidden}
.picture canvas.print{display:none}
#picture-status{font-size:12px;color:#1f4f8a;min-height:1.4em}
.pic{display:block;width:100%;height:auto;max-height:calc(100vh - 90px);background:#202428}
.pic .sheet{fill:none;stroke:#79818a;stroke-width:1px;vector-effect:non-scaling-stroke}
.pic path{fill:none;stroke:currentColor;stroke-width:1px;vector-effect:non-scaling-stroke}
.pic text{fill:currentColor;stroke:none;font-family:FONTS;white-space:pre}
.pic text.v{writing-mode:vertical-rl}
.pic .boxes path{stroke:#ff4fd8;stroke-width:2.5px;stroke-dasharray:6 3}
.pic .boxes{display:none}
ul.kinds{margin:2px 0;padding-left:20px;font-size:13px}
footer{padding:8px 16px 24px}
@media (max-width:900px){main{grid-template-columns:minmax(0,1fr)}.drawing{position:static;max-height:none}}
@media print{
body{background:#fff;font-size:11px}
header{border:0;padding:0 0 6px}
main{display:block;padding:0}
footer{padding:6px 0}
.find,.tools,.views,.diffpick,.howto,#picture-status,.picture .tip{display:none!important}
table{font-size:9px;width:100%}
th,td{padding:2px 3px}
tr{break-inside:avoid}
.share,.mark{white-space:normal}
.drawing{position:static;max-height:none;overflow:visible;break-before:page}
.picture{aspect-ratio:auto!important;max-height:none;height:auto;background:none;border:1px solid #999;overflow:visible}
.picture canvas.base,.picture canvas.over{display:none}
.picture canvas.print{display:block;position:static;width:100%;height:auto}
.pic{background:#fff;max-height:none;border:1px solid #999}
.pic .sheet{stroke:#555}
.sw,.bar,.bar span,.mark,tr.check>*{print-color-adjust:exact;-webkit-print-color-adjust:exact}
}
)css";

// The picture drawn onto a canvas from the levels' text, layer by layer into caches that the check
// boxes show or hide at once; zoom, pan and hover; the values of the table that highlight their
// elements; finding and sorting layers; and the picture drawn anew for printing.
const std::string_view kPageScript = R"js((function () {
  'use strict';
  var doc = document;
  var root = doc.documentElement;
  var state = (window.tavloPicture = {drawn: false, firstDrawn: 0, renders: 0, level: -1, dense: false});
  var metaNode = doc.getElementById('tavlo-meta');
  var box = doc.getElementById('picture');
  var tools = doc.querySelectorAll('[data-scripted]');
  for (var t = 0; t < tools.length; t++) tools[t].hidden = false;
  root.classList.add('scripted');

  // ---- The table: finding and sorting layers ----
  var tbody = doc.querySelector('table.layers tbody');
  var rows = tbody ? Array.prototype.slice.call(tbody.querySelectorAll('tr[data-layer]')) : [];
  var find = doc.getElementById('find');
  var onlyCheck = doc.getElementById('only-check');
  var sorting = doc.getElementById('sort');
  function applyFilter() {
    var needle = find ? find.value.toLowerCase() : '';
    var check = onlyCheck && onlyCheck.checked;
    rows.forEach(function (row) {
      var name = (row.getAttribute('data-name') || '').toLowerCase();
      var shown = name.indexOf(needle) >= 0 && (!check || row.classList.contains('check'));
      row.classList.toggle('filtered', !shown);
    });
  }
  function applySort() {
    var key = sorting ? sorting.value : 'order';
    var num = function (row, name) { return parseFloat(row.getAttribute(name)); };
    rows.slice().sort(function (a, b) {
      var d = 0;
      if (key === 'name') d = a.getAttribute('data-name').localeCompare(b.getAttribute('data-name'), 'ja');
      if (key === 'elements') d = num(b, 'data-elements') - num(a, 'data-elements');
      if (key === 'share') d = num(a, 'data-share') - num(b, 'data-share');
      return d || num(a, 'data-order') - num(b, 'data-order');
    }).forEach(function (row) { tbody.appendChild(row); });
  }
  if (find) find.addEventListener('input', applyFilter);
  if (onlyCheck) onlyCheck.addEventListener('change', applyFilter);
  if (sorting) sorting.addEventListener('change', applySort);
  if (!metaNode || !box) return;
  var meta = JSON.parse(metaNode.textContent);

  // ---- The picture's data ----
  var canvas = box.querySelector('canvas.base');
  var over = box.querySelector('canvas.over');
  var printCanvas = box.querySelector('canvas.print');
  var tip = box.querySelector('.tip');
  var status = doc.getElementById('picture-status');
  var ctx = canvas.getContext('2d', {alpha: false});
  var octx = over.getContext('2d');
  var frame = meta.frame;
  var margin = Math.max(frame.w, frame.h) / 50;
  var layers = meta.layers;
  var streams = layers.length + 1;  // the layers by code, then the boxes
  var boxStream = layers.length;
  var W = 1, H = 1, dpr = 1;
  var view = {k: 1, x: frame.x + frame.w / 2, y: frame.y + frame.h / 2};
  var fitK = 1;
  var mode = 'own';
  var diffs = {colour: true, linetype: true, width: true};
  var highlight = null, hover = null, showBoxes = false, printing = false;
  var FONT = '"IPAexGothic","IPAPGothic","IPAGothic","Noto Sans CJK JP","Noto Sans JP",sans-serif';
  var GREY = '#8a9099', GROUND = '#202428', SHEET = '#79818a', TAU = 2 * Math.PI;
  // Views that would stroke more segments than this are drawn by the page itself, a pixel wide.
  var DENSE = 1500000;

  function Grow(Type) { this.a = new Type(256); this.n = 0; this.Type = Type; }
  Grow.prototype.push = function (v) {
    if (this.n === this.a.length) {
      var b = new this.Type(this.a.length * 2);
      b.set(this.a);
      this.a = b;
    }
    this.a[this.n++] = v;
  };
  function newStream() {
    return {n: 0, head: new Grow(Uint8Array), look: new Grow(Int32Array), rec: new Grow(Float64Array),
            bb: new Grow(Float32Array), at: new Grow(Int32Array), g: new Grow(Float64Array), texts: []};
  }
  // Each stream's elements of one look together: they are drawn with one stroke.
  function group(st) {
    var looks = st.look.a, n = st.n, counts = new Map();
    for (var e = 0; e < n; e++) counts.set(looks[e], (counts.get(looks[e]) || 0) + 1);
    var starts = new Map(), groups = [], total = 0;
    counts.forEach(function (count, lk) { starts.set(lk, total); groups.push([lk, total, total + count]); total += count; });
    var order = new Int32Array(n);
    for (var f = 0; f < n; f++) { var lk = looks[f], p = starts.get(lk); order[p] = f; starts.set(lk, p + 1); }
    st.order = order;
    st.groups = groups;
    st.byLook = new Map();
    groups.forEach(function (g) { st.byLook.set(g[0], g); });
  }
  // A level's text: per stream (or per figure and layer) its elements' heads, looks, records, boxes
  // in cells and geometry.
  function decode(id, figures) {
    var node = doc.getElementById(id);
    var s = node ? node.textContent : '';
    var n = s.length, i = 0;
    function u() {
      var v = 0, m = 1, c;
      while ((c = s.charCodeAt(i++)) >= 95) { v += (c - 95) * m; m *= 32; }
      return v + (c - 63) * m;
    }
    function z() { var v = u(); return v % 2 ? -(v + 1) / 2 : v / 2; }
    var out = [], target = out, cur = null, look = 0, rec = 0, figure = -1;
    while (i < n) {
      var c = s.charCodeAt(i);
      if (c === 37) { i++; figure = u(); target = out[figure] = []; target.bb = [Infinity, Infinity, -Infinity, -Infinity]; continue; }
      if (c === 35) { i++; var si = u(); cur = target[si] = newStream(); rec = 0; continue; }
      if (c === 33) { i++; look = u(); continue; }
      var head = u(), label = head & 7;
      rec += z();
      var g = cur.g, x0, y0, x1, y1;
      cur.head.push(head);
      cur.look.push(look);
      cur.rec.push(rec);
      cur.at.push(g.n);
      if (label === 0) {
        g.push(u());
        x0 = x1 = z(); y0 = y1 = z();
        g.push(x0); g.push(y0);
      } else if (label <= 2) {
        var count = label === 1 ? 2 : u(), x = z(), y = z();
        g.push(count); g.push(x); g.push(y);
        x0 = x1 = x; y0 = y1 = y;
        for (var k = 1; k < count; k++) {
          x += z(); y += z();
          g.push(x); g.push(y);
          if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y;
        }
      } else if (label === 7) {
        var ox = z(), oy = z(), m0 = z() / 64, m1 = z() / 64, m2 = z() / 64, m3 = z() / 64, len = u() / 256;
        var units = u(), text = s.substr(i, units);
        i += units;
        if (text.indexOf('\\') >= 0) text = text.replace(/\\(.)/g, function (all, ch) { return ch === 'l' ? '<' : ch; });
        g.push(ox); g.push(oy); g.push(m0); g.push(m1); g.push(m2); g.push(m3); g.push(len); g.push(cur.texts.length);
        cur.texts.push(text);
        var line = Math.max(len, 1), corners = head & 16 ? [[1, 0], [0, -line], [1, -line]] : [[line, 0], [0, 1], [line, 1]];
        x0 = x1 = ox; y0 = y1 = oy;
        for (var q = 0; q < 3; q++) {
          var px = ox + m0 * corners[q][0] + m2 * corners[q][1], py = oy + m1 * corners[q][0] + m3 * corners[q][1];
          if (px < x0) x0 = px; if (px > x1) x1 = px; if (py < y0) y0 = py; if (py > y1) y1 = py;
        }
      } else {
        var cx = z(), cy = z(), rx = u(), ry = rx, rot = 0;
        if (head & 16) { ry = u(); rot = u(); }
        var bits = 0;
        while (bits < 62 && Math.pow(2, bits) <= rx) bits++;
        bits = Math.min(Math.max(bits + 3, 8), 30);
        var parts = Math.pow(2, bits), start = 0, sweep = parts;
        if (label === 4 || label === 6) { start = u(); sweep = z(); }
        g.push(cx); g.push(cy); g.push(rx); g.push(ry);
        g.push(rot / parts * TAU); g.push(start / parts * TAU); g.push(sweep / parts * TAU);
        x0 = cx - rx; x1 = cx + rx; y0 = cy - rx; y1 = cy + rx;
      }
      cur.bb.push(x0); cur.bb.push(y0); cur.bb.push(x1); cur.bb.push(y1);
      cur.n++;
      if (figure >= 0) {
        var fb = target.bb;
        if (x0 < fb[0]) fb[0] = x0; if (y0 < fb[1]) fb[1] = y0; if (x1 > fb[2]) fb[2] = x1; if (y1 > fb[3]) fb[3] = y1;
      }
    }
    if (figures) {
      out.forEach(function (fig) { if (fig) fig.forEach(function (st) { if (st) group(st); }); });
    } else {
      out.forEach(function (st) { if (st) group(st); });
    }
    return out;
  }

  var levels = meta.levels.map(function (l) { return {id: l.id, ratio: l.ratio, cell: l.ratio * meta.step, data: null, index: null}; });
  var figureLevels = meta.figureLevels.map(function (l) { return {id: l.id, ratio: l.ratio, cell: l.ratio * meta.step, data: null}; });
  // Per figure: its placements' matrices (in 65536ths of its scale), moves (steps) and records.
  var placements = null, layerFigures = null;
  function readPlacements() {
    if (placements) return;
    placements = [];
    var node = doc.getElementById('tavlo-placements'), s = node ? node.textContent : '', n = s.length, i = 0, rec = 0;
    function u() {
      var v = 0, m = 1, c;
      while ((c = s.charCodeAt(i++)) >= 95) { v += (c - 95) * m; m *= 32; }
      return v + (c - 63) * m;
    }
    function z() { var v = u(); return v % 2 ? -(v + 1) / 2 : v / 2; }
    while (i < n) {
      var f = u();
      rec += z();
      var p = placements[f] || (placements[f] = {n: 0, m: new Grow(Float64Array), rec: new Grow(Float64Array)});
      var x = z(), y = z();
      for (var k = 0; k < 4; k++) p.m.push(z() / 65536);
      p.m.push(x); p.m.push(y);
      p.rec.push(rec);
      p.n++;
    }
    // The figures each layer holds, from the coarsest level of figures (every level holds the same).
    layerFigures = [];
    if (!figureLevels.length) return;
    var coarsest = ensureFigures(figureLevels[figureLevels.length - 1]);
    coarsest.forEach(function (fig, f) {
      if (!fig || !placements[f]) return;
      fig.forEach(function (st, si) { if (st) (layerFigures[si] = layerFigures[si] || []).push(f); });
    });
  }
  function ensure(level) { if (!level.data) level.data = decode(level.id, false); return level; }
  function ensureFigures(level) { if (!level.data) level.data = decode(level.id, true); return level.data; }

  // ---- How a look is drawn in the view ----
  function onDark(c) { return c === '#000000' ? '#ffffff' : c; }
  function luma(c) { return 0.2126 * parseInt(c.substr(1, 2), 16) + 0.7152 * parseInt(c.substr(3, 2), 16) + 0.0722 * parseInt(c.substr(5, 2), 16); }
  function forPrint(c) { return luma(c) > 200 ? '#000000' : c; }
  function shown(c) { return printing ? forPrint(c) : onDark(c); }
  function dashOf(code) {
    var p = meta.patterns[code];
    if (p === undefined || p === null) return code <= 1 ? [] : meta.unknownPattern.map(function (v) { return v * dpr; });
    return p.map(function (mm) { return Math.max(mm * meta.dashPixels, 1) * dpr; });
  }
  function widthOf(code) { var mm = meta.widths[code] || 0; return Math.min(mm > 0 ? meta.widthBase + mm * meta.widthPixels : 1, 24) * dpr; }
  // The stroke of a look on a layer in the current view.
  function styleOf(si, lk) {
    var look = meta.looks[lk], c = look[0], t = look[1], w = look[2];
    if (si === boxStream) return {colour: printing ? '#c0007a' : '#ff4fd8', dash: [6 * dpr, 3 * dpr], width: 2.5 * dpr};
    var s = {colour: shown(c === 0 ? '#909090' : meta.colours[c] || '#909090'), dash: dashOf(t), width: widthOf(w)};
    var layer = layers[si];
    if (!layer || layer.code === 0) return s;
    if (mode === 'layer') {
      s.colour = shown(layer.templateColour);
      s.dash = t === 0 ? [] : dashOf(layer.templateLinetype);
    } else if (mode === 'diff') {
      var differs = (diffs.colour && c !== layer.colour) ||
                    (t !== 0 && ((diffs.linetype && t !== layer.linetype) || (diffs.width && w !== layer.width)));
      if (!differs) s.colour = printing ? '#b8bcc2' : GREY;
    }
    return s;
  }

  // ---- Where things go on the canvas ----
  function place(level, v, w, h) {
    var a = level.cell * v.k;
    var ox = meta.origin[0] * meta.step, oy = meta.origin[1] * meta.step;
    return {a: a, bx: (ox - v.x) * v.k + w / 2, by: (v.y - oy) * v.k + h / 2};
  }
  // A placement's matrix from its figure's cells at this level to the canvas.
  function placementMatrix(p, i, flevel, tf) {
    var m = p.m.a, o = i * 6, a = tf.a, r = flevel.ratio;
    return [a * m[o], -a * m[o + 1], a * m[o + 2], -a * m[o + 3], tf.bx + a * m[o + 4] / r, tf.by - a * m[o + 5] / r];
  }
  // The figures' level each placement is drawn from: the coarsest whose cells stay below a pixel.
  function figureLevelFor(p, i, k) {
    var m = p.m.a, o = i * 6, scale = Math.max(Math.hypot(m[o], m[o + 1]), Math.hypot(m[o + 2], m[o + 3]));
    var chosen = 0;
    for (var l = 0; l < figureLevels.length; l++) if (figureLevels[l].cell * k * scale <= 1.2) chosen = l;
    return chosen;
  }

  // ---- Vector drawing: strokes of the canvas ----
  function drawText(c2, st, e, tf, colour) {
    var g = st.g.a, at = st.at.a[e];
    var ox = g[at], oy = g[at + 1], m0 = g[at + 2], m1 = g[at + 3], m2 = g[at + 4], m3 = g[at + 5], len = g[at + 6];
    var text = st.texts[g[at + 7]], vertical = st.head.a[e] & 16;
    var a = tf.a, ex = tf.bx + ox * a, ey = tf.by - oy * a;
    var up = Math.hypot(m2, m3) * a;
    if (up < 7 * dpr) {
      // Too small to read: its line, so that it is still there.
      var line = Math.max(len, 1);
      c2.beginPath();
      if (vertical) { c2.moveTo(ex + m0 * a / 2, ey - m1 * a / 2); c2.lineTo(ex + (m0 / 2 - m2 * line) * a, ey - (m1 / 2 - m3 * line) * a); }
      else { c2.moveTo(ex + m2 * a / 3, ey - m3 * a / 3); c2.lineTo(ex + (m0 * line + m2 / 3) * a, ey - (m1 * line + m3 / 3) * a); }
      c2.lineWidth = Math.max(dpr, up / 2);
      c2.setLineDash([]);
      c2.strokeStyle = colour;
      c2.stroke();
      return;
    }
    c2.fillStyle = colour;
    if (!vertical) {
      var f = 1;
      if (len > 0) { var natural = c2.measureText(text).width / 100; if (natural > 0) f = len / natural; }
      c2.setTransform(m0 * a * f / 100, -m1 * a * f / 100, -m2 * a / 100, m3 * a / 100, ex, ey);
      c2.fillText(text, 0, 0);
    } else {
      var chars = Array.from(text), stepping = len > 0 ? len / Math.max(chars.length, 1) : 1;
      c2.textAlign = 'center';
      for (var k = 0; k < chars.length; k++) {
        // Each character upright, centred in the column, one step below the one before.
        var u = 0.5, v = -(k + 0.85) * stepping;
        c2.setTransform(m0 * a / 100, -m1 * a / 100, -m2 * a / 100, m3 * a / 100,
                        ex + (m0 * u + m2 * v) * a, ey - (m1 * u + m3 * v) * a);
        c2.fillText(chars[k], 0, 0);
      }
      c2.textAlign = 'left';
    }
    c2.setTransform(1, 0, 0, 1, 0, 0);
  }
  // The element's path, through the matrix M from its cells to the canvas.
  function pathOf(c2, st, e, M) {
    var g = st.g.a, at = st.at.a[e], label = st.head.a[e] & 7;
    var A = M[0], B = M[1], C = M[2], D = M[3], E = M[4], F = M[5], x, y;
    if (label === 0) {
      x = A * g[at + 1] + C * g[at + 2] + E; y = B * g[at + 1] + D * g[at + 2] + F;
      c2.moveTo(x - 0.5, y); c2.lineTo(x + 0.5, y);
    } else if (label <= 2) {
      var count = g[at];
      c2.moveTo(A * g[at + 1] + C * g[at + 2] + E, B * g[at + 1] + D * g[at + 2] + F);
      for (var k = 1; k < count; k++) {
        x = g[at + 1 + 2 * k]; y = g[at + 2 + 2 * k];
        c2.lineTo(A * x + C * y + E, B * x + D * y + F);
      }
    } else {
      rim(g, at, label, M, 3, 720, function (px, py, i) { if (i === 0) c2.moveTo(px, py); else c2.lineTo(px, py); });
    }
  }
  // The points along a curve's rim on the canvas, through M, some `apart` pixels from each other (at
  // most `most` of them), each handed to `visit` with its number.
  function rim(g, at, label, M, apart, most, visit) {
    var A = M[0], B = M[1], C = M[2], D = M[3], E = M[4], F = M[5];
    var cx = g[at], cy = g[at + 1], rx = g[at + 2], ry = g[at + 3], rot = g[at + 4], start = g[at + 5], sweep = g[at + 6];
    var whole = label === 3 || label === 5 || Math.abs(sweep) >= TAU;
    var n = Math.max(6, Math.min(most, Math.ceil(Math.sqrt(Math.abs(A * D - B * C)) * Math.max(rx, ry) * (whole ? TAU : Math.abs(sweep)) / apart)));
    var t0 = whole ? 0 : start, dt = (whole ? TAU : sweep) / n, cr = Math.cos(rot), sr = Math.sin(rot);
    for (var i = 0; i <= n; i++) {
      var t = t0 + dt * i, ex = rx * Math.cos(t), ey = ry * Math.sin(t);
      var x = cx + ex * cr - ey * sr, y = cy + ex * sr + ey * cr;
      visit(A * x + C * y + E, B * x + D * y + F, i);
    }
  }
  function visibleCells(tf, w, h, pad) {
    return [(-pad - tf.bx) / tf.a, (tf.by - h - pad) / tf.a, (w + pad - tf.bx) / tf.a, (tf.by + pad) / tf.a];
  }
  function outside(bb, b, vis) { return bb[b + 2] < vis[0] || bb[b] > vis[2] || bb[b + 3] < vis[1] || bb[b + 1] > vis[3]; }
  // The placements of a figure that the canvas shows, each with its matrix and figures' level; worked
  // out once for a view, which every layer of the figure draws.
  var seen = {key: '', figures: new Map()};
  function visiblePlacements(f, v, w, h) {
    var key = [v.k, v.x, v.y, w, h, figureLevels.length].join('|');
    if (seen.key !== key) { seen.key = key; seen.figures = new Map(); }
    var known = seen.figures.get(f);
    if (!known) { known = placementsInView(f, v, w, h); seen.figures.set(f, known); }
    return known;
  }
  function placementsInView(f, v, w, h) {
    var p = placements[f], out = [];
    if (!p) return out;
    for (var i = 0; i < p.n; i++) {
      var l = figureLevelFor(p, i, v.k), flevel = figureLevels[l];
      var fig = ensureFigures(flevel)[f];
      if (!fig) continue;
      var tf = place(flevel, v, w, h), M = placementMatrix(p, i, flevel, tf), b = fig.bb;
      var xs = [b[0], b[2], b[0], b[2]], ys = [b[1], b[1], b[3], b[3]], x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
      for (var c = 0; c < 4; c++) {
        var x = M[0] * xs[c] + M[2] * ys[c] + M[4], y = M[1] * xs[c] + M[3] * ys[c] + M[5];
        if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y;
      }
      if (x1 < -16 || y1 < -16 || x0 > w + 16 || y0 > h + 16) continue;
      out.push({i: i, fig: fig, M: M});
    }
    return out;
  }
  var identity = function (tf) { return [tf.a, 0, 0, -tf.a, tf.bx, tf.by]; };
  function drawStream(c2, level, si, v, w, h, only, dense) {
    var st = level.data[si], drawn = 0;
    var raster = dense ? dense.raster : null;
    c2.lineCap = 'butt';
    c2.font = '100px ' + FONT;
    c2.textBaseline = 'alphabetic';
    c2.textAlign = 'left';
    if (st) {
      var tf = place(level, v, w, h), vis = visibleCells(tf, w, h, 16 * dpr), M = identity(tf);
      var bb = st.bb.a, heads = st.head.a, order = st.order;
      for (var gi = 0; gi < st.groups.length; gi++) {
        var grp = st.groups[gi], lk = grp[0];
        if (only && !only(lk)) continue;
        var s = styleOf(si, lk), texts = null, any = false;
        if (raster) raster.style(s); else c2.beginPath();
        for (var o = grp[1]; o < grp[2]; o++) {
          var e = order[o];
          if (outside(bb, e * 4, vis)) continue;
          drawn++;
          if ((heads[e] & 7) === 7) { (texts = texts || []).push(e); continue; }
          if (raster) raster.element(st, e, M); else pathOf(c2, st, e, M);
          any = true;
        }
        if (any && !raster) {
          c2.strokeStyle = s.colour;
          c2.lineWidth = s.width;
          c2.setLineDash(s.dash);
          c2.stroke();
        }
        if (texts && !raster) for (var q = 0; q < texts.length; q++) drawText(c2, st, texts[q], tf, s.colour);
        if (texts && raster) for (var q2 = 0; q2 < texts.length; q2++) raster.text(st, texts[q2], tf, s.colour);
      }
    }
    // The placed figures' elements on this layer, one stroke for each look.
    var figs = layerFigures && layerFigures[si];
    if (!figs) return drawn;
    var todo = new Map();
    figs.forEach(function (f) {
      visiblePlacements(f, v, w, h).forEach(function (vp) {
        var fst = vp.fig[si];
        if (!fst) return;
        fst.groups.forEach(function (grp) {
          if (only && !only(grp[0])) return;
          var list = todo.get(grp[0]);
          if (!list) todo.set(grp[0], list = []);
          list.push(fst, grp, vp.M);
        });
      });
    });
    todo.forEach(function (list, lk) {
      var s = styleOf(si, lk);
      if (raster) raster.style(s); else c2.beginPath();
      for (var j = 0; j < list.length; j += 3) {
        var fst = list[j], grp = list[j + 1], M = list[j + 2];
        for (var o = grp[1]; o < grp[2]; o++) {
          if (raster) raster.element(fst, fst.order[o], M); else pathOf(c2, fst, fst.order[o], M);
          drawn++;
        }
      }
      if (!raster) {
        c2.strokeStyle = s.colour;
        c2.lineWidth = s.width;
        c2.setLineDash(s.dash);
        c2.stroke();
      }
    });
    return drawn;
  }

  // ---- Dense views: drawn a pixel wide by the page itself into the layer's pixels ----
  function Raster(w, h) {
    this.w = w; this.h = h;
    this.image = new ImageData(w, h);
    this.px = new Uint32Array(this.image.data.buffer);
    this.colour = 0; this.dash = null; this.phase = 0; this.thick = false;
    this.pending = [];
  }
  Raster.prototype.clear = function () { this.px.fill(0); this.pending.length = 0; };
  Raster.prototype.style = function (s) {
    var c = s.colour;
    this.colour = (0xff000000 | (parseInt(c.substr(5, 2), 16) << 16) | (parseInt(c.substr(3, 2), 16) << 8) | parseInt(c.substr(1, 2), 16)) >>> 0;
    this.dash = s.dash.length ? s.dash : null;
    this.total = 0;
    if (this.dash) for (var i = 0; i < this.dash.length; i++) this.total += this.dash[i];
    this.thick = s.width >= 2.5 * dpr;
  };
  Raster.prototype.on = function () {
    if (!this.dash) return true;
    var p = this.phase % this.total, i = 0;
    while (p >= this.dash[i]) { p -= this.dash[i]; i++; }
    return (i & 1) === 0;
  };
  Raster.prototype.segment = function (x0, y0, x1, y1) {
    var w = this.w, h = this.h;
    // Cut to the canvas first: a segment far beyond it is not walked pixel by pixel.
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= w && x1 >= w) || (y0 >= h && y1 >= h)) { this.phase += Math.hypot(x1 - x0, y1 - y0); return; }
    if (x0 < -w || x0 > 2 * w || y0 < -h || y0 > 2 * h || x1 < -w || x1 > 2 * w || y1 < -h || y1 > 2 * h) {
      var t0 = 0, t1 = 1, dx0 = x1 - x0, dy0 = y1 - y0, p = [-dx0, dx0, -dy0, dy0], q = [x0, w - 1 - x0, y0, h - 1 - y0];
      for (var k = 0; k < 4; k++) {
        if (p[k] === 0) { if (q[k] < 0) return; continue; }
        var r = q[k] / p[k];
        if (p[k] < 0) { if (r > t0) t0 = r; } else if (r < t1) t1 = r;
      }
      if (t0 > t1) return;
      var nx0 = x0 + t0 * dx0, ny0 = y0 + t0 * dy0;
      x1 = x0 + t1 * dx0; y1 = y0 + t1 * dy0; x0 = nx0; y0 = ny0;
    }
    x0 = Math.round(x0); y0 = Math.round(y0); x1 = Math.round(x1); y1 = Math.round(y1);
    var dx = Math.abs(x1 - x0), sx = x0 < x1 ? 1 : -1, dy = -Math.abs(y1 - y0), sy = y0 < y1 ? 1 : -1, err = dx + dy;
    var px = this.px, c = this.colour, dash = this.dash, thick = this.thick;
    for (;;) {
      if (x0 >= 0 && x0 < w && y0 >= 0 && y0 < h && (!dash || this.on())) {
        px[y0 * w + x0] = c;
        if (thick && x0 + 1 < w && y0 + 1 < h) { px[y0 * w + x0 + 1] = c; px[(y0 + 1) * w + x0] = c; }
      }
      if (x0 === x1 && y0 === y1) break;
      var e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
      this.phase++;
    }
  };
  Raster.prototype.element = function (st, e, M) {
    var g = st.g.a, at = st.at.a[e], label = st.head.a[e] & 7;
    var A = M[0], B = M[1], C = M[2], D = M[3], E = M[4], F = M[5], x, y, lx, ly;
    this.phase = 0;
    if (label === 0) {
      x = Math.round(A * g[at + 1] + C * g[at + 2] + E); y = Math.round(B * g[at + 1] + D * g[at + 2] + F);
      if (x >= 0 && x < this.w && y >= 0 && y < this.h) this.px[y * this.w + x] = this.colour;
    } else if (label <= 2) {
      var count = g[at];
      lx = A * g[at + 1] + C * g[at + 2] + E; ly = B * g[at + 1] + D * g[at + 2] + F;
      for (var k = 1; k < count; k++) {
        var qx = g[at + 1 + 2 * k], qy = g[at + 2 + 2 * k];
        x = A * qx + C * qy + E; y = B * qx + D * qy + F;
        this.segment(lx, ly, x, y);
        lx = x; ly = y;
      }
    } else {
      var raster = this;
      rim(g, at, label, M, 4, 360, function (px, py, i) {
        if (i > 0) raster.segment(lx, ly, px, py);
        lx = px; ly = py;
      });
    }
  };
  // Texts too small to read are their line among the pixels; the others go onto the canvas after the
  // pixels, as in a view that is not dense.
  Raster.prototype.text = function (st, e, tf, colour) {
    var g = st.g.a, at = st.at.a[e], a = tf.a;
    if (Math.hypot(g[at + 4], g[at + 5]) * a >= 7 * dpr) { this.pending.push([st, e, tf, colour]); return; }
    var ex = tf.bx + g[at] * a, ey = tf.by - g[at + 1] * a, line = Math.max(g[at + 6], 1);
    var m0 = g[at + 2], m1 = g[at + 3], m2 = g[at + 4], m3 = g[at + 5];
    this.phase = 0;
    this.dash = null;
    if (st.head.a[e] & 16) this.segment(ex + m0 * a / 2, ey - m1 * a / 2, ex + (m0 / 2 - m2 * line) * a, ey - (m1 / 2 - m3 * line) * a);
    else this.segment(ex + m2 * a / 3, ey - m3 * a / 3, ex + (m0 * line + m2 / 3) * a, ey - (m1 * line + m3 / 3) * a);
  };
  Raster.prototype.finish = function (c2) {
    c2.putImageData(this.image, 0, 0);
    for (var i = 0; i < this.pending.length; i++) {
      var p = this.pending[i];
      drawText(c2, p[0], p[1], p[2], p[3]);
    }
    this.pending.length = 0;
  };
  var raster = null;
  function rasterFor(w, h) {
    if (!raster || raster.w !== w || raster.h !== h) raster = new Raster(w, h);
    return raster;
  }
  // Whether the view strokes too many segments for the canvas: the level's and the placements' in the
  // part of the frame that is seen.
  function denseView(level, v) {
    var seenW = Math.min(W / v.k, frame.w + 2 * margin), seenH = Math.min(H / v.k, frame.h + 2 * margin);
    var share = Math.min(1, (seenW * seenH) / ((frame.w + 2 * margin) * (frame.h + 2 * margin)));
    var segments = (meta.levels[levels.indexOf(level)] || {segments: 0}).segments;
    if (figureLevels.length) {
      var l = 0;
      for (var k = 0; k < figureLevels.length; k++) if (figureLevels[k].cell * v.k <= 1.2) l = k;
      segments += meta.figureLevels[l].segments;
    }
    return segments * share > DENSE;
  }
  // A stream into a cache's canvas, as strokes or as pixels.
  function render(c2, level, si, v, w, h) {
    if (state.dense) {
      var r = rasterFor(w, h);
      r.clear();
      var n = drawStream(c2, level, si, v, w, h, null, {raster: r, texts: []});
      r.finish(c2);
      return n;
    }
    return drawStream(c2, level, si, v, w, h, null, null);
  }

  // ---- Which level the view draws: the coarsest whose cells are below a pixel ----
  function levelFor(k) {
    var chosen = 0;
    for (var l = 0; l < levels.length; l++) if (levels[l].cell * k <= 0.75) chosen = l;
    return chosen;
  }

  // ---- Layers drawn one by one into caches, put together on the canvas ----
  var visible = [];
  for (var s0 = 0; s0 < streams; s0++) visible.push(false);
  function readBoxes() {
    for (var code = 0; code < layers.length; code++) {
      var input = doc.getElementById('s' + layers[code].code);
      visible[code] = input ? input.checked : true;
    }
    visible[boxStream] = showBoxes;
  }
  var caches = [];
  var MAX_CACHES = 64;
  function cacheFor(si) {
    var c = caches[si];
    if (!c) {
      var cv = doc.createElement('canvas');
      c = caches[si] = {cv: cv, c2: cv.getContext('2d', {willReadFrequently: true}), key: '', view: null};
    }
    if (c.cv.width !== W || c.cv.height !== H) { c.cv.width = W; c.cv.height = H; c.key = ''; c.view = null; }
    return c;
  }
  function viewKey() { return [state.level, state.dense, mode, diffs.colour, diffs.linetype, diffs.width, view.k, view.x, view.y, W, H].join('|'); }
  function weight(si) {
    var l = levels[state.level], n = l && l.data && l.data[si] ? l.data[si].n : 0;
    if (layerFigures && layerFigures[si]) n += layerFigures[si].length * 100;
    return n;
  }
  var cached = new Set();
  function cachedStreams() {
    // The heaviest layers keep a cache of their own; the others are drawn straight onto the canvas.
    var list = [];
    for (var si = 0; si < streams; si++) if (weight(si) > 0) list.push(si);
    list.sort(function (a, b) { return weight(b) - weight(a); });
    return new Set(list.slice(0, MAX_CACHES));
  }
  function hasContent(si) {
    var level = levels[state.level];
    return (level && level.data && level.data[si]) || (layerFigures && layerFigures[si]);
  }
  function composite() {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = GROUND;
    ctx.fillRect(0, 0, W, H);
    if (frame.sheet) {
      ctx.strokeStyle = SHEET;
      ctx.lineWidth = dpr;
      ctx.setLineDash([]);
      ctx.strokeRect((frame.x - view.x) * view.k + W / 2, (view.y - frame.y - frame.h) * view.k + H / 2, frame.w * view.k, frame.h * view.k);
    }
    var key = viewKey(), level = levels[state.level];
    for (var si = 0; si < streams; si++) {
      if (!visible[si] || !level || !level.data || !hasContent(si)) continue;
      if (!cached.has(si)) { drawStream(ctx, level, si, view, W, H, null, null); continue; }
      var c = caches[si];
      if (!c || !c.view) continue;
      if (c.key === key) {
        ctx.drawImage(c.cv, 0, 0);
      } else {
        // Drawn for another view: moved and scaled to this one until it is drawn again.
        var sc = view.k / c.view.k;
        ctx.setTransform(sc, 0, 0, sc, W / 2 - sc * W / 2 + (c.view.x - view.x) * view.k, H / 2 - sc * H / 2 + (view.y - c.view.y) * view.k);
        ctx.drawImage(c.cv, 0, 0);
        ctx.setTransform(1, 0, 0, 1, 0, 0);
      }
    }
    drawOverlay();
  }

  var pending = 0, waiting = [], settleTimer = 0;
  function schedule(now) {
    if (pending) return;
    pending = (now ? setTimeout(step, 0) : requestAnimationFrame(step)) || 1;
  }
  function step() {
    pending = 0;
    var wanted = levelFor(view.k);
    if (wanted !== state.level) { ensure(levels[wanted]); state.level = wanted; cached = cachedStreams(); }
    state.dense = denseView(levels[state.level], view);
    var key = viewKey(), level = levels[state.level], began = performance.now(), left = false;
    for (var si = 0; si < streams; si++) {
      if (!visible[si] || !cached.has(si) || !hasContent(si)) continue;
      var c = cacheFor(si);
      if (c.key === key) continue;
      // The page answers the user in between, a quarter of a second at most.
      if (performance.now() - began > 250) { left = true; break; }
      c.c2.setTransform(1, 0, 0, 1, 0, 0);
      c.c2.clearRect(0, 0, W, H);
      render(c.c2, level, si, view, W, H);
      c.key = key;
      c.view = {k: view.k, x: view.x, y: view.y};
    }
    composite();
    if (left) { schedule(true); return; }
    state.renders++;
    if (!state.drawn) {
      state.drawn = true;
      state.firstDrawn = performance.now();
      root.setAttribute('data-picture', 'drawn');
    }
    requestAnimationFrame(function () {
      var w = waiting;
      waiting = [];
      w.forEach(function (resolve) { resolve(performance.now()); });
    });
  }
  // Resolves once everything asked for is drawn and on the screen.
  state.idle = function () {
    return new Promise(function (resolve) {
      waiting.push(resolve);
      if (!pending && !settleTimer) schedule();
    });
  };
  function invalidate() {
    for (var si = 0; si < caches.length; si++) if (caches[si]) caches[si].key = '';
    schedule();
  }
  // While the view moves, the caches are shown moved; they are drawn again once it rests.
  function viewChanged() {
    hover = null;
    tip.hidden = true;
    composite();
    if (settleTimer) clearTimeout(settleTimer);
    settleTimer = setTimeout(function () { settleTimer = 0; schedule(); }, 120);
  }

  // ---- Size, fit and zoom ----
  function resize() {
    dpr = window.devicePixelRatio || 1;
    var rect = box.getBoundingClientRect();
    var w = Math.max(1, Math.round(rect.width * dpr)), h = Math.max(1, Math.round(rect.height * dpr));
    if (w === W && h === H) return false;
    var first = W === 1, centre = {x: view.x, y: view.y}, scale = view.k / fitK;
    W = canvas.width = over.width = w;
    H = canvas.height = over.height = h;
    fitK = Math.min(W / (frame.w + 2 * margin), H / (frame.h + 2 * margin));
    if (first) { fit(); } else { view.k = fitK * scale; view.x = centre.x; view.y = centre.y; }
    return true;
  }
  function fit() {
    view.k = fitK;
    view.x = frame.x + frame.w / 2;
    view.y = frame.y + frame.h / 2;
  }
  var MIN_ZOOM = 1 / 16, MAX_ZOOM = 4096;
  function zoomAt(factor, px, py) {
    var k = Math.min(Math.max(view.k * factor, fitK * MIN_ZOOM), fitK * MAX_ZOOM);
    // The point under the pointer stays where it is.
    var mx = view.x + (px - W / 2) / view.k, my = view.y - (py - H / 2) / view.k;
    view.k = k;
    view.x = mx - (px - W / 2) / k;
    view.y = my + (py - H / 2) / k;
    viewChanged();
  }
  function pan(dx, dy) {
    view.x -= dx / view.k;
    view.y += dy / view.k;
    viewChanged();
  }
  state.view = function () { return {k: view.k / fitK, x: view.x, y: view.y}; };
  function devicePoint(event) {
    var rect = canvas.getBoundingClientRect();
    return {x: (event.clientX - rect.left) * dpr, y: (event.clientY - rect.top) * dpr};
  }
  box.addEventListener('wheel', function (event) {
    event.preventDefault();
    var p = devicePoint(event), delta = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaY;
    zoomAt(Math.exp(-delta * (event.ctrlKey ? 0.01 : 0.002)), p.x, p.y);
  }, {passive: false});
  var pointers = new Map();
  box.addEventListener('pointerdown', function (event) {
    if (box.setPointerCapture) box.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, devicePoint(event));
  });
  box.addEventListener('pointermove', function (event) {
    var p = devicePoint(event);
    if (!pointers.has(event.pointerId)) { hoverAt(p); return; }
    var before = pointers.get(event.pointerId);
    if (pointers.size >= 2) {
      // Two fingers: the distance between them zooms around their middle.
      var other = null;
      pointers.forEach(function (q, id) { if (id !== event.pointerId) other = q; });
      var d0 = Math.hypot(before.x - other.x, before.y - other.y), d1 = Math.hypot(p.x - other.x, p.y - other.y);
      if (d0 > 0) zoomAt(d1 / d0, (p.x + other.x) / 2, (p.y + other.y) / 2);
    } else if (p.x !== before.x || p.y !== before.y) {
      pan(p.x - before.x, p.y - before.y);
    }
    pointers.set(event.pointerId, p);
  });
  function release(event) { pointers.delete(event.pointerId); }
  box.addEventListener('pointerup', release);
  box.addEventListener('pointercancel', release);
  box.addEventListener('pointerleave', function () { hover = null; tip.hidden = true; drawOverlay(); });
  box.addEventListener('keydown', function (event) {
    var d = Math.min(W, H) / 8;
    var keys = {
      '+': function () { zoomAt(1.25, W / 2, H / 2); }, '=': function () { zoomAt(1.25, W / 2, H / 2); },
      '-': function () { zoomAt(0.8, W / 2, H / 2); }, '_': function () { zoomAt(0.8, W / 2, H / 2); },
      '0': function () { fit(); viewChanged(); },
      'ArrowLeft': function () { pan(d, 0); }, 'ArrowRight': function () { pan(-d, 0); },
      'ArrowUp': function () { pan(0, d); }, 'ArrowDown': function () { pan(0, -d); },
      'Escape': function () { whole(false); setHighlight(null); }
    };
    var action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });
  function button(id, action) { var b = doc.getElementById(id); if (b) b.addEventListener('click', action); return b; }
  button('pic-fit', function () { fit(); viewChanged(); });
  button('pic-in', function () { zoomAt(1.5, W / 2, H / 2); });
  button('pic-out', function () { zoomAt(1 / 1.5, W / 2, H / 2); });
  var wholeButton = button('pic-whole', function () { whole(!box.classList.contains('whole')); });
  function whole(on) {
    if (box.classList.contains('whole') === on) return;
    box.classList.toggle('whole', on);
    doc.body.classList.toggle('picture-only', on);
    if (wholeButton) {
      wholeButton.setAttribute('aria-pressed', on ? 'true' : 'false');
      wholeButton.textContent = on ? meta.words.back : meta.words.whole;
      // The button stays at hand while the picture takes the window.
      if (on) box.appendChild(wholeButton); else doc.getElementById('pic-buttons').appendChild(wholeButton);
    }
    if (resize()) invalidate();
    box.focus();
  }
  window.addEventListener('resize', function () { if (resize()) invalidate(); });

  // ---- Views, layers, boxes ----
  function readView() {
    var checked = doc.querySelector('input[name=view]:checked');
    mode = checked ? checked.id.replace('v-', '') : 'own';
    ['colour', 'linetype', 'width'].forEach(function (name) {
      var input = doc.getElementById('d-' + name);
      diffs[name] = input ? input.checked : true;
    });
    var boxesInput = doc.getElementById('show-boxes');
    showBoxes = boxesInput ? boxesInput.checked : false;
  }
  doc.addEventListener('change', function (event) {
    var target = event.target;
    if (target.name === 'view' || /^d-/.test(target.id)) { readView(); invalidate(); return; }
    if (target.id === 'show-boxes' || /^s\d+$/.test(target.id)) {
      readView();
      readBoxes();
      composite();
      schedule();
    }
  });

  // ---- What an element is: hover ----
  function segmentDistance(px, py, x0, y0, x1, y1) {
    var dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
    var t = l2 > 0 ? Math.max(0, Math.min(1, ((px - x0) * dx + (py - y0) * dy) / l2)) : 0;
    return Math.hypot(px - x0 - t * dx, py - y0 - t * dy);
  }
  // How far the element lies from the point, through the matrix M from its cells to the canvas.
  function distance(st, e, M, px, py) {
    var g = st.g.a, at = st.at.a[e], label = st.head.a[e] & 7;
    var A = M[0], B = M[1], C = M[2], D = M[3], E = M[4], F = M[5];
    if (label === 0) return Math.hypot(px - (A * g[at + 1] + C * g[at + 2] + E), py - (B * g[at + 1] + D * g[at + 2] + F));
    var best = Infinity, lx, ly, x, y, k;
    if (label <= 2) {
      for (k = 0; k < g[at]; k++) {
        var qx = g[at + 1 + 2 * k], qy = g[at + 2 + 2 * k];
        x = A * qx + C * qy + E; y = B * qx + D * qy + F;
        if (k > 0) best = Math.min(best, segmentDistance(px, py, lx, ly, x, y));
        lx = x; ly = y;
      }
      return best;
    }
    if (label === 7) {
      // Inside the text's box.
      var m0 = g[at + 2], m1 = g[at + 3], m2 = g[at + 4], m3 = g[at + 5], line = Math.max(g[at + 6], 1);
      var cx = (px - E) / A - g[at], cy = (py - F) / D - g[at + 1], det = m0 * m3 - m2 * m1;
      if (det === 0) return Infinity;
      var u = (cx * m3 - cy * m2) / det, v = (cy * m0 - cx * m1) / det;
      var inside = st.head.a[e] & 16 ? u >= 0 && u <= 1 && v <= 0 && v >= -line : u >= 0 && u <= line && v >= 0 && v <= 1;
      return inside ? 0 : Infinity;
    }
    rim(g, at, label, M, 3, 720, function (x2, y2, i) {
      if (i > 0) best = Math.min(best, segmentDistance(px, py, lx, ly, x2, y2));
      lx = x2; ly = y2;
    });
    return best;
  }
  function hit(p) {
    var level = levels[state.level];
    if (!level || !level.data) return null;
    var tf = place(level, view, W, H), M = identity(tf), tol = 5 * dpr, best = null, bestDistance = tol;
    var cx = (p.x - tf.bx) / tf.a, cy = (tf.by - p.y) / tf.a, reach = tol / tf.a;
    for (var si = 0; si < streams; si++) {
      if (!visible[si]) continue;
      var st = level.data[si];
      if (st) {
        var bb = st.bb.a;
        for (var e = 0; e < st.n; e++) {
          var b = e * 4;
          if (cx < bb[b] - reach || cx > bb[b + 2] + reach || cy < bb[b + 1] - reach || cy > bb[b + 3] + reach) continue;
          var d = distance(st, e, M, p.x, p.y);
          // Later layers lie on top; at the same distance the one drawn last wins.
          if (d <= bestDistance) { bestDistance = d; best = {si: si, st: st, e: e, rec: st.rec.a[e], M: M}; }
        }
      }
      var figs = layerFigures && layerFigures[si];
      if (!figs) continue;
      for (var j = 0; j < figs.length; j++) {
        var f = figs[j], pl = placements[f];
        visiblePlacements(f, view, W, H).forEach(function (vp) {
          var fst = vp.fig[si];
          if (!fst) return;
          var Mi = vp.M;
          for (var fe = 0; fe < fst.n; fe++) {
            var dd = distance(fst, fe, Mi, p.x, p.y);
            if (dd <= bestDistance) { bestDistance = dd; best = {si: si, st: fst, e: fe, rec: pl.rec.a[vp.i], placed: true, M: Mi}; }
          }
        });
      }
    }
    return best;
  }
  function describe(found) {
    var st = found.st, e = found.e, head = st.head.a[e], label = head & 7, look = meta.looks[st.look.a[e]];
    var layer = found.si < layers.length ? layers[found.si] : null;
    var kind = label === 0 ? meta.kindNames[st.g.a[st.at.a[e]]] + meta.words.merged : meta.kindNames[label];
    if (found.placed || head & 8) kind += meta.words.placed;
    if (found.si === boxStream) kind = meta.words.box;
    var lines = [meta.words.layer + ' ' + (layer ? layer.name : ''), kind + ' #' + found.rec,
                 meta.words.colour + ' ' + (meta.colourNames[look[0]] || look[0])];
    if (label !== 7) {
      lines.push(meta.words.linetype + ' ' + (meta.linetypeNames[look[1]] || look[1]) + '　' +
                 meta.words.width + ' ' + (meta.widthNames[look[2]] || look[2]));
    }
    // What a by-layer template would change of it.
    if (layer && layer.code > 0) {
      var differs = [];
      if (look[0] !== layer.colour) differs.push(meta.words.colour);
      if (label !== 7 && look[1] !== layer.linetype) differs.push(meta.words.linetype);
      if (label !== 7 && look[2] !== layer.width) differs.push(meta.words.width);
      lines.push(differs.length ? meta.words.differs + differs.join('・') : meta.words.same);
    }
    return lines;
  }
  var hoverFrame = 0, hoverPoint = null;
  function hoverAt(p) {
    hoverPoint = p;
    if (hoverFrame) return;
    hoverFrame = requestAnimationFrame(function () {
      hoverFrame = 0;
      var found = hit(hoverPoint);
      hover = found;
      state.hovered = found ? describe(found) : null;
      if (found) {
        tip.textContent = '';
        state.hovered.forEach(function (line) { var div = doc.createElement('div'); div.textContent = line; tip.appendChild(div); });
        tip.hidden = false;
        var left = hoverPoint.x / dpr + 14, top = hoverPoint.y / dpr + 14, rect = box.getBoundingClientRect();
        if (left + tip.offsetWidth > rect.width) left = Math.max(0, hoverPoint.x / dpr - tip.offsetWidth - 8);
        if (top + tip.offsetHeight > rect.height) top = Math.max(0, hoverPoint.y / dpr - tip.offsetHeight - 8);
        tip.style.left = left + 'px';
        tip.style.top = top + 'px';
      } else {
        tip.hidden = true;
      }
      drawOverlay();
    });
  }

  // ---- Highlight: the elements of one value of the table ----
  var ATTRS = {colour: 0, linetype: 1, width: 2};
  function setHighlight(h) {
    highlight = h;
    var marked = doc.querySelectorAll('.val.on');
    for (var i = 0; i < marked.length; i++) marked[i].classList.remove('on');
    if (h) {
      h.node.classList.add('on');
      var input = doc.getElementById('s' + layers[h.layer].code);
      if (input && !input.checked) { input.checked = true; readBoxes(); schedule(); }
    }
    if (status) status.textContent = h ? h.text + meta.words.highlighted : '';
    state.highlighted = h ? h.text : null;
    drawOverlay();
  }
  function drawOverlay() {
    octx.setTransform(1, 0, 0, 1, 0, 0);
    octx.clearRect(0, 0, W, H);
    var level = levels[state.level];
    if (!level || !level.data) return;
    if (highlight) {
      octx.fillStyle = 'rgba(32,36,40,0.75)';
      octx.fillRect(0, 0, W, H);
      var attr = ATTRS[highlight.attr], code = highlight.code, saved = mode;
      mode = 'own';
      drawStream(octx, level, highlight.layer, view, W, H, function (lk) { return meta.looks[lk][attr] === code; }, null);
      mode = saved;
    }
    if (hover) {
      var M = hover.M;
      octx.beginPath();
      if ((hover.st.head.a[hover.e] & 7) === 7) {
        var bb = hover.st.bb.a, b = hover.e * 4;
        octx.rect(M[4] + bb[b] * M[0], M[5] + bb[b + 3] * M[3], (bb[b + 2] - bb[b]) * M[0], (bb[b + 3] - bb[b + 1]) * -M[3]);
      } else {
        pathOf(octx, hover.st, hover.e, M);
      }
      octx.setLineDash([]);
      octx.lineWidth = 5 * dpr;
      octx.strokeStyle = 'rgba(255,255,255,0.5)';
      octx.stroke();
      octx.lineWidth = 2 * dpr;
      octx.strokeStyle = '#00e5ff';
      octx.stroke();
    }
  }
  doc.addEventListener('click', function (event) {
    var node = event.target.closest ? event.target.closest('.val') : null;
    if (!node) return;
    var h = {layer: +node.getAttribute('data-layer'), attr: node.getAttribute('data-attr'),
             code: +node.getAttribute('data-code'), node: node, text: node.getAttribute('data-what') || ''};
    if (highlight && highlight.node === node) h = null;
    setHighlight(h);
  });
  doc.addEventListener('keydown', function (event) {
    if ((event.key === 'Enter' || event.key === ' ') && event.target.classList && event.target.classList.contains('val')) {
      event.preventDefault();
      event.target.click();
    }
  });
  var values = doc.querySelectorAll('.val');
  for (var vi = 0; vi < values.length; vi++) {
    values[vi].setAttribute('role', 'button');
    values[vi].setAttribute('tabindex', '0');
  }

  // ---- Printing: the picture drawn anew on a light ground, at the paper's width ----
  window.addEventListener('beforeprint', function () {
    if (!printCanvas) return;
    var pw = 2400, ph = Math.round(pw * (frame.h + 2 * margin) / (frame.w + 2 * margin));
    printCanvas.width = pw;
    printCanvas.height = ph;
    var c2 = printCanvas.getContext('2d'), savedDpr = dpr, savedDense = state.dense;
    printing = true;
    dpr = 2;
    c2.fillStyle = '#ffffff';
    c2.fillRect(0, 0, pw, ph);
    var k = Math.min(pw / (frame.w + 2 * margin), ph / (frame.h + 2 * margin));
    var v = {k: k, x: frame.x + frame.w / 2, y: frame.y + frame.h / 2};
    var level = ensure(levels[levelFor(k)]);
    if (frame.sheet) {
      c2.strokeStyle = '#555555';
      c2.lineWidth = 2;
      c2.strokeRect((frame.x - v.x) * k + pw / 2, (v.y - frame.y - frame.h) * k + ph / 2, frame.w * k, frame.h * k);
    }
    state.dense = denseView(level, v);
    var layer = doc.createElement('canvas');
    layer.width = pw;
    layer.height = ph;
    var lc = layer.getContext('2d');
    for (var si = 0; si < streams; si++) {
      if (!visible[si] || !hasContent(si)) continue;
      lc.clearRect(0, 0, pw, ph);
      render(lc, level, si, v, pw, ph);
      c2.drawImage(layer, 0, 0);
    }
    printing = false;
    dpr = savedDpr;
    state.dense = savedDense;
  });

  // ---- The first picture ----
  readView();
  readBoxes();
  resize();
  readPlacements();
  state.level = levelFor(view.k);
  ensure(levels[state.level]);
  cached = cachedStreams();
  schedule();
})();
)js";

}  // namespace tavlo::output
