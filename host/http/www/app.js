// SPDX-License-Identifier: MIT
// The radio screen of rrhost. Everything shown comes from rrhost's state, which it builds from the
// plug-in's answers by name; the page only lays out the skin and sends what a finger asks for.
'use strict';

const TOKEN_KEY = 'rrhost.token';
const RECONNECT_MS = 1000;
const SILENCE_MS = 25000; // rrhost sends something at least every 10 s

// The token comes once in the address (#token=...); it is kept and taken out of the address bar.
function takeToken() {
  const m = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (m) {
    const token = decodeURIComponent(m[1]);
    try { sessionStorage.setItem(TOKEN_KEY, token); localStorage.setItem(TOKEN_KEY, token); } catch (e) { /* storage off */ }
    history.replaceState(null, '', location.pathname + location.search);
    return token;
  }
  try { return sessionStorage.getItem(TOKEN_KEY) || localStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return ''; }
}
const token = takeToken();
const authorization = { Authorization: 'Bearer ' + token };

let skinText = '';
let elements = [];   // { spec, node, update(state) }
let state = null;
let refused = false;

// ---- requests ----
class Refused extends Error {}

async function post(path, body) {
  const res = await fetch(path, {
    method: 'POST', cache: 'no-store',
    headers: { ...authorization, 'Content-Type': 'application/json' },
    body: JSON.stringify(body || {}),
  });
  if (res.status === 401) { showRefused(); throw new Refused(); }
  return res;
}

function command(word) { return post('/api/command', { command: word }).catch(() => {}); }

// ---- the connection ----
const notice = document.getElementById('connection');
function setConnection(kind) {
  document.body.dataset.connection = kind;
  if (kind === 'up') { notice.hidden = true; return; }
  notice.hidden = false;
  notice.className = kind === 'connecting' ? 'waiting' : '';
  notice.textContent = kind === 'connecting' ? t('Connecting to the radio…')
                                             : t('Connection to the radio lost. Reconnecting…');
}

function showRefused() {
  refused = true;
  notice.hidden = true;
  document.body.dataset.connection = 'refused';
  const screen = document.getElementById('screen');
  screen.replaceChildren();
  const p = document.createElement('p');
  p.className = 'refused';
  p.textContent = token ? t('The radio refused this page: its token is wrong. Open the address rrhost printed.')
                        : t('The radio needs a token: open the address rrhost printed (…/#token=…).');
  screen.append(p);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Follows /api/events (Server-Sent Events, read through fetch so the token goes in a header, not
// in the address); reconnects by itself whenever the stream ends.
async function follow() {
  let everConnected = false;
  setConnection('connecting');
  while (!refused) {
    const abort = new AbortController();
    let watchdog = setTimeout(() => abort.abort(), SILENCE_MS);
    const heard = () => { clearTimeout(watchdog); watchdog = setTimeout(() => abort.abort(), SILENCE_MS); };
    try {
      await loadSkin();
      const res = await fetch('/api/events', { headers: authorization, cache: 'no-store', signal: abort.signal });
      if (res.status === 401) { showRefused(); break; }
      if (!res.ok || !res.body) throw new Error('events: ' + res.status);
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        heard();
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const data = block.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(5).trimStart()).join('\n');
          if (!data) continue;
          everConnected = true;
          setConnection('up');
          render(JSON.parse(data));
        }
      }
    } catch (e) {
      if (e instanceof Refused) break;
    } finally {
      clearTimeout(watchdog);
    }
    if (refused) break;
    setConnection(everConnected ? 'lost' : 'connecting');
    await sleep(RECONNECT_MS);
  }
}

// ---- the skin ----
async function loadSkin() {
  const res = await fetch('/api/skin', { headers: authorization, cache: 'no-store' });
  if (res.status === 401) { showRefused(); throw new Refused(); }
  if (!res.ok) throw new Error('skin: ' + res.status);
  const text = await res.text();
  if (text !== skinText) { skinText = text; build(JSON.parse(text)); }
}

const place = (p) => `${p[0]} / ${p[1]} / span ${p[2]} / span ${p[3]}`;

