'use strict';
// Everything shown is computed here from the native side's replies; nothing but the
// match filter is stored.
const FILTERS = ['all', 'Ranked', 'Play', 'Limited'];
const FILTER_KEY = 'quor-dash-filter';
const RANK_TIERS = ['Bronze', 'Silver', 'Gold', 'Platinum', 'Diamond', 'Mythic'];
const DATE_TIME = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
const MONTH_DAY = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
const CLOCK = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });

let allRecords = [];
let allRuns = [];
let allRanks = [];
let activeFilter = 'all';

let simDraft = null;
let simSuggestions = [];
let simRecap = null;
const simPoolNames = new Map();  // the name of each card picked, by id: the pool outlives the packs
let simPinnedCatalog = null;
let simPickInFlight = false;
let simSession = 0;  // bumped when the shown draft is dropped, so a late pick reply cannot bring it back
let simLatestView = null;  // the practice view of the latest `sim-draft` event
let simCatalog = { refreshing: true };
let closeRefusedTimer = 0;
let simSets = [];

const $ = (id) => document.getElementById(id);

// A finite number, or 0: counts from the native side go into markup only as numbers.
function num(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

function objects(value) {
  return Array.isArray(value) ? value.filter((item) => item !== null && typeof item === 'object') : [];
}

const nonEmptyText = (value) => typeof value === 'string' && value !== '';
const isWin = (record) => record.won === true;

// ---- Match statistics -------------------------------------------------------------

function filtered() {
  return activeFilter === 'all' ? allRecords : allRecords.filter((r) => r.match_kind === activeFilter);
}

function eventLabel(record) {
  return [record.queue_kind, record.match_kind, record.event_id].find(nonEmptyText) || 'Match';
}

function dateFor(ms) {
  const n = Number(ms);
  return n ? DATE_TIME.format(new Date(n)) : 'Earlier';
}

function rankValue(point) {
  if (!point) return 'Unranked';
  let text = nonEmptyText(point.class) ? point.class : 'Unranked';
  const level = num(point.level);
  const step = num(point.step);
  if (level !== 0) text += ' ' + level;
  if (step !== 0) text += ' · ' + step + (step === 1 ? ' pip' : ' pips');
  return text;
}

function rankScore(point) {
  const tier = Math.max(0, RANK_TIERS.indexOf(point.class));
  return tier * 30 + Math.max(0, 5 - num(point.level)) * 5 + num(point.step);
}

// The statistics are drawn through these two, which leave an element alone when it
// already shows the same text or markup: a refresh or a filter click rewrites (and
// the browser lays out again) only what changed.
const shownMarkup = new Map();
function showMarkup(id, html) {
  if (shownMarkup.get(id) === html) return;
  shownMarkup.set(id, html);
  $(id).innerHTML = html;
}

function showText(id, value) {
  const text = String(value);
  const element = $(id);
  if (element.textContent !== text) element.textContent = text;
}

function renderSummary(list) {
  const wins = list.filter(isWin).length;
  const losses = list.length - wins;
  showText('matches-count', list.length);
  showText('wins-count', wins);
  showText('losses-count', losses);
  showText('win-rate', list.length ? pct(wins / list.length) : '—');
  showText('record-line', list.length ? `${wins}–${losses} record` : 'No matches yet');
  let streak = 0;
  while (streak < list.length && isWin(list[streak])) streak++;
  showText('win-streak', streak >= 1 ? `${streak} match win streak` : 'Build your next streak');
}

function renderChart(list) {
  const now = new Date();
  // Local midnights of the 14 days and of tomorrow: a record belongs to the slot whose
  // day it falls in (daylight-saving days are 23 or 25 hours long).
  const starts = [];
  for (let back = 13; back >= -1; back--) starts.push(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back).getTime());
  const slots = starts.slice(0, 14).map((start) => ({ day: new Date(start), wins: 0, losses: 0 }));
  for (const record of list) {
    const ms = Number(record.completed_at_ms);
    if (!ms || !(ms >= starts[0] && ms < starts[14])) continue;
    let i = 13;
    while (ms < starts[i]) i--;
    if (isWin(record)) slots[i].wins++; else slots[i].losses++;
  }
  const max = Math.max(1, ...slots.map((slot) => slot.wins + slot.losses));
  showMarkup('chart', slots.map((slot, i) => {
    const label = (13 - i) % 2 === 0 ? MONTH_DAY.format(slot.day) : '';
    return `<div class="day" title="${slot.wins} wins · ${slot.losses} losses"><div class="track">`
      + `<i class="win" style="height:${slot.wins / max * 110}px"></i><i class="loss" style="height:${slot.losses / max * 110}px"></i>`
      + `</div><span>${esc(label)}</span></div>`;
  }).join(''));
}

