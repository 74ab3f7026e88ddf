// The rules every page shares, each written once: escaping text for markup, showing
// direction controls and isolating outside text, rounding and formatting numbers, the power scale and its tiers,
// and which picture addresses a page may load. Pure functions of their arguments.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };

// Text made safe for markup, inside elements and inside quoted attributes alike.
export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>'"]/g, (c) => ESCAPES[c]);
}

// Direction controls in outside text (a path) are shown as escapes, so they cannot reorder what is read.
export function showBidiControls(text) {
  return String(text).replace(/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0'));
}

// Text from outside the program (card, set and deck names, event names, opponents, notes
// that quote them) as markup: escaped, its direction controls shown as escapes, and set
// in an isolate of its own, so that neither a control nor the text's own direction can
// reorder the rest of the line it stands in. Where no markup can go (an option, a
// title), showBidiControls alone: such text is a line of its own.
export function outsideText(value) {
  if (value === null || value === undefined) return '';
  return `<bdi>${esc(showBidiControls(value))}</bdi>`;
}

// The card-image rule of the program, the same as the native side's: an https address on
// the card-image host with no control character and no white space anywhere in it.
export const CARD_IMAGE_BASE = 'https://cards.scryfall.io/';
const NOT_IN_CARD_IMAGE_URL = /[\p{Cc}\p{White_Space}]/u;
export function isCardImageUrl(address) {
  return typeof address === 'string' && address.startsWith(CARD_IMAGE_BASE) && !NOT_IN_CARD_IMAGE_URL.test(address);
}

// A card picture's address at the host's small size (146 x 204), for thumbnails: the
// large and normal sizes are decoded whole, at twenty and eleven times the memory of
// the small one, however small the thumbnail. Other addresses stay as they are.
const LARGER_CARD_IMAGE = /^(https:\/\/cards\.scryfall\.io\/)(?:large|normal)\//;
export function thumbnailUrl(address) {
  return isCardImageUrl(address) ? address.replace(LARGER_CARD_IMAGE, '$1small/') : address;
}

// The program's own picture, shown where no card image may be.
export const PRODUCT_MARK = 'assets/quor-mark.svg';

// A field as a number: 0 unless it is a finite number.
export function isNumber(value) { return typeof value === 'number' && Number.isFinite(value); }
export function num(value) { return isNumber(value) ? value : 0; }

// Rounding rules: each has one helper so that every figure of a kind agrees.
export function roundHalfUp(x) { return Math.floor(x + 0.5); }
export function roundHalfAwayFromZero(x) { return Math.sign(x) * Math.floor(Math.abs(x) + 0.5); }
export function oneDecimal(x) { return (roundHalfUp(x * 10) / 10).toFixed(1); }
export function signedOneDecimal(x) { return (x > 0 ? '+' : '') + oneDecimal(x); }
export function noDecimals(x) { return String(roundHalfUp(x)); }

// A fraction as a percentage with one decimal; "n/a" when there is none.
export function pct(fraction) {
  if (fraction === null || fraction === undefined) return 'n/a';
  return oneDecimal(Number(fraction) * 100) + '%';
}

// A card's power on the 1–55 scale, whole: its intrinsic power where it has one, else
// its power; a missing, unreadable or zero value counts as 1.
export const POWER_MAX = 55;
export function intrinsicPower(card) {
  const raw = card?.intrinsic_power === null || card?.intrinsic_power === undefined ? card?.power : card.intrinsic_power;
  let value = Number(raw);
  if (Number.isNaN(value) || value === 0) value = 1;
  return Math.min(POWER_MAX, Math.max(1, roundHalfUp(value)));
}

export function powerTier(score) {
  if (score >= 50) return 'elite';
  if (score >= 45) return 'strong';
  if (score >= 35) return 'playable';
  return 'fringe';
}

// Runs `read` every `ms` milliseconds while the page's window is on screen. A hidden
// window's page reads nothing; shown again, it reads at once and then on the timer
// (the events it listens to and that read make good what it missed). The page makes
// its own first read; this only keeps the timer. `doc` is the page's document.
// A read that answers false, or a promise of false, brought nothing new: the wait
// before the next one doubles, up to `slowestMs`; any other answer, and showing the
// window again, go back to `ms`. While nothing changes, a page thus wakes the program
// less often; the events still bring every change at once.
export function pollWhileShown(read, ms, doc = document, slowestMs = ms) {
  let timer = null;
  let wait = ms;
  const learn = (answer) => {
    const next = answer === false ? Math.min(wait * 2, Math.max(ms, slowestMs)) : ms;
    // Something new after a slow stretch: the next read comes on the short wait already.
    const sooner = next < wait && timer !== null;
    wait = next;
    if (sooner) {
      clearTimeout(timer);
      timer = null;
      run();
    }
  };
  const readNow = () => {
    let answer;
    try { answer = read(); } catch (error) { answer = undefined; }
    Promise.resolve(answer).then(learn, () => learn(undefined));
  };
  const tick = () => {
    timer = null;
    readNow();
    run();
  };
  const run = () => { if (timer === null) timer = setTimeout(tick, wait); };
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') {
      clearTimeout(timer);
      timer = null;
    } else if (timer === null) {
      wait = ms;
      readNow();
      run();
    }
  });
  if (doc.visibilityState !== 'hidden') run();
}

// The page's reads of the snapshot, each sending back the revision it holds, so that a
// snapshot that has not changed comes back in a few bytes instead of as the whole text
// again. `take` keeps the revision of a reply and answers the snapshot to apply, or
// undefined when the reply says the held one is still current. A reply without a revision (from a
// host that keeps none) is always new. `invoke` is the bridge's.
export function snapshotReads(invoke) {
  let held = '';
  const take = (reply) => {
    if (reply === null || typeof reply !== 'object') return reply;
    if (reply.unchanged === true) return undefined;
    held = typeof reply.revision === 'string' ? reply.revision : '';
    return reply;
  };
  return { args: () => ({ known: held }), take, read: () => invoke('get_snapshot', { known: held }).then(take) };
}