function build(skin) {
  const screen = document.getElementById('screen');
  screen.replaceChildren();
  screen.style.setProperty('--columns', skin.landscape.columns);
  screen.style.setProperty('--rows', skin.landscape.rows);
  screen.style.setProperty('--portrait-columns', skin.portrait.columns);
  screen.style.setProperty('--portrait-rows', skin.portrait.rows);
  elements = skin.elements.map((spec) => {
    const node = document.createElement('div');
    node.className = 'el ' + spec.kind + (spec.style ? ' ' + spec.style : '');
    node.style.setProperty('--place', place(spec.place));
    node.style.setProperty('--portrait-place', place(spec.portrait || spec.place));
    node.dataset.kind = spec.kind;
    if (spec.name) node.dataset.name = spec.name;
    if (spec.command) node.dataset.command = spec.command;
    if (spec.preset) node.dataset.preset = spec.preset;
    screen.append(node);
    return { spec, node, update: (makers[spec.kind] || makers.label)(spec, node) };
  });
  if (state) render(state);
}

function tapButton(node, caption, onTap) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = caption;
  b.addEventListener('click', onTap);
  node.append(b);
  return b;
}

const makers = {
  label(spec, node) {
    const span = document.createElement('span');
    node.append(span);
    let shown = null;
    return (s) => {
      let text = s.labels[spec.name] ?? '';
      // Empty while it only repeats another label (a song's title that is the radio text).
      if (spec.hide_if_same_as && text === (s.labels[spec.hide_if_same_as] ?? '')) text = '';
      if (text === shown) return;
      shown = text;
      span.textContent = text;
      if (node.classList.contains('scroll')) {
        node.classList.remove('scrolling');
        // Scrolls only when the text does not fit its field.
        requestAnimationFrame(() => {
          if (span.scrollWidth > node.clientWidth) {
            node.style.setProperty('--scroll-seconds', Math.max(6, text.length / 5) + 's');
            node.classList.add('scrolling');
          }
        });
      }
    };
  },
  indicator(spec, node) {
    const caption = document.createElement('span');
    caption.textContent = t(spec.caption || spec.name);
    node.append(caption);
    return (s) => {
      const on = s.indicators[spec.name] === 'True';
      node.classList.toggle('on', on);
      node.setAttribute('aria-checked', on);
    };
  },
  slider(spec, node) {
    const caption = document.createElement('span');
    caption.className = 'caption';
    caption.textContent = t(spec.caption || '');
    const track = document.createElement('div');
    track.className = 'track';
    const bar = document.createElement('div');
    bar.className = 'bar';
    track.append(bar);
    node.append(caption, track);
    node.setAttribute('role', 'meter');
    return (s) => {
      const v = s.sliders[spec.name] ?? -1;
      const fraction = v < 0 ? 0 : Math.min(1, v / (spec.max || 65535));
      bar.style.width = (fraction * 100).toFixed(1) + '%';
      node.setAttribute('aria-valuenow', v);
    };
  },
  list(spec, node) {
    const ol = document.createElement('ol');
    node.append(ol);
    let shown = '';
    return (s) => {
      const key = JSON.stringify(s.list);
      if (key === shown) return;
      shown = key;
      ol.replaceChildren();
      if (!s.list.rows.length) {
        const li = document.createElement('li');
        li.className = 'empty';
        li.textContent = t('No presets');
        ol.append(li);
        return;
      }
      s.list.rows.forEach((text, row) => {
        const li = document.createElement('li');
        li.textContent = text;
        li.dataset.row = row;
        if (row === s.list.selected) { li.className = 'selected'; li.setAttribute('aria-selected', 'true'); }
        li.addEventListener('click', () => post('/api/select', { row }).catch(() => {}));
        ol.append(li);
      });
      const selected = ol.querySelector('.selected');
      if (selected) selected.scrollIntoView({ block: 'nearest' });
    };
  },
  button(spec, node) {
    const b = tapButton(node, t(spec.caption || spec.command), () => command(spec.command));
    return (s) => { if (spec.indicator) b.classList.toggle('lit', s.indicators[spec.indicator] === 'True'); };
  },
  preset(spec, node) {
    const b = tapButton(node, '', () => post('/api/preset', { preset: spec.preset }).catch(() => {}));
    const number = document.createElement('span');
    number.className = 'number';
    number.textContent = spec.caption ? t(spec.caption) : 'P' + spec.preset;
    const name = document.createElement('span');
    name.className = 'name';
    b.append(number, name);
    return (s) => {
      name.textContent = s.list.rows[spec.preset - 1] ?? '—';
      b.classList.toggle('lit', s.list.selected === spec.preset - 1);
    };
  },
  mute(spec, node) {
    const b = tapButton(node, t(spec.caption || 'Mute'), () => command(state && state.muted ? 'radiomute;off' : 'radiomute;on'));
    return (s) => { b.classList.toggle('lit', s.muted); b.setAttribute('aria-pressed', s.muted); };
  },
};