function deckRow(deck) {
  const games = deck.wins + deck.losses;
  const rate = deck.wins / games * 100;
  return `<div class="deck-record"><div class="deck-line"><span>${outsideText(deck.name)}</span><b>${noDecimals(rate)}%</b></div>`
    + `<div class="deck-sub"><span>${deck.wins}–${deck.losses}</span><span>${games} matches</span></div>`
    + `<div class="deck-bar"><i style="width:${rate}%"></i></div></div>`;
}

function renderDecks(list) {
  const decks = new Map();
  for (const record of list) {
    const name = nonEmptyText(record.deck_name) ? record.deck_name : 'Unknown deck';
    let deck = decks.get(name);
    if (!deck) decks.set(name, deck = { name, wins: 0, losses: 0 });
    if (isWin(record)) deck.wins++; else deck.losses++;
  }
  // The sort is stable, so decks with equal counts keep the order first met (newest first).
  const rows = [...decks.values()].sort((a, b) => (b.wins + b.losses) - (a.wins + a.losses)).map(deckRow);
  const empty = '<div class="empty"><b>No deck results yet</b>Completed games will appear automatically.</div>';
  showMarkup('deck-records', rows.length ? rows.slice(0, 5).join('') : empty);
  showMarkup('deck-records-full', rows.length ? rows.join('') : empty);
}

function table(columns, rows) {
  const cols = columns.map(([, name]) => (name ? `<col class="col-${name}">` : '<col>')).join('');
  const head = columns.map(([title]) => `<th>${title}</th>`).join('');
  return `<table><colgroup>${cols}</colgroup><thead><tr>${head}</tr></thead><tbody>${rows.join('')}</tbody></table>`;
}

function renderRuns(runs) {
  const section = $('limited-runs');
  section.hidden = activeFilter === 'Ranked' || activeFilter === 'Play';
  if (section.hidden) return;
  if (!runs.length) {
    showMarkup('runs', '<div class="empty"><b>No limited runs yet</b>Quick Draft, Premier Draft, Traditional Draft, and Sealed matches will be grouped here.</div>');
    return;
  }
  const rows = runs.slice(0, 20).map((run) => {
    const matches = num(run.matches);
    const rate = run.win_rate === null || run.win_rate === undefined
      ? (matches ? num(run.wins) / matches * 100 : 0) : num(run.win_rate);
    const deck = nonEmptyText(run.deck_name) ? run.deck_name : 'Unknown deck';
    return `<tr><td><span class="format">${outsideText(run.queue_kind)}</span><div class="sub">${matches} ${matches === 1 ? 'match' : 'matches'}</div></td>`
      + `<td title="${esc(showBidiControls(run.deck_name ?? ''))}">${outsideText(deck)}</td><td><b>${num(run.wins)}–${num(run.losses)}</b></td>`
      + `<td>${noDecimals(rate)}%</td><td>${num(run.games_won)}–${num(run.games_lost)}</td><td>${esc(dateFor(run.completed_at_ms))}</td></tr>`;
  });
  showMarkup('runs', table([['Queue', 'queue'], ['Deck'], ['Run record', 'record'], ['Win rate', 'rate'], ['Game score', 'games'], ['Last played', 'date']], rows));
}

