'use strict';
// One power shield over each card of the game's pack display, placed on a grid of
// 5 column centres and 3 row lines (percent of the page), which the user can align.
const DEFAULT_BADGE_LAYOUT = Object.freeze({ columns: 5, xSlots: [19.0, 29.0, 39.0, 49.0, 59.0], ySlots: [40.5, 65.5, 90.0] });
const LAYOUT_PREFIX = 'quor.badge-layout.v5.';
const HOVER_RADIUS = 27;
const RARITY_RANK = { mythic: 0, rare: 1, uncommon: 2, common: 3 };
const TONES = { elite: ['#ffcf66', '#b94b2e'], strong: ['#8be0b4', '#24786d'], playable: ['#f0c47b', '#9a603d'], fringe: ['#c1cad5', '#566170'] };

let draft = null;
let activity = 'idle';
let draftKey = '';
let placements = [];
let arenaGeometry = null;
let geometrySync = null;
let hoverInFlight = false;
let hoverTimer = null;
let calibration = { xSlots: [...DEFAULT_BADGE_LAYOUT.xSlots], ySlots: [...DEFAULT_BADGE_LAYOUT.ySlots] };
let calibrationActive = false;
// The reads of the snapshot, which hold its revision.
let snapshots = null;
let eventsTaken = 0;  // the draft and activity events taken so far: newer than a read under way

const $ = (id) => document.getElementById(id);
const invoke = (command, args) => window.__QUOR__.invoke(command, args);
const isObject = (value) => value !== null && typeof value === 'object';
const nonEmptyText = (value) => typeof value === 'string' && value !== '';
const missing = (value) => value === null || value === undefined;

// ---- Badge look -------------------------------------------------------------------

function tone(name) {
  return TONES[name];
}

// Badges of equal value share one gradient: only the first of them carries its definition.
function shield(power, withGradient) {
  const [light, dark] = tone(powerTier(power));
  const gradient = withGradient
    ? `<defs><linearGradient id="g${power}" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${light}"/><stop offset="1" stop-color="${dark}"/></linearGradient></defs>`
    : '';
  return `<svg viewBox="0 0 42 48" aria-hidden="true">${gradient}`
    + `<path d="M21 1 38 8v15c0 11-7.2 19.4-17 23C11.2 42.4 4 34 4 23V8L21 1Z" fill="url(#g${power})" stroke="#f7ead1" stroke-width="1.4"/>`
    + '<path d="M21 6 33 11v11c0 8.2-5.1 14.6-12 17.4C14.1 36.6 9 30.2 9 22V11l12-5Z" fill="rgba(18,20,27,.86)" stroke="rgba(255,255,255,.32)"/></svg>';
}

// ---- Saved grid -------------------------------------------------------------------

function layoutKey() {
  return `${LAYOUT_PREFIX}${window.innerWidth}x${window.innerHeight}@${window.devicePixelRatio}`;
}

function slotsValid(list, count, upper) {
  if (!Array.isArray(list) || list.length !== count) return false;
  let previous = -Infinity;
  for (const entry of list) {
    if (typeof entry !== 'number' && !(typeof entry === 'string' && entry.trim() !== '')) return false;
    const value = Number(entry);
    if (!Number.isFinite(value) || value < 4 || value > upper || value <= previous) return false;
    previous = value;
  }
  return true;
}

function validBadgeLayout(value) {
  return isObject(value) && value.columns === 5 && slotsValid(value.xSlots, 5, 92) && slotsValid(value.ySlots, 3, 96);
}

function readBadgeLayout() {
  try {
    const text = localStorage.getItem(layoutKey());
    const saved = text === null ? null : JSON.parse(text);
    if (validBadgeLayout(saved)) return { columns: 5, xSlots: saved.xSlots.map(Number), ySlots: saved.ySlots.map(Number) };
  } catch (error) { /* unreadable: the default grid */ }
  return { columns: 5, xSlots: [...DEFAULT_BADGE_LAYOUT.xSlots], ySlots: [...DEFAULT_BADGE_LAYOUT.ySlots] };
}

function writeBadgeLayout() {
  localStorage.setItem(layoutKey(), JSON.stringify({ columns: 5, xSlots: calibration.xSlots, ySlots: calibration.ySlots }));
}

// ---- Draft view and repaint -------------------------------------------------------

function draftFingerprint(view) {
  if (!isObject(view)) return '';
  const cards = Array.isArray(view.cards)
    ? view.cards.map((card) => (isObject(card) ? [card.arena_id, card.score, card.display_index, card.name] : [null, null, null, null]))
    : [];
  return JSON.stringify([nonEmptyText(view.pick_label) ? view.pick_label : '', Boolean(view.pack_pending), cards]);
}

