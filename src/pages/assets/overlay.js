'use strict';
/* ======================================================================
   Formatting: escaping, numbers, mana symbols, colour bands, power badges.
   ====================================================================== */
const MANA_NAMES = { W: 'White', U: 'Blue', B: 'Black', R: 'Red', G: 'Green', C: 'Colorless' };
const MANA_BANDS = { W: '#e8ddbd', U: '#4d8dbf', B: '#4a4552', R: '#b55343', G: '#528757', C: '#8f9aa5' };
const MANA_FONT_SYMBOLS = ['W', 'U', 'B', 'R', 'G', 'C', 'X', 'Y', 'Z', 'S', 'P'];
const MANA_HYBRIDS = ['WU', 'WB', 'UB', 'UR', 'BR', 'BG', 'RW', 'RG', 'GW', 'GU',
  '2W', '2U', '2B', '2R', '2G', 'CW', 'CU', 'CB', 'CR', 'CG'];
const BASIC_LAND_COLORS = { Plains: 'W', Island: 'U', Swamp: 'B', Mountain: 'R', Forest: 'G' };

function list(value) { return Array.isArray(value) ? value : []; }

function wrClass(rate) {
  if (!isNumber(rate)) return 't-weak';
  if (rate >= 0.57) return 't-strong';
  if (rate >= 0.545) return 't-solid';
  if (rate >= 0.52) return 't-play';
  return 't-weak';
}

function manaCodes(value, fallback = '') {
  const source = value === null || value === undefined || value === '' ? fallback : value;
  const codes = [];
  for (const letter of String(source ?? '').toUpperCase()) {
    if ('WUBRGC'.includes(letter) && !codes.includes(letter)) codes.push(letter);
  }
  return codes;
}

function manaFontClass(value) {
  const symbol = String(value ?? '').trim().toUpperCase();
  if (MANA_FONT_SYMBOLS.includes(symbol)) return 'mana--' + symbol.toLowerCase();
  if (/^[0-9]+$/.test(symbol) && Number(symbol) <= 20) return 'mana--n' + symbol;
  const parts = symbol.split('/');
  if (parts.length === 2) {
    const joined = parts[0] + parts[1];
    if (MANA_HYBRIDS.includes(joined)) return 'mana--' + joined.toLowerCase();
    const reversed = parts[1] + parts[0];
    if (MANA_HYBRIDS.includes(reversed)) return 'mana--' + reversed.toLowerCase();
  }
  return '';
}

function manaSymbol(value, title) {
  const symbol = String(value ?? '').trim().toUpperCase();
  const label = esc(title || symbol + ' mana');
  const symbolClass = manaFontClass(symbol);
  if (symbolClass) return `<span class="mana ${symbolClass}" title="${label}" aria-label="${label}"></span>`;
  return `<span class="mana mana--text" title="${label}" aria-label="${label}">${esc(symbol)}</span>`;
}

function manaSymbols(value, fallback = '') {
  return manaCodes(value, fallback).map((code) => manaSymbol(code, MANA_NAMES[code] + ' mana')).join('');
}

function manaLine(value, fallback = '', extraClass = '') {
  const symbols = manaSymbols(value, fallback);
  if (!symbols) return '';
  return `<span class="mana-line${extraClass ? ' ' + extraClass : ''}">${symbols}</span>`;
}

function manaCostLine(cost, fallback = '') {
  const faces = String(cost ?? '').split(' // ').map((face) => {
    let symbols = '';
    for (const match of face.matchAll(/\{([^}]+)\}/g)) symbols += manaSymbol(match[1], match[1] + ' mana');
    return symbols;
  }).filter((symbols) => symbols);
  if (faces.length) return `<span class="mana-cost">${faces.join('<span class="mana-face-sep">//</span>')}</span>`;
  return manaLine(fallback, '', 'mana-compact');
}

function manaBandStyle(value, fallback = '') {
  const colors = manaCodes(value, fallback).map((code) => MANA_BANDS[code]);
  if (!colors.length) return '';
  const stops = colors.length === 1 ? [colors[0], colors[0]] : colors;
  return ` style="--mana-band: linear-gradient(180deg, ${stops.join(', ')})"`;
}

function cardName(name, colors) {
  return `<span class="card-name"><span class="name-text">${outsideText(name)}</span>${manaLine(colors, '', 'card-mana')}</span>`;
}

function basicColor(name) {
  return Object.hasOwn(BASIC_LAND_COLORS, name) ? BASIC_LAND_COLORS[name] : 'C';
}

function powerBadge(card, hero = false) {
  const score = intrinsicPower(card);
  return `<span class="power-badge ${powerTier(score)}${hero ? ' hero' : ''}" title="Quor Power ${score} of 55"` +
    ` data-power-id="${esc(card?.arena_id)}">${score}</span>`;
}

/* ======================================================================
   Page state and elements.
   ====================================================================== */
const bridge = window.__QUOR__;
// The mana font is read as soon as its bytes are in (they are preloaded), not when a
// symbol is first drawn: its symbols stay blank until then.
document.fonts?.load('12px Mana').catch(() => {});
const appEl = document.getElementById('app');
const headerEl = document.getElementById('header');
const mainEl = document.getElementById('main');

// A card picture that cannot be loaded (offline, or gone) becomes the panel's own
// placeholder with the card's name (its initials where there is no room for more),
// never the browser's broken-picture icon.
// The first letter or digit of the name's first two words that hold one: a direction
// control or a mark at a word's start never stands for the card.
function nameInitials(name) {
  const firsts = String(name ?? '').split(/[\s,/-]+/).map((word) => word.match(/[\p{L}\p{N}]/u)?.[0]).filter(Boolean);
  return firsts.slice(0, 2).join('').toUpperCase() || '?';
}

const failedPictures = new Set();  // addresses that failed: later renders draw the placeholder at once
// The panel shows card pictures as thumbnails only, loaded at the small size.
const pictureWorks = (address) => Boolean(address) && !failedPictures.has(thumbnailUrl(address));

// The placeholder of a picture that failed, the same whether it fails now or failed before
// this render: a thumbnail's is a colour dot holding the initials.
function missingPictureMarkup(name, kind = 'color-dot') {
  return `<span class="${kind} picture-missing" title="${esc(name)}" aria-label="${esc(name)}">${outsideText(nameInitials(name))}</span>`;
}

function replaceFailedPicture(img) {
  failedPictures.add(img.getAttribute('src'));
  const row = img.closest('[data-name]');
  const name = img.getAttribute('data-name') || row?.getAttribute('data-name') || '';
  const made = document.createElement('template');
  made.innerHTML = missingPictureMarkup(name, img.classList.contains('thumb') ? 'color-dot' : 'draft-art');
  img.replaceWith(made.content.firstChild);
}

mainEl.addEventListener('error', (event) => {
  if (event.target instanceof HTMLImageElement) replaceFailedPicture(event.target);
}, true);
const modeLabel = document.getElementById('mode-label');
const versionChip = document.getElementById('ver-chip');
const collapseButton = document.getElementById('collapse');
const hideButton = document.getElementById('hide-overlay');
const calibrateButton = document.getElementById('calibrate-badges');
const resetButton = document.getElementById('reset-position');
const powerDetail = document.getElementById('power-detail');

let mode = 'idle';
let draftView = null;
let draftSummary = null;
let deckView = null;
let simView = null;
let draftRankingKey = '';
let draftRankingOpen = false;
let potentialBuildsOpen = false;
let draftDetailOpen = true;
let deckSort = 'mana';
let deckViewMode = 'mine';
let landsOpen = false;
let logOpen = false;
let lastSnapshot = '';
// The reads of the snapshot, which hold its revision (made once the bridge is there).
let snapshots = null;
let syncInFlight = false;
let syncAgain = false;  // a read was asked for while one was under way
let requestedDeckHeight = 0;
let deckHeightFrame = 0;
let overlayDrag = null;
let pendingDragX = 0;
let pendingDragY = 0;
let dragRequestInFlight = false;
let previewVisible = false;
let previewPinned = false;
let logStatus = null;  // the snapshot's `log`: the game log's path and the watcher's state of it
const scryfallCache = new Map();
const SCRYFALL_API = 'https://api.scryfall.com';

// Sends a command; replies are not needed and failures change nothing.
function send(cmd, args = {}) {
  if (!bridge) return Promise.resolve();
  return bridge.invoke(cmd, args).then(() => {}, () => {});
}

/* ======================================================================
   Modes and rendering.
   ====================================================================== */
const MODES = {
  idle: { label: 'Waiting', labelClass: 'idle', appClass: '' },
  syncing: { label: 'Syncing', labelClass: 'idle', appClass: '' },
  draft: { label: 'Draft assistant', labelClass: '', appClass: 'draft-mode' },
  'draft-summary': { label: 'Deck build', labelClass: '', appClass: 'summary-mode' },
  deck: { label: '', labelClass: 'hidden', appClass: 'deck-mode' },
};

