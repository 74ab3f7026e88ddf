// The card-image rule in the pages: the overlay and the card preview take it from the
// shared page module, and it answers the shared table of addresses exactly as the native
// side does (card_image_rule_test.cpp reads the same table).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openWindow, afterCheck, fixture } from './fixture_bridge.mjs';
import { bridge, browser, routes, snapshot, overlay } from './overlay_harness.mjs';

const PRODUCT_MARK = 'assets/quor-mark.svg';
const { cases } = fixture('card_image_addresses');
// What only a page can be handed: values that are not text at all.
const notText = [null, undefined, 42, ['https://cards.scryfall.io/a.jpg'], { href: 'https://cards.scryfall.io/a.jpg' }];

test('the overlay answers the shared table of addresses', async () => {
  const page = await overlay(snapshot());
  const got = await page.evaluate((addresses) => addresses.map((a) => isCardImageUrl(a)), cases.map(([address]) => address));
  cases.forEach(([address, want], i) => assert.equal(got[i], want, JSON.stringify(address)));
  assert.deepEqual(await page.evaluate((values) => values.map((v) => isCardImageUrl(v)), notText), notText.map(() => false));
  afterCheck(page);
});

test('the card preview loads a card image and shows the product mark for anything else', async () => {
  const page = await openWindow(browser, bridge, 'card-preview', { routes });
  const shown = (image) => page.evaluate((value) => {
    window.__quorSetCardImage(value);
    return document.getElementById('card-image').getAttribute('src');
  }, image);
  for (const [address, allowed] of cases) assert.equal(await shown(address), allowed ? address : PRODUCT_MARK, JSON.stringify(address));
  for (const value of notText) assert.equal(await shown(value), PRODUCT_MARK, String(value));
  afterCheck(page);
  await page.context().close();
});

test('the overlay draws card pictures as thumbnails from the small size and the preview keeps the size it is given', async () => {
  const view = fixture('draft_view');
  view.cards.forEach((card, i) => { card.image = `https://cards.scryfall.io/${i % 2 ? 'large' : 'normal'}/front/a/${card.arena_id}.jpg?1`; });
  const page = await overlay(snapshot({ activity: 'draft', draft: view }));
  const thumbnails = [
    ['https://cards.scryfall.io/large/front/a/b.jpg?17', 'https://cards.scryfall.io/small/front/a/b.jpg?17'],
    ['https://cards.scryfall.io/normal/front/a/b.jpg', 'https://cards.scryfall.io/small/front/a/b.jpg'],
    ['https://cards.scryfall.io/small/front/a/b.jpg', 'https://cards.scryfall.io/small/front/a/b.jpg'],
    // No small art crop or PNG exists at the same path: they stay.
    ['https://cards.scryfall.io/art_crop/front/a/b.jpg', 'https://cards.scryfall.io/art_crop/front/a/b.jpg'],
    ['https://cards.scryfall.io/png/front/a/b.png', 'https://cards.scryfall.io/png/front/a/b.png'],
    ['https://cards.scryfall.io/front/large/b.jpg', 'https://cards.scryfall.io/front/large/b.jpg'],
    ['https://example.org/large/b.jpg', 'https://example.org/large/b.jpg'],
    ['https://cards.scryfall.io/large/a b.jpg', 'https://cards.scryfall.io/large/a b.jpg'],
  ];
  const got = await page.evaluate((addresses) => addresses.map((a) => thumbnailUrl(a)), thumbnails.map(([address]) => address));
  thumbnails.forEach(([address, want], i) => assert.equal(got[i], want, address));
  await page.waitForSelector('.draft-row img');
  const shown = await page.$$eval('#main img[src*="cards.scryfall.io"]', (imgs) => imgs.map((img) => img.getAttribute('src')));
  assert.ok(shown.length >= 2, 'the pack shows its pictures');
  for (const address of shown) assert.match(address, /^https:\/\/cards\.scryfall\.io\/small\/front\/a\/\d+\.jpg\?1$/);
  // The card preview is handed the row's own address, at the size the card has.
  const row = await page.$eval('.draft-row', (el) => el.getAttribute('data-img'));
  assert.match(row, /^https:\/\/cards\.scryfall\.io\/(large|normal)\//);
  afterCheck(page);
});