function pipChart(points) {
  const last = points.slice(-12);
  const scores = last.map(rankScore);
  const floor = Math.min(...scores);
  const ceiling = Math.max(floor + 1, ...scores);
  return '<div class="pips">' + last.map((point, i) => {
    const height = Math.round(5 + (scores[i] - floor) / (ceiling - floor) * 17);
    return `<i${i === last.length - 1 ? ' class="latest"' : ''} style="height:${height}px" title="${esc(rankValue(point))}"></i>`;
  }).join('') + '</div>';
}

function rankCard(mode, points) {
  if (!points.length) {
    return `<div class="rank-card"><div class="rank-mode">${mode}</div><div class="rank-value">Unranked</div><div class="rank-record">No snapshot yet</div></div>`;
  }
  const latest = points[points.length - 1];
  const season = num(latest.season_ordinal) || '—';
  const draws = num(latest.draws);
  const record = `${num(latest.wins)}–${num(latest.losses)}` + (draws !== 0 ? `–${draws}` : '') + ' ranked record';
  return `<div class="rank-card"><div class="rank-head"><div><div class="rank-mode">${mode}</div><div class="rank-value">${esc(rankValue(latest))}</div></div>`
    + `<span class="format">Season ${season}</span></div><div class="rank-record">${record}</div>${pipChart(points)}</div>`;
}

function renderRanks(ranks) {
  const modes = ['Constructed', 'Limited'].map((mode) => [mode,
    ranks.filter((p) => p.mode === mode).sort((a, b) => num(a.captured_at_ms) - num(b.captured_at_ms))]);
  showMarkup('rank-progress', modes.every(([, points]) => !points.length)
    ? '<div class="empty"><b>No rank snapshots yet</b>Arena rank updates appear here automatically.</div>'
    : modes.map(([mode, points]) => rankCard(mode, points)).join(''));
}

function renderHistory(list) {
  if (!list.length) {
    showMarkup('history', '<div class="empty"><b>Your history starts here</b>Play a match in Arena and the result will be recorded locally.</div>');
    return;
  }
  const rows = list.slice(0, 30).map((r) => {
    const deck = nonEmptyText(r.deck_name) ? r.deck_name : 'Unknown deck';
    const result = isWin(r) ? '<span class="result win">W</span>' : '<span class="result loss">L</span>';
    return `<tr><td>${result}</td><td title="${esc(showBidiControls(r.deck_name ?? ''))}">${outsideText(deck)}</td><td>${outsideText(r.opponent_name)}</td>`
      + `<td><span class="format">${outsideText(eventLabel(r))}</span></td><td>${num(r.games_won)}–${num(r.games_lost)}</td><td>${esc(dateFor(r.completed_at_ms))}</td></tr>`;
  });
  showMarkup('history', table([['Result', 'result'], ['Deck'], ['Opponent'], ['Format', 'format'], ['Score', 'score'], ['Played', 'date']], rows));
}

// ---- Page shell -------------------------------------------------------------------

function render() {
  const list = filtered();
  renderSummary(list);
  renderChart(list);
  renderDecks(list);
  renderRuns(allRuns);
  renderRanks(allRanks);
  renderHistory(list);
  renderSim();
}

// The status line says what the log watcher reports of the game's log (the snapshot's
// `log`): where it is and whether it is being read, not there yet, or unreadable.
const LOG_STATES = {
  open: (path) => `Reading the game's log at ${path}`,
  waiting: (path) => `Waiting for the game's log at ${path}`,
  unreadable: (path) => `Cannot read the game's log at ${path}`,
};

function showLogStatus(snapshot) {
  const log = snapshot !== null && typeof snapshot === 'object' ? snapshot.log : null;
  const state = log !== null && typeof log === 'object' && Object.hasOwn(LOG_STATES, log.state) ? log.state : 'unknown';
  const path = log && nonEmptyText(log.path) ? log.path : '';
  const line = $('log-status');
  line.className = 'status ' + state;
  // Waiting without a path: no log was found anywhere; the hint says where Quor looked.
  const hint = state === 'waiting' && !path && log && nonEmptyText(log.hint) ? log.hint : '';
  line.lastElementChild.textContent = hint ? "No game log found yet. " + showBidiControls(hint)
    : state === 'unknown' || !path ? "Looking for the game's log…" : LOG_STATES[state](showBidiControls(path));
}