function setMode(next) {
  if (typeof next !== 'string' || !Object.hasOwn(MODES, next)) return;
  const changed = next !== mode;
  mode = next;
  if (changed && next === 'draft') draftDetailOpen = true;
  if (changed && next === 'deck') requestedDeckHeight = 0;
  if (next !== 'deck' && previewVisible) hideCardPreview();
  const look = MODES[next];
  modeLabel.textContent = look.label;
  modeLabel.className = 'mode' + (look.labelClass ? ' ' + look.labelClass : '');
  appEl.classList.remove('draft-mode', 'summary-mode', 'deck-mode');
  if (look.appClass) appEl.classList.add(look.appClass);
  hideButton.hidden = next === 'idle' || next === 'syncing';
  calibrateButton.hidden = next !== 'draft';
  // Only a new mode asks for its size: the same mode set again by an update or a
  // snapshot keeps the window as it is (a steady game makes no window requests).
  if (changed) sendModeSize();
  render();
}

// What #main shows is written through showMain only. It keeps the elements that
// stay the same: a render that changes a few figures rewrites those texts and
// attributes alone (so the browser restyles and lays out only them, and card
// images stay loaded), and a render that changes nothing touches nothing.
let mainMarkup = null;
const markupParser = document.createElement('template');

function showMain(html) {
  if (html === mainMarkup) return;
  mainMarkup = html;
  markupParser.innerHTML = html;
  patchChildren(mainEl, markupParser.content);
}

// Makes `target`'s children match `source`'s, reusing each element of the same tag
// in the same place; what does not match is replaced by the node from `source`.
function patchChildren(target, source) {
  let old = target.firstChild;
  let next = source.firstChild;
  while (next) {
    const following = next.nextSibling;
    if (!old) {
      target.appendChild(next);
    } else if (old.nodeType === next.nodeType && old.nodeName === next.nodeName &&
               (old.nodeType === Node.ELEMENT_NODE || old.nodeType === Node.TEXT_NODE)) {
      if (old.nodeType === Node.TEXT_NODE) {
        if (old.data !== next.data) old.data = next.data;
      } else {
        patchAttributes(old, next);
        patchChildren(old, next);
      }
      old = old.nextSibling;
    } else {
      const replaced = old;
      old = old.nextSibling;
      target.replaceChild(next, replaced);
    }
    next = following;
  }
  while (old) {
    const extra = old;
    old = old.nextSibling;
    extra.remove();
  }
}

function patchAttributes(target, source) {
  for (const { name, value } of source.attributes) {
    if (target.getAttribute(name) !== value) target.setAttribute(name, value);
  }
  for (const name of target.getAttributeNames()) {
    if (!source.hasAttribute(name)) target.removeAttribute(name);
  }
}

function emptyBlock(title, text, padding) {
  const style = padding ? ` style="padding: ${padding}"` : '';
  return `<div class="empty"${style}><strong>${esc(title)}</strong>${esc(text)}</div>`;
}

function render() {
  if (mode === 'draft') renderDraft();
  else if (mode === 'draft-summary') renderDraftSummary();
  else if (mode === 'deck') renderDeck();
  else if (mode === 'syncing') renderSyncing();
  else showMain(emptyBlock('Waiting for MTG Arena', 'Start a draft or a game to activate the companion.'));
  requestDeckHeight();
}

// Live updates that come in a burst (a turn's worth of game lines, a draft fed at
// once) are drawn once, after the burst: every render builds the panel's markup and
// parses it again, and the web process keeps much of what hundreds of renders in a
// row leave in its heap. The render is a task of its own, queued behind the updates
// that have already come (a message to itself, which no timer holds back). A new
// mode is still drawn at once.
let renderQueued = false;
let burstOpen = false;  // see renderDraftUpdate
const renderTask = new MessageChannel();
renderTask.port1.onmessage = (message) => {
  if (message.data === 'burst-taken') {
    burstOpen = false;
    return;
  }
  renderQueued = false;
  render();
};
function renderSoon() {
  if (renderQueued) return;
  renderQueued = true;
  renderTask.port2.postMessage(null);
}

// A pack the player waits for is drawn at once, not behind the same update's turn in
// the other pages, which the web process takes first otherwise. It may open a burst:
// a marker queued behind it tells when the updates that came with it have been taken
// in, and until then later updates wait for the one render after them.
function renderDraftUpdate() {
  if (burstOpen || renderQueued) {
    renderSoon();
    return;
  }
  burstOpen = true;
  renderTask.port2.postMessage('burst-taken');
  render();
}

// While the log is replayed the panel says so; while there is no log to replay it
// says where the log is looked for instead, for as long as it is missing.
function renderSyncing() {
  const state = logStatus?.state;
  const path = typeof logStatus?.path === 'string' ? logStatus.path : '';
  const hint = typeof logStatus?.hint === 'string' ? logStatus.hint : '';
  if (state === 'waiting' && !path && hint) {
    modeLabel.textContent = 'Waiting';
    showMain(`<div class="empty log-status"><strong>No game log found yet</strong>${esc(showBidiControls(hint))}</div>`);
    return;
  }
  if ((state === 'waiting' || state === 'unreadable') && path) {
    modeLabel.textContent = state === 'waiting' ? 'Waiting' : 'No log';
    const title = state === 'waiting' ? "Waiting for the game's log" : "Cannot read the game's log";
    const after = state === 'waiting' ? 'Quor reads it as soon as the game writes it.' : 'Quor tries again every few seconds.';
    showMain(`<div class="empty log-status"><strong>${esc(title)}</strong>at <span class="log-path">${esc(showBidiControls(path))}</span>.` +
      `<br>${esc(after)}</div>`);
    return;
  }
  modeLabel.textContent = MODES.syncing.label;
  showMain(emptyBlock('Syncing Arena log', 'Loading the current draft or game…'));
}

// The view of a practice draft still running, or null. A finished practice draft leaves
// the overlay as an abandoned one does: its pool stays in the companion's simulator.
function runningPracticeView(payload) {
  if (!payload || payload.practice !== true || !payload.view) return null;
  return payload.draft?.done === true ? null : payload.view;
}

function applySnapshot(reply) {
  if (!reply) return;
  const text = JSON.stringify(reply);
  if (text === lastSnapshot) return;
  lastSnapshot = text;
  updateDraftView(reply.draft ?? null);
  draftSummary = reply.draft_summary ?? null;
  deckView = reply.deck ?? null;
  logStatus = reply.log !== null && typeof reply.log === 'object' ? reply.log : null;
  simView = runningPracticeView(reply.sim);
  if (simView) updateDraftView(simView);
  let next = 'idle';
  if (simView) next = 'draft';
  else if (typeof reply.activity === 'string' && reply.activity) next = reply.activity;
  else if (deckView) next = 'deck';
  else if (draftView) next = 'draft';
  // An activity the page does not know leaves the mode as it is, but the new data is still drawn.
  if (next !== mode && Object.hasOwn(MODES, next)) setMode(next);
  else render();
}

function syncSnapshot() {
  if (!bridge) return;
  // A read asked for while one is under way follows it: the one under way may have
  // been answered before what the caller needs to see.
  if (syncInFlight) {
    syncAgain = true;
    return;
  }
  syncInFlight = true;
  syncAgain = false;
  snapshots ??= snapshotReads(bridge.invoke);
  const read = window.__quorFirstSnapshot?.then(snapshots.take) ?? snapshots.read();
  window.__quorFirstSnapshot = null;
  const done = () => {
    syncInFlight = false;
    if (syncAgain) syncSnapshot();
  };
  // Answers false when the snapshot held is still current: the poll then slows down.
  return read.then((reply) => {
    applySnapshot(reply);
    done();
    return reply !== undefined;
  }, done);
}

function showVersion(reply) {
  const text = String(reply ?? '');
  let chip = text.split('-')[0];
  const build = /g([0-9a-f]{7})/i.exec(text);
  if (build) chip += ' · ' + build[1];
  versionChip.textContent = chip;
  versionChip.title = text;
}

/* ======================================================================
   Draft view.
   ====================================================================== */
function updateDraftView(record) {
  const key = record ? `${record.set ?? ''}|${record.pick_label ?? ''}` : '';
  if (key !== draftRankingKey) {
    draftRankingOpen = false;
    potentialBuildsOpen = false;
  }
  draftRankingKey = key;
  draftView = record;
}

// The picks made before Quor followed the draft that nothing in the log recovers.
function missingPicksText(count) {
  const n = num(count);
  return n === 1 ? '1 pick before Quor started is missing' : `${n} picks before Quor started are missing`;
}
function missingPicksMarkup(count) {
  return num(count) > 0 ? `<div class="draft-lane draft-missing">${esc(missingPicksText(count))}</div>` : '';
}
function firstReason(card) {
  const reasons = list(card?.reasons);
  return reasons.length ? reasons[0] : '';
}

