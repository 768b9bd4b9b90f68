#include "ctl/web_monitor_assets.h"

namespace tavrin::ctl {

const char* MonitorHtml() {
    return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Rooms - tavrinctl</title>
<link rel="stylesheet" href="/monitor.css">
<script src="/monitor.js" defer></script>
</head>
<body>
<header>
<h1>Rooms</h1>
<label>Show
<select id="filter">
<option value="all">all rooms</option>
<option value="faulty">faulty rooms</option>
<option value="down">down</option>
<option value="picture">picture not ok</option>
<option value="login">no login</option>
<option value="recording">recording</option>
<option value="idle">not recording</option>
</select></label>
<span id="summary">loading</span>
<span id="stale"></span>
<a href="/metrics">metrics</a>
</header>
<p id="note" hidden></p>
<main id="rooms"></main>
<noscript><p>The room tiles need JavaScript; <a href="/metrics">/metrics</a> has the same facts.</p></noscript>
</body>
</html>
)html";
}

const char* MonitorScript() {
    return R"js('use strict';
// Rooms as tiles, from /rooms.json every refreshSeconds. One tile per address, kept across
// refreshes: only texts that changed are set, and the tiles are put in order with one
// replaceChildren when the order changed. Host texts go in as textContent only.
(function () {
  const grid = document.getElementById('rooms');
  const summary = document.getElementById('summary');
  const stale = document.getElementById('stale');
  const note = document.getElementById('note');
  const filter = document.getElementById('filter');
  const tiles = new Map();
  let rooms = [];
  let order = [];
  let refreshMs = 15000;
  let first = true;

  function el(tag, cls, parent) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.appendChild(e);
    return e;
  }
  function setText(e, text) {
    if (e.textContent !== text) e.textContent = text;
  }
  function setData(e, key, value) {
    if (e.dataset[key] !== value) e.dataset[key] = value;
  }
  function age(s) {
    if (s < 120) return s + ' s';
    if (s < 7200) return Math.round(s / 60) + ' min';
    return Math.round(s / 3600) + ' h';
  }
  function make() {
    const t = { src: '' };
    t.root = el('article', 'tile');
    const pic = el('div', 'pic', t.root);
    t.img = el('img', null, pic);
    t.img.alt = '';
    t.img.loading = 'lazy';
    t.img.width = 320;
    t.img.height = 180;
    t.img.hidden = true;
    t.nopic = el('span', 'nopic', pic);
    t.title = el('h2', 'title', t.root);
    t.addr = el('div', 'addr', t.root);
    const badges = el('div', 'badges', t.root);
    t.up = el('span', 'badge up', badges);
    t.rec = el('span', 'badge rec', badges);
    t.login = el('span', 'badge login', badges);
    t.picture = el('span', 'badge picture', badges);
    t.age = el('span', 'age', badges);
    return t;
  }
  function kind(r) {
    if (!r.up) return 'down';
    if (r.picture && r.picture.state !== 'ok') return 'picture';
    if (r.login !== 'accepted') return 'login';
    return 'ok';
  }
  function shown(r, k, f) {
    switch (f) {
      case 'faulty': return k !== 'ok';
      case 'down': return k === 'down';
      case 'picture': return !!(r.picture && r.picture.state !== 'ok');
      case 'login': return r.login !== 'accepted';
      case 'recording': return r.recording === true;
      case 'idle': return r.recording !== true;
      default: return true;
    }
  }
  function update(t, r, k) {
    setData(t.root, 'state', k);
    setData(t.root, 'address', r.address);
    setText(t.title, r.title || r.address);
    setText(t.addr, r.address);
    setText(t.up, r.up ? 'up' : 'down');
    setData(t.up, 'on', r.up ? 'good' : 'bad');
    setText(t.rec, r.recording === true ? 'REC' : r.recording === false ? 'not recording' : 'REC ?');
    setData(t.rec, 'on', r.recording === true ? 'rec' : 'off');
    setText(t.login, 'login ' + r.login);
    setData(t.login, 'on', r.login === 'accepted' ? 'good' : 'bad');
    const p = r.picture;
    setText(t.picture, p ? 'picture ' + p.state : '');
    setData(t.picture, 'on', p ? (p.state === 'ok' ? 'good' : 'bad') : 'off');
    t.picture.hidden = !p;
    const src = p && p.snapshot ? p.snapshot : '';
    if (src !== t.src) {
      t.src = src;
      if (src) t.img.src = src; else t.img.removeAttribute('src');
      t.img.hidden = !src;
      t.nopic.hidden = !!src;
    }
    setText(t.nopic, src ? '' : 'no picture');
    setText(t.age, p && typeof p.snapshotAge === 'number' ? age(p.snapshotAge) + ' old' : '');
  }
  function render() {
    const f = filter.value;
    const next = [];
    const seen = new Set();
    let faulty = 0, down = 0, visible = 0;
    for (const r of rooms) {
      let t = tiles.get(r.address);
      if (!t) {
        t = make();
        tiles.set(r.address, t);
      }
      seen.add(r.address);
      const k = kind(r);
      if (k !== 'ok') faulty++;
      if (k === 'down') down++;
      update(t, r, k);
      const show = shown(r, k, f);
      if (t.root.hidden === show) t.root.hidden = !show;
      if (show) visible++;
      next.push(t.root);
    }
    for (const address of Array.from(tiles.keys()))
      if (!seen.has(address)) tiles.delete(address);
    if (next.length !== order.length || next.some((e, i) => e !== order[i])) {
      grid.replaceChildren(...next);
      order = next;
    }
    setText(summary, rooms.length + ' rooms, ' + faulty + ' faulty, ' + down + ' down' +
      (visible !== rooms.length ? ', ' + visible + ' shown' : ''));
  }
  async function refresh() {
    try {
      const answer = await fetch('/rooms.json', { cache: 'no-store', credentials: 'same-origin' });
      if (!answer.ok) throw new Error('HTTP ' + answer.status);
      const data = await answer.json();
      rooms = Array.isArray(data.rooms) ? data.rooms : [];
      refreshMs = Math.min(Math.max(Number(data.refreshSeconds) || 15, 2), 300) * 1000;
      // Before the first pass has ended there is nothing to show yet: asked again soon.
      const waiting = data.firstPassEnded === false;
      if (waiting) refreshMs = 2000;
      const pictures = data.pictures || {};
      setText(note, pictures.note || '');
      note.hidden = !pictures.note;
      render();
      if (waiting) setText(summary, 'waiting for the first pass over the rooms');
      setText(stale, '');
      document.documentElement.dataset.updated = String(Date.now());
      if (first && !waiting) {
        first = false;
        // When the first tiles are on screen: the next frame after they went in.
        requestAnimationFrame(() => setTimeout(() => {
          document.documentElement.dataset.renderedMs = String(Math.round(performance.now()));
        }, 0));
      }
    } catch (e) {
      setText(stale, 'not updated: ' + e.message);
    }
    setTimeout(refresh, refreshMs);
  }
  filter.addEventListener('change', render);
  refresh();
})();
)js";
}