function setDraft(view) {
  const key = draftFingerprint(view);
  const differs = key !== draftKey;
  draft = isObject(view) ? view : null;
  draftKey = key;
  if (differs) {
    clearHover();
    render();
  }
  return differs;
}

function displayOrder(a, b) {
  const ia = typeof a.display_index === 'number' ? a.display_index : Infinity;
  const ib = typeof b.display_index === 'number' ? b.display_index : Infinity;
  if (ia !== ib) return ia < ib ? -1 : 1;
  const rank = (card) => RARITY_RANK[String(card.rarity ?? '').toLowerCase()] ?? 4;
  if (rank(a) !== rank(b)) return rank(a) - rank(b);
  return (Number(a.arena_id) || 0) - (Number(b.arena_id) || 0);
}

function clearLayer() {
  placements = [];
  if ($('badges').firstChild) $('badges').innerHTML = '';
  $('detail').hidden = true;
  for (const mark of $('calibration').querySelectorAll('.cal-handle, .cal-guide')) mark.remove();
  followHoverPoll();
}

function render() {
  const view = draft;
  if (activity !== 'draft' || !view || view.pack_pending || (!arenaGeometry && !calibrationActive) || !Array.isArray(view.cards)) {
    clearLayer();
    return;
  }
  const grid = calibrationActive ? calibration : readBadgeLayout();
  const ordered = view.cards.filter(isObject).sort(displayOrder).slice(0, 15);
  placements = ordered.map((card, i) => ({ card, x: grid.xSlots[i % 5], y: grid.ySlots[Math.min(Math.floor(i / 5), 2)] }));
  const defined = new Set();
  $('badges').innerHTML = placements.map(({ card, x, y }) => {
    const power = intrinsicPower(card);
    const first = !defined.has(power);
    defined.add(power);
    return `<div class="badge ${powerTier(power)}" style="left:${x}vw;top:${y}vh" aria-label="${esc(card.name)} Quor Power ${power} of 55">`
      + `${shield(power, first)}<span class="value">${power}</span></div>`;
  }).join('');
  if (calibrationActive) renderCalibration();
  followHoverPoll();
}

// ---- Hover detail -----------------------------------------------------------------

function clearHover() {
  $('detail').hidden = true;
  for (const badge of $('badges').querySelectorAll('.badge.hovered')) badge.classList.remove('hovered');
}

const WEAK_EVIDENCE = /(insufficient|missing).*(data|sample)/i;

function detailMarkup(card) {
  const raw = missing(card.intrinsic_power) ? card.power : card.intrinsic_power;
  const powerText = missing(raw) ? '?' : oneDecimal(raw);
  const grade = nonEmptyText(card.grade) ? card.grade : '?';
  let html = `<div class="power-detail-head"><div class="power-detail-kicker">Quor Power explanation</div><b class="power-detail-name">${outsideText(card.name)}</b></div>`
    + `<div class="power-detail-score"><strong>${esc(powerText)}<span>/55</span></strong> <em>${esc(grade)}</em></div>`;
  if (!missing(card.gih_wr)) {
    html += `<section class="power-detail-section"><h3>Evidence</h3><p>${esc(pct(card.gih_wr))} observed GIH win rate`
      + (nonEmptyText(card.confidence) ? ' · ' + outsideText(card.confidence) : '') + '</p></section>';
  }
  const delta = Number.isFinite(Number(card.fit_delta)) ? Number(card.fit_delta) : 0;
  html += `<section class="power-detail-section"><h3>Draft fit</h3><p>Fit-adjusted rank <b>${missing(card.score) ? 'n/a' : esc(oneDecimal(card.score))} pts</b></p>`;
  if (delta !== 0) {
    const fit = signedOneDecimal(delta) + ' pts · ' + (nonEmptyText(card.color_fit) ? card.color_fit : 'pool fit');
    html += `<p class="${delta > 0 ? 'positive' : 'negative'}">Pool adjustment <b>${esc(fit)}</b></p>`;
  }
  html += '</section>';
  const reasons = (Array.isArray(card.reasons) ? card.reasons : []).map(String).filter((reason) => !WEAK_EVIDENCE.test(reason)).slice(0, 2);
  if (reasons.length) html += `<section class="power-detail-section"><h3>Why this card</h3><ul>${reasons.map((r) => `<li>${outsideText(r)}</li>`).join('')}</ul></section>`;
  const scores = Array.isArray(card.source_scores) ? card.source_scores.filter(isObject) : [];
  const sources = scores.length
    ? scores.slice(0, 3).map((s) => `${outsideText(s.source)} ${esc(oneDecimal(s.score))}/5`).join(' · ')
    : (Array.isArray(card.consensus_sources) ? card.consensus_sources : []).map(esc).join(' + ');
  const note = Array.isArray(card.consensus_notes) && card.consensus_notes.length ? `<div>${outsideText(card.consensus_notes[0])}</div>` : '';
  return html + `<section class="power-detail-section"><h3>Sources</h3><div class="power-detail-source">${sources}</div>${note}</section>`;
}