function fitChip(card) {
  const delta = num(card?.fit_delta);
  if (delta === 0) return '';
  const signed = signedOneDecimal(delta);
  return `<span class="fit ${delta > 0 ? 'up' : 'down'}" title="Pool-fit adjustment ${signed} pts — ${esc(card.color_fit || 'color fit')}">${signed}</span>`;
}

// The ranking score: the number the advisor orders the pack by (win rate or power plus
// the pool fit), which the power badge alone is not.
function rankScore(card) {
  return isNumber(card?.score) ? oneDecimal(card.score) : '';
}

function rankScoreCell(card) {
  const score = rankScore(card);
  if (!score) return '';
  const delta = num(card?.fit_delta);
  const fit = delta === 0 ? '' : `, pool fit ${signedOneDecimal(delta)}`;
  return `<span class="rank-score" title="Rank score ${score}${fit} — the pack is ordered by it">${score}</span>`;
}

// The recommended card's line under its name: its evidence, and the rank score with the
// pool fit that the rows below show as chips.
function heroRankLine(card) {
  const score = rankScore(card);
  const parts = [card.confidence ?? ''];
  if (score) {
    const delta = num(card.fit_delta);
    parts.push(`rank score ${score}${delta === 0 ? '' : ` · pool fit ${signedOneDecimal(delta)}`}`);
  }
  return parts.filter(Boolean).join(' · ');
}

function colorPowerSignal(entry, poolColors) {
  const count = num(entry?.card_count);
  const share = num(entry?.share_pct);
  if (count < 2) return 'small sample';
  if (share >= 24) {
    const letter = String(entry?.color ?? '').toUpperCase();
    return letter && String(poolColors ?? '').toUpperCase().includes(letter) ? 'strong lane' : 'pivot watch';
  }
  if (share <= 16) return 'contested';
  return 'steady';
}

function colorPowerMarkup(view) {
  const entries = list(view.color_power);
  const weighted = entries.reduce((sum, entry) => sum + num(entry?.card_count), 0);
  const lanes = entries.map((entry) => {
    const share = Math.max(0, num(entry?.share_pct));
    const total = Math.max(0, num(entry?.total_power));
    const average = Math.max(0, num(entry?.average_power));
    const width = Math.min(100, Math.max(2, roundHalfUp(share / 40 * 100)));
    const signal = colorPowerSignal(entry, view.pool_colors);
    const shareText = noDecimals(share);
    return `<div class="draft-color-lane" data-color-power-lane="${esc(entry?.color)}">` +
      `<span class="draft-color-label">${manaLine(entry?.color, 'C', 'mana-compact')}</span>` +
      `<span class="draft-color-bar"><i style="width: ${width}%"></i></span>` +
      `<span class="draft-color-total">${oneDecimal(total)}</span>` +
      `<span class="draft-color-meta${signal === 'pivot watch' ? ' pivot' : ''}" title="${noDecimals(average)} average power · ${shareText}% of seen power">${shareText}% · ${signal}</span>` +
      '</div>';
  }).join('');
  return `<div class="draft-color-power" data-color-power><div class="draft-color-power-head"><b>Power seen by color</b>` +
    `<small>${oneDecimal(weighted)} weighted cards · 20% is even</small></div>${lanes}</div>`;
}

const BUILD_NEEDS = [
  ['missing_creatures', 'creatures'], ['missing_early_bodies', 'early bodies'], ['missing_removal', 'removal'],
  ['missing_card_advantage', 'card advantage'], ['missing_fixing', 'fixing'], ['missing_finishers', 'finishers'],
  ['missing_synergy_support', 'synergy support'],
];

function potentialBuildMarkup(view) {
  if (view === simView) {
    return '<div class="draft-lane"><b>Practice draft:</b> the live ranking, verdict and colour power; ' +
      'no signals, curve, potential builds or deck build.</div>';
  }
  const open = potentialBuildsOpen;
  let html = `<button class="potential-build-toggle" type="button" data-potential-build aria-expanded="${open}"` +
    ` title="${open ? 'Hide' : 'Show'} provisional build lanes">Potential builds · ${open ? 'hide' : 'show'}</button>`;
  if (!open) return html;
  html += '<div class="potential-build-panel"><div class="potential-build-note"><b>Lanes worth keeping open — not a final deck.</b></div>';
  const builds = list(view.potential_builds);
  if (!builds.length) {
    return html + '<div class="potential-build-note">No provisional lane data yet; keep ranking the pack.</div></div>';
  }
  for (const build of builds.slice(0, 2)) {
    const needs = BUILD_NEEDS.filter(([key]) => num(build?.[key]) > 0).map(([key, label]) => `${label} ${num(build[key])}`);
    html += '<div class="potential-build-lane"><div class="potential-build-lane-head">' +
      `<b>${esc(build?.colors || 'Open lane')}</b>${build?.archetype ? `<span>${esc(build.archetype)}</span>` : ''}</div>` +
      `<div class="potential-build-health">${esc(build?.health || 'Provisional')} · ${esc(num(build?.spell_count))} playable spells</div>` +
      `<div class="potential-build-missing">${needs.length ? 'Still need: ' + outsideText(needs.join(' · ')) : 'Covered core needs'}</div>`;
    const playables = list(build?.current_playables);
    if (playables.length) {
      const names = playables.slice(0, 3).map((card) => (typeof card === 'string' ? card : card?.name ?? ''));
      html += `<div class="potential-build-playables">Now playable: ${names.map(outsideText).join(' · ')}</div>`;
    }
    const warnings = list(build?.warnings);
    if (warnings.length) html += `<div class="potential-build-missing">Warning: ${outsideText(warnings.join(' · '))}</div>`;
    const duplicates = list(build?.duplicate_explanations);
    if (duplicates.length) {
      html += `<div class="potential-build-duplicates"><b>Duplicate notes:</b> ${outsideText(duplicates.slice(0, 2).join(' · '))}</div>`;
    }
    html += '</div>';
  }
  return html + '</div>';
}

function insightsMarkup(view) {
  const signals = list(view.signals);
  const curve = list(view.curve);
  if (!signals.length && !curve.length) return '';
  let html = '<div class="draft-insights">';
  if (signals.length) {
    const signal = signals[0] ?? {};
    html += `<div class="draft-signal"><b>${signal.color ? manaLine(signal.color, '', 'mana-compact') : ''}${esc(signal.strength || 'Signals')}</b>` +
      `<span title="${esc(showBidiControls(signal.note ?? ''))}">${outsideText(signal.note)}</span></div>`;
  }
  const highest = Math.max(1, ...curve.map(num));
  const bars = curve.map((count, index) => {
    const height = Math.max(2, roundHalfUp(num(count) / highest * 16));
    const late = index >= curve.length - 2 ? ' class="late"' : '';
    return `<i${late} style="height: ${height}px" title="${index === 5 ? '5+' : index} mana: ${esc(num(count))}"></i>`;
  }).join('');
  html += `<div class="draft-curve-card"><b>Deck shape</b><span title="${esc(view.curve_note)}">${esc(view.curve_note)}</span>` +
    `<div class="draft-curve-bars">${bars}</div></div>`;
  return html + '</div>';
}

function draftRowMarkup(card, rank) {
  const thumb = pictureWorks(card?.image) ? `<img class="thumb" src="${esc(thumbnailUrl(card.image))}" alt="" data-name="${esc(card.name)}">`
    : card?.image ? missingPictureMarkup(card.name) : '<span class="color-dot">?</span>';
  return `<div class="draft-row mana-card rarity-${esc(card?.rarity)}" data-img="${esc(card?.image)}"${manaBandStyle(card?.color, 'C')}>` +
    `<span class="rank">${rank}</span>${thumb}<span class="draft-grade">${esc(card?.grade || '?')}</span>` +
    `<span class="wr ${wrClass(card?.gih_wr)}">${pct(card?.gih_wr)}</span><span class="nm">${outsideText(card?.name)}</span>` +
    `${fitChip(card)}${rankScoreCell(card)}${powerBadge(card)}${manaLine(card?.color, 'C', 'mana-compact')}</div>`;
}

function packRankingMarkup(cards) {
  const total = cards.length;
  const rest = cards.slice(1);
  const shown = draftRankingOpen ? rest : rest.slice(0, 5);
  let html = `<div class="section"><div class="section-head">Pack ranking<span>` +
    `${draftRankingOpen ? `${total} cards` : `top ${Math.min(6, total)} of ${total}`}</span></div>`;
  shown.forEach((card, index) => {
    html += draftRowMarkup(card, index + 2);
    const note = index < 2 ? card?.review || firstReason(card) : '';
    if (note) html += `<div class="review">${outsideText(note)}</div>`;
  });
  if (rest.length > 5) {
    html += `<button class="draft-ranking-toggle" type="button" data-draft-ranking>` +
      `${draftRankingOpen ? 'Show top choices only' : `Show all ${total} cards`}</button>`;
  }
  return html + '</div>';
}