// The reads of the snapshot, which hold its revision: an unchanged one shows nothing new.
let snapshots = null;

function refreshLogStatus() {
  snapshots ??= snapshotReads(window.__QUOR__.invoke);
  return snapshots.read().then((snapshot) => { if (snapshot !== undefined) showLogStatus(snapshot); }, () => showLogStatus(null));
}

// One history read at a time: a burst of history updates (twenty rank lines) asks once
// while a read runs and once more after it, never twenty times.
let historyRead = null;
let historyReadAgain = false;

function refresh() {
  if (historyRead) {
    historyReadAgain = true;
    return historyRead;
  }
  historyRead = window.__QUOR__.invoke('get_match_history').then((reply) => {
    allRecords = objects(reply && reply.records);
    allRuns = objects(reply && reply.runs);
    allRanks = objects(reply && reply.ranks);
    render();
    $('updated').textContent = 'Updated ' + CLOCK.format(new Date());
  }, () => { $('updated').textContent = 'Arena history unavailable'; }).finally(() => {
    historyRead = null;
    if (historyReadAgain) {
      historyReadAgain = false;
      refresh();
    }
  });
  return historyRead;
}

function showView(target) {
  for (const view of document.querySelectorAll('.view')) view.hidden = view.id !== target;
  for (const button of document.querySelectorAll('nav button')) button.classList.toggle('active', button.dataset.target === target);
  window.scrollTo(0, 0);
}

function markFilter() {
  for (const button of document.querySelectorAll('#filter button')) button.classList.toggle('active', button.dataset.filter === activeFilter);
}

// ---- Catalog status ---------------------------------------------------------------

// What came of the user's "Refresh data", once the refresh it started is over.
let refreshAsked = false;
let refreshOutcome = '';

function applyCatalog(view) {
  simCatalog = view !== null && typeof view === 'object' ? view : {};
  simSets = objects(simCatalog.sets).filter((set) => set.recommended === true);
  if (refreshAsked && simCatalog.refreshing !== true) {
    refreshAsked = false;
    refreshOutcome = nonEmptyText(simCatalog.last_error) ? `Not refreshed: ${simCatalog.last_error}` : 'Refreshed';
  }
  if (!simDraft) renderSim();
}

function refreshCatalog(force = false) {
  if (force) {
    refreshAsked = true;
    refreshOutcome = '';
  }
  return window.__QUOR__.invoke(force ? 'refresh_catalog' : 'get_catalog').then(applyCatalog, (error) => {
    simCatalog.last_error = String(error);
    if (force) {
      refreshAsked = false;
      refreshOutcome = `Not refreshed: ${simCatalog.last_error}`;
    }
    if (!simDraft) renderSim();
  });
}

function catalogStatusText() {
  const status = catalogLineText();
  return refreshOutcome ? `${refreshOutcome} · ${status}` : status;
}

function catalogLineText() {
  const select = $('sim-set');
  const entry = select && simSets.find((set) => set.code === select.value);
  const lastError = nonEmptyText(simCatalog.last_error) ? simCatalog.last_error : '';
  if (!entry || entry.available !== true) return lastError || 'Loading compatible catalog…';
  const source = String(entry.source ?? '');
  const mode = source === 'cache' ? 'offline/cache' : source === 'bundled' ? 'offline/bundled' : 'online';
  const revision = nonEmptyText(entry.source_revision) ? entry.source_revision.slice(-16) : 'Unknown';
  return `${source} · ${mode} · ${num(entry.card_count)} rated cards · source revision ${revision} · freshness Unknown`
    + (entry.update_pending === true ? ' · newer data pending' : '') + (lastError ? ' · offline / last good data' : '');
}

// ---- Draft simulator --------------------------------------------------------------