function showDetail(placement, centreX, centreY) {
  const box = $('detail');
  const margin = 8;
  box.innerHTML = detailMarkup(placement.card);
  box.style.visibility = 'hidden';
  box.hidden = false;
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  const width = window.innerWidth;
  const height = window.innerHeight;
  const xs = placements.map((p) => p.x / 100 * width);
  let left = Math.max(...xs) + 36;
  if (left + w > width - margin) {
    left = Math.min(...xs) - w - 36;
    if (left < margin) left = Math.max(margin, Math.min(centreX + 24, width - w - margin));
  }
  const top = Math.max(margin, Math.min(centreY - h / 2, height - h - margin));
  box.style.left = left + 'px';
  box.style.top = top + 'px';
  box.style.visibility = '';
}

// The pointer is read only while badges are on screen: drawn, in a window shown.
function followHoverPoll() {
  const wanted = placements.length > 0 && document.visibilityState !== 'hidden';
  if (wanted && hoverTimer === null) {
    hoverTimer = setInterval(pollHover, 90);
  } else if (!wanted && hoverTimer !== null) {
    clearInterval(hoverTimer);
    hoverTimer = null;
  }
}

function pollHover() {
  if (hoverInFlight || !arenaGeometry || !placements.length || activity !== 'draft') return;
  hoverInFlight = true;
  invoke('cursor_position').then((cursor) => {
    const geometry = arenaGeometry;
    const x = isObject(cursor) && geometry ? Number(cursor.x) - Number(geometry.x) : NaN;
    const y = isObject(cursor) && geometry ? Number(cursor.y) - Number(geometry.y) : NaN;
    if (!Number.isFinite(x) || !Number.isFinite(y)) return clearHover();
    let nearest = -1;
    let best = Infinity;
    placements.forEach((p, i) => {
      const distance = Math.hypot(p.x / 100 * window.innerWidth - x, p.y / 100 * window.innerHeight - y);
      if (distance < best) { best = distance; nearest = i; }
    });
    if (nearest < 0 || best > HOVER_RADIUS) return clearHover();
    const badges = $('badges').children;
    for (let i = 0; i < badges.length; i++) badges[i].classList.toggle('hovered', i === nearest);
    const p = placements[nearest];
    showDetail(p, p.x / 100 * window.innerWidth, p.y / 100 * window.innerHeight);
  }, clearHover).finally(() => { hoverInFlight = false; });
}

// ---- Polls and events -------------------------------------------------------------