function heroMarkup(view, card) {
  const image = pictureWorks(card.image) ? `<img src="${esc(thumbnailUrl(card.image))}" alt="" data-name="${esc(card.name)}">`
    : card.image ? missingPictureMarkup(card.name, 'draft-art') : '<div class="draft-art">?</div>';
  const mechanics = list(card.mechanics);
  return `<div class="draft-hero mana-header" data-img="${esc(card.image)}"${manaBandStyle(card.color, 'C')}>${image}` +
    '<div class="draft-hero-main">' +
    `<span class="draft-kicker">${esc(view.pick_verdict || 'Recommended pick')}</span>` +
    `<span class="draft-pick-name"><span class="name-text">${outsideText(card.name)}</span>${manaLine(card.color, '', 'card-mana')}</span>` +
    `<span class="draft-note">${outsideText(card.review || firstReason(card) || 'Best current fit for your pool')}</span>` +
    (mechanics.length ? `<span class="draft-mechanics">${outsideText(mechanics.join(' · '))}</span>` : '') +
    `<span class="draft-compare">${outsideText(view.pick_comparison ?? '')}</span>` +
    `<span class="draft-confidence">${esc(heroRankLine(card))}</span>` +
    `</div>${powerBadge(card, true)}<div class="draft-score">${esc(card.grade || '?')}<small>GRADE</small></div></div>`;
}

function provenanceMarkup(view) {
  const status = view.catalog_status || (view.catalog_offline === true ? 'offline' : 'Unknown');
  const revision = view.source_revision ? String(view.source_revision).slice(-16) : 'Unknown';
  const age = isNumber(view.ratings_age_hours) ? ` · updated ${view.ratings_age_hours}h ago` : '';
  // No snapshot at all: every field would read Unknown.
  const catalog = status === 'unavailable' && !view.source_revision ? 'no signed catalog for this set'
    : `${esc(view.catalog_source || 'Unknown')} · ${esc(status)} · source revision ${esc(revision)}` +
      ` · freshness ${esc(view.catalog_freshness || 'Unknown')}`;
  return '<div class="draft-provenance">' +
    `<div><b>Catalog:</b> ${catalog}</div>` +
    `<div><b>Ratings:</b> ${esc(list(view.rating_sources).join(' + '))}${age}</div></div>`;
}

function renderDraft() {
  const view = draftView;
  if (!view) {
    showMain(emptyBlock('No active draft', 'Open a pack in Arena to see suggestions.'));
    return;
  }
  if (view.pack_pending === true) {
    potentialBuildsOpen = false;
    showMain(emptyBlock('Loading the next pack', 'Waiting for Arena to confirm the new cards…', '18px 12px'));
    return;
  }
  const cards = list(view.cards);
  const top = cards[0];
  if (!draftDetailOpen) {
    if (!top) {
      showMain('<div class="empty" style="padding: 12px">Waiting for this pack’s ratings…</div>');
      return;
    }
    showMain('<button class="draft-mini" type="button" data-draft-detail title="Show full draft details">' +
      `<span class="draft-mini-text"><b>${outsideText(top.name)}</b>` +
      `<span>${esc(view.pick_verdict || view.pick_label)} · ${esc(view.pick_label)}</span>` +
      `<span class="draft-mini-reason">${outsideText(top.review || firstReason(top) || 'See the evidence behind this pick.')}</span>` +
      (num(view.missing_picks) > 0 ? `<span class="draft-missing">${esc(missingPicksText(view.missing_picks))}</span>` : '') + '</span>' +
      `<strong class="mini-power">${intrinsicPower(top)}</strong></button>`);
    return;
  }
  const pool = view.pool_colors ? ` · ${manaLine(view.pool_colors, '', 'mana-compact')} pool` : ' · open pool';
  let html = `<div class="draft-sub">${outsideText(view.set)} · ${outsideText(view.format)} · ${esc(view.pick_label)} · ${esc(view.pool_size ?? 0)} picks${pool}` +
    '<button class="draft-collapse" type="button" title="Back to the compact strip" data-draft-detail>Collapse</button></div>';
  html += missingPicksMarkup(view.missing_picks);
  if (top) html += heroMarkup(view, top);
  html += `<div class="draft-lane"><b>Draft plan:</b> ${esc(view.pool_note || 'Stay open and prioritize the strongest card.')}</div>`;
  if (view.synergy_note) html += `<div class="draft-lane"><b>Next need:</b> ${esc(view.synergy_note)}</div>`;
  if (list(view.color_power).length) html += colorPowerMarkup(view);
  html += potentialBuildMarkup(view);
  html += insightsMarkup(view);
  const last = view.last_pick;
  if (last) {
    html += `<div class="draft-last-pick"><b>Last pick · #${esc(last.rank)}</b> ${outsideText(last.picked_name)} — ${outsideText(last.note)}</div>`;
  }
  html += provenanceMarkup(view);
  if (top) html += packRankingMarkup(cards);
  showMain(html);
}

/* ======================================================================
   Draft summary (deck build).
   ====================================================================== */
function wholeOrOneDecimal(value) {
  const n = num(value);
  return Number.isInteger(n) ? String(n) : oneDecimal(n);
}

// A card's picture; where it has none, its colours; where its picture failed, the
// placeholder the failure drew.
function thumbOrDot(image, colors, fallback, lazy, name) {
  if (pictureWorks(image)) return `<img class="thumb" src="${esc(thumbnailUrl(image))}" alt=""${lazy ? ' loading="lazy"' : ''}>`;
  if (image) return missingPictureMarkup(name);
  return `<span class="color-dot">${manaSymbols(colors, fallback)}</span>`;
}

function buildCardRow(card) {
  const land = card?.is_land === true;
  const fallback = land ? basicColor(card?.name) : 'C';
  const picture = card?.art_crop || card?.image || '';
  const cost = manaCostLine(card?.mana_cost, manaCodes(card?.colors).length ? card.colors : land ? basicColor(card?.name) : '');
  return `<div class="build-card-row${land ? ' land' : ''}" data-img="${esc(picture)}" data-name="${esc(card?.name)}"${manaBandStyle(card?.colors, fallback)}>` +
    thumbOrDot(picture, card?.colors, fallback, true, card?.name) +
    `<div class="game-card-main"><span class="game-card-name">${outsideText(card?.name)}</span><span class="game-card-mana">${cost}</span></div>` +
    `<div class="build-card-right"><span class="qty">${esc(num(card?.qty))}×</span>` +
    `<span class="build-card-cmc">${wholeOrOneDecimal(card?.cmc)}</span></div></div>`;
}

function ordinal(n) {
  const tens = n % 100;
  const suffix = tens >= 11 && tens <= 13 ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10] ?? 'th';
  return `${n}${suffix}`;
}

// A cut card's name, with the copies it means when the deck keeps other copies of it:
// "Name (3rd copy)", "Name (copies 3–4)".
function cutLabel(card, deck) {
  const name = String(card?.name ?? '');
  const cut = Math.max(1, num(card?.qty));
  const id = card?.arena_id;
  const kept = list(deck).filter((entry) => isNumber(id) && entry?.arena_id === id)
    .reduce((sum, entry) => sum + num(entry?.qty), 0);
  if (!kept) return cut > 1 ? `${name} (${cut} copies)` : name;
  return cut === 1 ? `${name} (${ordinal(kept + 1)} copy)` : `${name} (copies ${kept + 1}–${kept + cut})`;
}