function updateFormats(previous) {
  const entry = simSets.find((set) => set.code === $('sim-set').value);
  const formats = entry && Array.isArray(entry.formats)
    ? entry.formats.filter((format) => typeof format === 'string' && format.toLowerCase().includes('draft')) : [];
  const select = $('sim-format');
  select.innerHTML = formats.map((format) => `<option value="${esc(format)}">${esc(showBidiControls(format))}</option>`).join('');
  if (formats.includes(previous)) select.value = previous;
  $('sim-start').disabled = !entry || entry.available !== true || !formats.length;
  $('catalog-status').textContent = catalogStatusText();
}

function setupFace(root) {
  const oldSet = $('sim-set');
  const oldFormat = $('sim-format');
  const oldSeed = $('sim-seed');
  const chosenSet = oldSet ? oldSet.value : '';
  const seedText = oldSeed && oldSeed.value !== '' ? oldSeed.value : '1';
  const focused = root.contains(document.activeElement) ? document.activeElement.id : '';
  const pick = simSets.find((set) => set.code === chosenSet && set.available === true) || simSets.find((set) => set.available === true);
  const refreshing = simCatalog.refreshing === true;
  const options = simSets.map((set) => `<option value="${esc(set.code)}"${set.available === true ? '' : ' disabled'}>`
    + esc(showBidiControls(set.name ?? '')) + (set.available === true ? '' : ' — unavailable / update required') + '</option>').join('');
  root.innerHTML = '<div class="sim-config">'
    + `<div class="sim-field"><label for="sim-set">Set</label><select id="sim-set">${options}</select></div>`
    + '<div class="sim-field"><label for="sim-format">Format</label><select id="sim-format"></select></div>'
    + `<div class="sim-field"><label for="sim-seed">Seed</label><input id="sim-seed" type="number" min="0" value="${esc(seedText)}"></div>`
    + '<button id="sim-start" type="button" class="sim-btn">Start draft</button>'
    + `<button id="catalog-refresh" type="button" class="sim-btn secondary"${refreshing ? ' disabled>Checking data…' : '>Refresh data'}</button></div>`
    + '<p id="catalog-status" class="section-note"></p>'
    + '<div class="empty"><b>Practice a draft</b>Ratings and sets update independently of the app. Your draft pins its starting revision.</div>';
  const select = $('sim-set');
  if (pick) select.value = pick.code; else select.selectedIndex = -1;
  updateFormats(oldFormat ? oldFormat.value : '');
  // The form is rebuilt every few seconds; keep the user's place in it.
  if (focused && $(focused)) $(focused).focus();
}

// A tile's picture that cannot be loaded (offline) becomes its placeholder with the
// card's name, never the browser's broken-picture icon.
const failedPictures = new Set();
function replaceFailedPicture(img) {
  failedPictures.add(img.getAttribute('src'));
  const placeholder = document.createElement('div');
  placeholder.className = 'sim-ph picture-missing';
  placeholder.innerHTML = outsideText(img.getAttribute('data-name') || '');
  img.replaceWith(placeholder);
}

function showSimTip(tile) {
  const tip = $('sim-tip');
  tip.textContent = showBidiControls(tile.getAttribute('data-tip') ?? '');
  tip.hidden = false;
  const box = tile.getBoundingClientRect();
  const left = Math.min(box.left, window.innerWidth - tip.offsetWidth - 8);
  const below = box.bottom + 6 + tip.offsetHeight <= window.innerHeight;
  tip.style.left = Math.max(8, left) + 'px';
  tip.style.top = (below ? box.bottom + 6 : Math.max(8, box.top - tip.offsetHeight - 6)) + 'px';
}

function hideSimTip() {
  const tip = $('sim-tip');
  if (tip) tip.hidden = true;
}

