// The helpers every page shares, under the names the page's own script calls them by.
// A module script runs after the classic scripts, so the page starts from here.
import { esc, intrinsicPower, oneDecimal, outsideText, pct, pollWhileShown, powerTier, signedOneDecimal, snapshotReads } from './page-helpers.js';
Object.assign(window, { esc, intrinsicPower, oneDecimal, outsideText, pct, pollWhileShown, powerTier, signedOneDecimal, snapshotReads });
if (window.__QUOR__) start(window.__QUOR__);