function buildOptionMarkup(option, index, summary) {
  const first = index === 0;
  const confidence = num(summary?.confidence);
  const colors = option?.colors || '';
  const basics = list(option?.basic_lands).map((land) => `${esc(land?.qty)}× ${outsideText(land?.name)}`).join(' · ');
  const curve = list(option?.curve).slice(0, 6);
  const creatures = list(option?.cards).filter((card) => card?.is_creature === true && card?.is_land !== true)
    .reduce((sum, card) => sum + num(card.qty), 0);
  const warnings = list(option?.warnings);
  const deck = list(option?.cards).slice().sort((a, b) =>
    num(a?.cmc) - num(b?.cmc) || num(b?.score) - num(a?.score) || String(a?.name ?? '').localeCompare(String(b?.name ?? '')));
  const cuts = list(option?.cuts);
  return `<article class="build-option${first ? ' recommended' : ''}"><div class="build-option-head">` +
    `<span class="build-option-label">${first ? 'Recommended deck' : `Alternative ${index}`}</span>` +
    `<span class="build-option-colors">${colors ? manaLine(colors, '', 'mana-compact') : manaLine('C', '', 'mana-compact')} ${esc(colors || 'Colorless')}</span>` +
    `<span class="build-option-power">Power ${esc(num(option?.power_total))} · ${oneDecimal(num(option?.power_average))} avg</span>` +
    `<span class="build-option-confidence">${first ? `Confidence ${esc(confidence)}%` : `${esc(num(option?.spell_count))} spells`}</span></div>` +
    `<div class="build-option-health"><b>${esc(option?.health || 'Balanced')}</b>${option?.archetype ? ' · ' + esc(option.archetype) : ''}` +
    `${warnings.length ? `<span> · ${esc(warnings.join(' · '))}</span>` : ''}</div>` +
    `<div class="build-option-note">${esc(num(option?.spell_count))} spells · ${esc(num(option?.land_count))} lands · ${basics}</div>` +
    `<div class="build-option-note">${first ? (confidence < 65 && list(summary?.build_options).length > 1 ? 'Close lane — compare the alternatives before locking colors.'
      : 'Best balance of card quality, color fit, and curve.') : 'Viable lane from the cards you drafted; compare it with the recommendation.'}</div>` +
    `<div class="build-option-stats"><span class="build-option-stat">curve 0/1/2/3/4/5+ · ${curve.length ? esc(curve.join(' · ')) : '—'}</span>` +
    `<span class="build-option-stat">${creatures} creatures</span></div>` +
    `<div class="build-decklist">${deck.concat(list(option?.lands)).map(buildCardRow).join('')}</div>` +
    (cuts.length ? `<div class="build-option-cuts"><b>Suggested cuts:</b> ${cuts.slice(0, 5).map((card) => outsideText(cutLabel(card, option?.cards))).join(' · ')}</div>` : '') +
    '</article>';
}

function summaryRow(card) {
  const land = card?.is_land === true;
  const fallback = land ? basicColor(card?.name) : 'C';
  const score = num(card?.score);
  const colors = manaCodes(card?.colors).length ? card.colors : land ? basicColor(card?.name) : '';
  return `<div class="card-row mana-card${land ? ' land' : ''}" data-img="${esc(card?.image)}"${manaBandStyle(card?.colors, fallback)}>` +
    thumbOrDot(card?.image, card?.colors, fallback, false, card?.name) +
    `<div class="card-main">${cardName(card?.name, colors)}<div class="draw-bar"><i style="width: ${Math.min(100, Math.max(0, score))}%"></i></div></div>` +
    `<span class="odds">${roundHalfAwayFromZero(score)}</span><span class="qty">${esc(num(card?.qty))}×</span></div>`;
}

function summarySection(title, caption, rows) {
  return `<div class="section"><div class="section-head">${esc(title)} <span>${esc(caption)}</span></div>${rows}</div>`;
}

function renderDraftSummary() {
  const summary = draftSummary;
  if (!summary) {
    showMain(emptyBlock('Draft complete', 'Building your recommendation…'));
    return;
  }
  const limit = num(summary.alternative_limit) || 2;
  const options = list(summary.build_options).slice(0, 1 + limit);
  const confidence = num(summary.confidence);
  // A pool that lacks picks says from how many of the draft's cards the build is made.
  const missing = num(summary.missing_picks);
  const picked = num(summary.pool_size);
  const counted = missing > 0 ? `${picked} of ${picked + missing} picked cards` : `${picked} picked cards`;
  let html = `<div class="draft-sub">${outsideText(summary.set)} · ${outsideText(summary.format)} · ${esc(counted)}</div>`;
  html += missingPicksMarkup(missing);
  if (options.length) {
    // Only what is shown is promised: no alternatives, no "compare the alternatives".
    const shownAlternatives = options.length - 1;
    const lowConfidence = confidence < 65 && shownAlternatives > 0
      ? ` · low confidence — showing ${shownAlternatives >= 3 ? 'a third alternative' : shownAlternatives === 2 ? 'two alternatives' : 'an alternative'}` : '';
    html += '<div class="build-options"><div class="build-options-head"><span>Recommended deck builds' +
      `${lowConfidence}</span><small>${esc(confidence)}% confidence</small></div>` +
      options.map((option, index) => buildOptionMarkup(option, index, summary)).join('') + '</div>';
  } else {
    const spells = num(summary.spell_count);
    const lands = num(summary.land_count);
    html += `<div class="build-hero mana-header"${manaBandStyle(summary.colors, 'C')}>` +
      '<div class="build-kicker">Recommended deck core</div>' +
      `<div class="build-title">${summary.colors ? manaLine(summary.colors) + ' limited build' : 'Flexible limited build'}</div>` +
      '<div class="build-note">Best on-color cards from your drafted pool, with a transparent 23-spell / 17-land baseline.</div>' +
      `<div class="build-stats"><div class="build-stat"><b>${esc(spells)}</b><span>spells</span></div>` +
      `<div class="build-stat"><b>${esc(lands)}</b><span>lands</span></div>` +
      `<div class="build-stat"><b>${esc(spells + lands)}</b><span>cards</span></div></div></div>`;
  }
  const basics = list(summary.basic_lands);
  if (basics.length) {
    html += '<div class="section"><div class="section-head">Suggested basics <span>mana base</span></div><div class="mana-plan">' +
      basics.map((land) => `<span>${manaSymbol(basicColor(land?.name), MANA_NAMES[basicColor(land?.name)] + ' mana')}${esc(land?.qty)}× ${outsideText(land?.name)}</span>`).join('') +
      '</div></div>';
  }
  const cards = list(summary.cards);
  const spells = cards.filter((card) => card?.is_land !== true);
  const lands = cards.filter((card) => card?.is_land === true);
  if (!options.length) {
    html += summarySection('Recommended spells', 'best on-color core',
      spells.length ? spells.map(summaryRow).join('') : '<div class="empty" style="padding: 14px">No rated spells were found.</div>');
  }
  // A deck build lists the drafted lands it plays after its spells; only the deck core lists them apart.
  if (!options.length && lands.length) html += summarySection('Drafted lands', 'included', lands.map(summaryRow).join(''));
  const alternatives = list(summary.alternatives);
  if (!options.length && alternatives.length) {
    html += summarySection('Other drafted spells', `${alternatives.length} alternatives / likely cuts`, alternatives.map(summaryRow).join(''));
  }
  showMain(html);
}

/* ======================================================================
   Live deck tracker.
   ====================================================================== */
const OPPONENT_ARCHETYPES = {
  W: 'Mono-White', U: 'Mono-Blue', B: 'Mono-Black', R: 'Mono-Red', G: 'Mono-Green',
  WU: 'Azorius', WB: 'Orzhov', WR: 'Boros', WG: 'Selesnya', UB: 'Dimir', UR: 'Izzet', UG: 'Simic',
  BR: 'Rakdos', BG: 'Golgari', RG: 'Gruul',
  WUB: 'Esper', WUR: 'Jeskai', WUG: 'Bant', WBR: 'Mardu', WBG: 'Abzan', WRG: 'Naya', UBR: 'Grixis',
  UBG: 'Sultai', URG: 'Temur', BRG: 'Jund',
};

function opponentArchetype(colors) {
  const seen = String(colors ?? '').toUpperCase();
  const key = [...'WUBRG'].filter((letter) => seen.includes(letter)).join('');
  if (Object.hasOwn(OPPONENT_ARCHETYPES, key)) return OPPONENT_ARCHETYPES[key];
  return key ? key + ' multicolor' : 'Unknown';
}

function percentOf(value) { return noDecimals(value) + '%'; }

function gameDeckCardRow(card, justDrawn = false) {
  const land = card?.is_land === true;
  const fallback = land ? basicColor(card?.name) : 'C';
  const picture = card?.art_crop || card?.image || '';
  const costFallback = manaCodes(card?.colors).length ? card.colors : land ? basicColor(card?.name) : '';
  const chance = noDecimals(Math.min(100, Math.max(0, num(card?.draw_pct))));
  const classes = `game-card mana-card${land ? ' land' : ''}${justDrawn ? ' just-drawn' : ''} rarity-${esc(card?.rarity)}`;
  return `<div class="${classes}" data-img="${esc(card?.image)}" data-name="${esc(card?.name)}"${manaBandStyle(card?.colors, fallback)}>` +
    thumbOrDot(picture, card?.colors, fallback, true, card?.name) +
    `<div class="game-card-main"><span class="game-card-name">${outsideText(card?.name)}</span>` +
    `<span class="game-card-mana">${manaCostLine(card?.mana_cost, costFallback)}</span></div>` +
    `<div class="game-card-stats" title="${esc(num(card?.remaining))} of ${esc(num(card?.qty))} copies remaining; ${chance}% chance to draw next">` +
    `${esc(num(card?.remaining))}/${esc(num(card?.qty))}<small>${chance}%</small></div></div>`;
}