function simTile(id, firstCard, rankOf) {
  const card = firstCard.get(id) || { name: '#' + id };
  const rank = rankOf.get(id);
  const rankBadge = rank ? `<span class="sim-rank${rank === 1 ? ' top' : ''}">#${rank}</span>` : '';
  const picture = !nonEmptyText(card.image) ? '<div class="sim-ph"></div>'
    : failedPictures.has(card.image) ? `<div class="sim-ph picture-missing">${outsideText(card.name)}</div>`
      : `<img src="${esc(card.image)}" loading="lazy" alt="" data-name="${esc(card.name)}">`;
  const power = card.power === null || card.power === undefined ? '?' : card.power;
  return `<div class="sim-card" data-sim-pick="${id}" data-tip="${esc(card.name)} — ${esc(card.review)}">${rankBadge}${picture}`
    + `<div class="sim-card-name">${outsideText(card.name)}</div><div class="sim-card-meta"><span class="sim-power">${esc(power)}</span>`
    + `<span class="sim-grade">${esc(card.grade)}</span></div></div>`;
}

// One chip per pool card, in pick order, named as it was picked.
function poolChips(pool, firstCard = new Map()) {
  if (!pool.length) return 'No picks yet';
  return pool.map((id) => `<span class="sim-pool-chip">${outsideText(simPoolNames.get(id) ?? (firstCard.has(id) ? firstCard.get(id).name : '#' + id))}</span>`).join('');
}

function runningFace(root) {
  const draft = simDraft;
  const firstCard = new Map();
  const rankOf = new Map();
  simSuggestions.forEach((card, i) => {
    const id = num(card.arena_id);
    if (!firstCard.has(id)) firstCard.set(id, card);
    rankOf.set(id, i + 1);  // a repeated id takes the place of its last entry
  });
  const pool = Array.isArray(draft.pool) ? draft.pool.map(num) : [];
  const pack = Array.isArray(draft.current_pack) ? draft.current_pack.map(num) : [];
  const source = simPinnedCatalog && nonEmptyText(simPinnedCatalog.source) ? simPinnedCatalog.source : 'local';
  const sourceRevision = simPinnedCatalog && nonEmptyText(simPinnedCatalog.source_revision)
    ? simPinnedCatalog.source_revision.slice(-16) : 'Unknown';
  const revision = nonEmptyText(draft.catalog_revision) ? draft.catalog_revision.slice(-16) : '';
  const chips = poolChips(pool, firstCard);
  root.innerHTML = `<div id="sim-status" class="sim-status"><b>${outsideText(draft.set)} · ${outsideText(draft.format)}</b> — Pack ${num(draft.pack_number) + 1} of 3`
    + ` · Pick ${num(draft.pick_number) + 1} of 15 · seed ${esc(draft.seed)}</div>`
    + `<p class="section-note">Pinned ${esc(source)} ratings · source revision ${esc(sourceRevision)} · catalog revision ${esc(revision)}</p>`
    + (simRecap ? `<div id="sim-recap" class="sim-recap"><b>Last pick:</b> ${outsideText(simRecap.name)} — ${outsideText(simRecap.note)}</div>` : '')
    + `<div id="sim-layout" class="sim-layout"><div id="sim-pack" class="sim-pack${simPickInFlight ? ' busy' : ''}">`
    + pack.map((id) => simTile(id, firstCard, rankOf)).join('') + '</div>'
    + `<div id="sim-pool" class="sim-pool"><h3>Your pool (${pool.length})</h3><div id="sim-pool-list" class="sim-pool-list">${chips}</div></div></div>`
    + '<button id="sim-abandon" type="button" class="sim-btn secondary">Abandon draft</button>';
}

function renderSim() {
  hideSimTip();
  const root = $('sim-root');
  if (!simDraft) {
    setupFace(root);
  } else if (simDraft.done === true) {
    const pool = Array.isArray(simDraft.pool) ? simDraft.pool.map(num) : [];
    root.innerHTML = `<div id="sim-done" class="sim-done"><h3>Draft complete</h3><p>You drafted ${pool.length} cards from ${outsideText(simDraft.set)} (${outsideText(simDraft.format)}).</p>`
      + (simRecap ? `<div id="sim-recap" class="sim-recap"><b>Last pick:</b> ${outsideText(simRecap.name)} — ${outsideText(simRecap.note)}</div>` : '')
      + '<button id="sim-again" type="button" class="sim-btn">Start a new draft</button></div>'
      + `<div id="sim-pool" class="sim-pool sim-done-pool"><h3>Your pool (${pool.length})</h3><div id="sim-pool-list" class="sim-pool-list">${poolChips(pool)}</div></div>`;
  } else {
    runningFace(root);
  }
}

