// The first snapshot is asked for before the rest of the page is read, so that its
// answer is on its way while the style and the panel's script are read. The panel's
// script takes the answer (or the failure) from here.
window.__quorFirstSnapshot = window.__QUOR__ ? window.__QUOR__.invoke('get_snapshot', { known: '' }) : null;
window.__quorFirstSnapshot?.catch(() => {});