function opponentCardRow(card) {
  return `<div class="game-card mana-card" data-img="${esc(card?.image)}"${manaBandStyle(card?.colors, 'C')}>` +
    thumbOrDot(card?.image, card?.colors, 'C', false, card?.name) +
    `<div class="game-card-main"><span class="game-card-name">${outsideText(card?.name)}</span>` +
    `<span class="game-card-mana">${manaCostLine(card?.mana_cost, manaCodes(card?.colors).length ? card.colors : 'C')}</span></div>` +
    `<div class="game-card-stats" title="Publicly revealed copies">×${esc(num(card?.count))}<small>seen</small></div></div>`;
}

function landOdds(view) {
  const odds = Array.isArray(view.land_odds) ? view.land_odds : [];
  return [0, 1, 2].map((i) => {
    if (odds[i] !== undefined && odds[i] !== null) return num(odds[i]);
    if (i === 0 && !odds.length) return num(view.draw_land_pct);
    return 0;
  });
}

function sortedSpells(spells) {
  const byName = (a, b) => String(a?.name ?? '').localeCompare(String(b?.name ?? ''));
  const copy = spells.slice();
  if (deckSort === 'probability') {
    copy.sort((a, b) => num(b?.draw_pct) - num(a?.draw_pct) || num(a?.cmc) - num(b?.cmc) || byName(a, b));
  } else {
    copy.sort((a, b) => num(a?.cmc) - num(b?.cmc) || num(b?.draw_pct) - num(a?.draw_pct) || byName(a, b));
  }
  return copy;
}

function ownDeckMarkup(view) {
  const remaining = list(view.cards).filter((card) => num(card?.remaining) > 0);
  const spells = remaining.filter((card) => card?.is_land !== true);
  const lands = remaining.filter((card) => card?.is_land === true);
  const drawn = list(view.drawn_last);
  const justDrawnName = drawn.length ? drawn[0] : '';
  const isJustDrawn = (card) => drawn.length > 0 && card?.name === justDrawnName;
  const bySort = deckSort === 'probability'
    ? { label: 'DRAW % ↓', order: 'mana value' } : { label: 'MV ↑', order: 'draw probability' };
  let html = '<div class="game-hud"><div class="game-hud-head"><span class="game-deck-mark">Q</span>' +
    `<div class="game-deck-info"><span class="game-kicker">${esc(view.match_kind || 'Live match')}</span>` +
    `<span class="game-deck-name" title="${esc(showBidiControls(view.deck_name || 'Deck'))}">${outsideText(view.deck_name || 'Deck')}</span></div>` +
    `<div class="game-library">${isNumber(view.library_size) ? view.library_size : '?'}<small>left</small></div></div>` +
    `<div class="game-summary"><span>${esc(num(view.lands_in_hand))} lands in hand · ${esc(num(view.lands_untapped))} untapped</span>` +
    `<button class="game-sort" type="button" data-deck-sort title="Sort cards by ${bySort.order}">${bySort.label}</button></div>` +
    '<div class="game-card-list">' +
    (spells.length ? sortedSpells(spells).map((card) => gameDeckCardRow(card, isJustDrawn(card))).join('')
      : '<div class="empty" style="padding: 20px 8px">No spells remaining.</div>') + '</div>';
  if (lands.length) {
    const inDeck = lands.reduce((sum, card) => sum + num(card.remaining), 0);
    const byColor = {};
    for (const card of lands) {
      const letter = basicColor(card.name);
      byColor[letter] = (byColor[letter] ?? 0) + num(card.remaining);
    }
    const breakdown = [...'WUBRG'].filter((letter) => byColor[letter]).map((letter) => letter + byColor[letter]).join(' · ') || '—';
    const [one, two, three] = landOdds(view).map(percentOf);
    html += `<div class="land-agg" data-lands-expand title="Click to ${landsOpen ? 'collapse' : 'expand'} lands">` +
      '<span class="game-footer-icon">⌂</span>' +
      `<span><b>Lands </b><small>${esc(inDeck)} in deck</small><span class="land-agg-sub">${esc(breakdown)}</span></span>` +
      `<span class="land-agg-right"><span class="game-land-odds"><em>${one}</em><i>/</i>${two}<i>/</i>${three}</span>` +
      `<small>land draw · next 3 turns <span class="land-agg-caret">${landsOpen ? '⌃' : '⌄'}</span></small></span></div>` +
      `<div class="land-list${landsOpen ? ' open' : ''}">${lands.map((card) => gameDeckCardRow(card, isJustDrawn(card))).join('')}</div>`;
  }
  if (drawn.length) {
    html += `<div class="land-agg" data-log-expand title="Click to ${logOpen ? 'collapse' : 'expand'} recent draws">` +
      '<span class="game-footer-icon">▤</span>' +
      `<span><b>Recent draws </b><small>${drawn.length} cards</small><span class="land-agg-sub">last cards drawn from your library</span></span>` +
      `<span class="land-agg-caret">${logOpen ? '⌃' : '⌄'}</span></div>` +
      `<div class="land-list${logOpen ? ' open' : ''}">` +
      drawn.map((name) => `<div class="game-card drawn-card"><div class="game-card-main"><span class="game-card-name">${outsideText(name)}</span></div></div>`).join('') +
      '</div>';
  }
  const opponents = list(view.opp_cards);
  if (opponents.length) {
    html += '<div class="game-footer"><button class="game-footer-button game-footer-row" type="button" data-opponent-deck' +
      ' title="View publicly revealed opponent cards"><span class="game-footer-icon">◈</span><b>Opponent deck</b>' +
      `<span>${opponents.length}<small>${esc(opponentArchetype(view.opp_colors))}</small></span></button></div>`;
  }
  return html + '</div>';
}

function opponentDeckMarkup(view) {
  const opponents = list(view.opp_cards);
  const archetype = opponentArchetype(view.opp_colors);
  const curve = list(view.opp_curve);
  let html = '<div class="game-hud"><div class="game-hud-head"><span class="game-deck-mark">◈</span>' +
    `<div class="game-deck-info"><span class="game-kicker">Opponent deck</span><span class="game-deck-name">${esc(archetype)}</span></div>` +
    `<div class="game-library">${opponents.length}<small>seen</small></div></div>` +
    `<div class="game-opponent-note"><b>Preliminary ${esc(archetype)} guess</b>` +
    `${view.opp_colors ? ' · ' + manaLine(view.opp_colors, '', 'mana-compact') : ''}<br>Based only on publicly revealed cards.</div>`;
  if (curve.some((count) => num(count) > 0)) {
    const highest = Math.max(1, ...curve.map(num));
    html += '<div class="opp-curve"><span class="opp-curve-label">Revealed curve</span><div class="opp-curve-bars">' +
      curve.map((count, index) => `<i style="height: ${Math.max(2, roundHalfUp(num(count) / highest * 18))}px"` +
        ` title="${index === 6 ? '6+' : index} mana: ${esc(num(count))}"></i>`).join('') + '</div></div>';
  }
  html += '<div class="game-card-list">' + (opponents.length ? opponents.map(opponentCardRow).join('')
    : '<div class="empty" style="padding: 20px 8px">No public cards revealed yet.</div>') + '</div>';
  html += '<div class="game-footer"><button class="game-footer-button game-footer-row" type="button" data-opponent-deck' +
    ' title="Return to your deck"><span class="game-footer-icon">‹</span><b>My deck</b><span>back</span></button></div>';
  return html + '</div>';
}

function renderDeck() {
  const view = deckView;
  if (!view) {
    showMain(emptyBlock('Match detected', 'Waiting for Arena to submit your deck.'));
    return;
  }
  showMain(deckViewMode === 'opponent' ? opponentDeckMarkup(view) : ownDeckMarkup(view));
  requestDeckHeight();
}

/* ======================================================================
   Window controls: sizes per mode, collapse, height fitting, dragging, focus.
   ====================================================================== */
function isCollapsed() { return appEl.classList.contains('compact'); }

function sendModeSize() {
  if (isCollapsed()) {
    send('set_overlay_compact', { compact: true });
  } else if (mode === 'deck') {
    send('set_overlay_compact', { compact: false });
    requestedDeckHeight = 0;
  } else if (mode === 'draft') {
    send('set_draft_detail', { open: draftDetailOpen });
  } else if (mode === 'draft-summary') {
    send('set_draft_detail', { open: true });
    requestedDeckHeight = 0;
  }
}

function fitsContent() { return (mode === 'deck' || mode === 'draft-summary') && !isCollapsed(); }

function requestDeckHeight() {
  // A measurement scheduled for another mode or state is dropped as well.
  if (deckHeightFrame) cancelAnimationFrame(deckHeightFrame);
  deckHeightFrame = 0;
  if (!fitsContent()) return;
  deckHeightFrame = requestAnimationFrame(() => {
    deckHeightFrame = 0;
    if (!fitsContent()) return;
    const height = Math.ceil(appEl.getBoundingClientRect().height);
    if (height < 38 || Math.abs(height - requestedDeckHeight) < 2) return;
    requestedDeckHeight = height;
    send('fit_overlay_height', { height });
  });
}