function showSimFailure(title, error) {
  $('sim-root').innerHTML = `<div class="empty"><b>${title}</b>${esc(error)}</div>`;
}

function dropSimDraft() {
  simSession++;
  simDraft = null;
  simSuggestions = [];
  simRecap = null;
  simPoolNames.clear();
  simPickInFlight = false;
  renderSim();
}

function startSim() {
  const value = $('sim-seed').valueAsNumber;
  const seed = Number.isNaN(value) || value === 0 ? 1 : value;
  const args = { set: $('sim-set').value, format: $('sim-format').value, seed };
  window.__QUOR__.invoke('sim_start', args).then((reply) => {
    simSession++;
    simDraft = (reply && reply.draft) || null;
    simSuggestions = objects(reply && reply.suggestions);
    simRecap = null;
    simPoolNames.clear();
    simPinnedCatalog = (reply && reply.catalog) || null;
    simPickInFlight = false;
    renderSim();
  }, (error) => showSimFailure('Couldn\'t start', error));
}

// A pick's reply ranks the pack just picked from; the practice view that the native
// side sends with every pick ranks the pack now in front of the user. It may come
// before or after the reply: it is taken once both are in and describe the same place.
function takeNextPackRanking() {
  const view = simLatestView;
  const draft = simDraft;
  if (!view || !draft || draft.done === true || !Array.isArray(view.view.cards)) return false;
  const same = ['set', 'format', 'seed', 'catalog_revision', 'pack_number', 'pick_number'].every((key) => view.draft[key] === draft[key]);
  if (same) simSuggestions = objects(view.view.cards);
  return same;
}

function onSimDraftEvent(payload) {
  if (payload === null || typeof payload !== 'object' || payload.practice !== true || !payload.view || !payload.draft) return;
  simLatestView = payload;
  if (!simPickInFlight && takeNextPackRanking()) renderSim();
}

// One pick at a time: the native side judges a pick against the pack current when it
// arrives, so a second click before the reply could take a card from a pack never seen.
function pickSim(id) {
  if (simPickInFlight) return;
  simPickInFlight = true;
  hideSimTip();
  $('sim-pack')?.classList.add('busy');
  const session = simSession;
  const shown = simSuggestions.find((card) => num(card.arena_id) === id);
  const name = shown ? shown.name : '#' + id;
  window.__QUOR__.invoke('sim_pick', { chosenId: id }).then((reply) => {
    if (session !== simSession) return;
    simDraft = (reply && reply.draft) || null;
    simSuggestions = objects(reply && reply.suggestions);
    simPoolNames.set(id, name);
    const top = reply && nonEmptyText(reply.recommended_name) ? reply.recommended_name : '—';
    simRecap = { name, note: reply && reply.rank === 1 ? 'Matched the top recommendation.' : `Picked #${num(reply && reply.rank)} — top was ${top}.` };
    takeNextPackRanking();
    simPickInFlight = false;
    renderSim();
  }, (error) => {
    if (session !== simSession) return;
    simPickInFlight = false;
    showSimFailure('Pick failed', error);
  });
}

function onSimClick(event) {
  const tile = event.target.closest('[data-sim-pick]');
  if (tile) return pickSim(num(tile.dataset.simPick));
  const button = event.target.closest('button');
  if (!button || button.disabled) return;
  if (button.id === 'sim-start') startSim();
  else if (button.id === 'catalog-refresh') refreshCatalog(true);
  else if (button.id === 'sim-again') dropSimDraft();
  else if (button.id === 'sim-abandon') {
    window.__QUOR__.invoke('sim_reset').catch(() => {});
    dropSimDraft();
  }
}

// ---- 17Lands uploader settings ----------------------------------------------------