// ---- the keyboard ----
const keyboard = document.getElementById('keyboard');
const kbText = document.getElementById('kb-text');
const KB_TITLES = { tune: t('Frequency'), preset: t('Preset number'), addpreset: t('Name of the new preset'), editpreset: t('New name of the preset') };
// The keys that are words: their captions are in the page's language, their data-key stays.
const KB_WORDS = { Cancel: t('Cancel'), Space: t('Space'), Enter: t('Enter') };
// The letters for names; a keypad for a frequency or a preset number.
const KB_LAYOUTS = {
  letters: [
    ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'],
    ['Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P'],
    ['A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', '-'],
    ['Z', 'X', 'C', 'V', 'B', 'N', 'M', '.', ',', '⌫'],
    ['Cancel', 'abc', 'Space', 'Enter'],
  ],
  frequency: [['7', '8', '9'], ['4', '5', '6'], ['1', '2', '3'], ['.', '0', '⌫'], ['Cancel', 'Enter']],
  number: [['7', '8', '9'], ['4', '5', '6'], ['1', '2', '3'], ['0', '⌫'], ['Cancel', 'Enter']],
};
const KB_LAYOUT_FOR = { tune: 'frequency', preset: 'number' };
let typed = '';
let lower = false;
let layoutShown = '';

function typeText(text) {
  typed = text;
  kbText.textContent = typed;
  post('/api/type', { text: typed }).catch(() => {});
}

function buildKeyboard(layout) {
  const keys = document.getElementById('kb-keys');
  keys.replaceChildren();
  keys.className = layout === 'letters' ? '' : 'keypad';
  lower = false;
  for (const row of KB_LAYOUTS[layout]) {
    const r = document.createElement('div');
    r.className = 'kb-row';
    for (const key of row) {
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.key = key;
      b.textContent = KB_WORDS[key] || key;
      if (['Cancel', 'Space', 'Enter', 'abc'].includes(key)) b.classList.add('wide');
      if (key === 'Enter') b.classList.add('enter');
      if (key === 'Cancel') b.classList.add('cancel');
      b.addEventListener('click', () => {
        if (key === 'Enter') {
          // The entry field holds the text before "enter" goes.
          post('/api/type', { text: typed }).then(() => command('enter')).catch(() => {});
        } else if (key === 'Cancel') command('cancel');
        else if (key === '⌫') typeText(typed.slice(0, -1));
        else if (key === 'Space') typeText(typed + ' ');
        else if (key === 'abc') {
          lower = !lower;
          keys.querySelectorAll('button').forEach((k) => {
            if (/^[A-Za-z]$/.test(k.dataset.key)) k.textContent = lower ? k.dataset.key.toLowerCase() : k.dataset.key;
          });
          b.textContent = lower ? 'ABC' : 'abc';
        } else typeText(typed + (lower ? key.toLowerCase() : key));
      });
      r.append(b);
    }
    keys.append(r);
  }
}

function renderKeyboard(s) {
  const shown = s.screen.includes('osk.skin');
  if (shown && keyboard.hidden) typed = s.keyboard.text;
  keyboard.hidden = !shown;
  if (!shown) return;
  const layout = KB_LAYOUT_FOR[s.keyboard.for] || 'letters';
  if (layout !== layoutShown) { buildKeyboard(layout); layoutShown = layout; }
  document.getElementById('kb-title').textContent = KB_TITLES[s.keyboard.for] || t('Text');
  kbText.textContent = s.keyboard.text;
}

// ---- the error screen ----
const dialog = document.getElementById('error-dialog');
document.getElementById('error-ok').addEventListener('click', () => {
  post('/api/dismiss', {}).catch(() => {});
});

function renderError(s) {
  if (!s.error) { if (dialog.open) dialog.close(); return; }
  const [caption = '', title = '', message = ''] = s.error.lines;
  document.getElementById('error-caption').textContent = caption;
  document.getElementById('error-title').textContent = title;
  document.getElementById('error-message').textContent = message;
  if (!dialog.open) dialog.showModal();
}
dialog.addEventListener('cancel', (e) => e.preventDefault());

// ---- drawing ----
function render(s) {
  state = s;
  for (const e of elements) e.update(s);
  renderKeyboard(s);
  renderError(s);
  document.body.dataset.screen = s.screen;
}

// The page's own texts in its language (texts.js).
document.documentElement.lang = PAGE_LANGUAGE;
document.title = t('Radio');
keyboard.setAttribute('aria-label', t('Keyboard'));
document.getElementById('error-ok').textContent = t('OK');

follow();