function toggleCollapse() {
  const collapsing = !isCollapsed();
  appEl.classList.toggle('compact', collapsing);
  collapseButton.textContent = collapsing ? '⌄' : '⌃';
  collapseButton.title = collapsing ? 'Expand panel' : 'Collapse panel';
  if (!collapsing && mode === 'draft') {
    draftDetailOpen = true;
    renderDraft();
    send('set_draft_detail', { open: true });
    return;
  }
  send('set_overlay_compact', { compact: collapsing });
  if (!collapsing && (mode === 'deck' || mode === 'draft-summary')) {
    requestedDeckHeight = 0;
    requestDeckHeight();
  }
}

function flushOverlayDrag() {
  if (dragRequestInFlight || (pendingDragX === 0 && pendingDragY === 0)) return;
  const dx = pendingDragX;
  const dy = pendingDragY;
  pendingDragX = 0;
  pendingDragY = 0;
  dragRequestInFlight = true;
  send('move_overlay_by', { dx, dy }).then(() => {
    dragRequestInFlight = false;
    flushOverlayDrag();
  });
}

function stopOverlayDrag(event) {
  if (!overlayDrag || event.pointerId !== overlayDrag.id) return;
  overlayDrag = null;
  headerEl.classList.remove('dragging');
}

function startOverlayDrag(event) {
  if (event.button !== 0 || event.target.closest('button')) return;
  overlayDrag = { id: event.pointerId, x: event.screenX, y: event.screenY };
  try { headerEl.setPointerCapture(event.pointerId); } catch { /* the pointer is already gone */ }
  headerEl.classList.add('dragging');
  event.preventDefault();
}

function moveOverlayDrag(event) {
  if (!overlayDrag || event.pointerId !== overlayDrag.id) return;
  pendingDragX += event.screenX - overlayDrag.x;
  pendingDragY += event.screenY - overlayDrag.y;
  overlayDrag.x = event.screenX;
  overlayDrag.y = event.screenY;
  event.preventDefault();
  flushOverlayDrag();
}

// The game under the panel keeps its keyboard: the page holds the focus only while
// the keys that work its controls are used.
const KEYS_FOR_CONTROLS = ['Tab', 'Enter', ' ', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'];
function dropFocus() {
  const focused = document.activeElement;
  if (focused && focused !== document.body) focused.blur();
}

/* ======================================================================
   Card hover preview and power detail.
   ====================================================================== */
const HOVER_ROWS = '.card-row, .draft-row, .draft-hero, .game-card, .build-card-row';

function showCardPreview(row, point, pinned = false, image = '') {
  let address = image || row?.getAttribute('data-img') || '';
  if (!address) return;
  // Whatever the row or the card service gave, only a card image or the mark is shown.
  if (address !== PRODUCT_MARK && !isCardImageUrl(address)) address = PRODUCT_MARK;
  previewVisible = true;
  if (pinned) previewPinned = true;
  send('show_card_preview', { image: address, y: point.y - 40 });
}

function hideCardPreview() {
  previewVisible = false;
  previewPinned = false;
  send('hide_card_preview');
}

function scryfallImage(name) {
  if (scryfallCache.has(name)) return Promise.resolve(scryfallCache.get(name));
  return fetch(`${SCRYFALL_API}/cards/named?fuzzy=${encodeURIComponent(name)}`)
    .then((response) => (response.ok ? response.json() : null))
    .then((card) => {
      let image = '';
      if (card && card.image_uris) image = card.image_uris.normal ?? '';
      else if (card && Array.isArray(card.card_faces) && card.card_faces[0]?.image_uris) image = card.card_faces[0].image_uris.normal ?? '';
      image = typeof image === 'string' ? image : '';
      scryfallCache.set(name, image);
      return image;
    }, () => {
      scryfallCache.set(name, '');
      return '';
    })
    .catch(() => {
      scryfallCache.set(name, '');
      return '';
    });
}

function rowUnder(target) {
  const row = target instanceof Element ? target.closest(HOVER_ROWS) : null;
  return row && mainEl.contains(row) ? row : null;
}

function previewOnHover(event) {
  if (previewPinned) return;
  const row = rowUnder(event.target);
  if (!row) return;
  const point = { y: event.clientY };
  if (row.getAttribute('data-img')) return showCardPreview(row, point);
  const name = row.getAttribute('data-name') || '';
  if (!name) return showCardPreview(row, point, false, PRODUCT_MARK);
  scryfallImage(name).then((image) => {
    // A render keeps the row's element and may give it another card (a re-sort):
    // an answer is for the card asked about, and is dropped once the pointer is not on it.
    const stillThatCard = row.isConnected && row.matches(':hover') && row.getAttribute('data-name') === name &&
      !row.getAttribute('data-img');
    if (stillThatCard && !previewPinned) showCardPreview(row, point, false, image || PRODUCT_MARK);
  });
}

function powerCard(badge) {
  const id = badge.getAttribute('data-power-id');
  if (!draftView) return null;
  return list(draftView.cards).find((card) => String(card?.arena_id) === id) ?? null;
}

const UNHELPFUL_REASON = /(insufficient|missing).*(data|sample)/i;

function powerDetailMarkup(card) {
  const raw = card.intrinsic_power === null || card.intrinsic_power === undefined ? card.power : card.intrinsic_power;
  const power = raw === null || raw === undefined ? '?' : oneDecimal(Number(raw));
  const evidence = isNumber(card.gih_wr)
    ? `${oneDecimal(card.gih_wr * 100)}% observed GIH win rate${card.confidence ? ' · ' + card.confidence : ''}` : '';
  const delta = num(card.fit_delta);
  const fitText = delta === 0 ? '' : `${signedOneDecimal(delta)} pts · ${card.color_fit || 'pool fit'}`;
  const reasons = list(card.reasons).filter((reason) => !UNHELPFUL_REASON.test(String(reason))).slice(0, 2);
  const scores = list(card.source_scores);
  const sources = scores.length
    ? scores.slice(0, 3).map((entry) => `${entry?.source ?? ''} ${oneDecimal(num(entry?.score))}/5`).join(' · ')
    : list(card.consensus_sources).join(' + ');
  const notes = list(card.consensus_notes);
  const score = card.score === null || card.score === undefined ? 'n/a' : oneDecimal(num(card.score));
  let html = `<div class="power-detail-kicker">Quor Power explanation</div><span class="power-detail-name">${outsideText(card.name)}</span>` +
    `<div class="power-detail-score"><strong>${power}<small>/55</small></strong><em>${esc(card.grade || '?')}</em></div>`;
  if (evidence) html += `<div class="power-detail-section"><h4>Evidence</h4><p>${outsideText(evidence)}</p></div>`;
  html += `<div class="power-detail-section"><h4>Draft fit</h4><p>Fit-adjusted rank <b>${score}</b> pts</p>` +
    (fitText ? `<p class="${delta > 0 ? 'positive' : 'negative'}">Pool adjustment <b>${esc(fitText)}</b></p>` : '') + '</div>';
  if (reasons.length) html += `<div class="power-detail-section"><h4>Why this card</h4><ul>${reasons.map((r) => `<li>${outsideText(r)}</li>`).join('')}</ul></div>`;
  html += `<div class="power-detail-section"><h4>Sources</h4><p class="power-detail-source">${outsideText(sources)}</p>` +
    (notes.length ? `<p>${outsideText(notes[0])}</p>` : '') + '</div>';
  return html;
}

function positionPowerDetail(event) {
  const margin = 6;
  const box = powerDetail.getBoundingClientRect();
  const width = box.width || 300;
  const height = box.height || 220;
  const viewWidth = window.innerWidth;
  const viewHeight = window.innerHeight;
  let x = event.clientX + 12;
  if (x + width > viewWidth - margin) x = Math.max(margin, event.clientX - width - 12);
  x = Math.min(x, viewWidth - width - margin);
  let y = event.clientY + 12;
  if (y + height > viewHeight - margin) y = Math.max(margin, viewHeight - height - margin);
  powerDetail.style.left = Math.max(margin, x) + 'px';
  powerDetail.style.top = y + 'px';
}

function powerDetailOnHover(event) {
  const badge = event.target instanceof Element ? event.target.closest('.power-badge') : null;
  if (!badge) return;
  const card = powerCard(badge);
  if (!card) return;
  powerDetail.innerHTML = powerDetailMarkup(card);
  powerDetail.classList.add('visible');
  positionPowerDetail(event);
}

/* ======================================================================
   Listeners and start-up.
   ====================================================================== */
function handleMainClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;
  const deckRow = target.closest('.game-card');
  if (deckRow && mainEl.contains(deckRow)) {
    const box = deckRow.getBoundingClientRect();
    showCardPreview(deckRow, { y: box.top + box.height / 2 }, true, deckRow.getAttribute('data-img') || PRODUCT_MARK);
    return;
  }
  if (previewPinned) {
    hideCardPreview();
    return;
  }
  if (target.closest('[data-potential-build]')) {
    potentialBuildsOpen = !potentialBuildsOpen;
    renderDraft();
  } else if (target.closest('[data-draft-detail]')) {
    draftDetailOpen = !draftDetailOpen;
    send('set_draft_detail', { open: draftDetailOpen });
    renderDraft();
  } else if (target.closest('[data-draft-ranking]')) {
    draftRankingOpen = !draftRankingOpen;
    renderDraft();
  } else if (target.closest('[data-deck-sort]')) {
    deckSort = deckSort === 'mana' ? 'probability' : 'mana';
    renderDeck();
  } else if (target.closest('[data-lands-expand]')) {
    landsOpen = !landsOpen;
    renderDeck();
  } else if (target.closest('[data-log-expand]')) {
    logOpen = !logOpen;
    renderDeck();
  } else if (target.closest('[data-opponent-deck]')) {
    deckViewMode = deckViewMode === 'mine' ? 'opponent' : 'mine';
    renderDeck();
  }
}