const char* MonitorStyle() {
    return R"css(body { margin: 0; font: 14px/1.3 sans-serif; background: #f4f4f4; color: #222; }
header { position: sticky; top: 0; display: flex; gap: 1em; align-items: center;
  padding: .5em 1em; background: #263238; color: #fff; z-index: 1; }
header h1 { font-size: 1.2em; margin: 0; }
header a { color: #cfd8dc; margin-left: auto; }
#stale { color: #ffab91; }
#note { margin: .5em 1em; padding: .5em; background: #fff3e0; border: 1px solid #ffb74d; }
#rooms { display: grid; grid-template-columns: repeat(auto-fill, minmax(220px, 1fr));
  gap: .5em; padding: .5em 1em; }
.tile { background: #fff; border: 2px solid #cfd8dc; border-radius: 4px; padding: .4em;
  overflow: hidden; contain: content; }
.tile[hidden] { display: none; }
.tile[data-state="down"] { border-color: #c62828; background: #ffebee; }
.tile[data-state="picture"] { border-color: #ef6c00; background: #fff3e0; }
.tile[data-state="login"] { border-color: #f9a825; }
.pic { aspect-ratio: 16 / 9; background: #37474f; color: #b0bec5; display: flex;
  align-items: center; justify-content: center; }
.pic img { width: 100%; height: 100%; object-fit: contain; }
.pic img[hidden], .nopic[hidden] { display: none; }
.title { font-size: 1em; margin: .3em 0 0; overflow-wrap: anywhere; white-space: pre-wrap; }
.addr { color: #546e7a; font-family: monospace; }
.badges { display: flex; flex-wrap: wrap; gap: .3em; margin-top: .3em; }
.badge { padding: 0 .4em; border-radius: 3px; background: #eceff1; }
.badge[data-on="good"] { background: #c8e6c9; }
.badge[data-on="bad"] { background: #ffcdd2; }
.badge[data-on="rec"] { background: #c62828; color: #fff; font-weight: bold; }
.badge[hidden] { display: none; }
.age { color: #78909c; }
)css";
}

}  // namespace tavrin::ctl