function sameGeometry(a, b) {
  if (a === null || b === null) return a === b;
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

// At most one geometry request is out at a time; later callers share it.
function syncGeometry() {
  if (activity !== 'draft') {
    arenaGeometry = null;
    clearHover();
    render();
    return Promise.resolve(null);
  }
  // A calibration places the badges on its own grid and redraws them itself as they
  // move: a redraw from here would cost the full-screen layer a frame twice a second.
  if (calibrationActive) return Promise.resolve(null);
  if (geometrySync) return geometrySync;
  geometrySync = invoke('sync_badge_geometry').then((reply) => {
    const next = isObject(reply) ? reply : null;
    const changed = !sameGeometry(arenaGeometry, next);
    arenaGeometry = next;
    if (changed) render();
    return next;
  }, () => {
    const had = arenaGeometry !== null;
    arenaGeometry = null;
    if (had) render();
    return null;
  }).finally(() => { geometrySync = null; });
  return geometrySync;
}

function sync() {
  const eventsBefore = eventsTaken;
  return snapshots.read().then((snapshot) => {
    // An event that came while the read was under way is newer than its answer: the
    // answer would put back a draft or an activity that has just ended.
    if (eventsTaken !== eventsBefore) return syncGeometry();
    // The snapshot held is still current: nothing to take, the geometry is read as ever,
    // and the poll is told it brought nothing new.
    if (snapshot === undefined) return syncGeometry().then(() => false);
    const next = isObject(snapshot) && nonEmptyText(snapshot.activity) ? snapshot.activity : 'idle';
    const activityChanged = next !== activity;
    activity = next;
    const viewChanged = setDraft(isObject(snapshot) ? snapshot.draft ?? null : null);
    if (activityChanged && !viewChanged) {
      clearHover();
      render();
    }
    return syncGeometry();
  }, () => null);
}

// ---- Calibration ------------------------------------------------------------------

function renderCalibration() {
  const layer = $('calibration');
  for (const mark of layer.querySelectorAll('.cal-handle, .cal-guide')) mark.remove();
  const { xSlots, ySlots } = calibration;
  let html = '';
  xSlots.forEach((x, i) => {
    html += `<div class="cal-guide col" style="left:${x}vw"></div>`
      + `<div class="cal-handle" data-kind="x" data-index="${i}" style="left:${x}vw;top:${ySlots[0]}vh">C${i + 1}</div>`;
  });
  ySlots.forEach((y, j) => {
    html += `<div class="cal-guide row" style="top:${y}vh"></div>`
      + `<div class="cal-handle" data-kind="y" data-index="${j}" style="left:8vw;top:${y}vh">R${j + 1}</div>`;
  });
  layer.insertAdjacentHTML('beforeend', html);
}

function beginCalibrationDrag(event, handle) {
  event.preventDefault();
  const column = handle.dataset.kind === 'x';
  const index = Number(handle.dataset.index);
  const move = (e) => {
    if (!calibrationActive) return;
    const slots = column ? calibration.xSlots : calibration.ySlots;
    const raw = column ? e.clientX / window.innerWidth * 100 : e.clientY / window.innerHeight * 100;
    const lower = index === 0 ? 4 : slots[index - 1] + 0.8;
    const upper = index === slots.length - 1 ? (column ? 92 : 96) : slots[index + 1] - 0.8;
    slots[index] = Math.max(lower, Math.min(raw, upper));
    render();
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', () => window.removeEventListener('pointermove', move), { once: true });
}

function startCalibration() {
  const saved = readBadgeLayout();
  calibration = { xSlots: [...saved.xSlots], ySlots: [...saved.ySlots] };
  calibrationActive = true;
  document.body.classList.add('calibrating');
  clearHover();
  render();
  // The layer takes the pointer and the keys only once the panel is on screen: the
  // second frame from now comes after the one that drew it.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (calibrationActive) invoke('badge_calibration_drawn').catch(() => {});
  }));
}

function finishCalibration(save) {
  if (!calibrationActive) return;
  if (save) {
    try {
      writeBadgeLayout();
    } catch (error) {
      return;  // not stored: stay open so the user can try again or cancel
    }
  }
  calibrationActive = false;
  document.body.classList.remove('calibrating');
  for (const mark of $('calibration').querySelectorAll('.cal-handle, .cal-guide')) mark.remove();
  render();
  invoke('set_badge_calibration', { enabled: false }).catch(() => {});
}

// ---- Start-up ---------------------------------------------------------------------

function start(bridge) {
  snapshots = snapshotReads(invoke);
  window.__quorBadgeSync = sync;
  window.__quorBadgeGeometry = () => syncGeometry();
  window.__quorStartBadgeCalibration = startCalibration;
  window.__quorStopBadgeCalibration = () => finishCalibration(false);
  $('calibration-save').addEventListener('click', () => finishCalibration(true));
  $('calibration-cancel').addEventListener('click', () => finishCalibration(false));
  $('calibration').addEventListener('pointerdown', (event) => {
    const handle = event.target.closest('.cal-handle');
    if (handle) beginCalibrationDrag(event, handle);
  });
  // Escape ends a calibration as Cancel does: the layer holds the keys while it runs.
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && calibrationActive) {
      event.preventDefault();
      finishCalibration(false);
    }
  });
  bridge.event.listen('draft-update', (event) => {
    ++eventsTaken;
    setDraft(event.payload ?? null);
    syncGeometry();
  }).catch(() => {});
  bridge.event.listen('activity-update', (event) => {
    ++eventsTaken;
    const changed = event.payload !== activity;
    activity = event.payload;
    if (changed) {
      clearHover();
      render();
    }
    syncGeometry();
  }).catch(() => {});
  document.addEventListener('visibilitychange', followHoverPoll);
  sync();
  pollWhileShown(sync, 500, document, 2000);
  pollWhileShown(syncGeometry, 500);
  window.addEventListener('resize', render);
}