function render17landsStatus(status) {
  const s = status !== null && typeof status === 'object' ? status : {};
  $('17lands-enabled').checked = s.enabled === true;
  const line = $('17lands-status');
  const error = nonEmptyText(s.error) ? s.error : '';
  line.classList.toggle('error', error !== '');
  const program = String(s.executable ?? '');
  line.textContent = error || (s.running === true ? 'Uploading through ' + program
    : s.enabled === true ? 'Enabled; ' + program + ' is not running' : 'Disabled');
}

function refresh17lands() {
  return window.__QUOR__.invoke('get_17lands_status').then(render17landsStatus, () => {
    $('17lands-status').textContent = 'Status unavailable';
  });
}

function save17lands() {
  const button = $('17lands-save');
  const line = $('17lands-status');
  const tokenField = $('17lands-token');
  button.disabled = true;
  line.classList.remove('error');
  line.textContent = 'Saving…';
  const token = tokenField.value.trim();
  const executable = $('17lands-executable').value.trim();
  const args = { enabled: $('17lands-enabled').checked, token: token || null, executable: executable || null };
  return window.__QUOR__.invoke('set_17lands_config', args).then((status) => {
    render17landsStatus(status);
    tokenField.value = '';
  }, (error) => {
    line.classList.add('error');
    line.textContent = String(error);
  }).finally(() => { button.disabled = false; });
}

// ---- Start-up ---------------------------------------------------------------------

function start(bridge) {
  try {
    const stored = localStorage.getItem(FILTER_KEY);
    if (FILTERS.includes(stored)) activeFilter = stored;
  } catch (error) { /* storage unavailable: start with all */ }
  markFilter();
  bridge.invoke('get_version').then((version) => {
    $('app-version-chip').textContent = version;
    $('app-version').textContent = version;
  }, () => {});
  $('17lands-save').addEventListener('click', save17lands);
  // A close that keeps this window open says why, while the overlay stays hidden.
  window.__quorCloseRefused = () => {
    $('close-refused').hidden = false;
    clearTimeout(closeRefusedTimer);
    closeRefusedTimer = setTimeout(() => { $('close-refused').hidden = true; }, 8000);
  };
  // Without a tray host the tray's Show Overlay and Quit are offered here.
  bridge.invoke('get_tray_host').then((host) => { $('tray-stand-in').hidden = host !== false; }, () => {});
  $('tray-stand-in').addEventListener('click', (event) => {
    const button = event.target.closest('button[data-tray-item]');
    if (button) bridge.invoke('run_tray_item', { item: button.dataset.trayItem }).catch(() => {});
  });
  $('filter').addEventListener('click', (event) => {
    const button = event.target.closest('button[data-filter]');
    if (!button) return;
    activeFilter = button.dataset.filter;
    try { localStorage.setItem(FILTER_KEY, activeFilter); } catch (error) { /* not remembered */ }
    markFilter();
    render();
  });
  for (const button of document.querySelectorAll('nav button')) button.addEventListener('click', () => showView(button.dataset.target));
  $('sim-root').addEventListener('click', onSimClick);
  $('sim-root').addEventListener('error', (event) => {
    if (event.target instanceof HTMLImageElement) replaceFailedPicture(event.target);
  }, true);
  $('sim-root').addEventListener('mouseover', (event) => {
    const tile = event.target.closest('[data-sim-pick]');
    if (tile) showSimTip(tile); else hideSimTip();
  });
  $('sim-root').addEventListener('mouseleave', hideSimTip);
  $('sim-root').addEventListener('change', (event) => {
    if (event.target.id === 'sim-set') updateFormats($('sim-format').value);
  });
  bridge.event.listen('history-update', () => refresh()).catch(() => {});
  bridge.event.listen('catalog-update', (event) => applyCatalog(event.payload)).catch(() => {});
  bridge.event.listen('sim-draft', (event) => onSimDraftEvent(event.payload)).catch(() => {});
  refreshCatalog();
  refresh();
  refresh17lands();
  refreshLogStatus();
  pollWhileShown(() => {
    refresh();
    refreshLogStatus();
    // A refresh that ends without telling this page (or a first read that failed)
    // would leave "Refresh data" disabled for good; read the status until it settles.
    if (simCatalog.refreshing === true) refreshCatalog();
  }, 5000);
}
