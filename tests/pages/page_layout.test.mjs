// What the pages' rules lay out, as the engine renders them under their policy.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openRecordedPage, usePageServerAndBrowser } from './harness.mjs';

const env = usePageServerAndBrowser();

async function open(path, viewport) {
  const recorded = await openRecordedPage(env.browser.browser, { viewport });
  await recorded.page.goto(`${env.server.origin}${path}`);
  return recorded;
}

const boxOf = (page, selector) => page.locator(selector).boundingBox();
const styleOf = (page, selector, property) =>
  page.locator(selector).evaluate((element, name) => getComputedStyle(element)[name], property);

test('title bar: 38 px of light grey, three circles at the right in the order maximize, minimize, close', async () => {
  const width = 1000;
  const { page, context } = await open('/titlebar.html', { width, height: 38 });
  try {
    assert.deepEqual(await boxOf(page, '#titlebar'), { x: 0, y: 0, width, height: 38 });
    assert.equal(await styleOf(page, '#titlebar', 'backgroundColor'), 'rgb(228, 228, 228)');
    assert.equal(await styleOf(page, 'body', 'backgroundColor'), 'rgb(228, 228, 228)');

    // [id, colour]; left to right
    const circles = [
      ['maximize', 'rgb(40, 200, 64)'],
      ['minimize', 'rgb(254, 188, 46)'],
      ['close', 'rgb(255, 95, 87)'],
    ];
    const boxes = [];
    for (const [id, colour] of circles) {
      const box = await boxOf(page, `#${id}`);
      assert.equal(box.width, 13, id);
      assert.equal(box.height, 13, id);
      assert.equal(box.y + box.height / 2, 19, `${id} is centred vertically`);
      assert.equal(await styleOf(page, `#${id}`, 'backgroundColor'), colour, id);
      assert.equal(await styleOf(page, `#${id}`, 'borderTopLeftRadius'), '50%', id);
      boxes.push(box);
    }
    assert.equal(boxes[1].x - (boxes[0].x + 13), 8);
    assert.equal(boxes[2].x - (boxes[1].x + 13), 8);
    // 10 px of bar padding and 3 px of group padding to the right edge.
    assert.equal(width - (boxes[2].x + 13), 13);
  } finally {
    await context.close();
  }
});

test('title bar: a view lower than the bar clips it instead of shrinking it', async () => {
  const { page, context } = await open('/titlebar.html', { width: 800, height: 30 });
  try {
    assert.equal((await boxOf(page, '#titlebar')).height, 38);
    await page.mouse.wheel(0, 100);
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
  } finally {
    await context.close();
  }
});

test('splash: the image stands 280 by 280 in the middle of a transparent page', async () => {
  const { page, context } = await open('/splash.html', { width: 420, height: 420 });
  try {
    assert.deepEqual(await boxOf(page, 'img'), { x: 70, y: 70, width: 280, height: 280 });
    assert.equal(await styleOf(page, 'img', 'objectFit'), 'contain');
    for (const element of ['html', 'body']) {
      assert.equal(await styleOf(page, element, 'backgroundColor'), 'rgba(0, 0, 0, 0)', element);
    }
  } finally {
    await context.close();
  }
});