// The panel's start-up, called by the module script at the end of the page once the
// shared page helpers are in.
function startPanel() {
  if (!bridge) return;
  mainEl.addEventListener('mouseover', (event) => {
    powerDetailOnHover(event);
    previewOnHover(event);
  });
  mainEl.addEventListener('mousemove', (event) => {
    if (previewVisible && !previewPinned) send('move_card_preview', { y: event.clientY - 40 });
    if (powerDetail.classList.contains('visible')) positionPowerDetail(event);
  });
  mainEl.addEventListener('mouseout', (event) => {
    if (event.target instanceof Element && event.target.closest('.power-badge')) powerDetail.classList.remove('visible');
    if (previewPinned) return;
    const into = event.relatedTarget;
    if (!(into instanceof Element) || !into.closest(HOVER_ROWS)) hideCardPreview();
  });
  mainEl.addEventListener('click', handleMainClick);
  document.addEventListener('click', (event) => {
    const inRow = event.target instanceof Element && event.target.closest('.game-card');
    if (previewPinned && !inRow) hideCardPreview();
  });
  // The reset restores the waiting panel's size; the view on screen then asks for its own again.
  resetButton.addEventListener('click', () => send('reset_overlay_position').then(sendModeSize));
  // Where the badges cannot be aligned (no compositing desktop, say), the reason is shown for a while.
  const calibrationRefusal = document.getElementById('calibration-refusal');
  let calibrationRefusalTimer = 0;
  // The program says so too when a start is given up because the layer did not draw it.
  const showCalibrationRefusal = (text) => {
    calibrationRefusal.textContent = String(text);
    calibrationRefusal.hidden = false;
    clearTimeout(calibrationRefusalTimer);
    calibrationRefusalTimer = setTimeout(() => { calibrationRefusal.hidden = true; }, 8000);
  };
  window.__quorShowCalibrationRefusal = showCalibrationRefusal;
  calibrateButton.addEventListener('click', () => {
    if (!bridge) return;
    bridge.invoke('set_badge_calibration', { enabled: true }).catch(showCalibrationRefusal);
  });
  collapseButton.addEventListener('click', toggleCollapse);
  hideButton.addEventListener('click', () => send('set_overlay_hidden', { hidden: true }));
  headerEl.addEventListener('pointerdown', startOverlayDrag);
  headerEl.addEventListener('pointermove', moveOverlayDrag);
  headerEl.addEventListener('pointerup', stopOverlayDrag);
  headerEl.addEventListener('pointercancel', stopOverlayDrag);
  document.addEventListener('pointerup', dropFocus, true);
  document.addEventListener('keydown', (event) => {
    if (KEYS_FOR_CONTROLS.includes(event.key)) return;
    dropFocus();
    event.stopPropagation();
  });

  bridge.invoke('get_version', {}).then(showVersion, () => {});
  // Where no tray host runs there is no tray menu: the companion window offers its Show Overlay.
  bridge.invoke('get_tray_host', {}).then((host) => {
    if (host === false) hideButton.title = "Hide until the next game; the companion window's Show Overlay brings it back";
  }, () => {});
  const listening = [];
  listening.push(bridge.event.listen('activity-update', (e) => setMode(e.payload)));
  listening.push(bridge.event.listen('draft-update', (e) => {
    updateDraftView(e.payload ?? null);
    if (mode === 'draft') renderDraftUpdate();
  }));
  listening.push(bridge.event.listen('sim-draft', (e) => {
    simView = runningPracticeView(e.payload);
    if (simView) {
      updateDraftView(simView);
      setMode('draft');
    }
  }));
  listening.push(bridge.event.listen('draft-summary-update', (e) => {
    draftSummary = e.payload ?? null;
    setMode('draft-summary');
  }));
  listening.push(bridge.event.listen('deck-update', (e) => {
    deckView = e.payload ?? null;
    if (mode === 'deck') renderSoon();
    else setMode('deck');
  }));
  window.__quorSync = syncSnapshot;
  window.__quorCardPreviewDismissed = () => {
    previewVisible = false;
    previewPinned = false;
  };
  syncSnapshot();
  // What changed before the page listened (the end of the log's first read, say) came
  // as events the page never got: once it listens, it reads the state again.
  Promise.allSettled(listening).then(syncSnapshot);
  pollWhileShown(syncSnapshot, 750, document, 3000);
}

/* ======================================================================
   Update notice: its behaviour (checks, download progress, install and
   restart) is added here, below the panel's own start-up.
   ====================================================================== */
const updateNotice = document.getElementById('update-notice');
const updateNoticeText = document.getElementById('update-notice-text');
const updateInstallButton = document.getElementById('update-install');
const UPDATE_FIRST_CHECK_MS = 5000;
const UPDATE_CHECK_PERIOD_MS = 21600000;  // 6 hours, counted from the page's load

// The found update and its downloaded package (handles from the updater), the
// version shown, the bytes received of the total, and whether it is installed.
let updaterState = { update: null, package: null, version: '', downloaded: 0, total: 0, installed: false };
// A check or download is under way.
let updaterCheckRunning = false;

function showUpdateNotice(text, installReady) {
  updateNoticeText.textContent = text;
  updateNotice.classList.add('visible');
  updateInstallButton.hidden = !installReady;
  updateInstallButton.disabled = false;
  updateInstallButton.textContent = updaterState.installed ? 'Restart Quor' : 'Restart to update';
}

function downloadingText() {
  const text = `Downloading Quor ${updaterState.version}…`;
  if (updaterState.total === 0) return text;
  return `${text} ${Math.round((updaterState.downloaded / updaterState.total) * 100)}%`;
}

function onDownloadMessage(message) {
  if (message?.event === 'Started') {
    updaterState.total = isNumber(message.contentLength) ? message.contentLength : 0;
  } else if (message?.event === 'Progress' && isNumber(message.chunkLength)) {
    updaterState.downloaded += message.chunkLength;
  }
  showUpdateNotice(downloadingText(), false);
}

async function checkForUpdates() {
  // A ready package waits for the user: no further check replaces it.
  if (updaterCheckRunning || updaterState.package !== null || typeof bridge?.Channel !== 'function') return;
  updaterCheckRunning = true;
  try {
    const update = await bridge.invoke('framework:updater.check', {});
    if (!update) return;
    updaterState = {
      update: update.handle,
      package: null,
      version: typeof update.version === 'string' && update.version !== '' ? update.version : 'the latest version',
      downloaded: 0,
      total: 0,
      installed: false,
    };
    showUpdateNotice(downloadingText(), false);
    const channel = new bridge.Channel(onDownloadMessage);
    try {
      const downloaded = await bridge.invoke('framework:updater.download', { handle: update.handle, onEvent: channel });
      updaterState.package = downloaded ?? null;
    } finally {
      channel.close();
    }
    showUpdateNotice(`Quor ${updaterState.version} is ready to install.`, true);
  } catch {
    updateNotice.classList.remove('visible');
  } finally {
    updaterCheckRunning = false;
  }
}

async function installUpdate() {
  updateInstallButton.disabled = true;
  try {
    if (!updaterState.installed) {
      await bridge.invoke('framework:updater.install', { handle: updaterState.update, package: updaterState.package });
      updaterState.installed = true;
      updateInstallButton.textContent = 'Restart Quor';
    }
    updateNoticeText.textContent = 'Update installed. Restarting Quor…';
    await bridge.invoke('framework:process.restart', {});
  } catch {
    updateInstallButton.disabled = false;
    updateNoticeText.textContent = updaterState.installed
      ? 'Update installed. Restart Quor to finish.'
      : 'Update could not be installed. Try again later.';
  }
}

if (bridge) {
  updateInstallButton.addEventListener('click', installUpdate);
  setTimeout(checkForUpdates, UPDATE_FIRST_CHECK_MS);
  setInterval(checkForUpdates, UPDATE_CHECK_PERIOD_MS);
}
