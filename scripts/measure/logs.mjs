// Recorded logs put together for the measuring scripts, from the repository's real log data.
import { logLines } from '../../tests/e2e/e2e_harness.mjs';

// The long real game (11 MB) with the player's deck submission after its "Playing" line,
// up to and with its end line.
export function longGame() {
  const game = logLines('mega-strange-game.log.gz');
  const playing = game.findIndex((line) => line.includes('MatchGameRoomStateType_Playing'));
  const deck = logLines('tabi-cat-room.log.gz').find((line) => line.includes('"deckCards"'));
  return [...game.slice(0, playing + 1), deck, ...game.slice(playing + 1)];
}

// The recorded Premier Draft as the game writes it: the join, the picks up to `picks`
// (all 42 by default), and after the last pick the draft's end and the deck submissions.
export function premierDraft(picks = 42) {
  const draft = logLines('premier-draft.log');
  if (picks < 42) return [...logLines('dsk-event-join.log'), ...draft.slice(0, picks * 3 + 2)];
  return [...logLines('dsk-event-join.log'), ...draft.slice(0, 126), ...logLines('dsk-draft-complete.log'), ...draft.slice(126)];
}
