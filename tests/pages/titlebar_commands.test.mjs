// The title bar's listeners, driven by real pointer and keyboard input, each
// command recorded by a stand-in for the platform's page bridge.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openRecordedPage, usePageServerAndBrowser } from './harness.mjs';

const barViewport = { width: 1000, height: 38 };

// Stand-ins for the bridge, installed before any page script runs. Every
// call is recorded with the road it took and its arguments.
const bridges = {
  internals: () => {
    window.__calls = [];
    window.__SHELL_INTERNALS__ = {
      invoke: (command, args) => (window.__calls.push({ via: 'internals', command, args }), Promise.resolve(null)),
    };
  },
  shellCore: () => {
    window.__calls = [];
    window.__SHELL__ = {
      core: { invoke: (command, args) => (window.__calls.push({ via: 'core', command, args }), Promise.resolve(null)) },
    };
  },
  both: () => {
    window.__calls = [];
    window.__SHELL_INTERNALS__ = {
      invoke: (command, args) => (window.__calls.push({ via: 'internals', command, args }), Promise.resolve(null)),
    };
    window.__SHELL__ = {
      core: { invoke: (command, args) => (window.__calls.push({ via: 'core', command, args }), Promise.resolve(null)) },
    };
  },
  internalsWithoutFunction: () => {
    window.__calls = [];
    window.__SHELL_INTERNALS__ = { invoke: 'not a function' };
    window.__SHELL__ = {
      core: { invoke: (command, args) => (window.__calls.push({ via: 'core', command, args }), Promise.resolve(null)) },
    };
  },
  coreInvokeNotFunction: () => {
    window.__calls = [];
    window.__SHELL__ = { core: { invoke: 1 } };
  },
  shellWithoutCore: () => {
    window.__calls = [];
    window.__SHELL__ = {};
  },
  none: () => {
    window.__calls = [];
  },
  rejecting: () => {
    window.__calls = [];
    window.__SHELL_INTERNALS__ = {
      invoke: (command, args) => (window.__calls.push({ via: 'internals', command, args }), Promise.reject('Main window unavailable')),
    };
  },
  plainValue: () => {
    window.__calls = [];
    window.__SHELL_INTERNALS__ = {
      invoke: (command, args) => (window.__calls.push({ via: 'internals', command, args }), null),
    };
  },
};

const bridgeMissing = 'Error: The command bridge is unavailable';

const env = usePageServerAndBrowser();

// One page per bridge stand-in, each case on a freshly loaded document.
const pages = new Map();
async function openBar(bridge) {
  if (!pages.has(bridge)) {
    pages.set(bridge, await openRecordedPage(env.browser.browser, { viewport: barViewport, initScript: bridges[bridge] }));
  }
  const recorded = pages.get(bridge);
  const response = await recorded.visit(`${env.server.origin}/titlebar.html`);
  assert.equal(response.status(), 200);
  return recorded;
}

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// The middle of the gap between two neighbouring elements.
async function gapBetween(page, left, right) {
  const a = await page.locator(left).boundingBox();
  const b = await page.locator(right).boundingBox();
  assert.ok(b.x > a.x + a.width, `${left} and ${right} leave no gap`);
  return { x: (a.x + a.width + b.x) / 2, y: a.y + a.height / 2 };
}

// Where a point lands: "tag#id.class" of the element under it.
function hitAt(page, { x, y }) {
  return page.evaluate(([px, py]) => {
    const element = document.elementFromPoint(px, py);
    return element.tagName.toLowerCase() + (element.id ? `#${element.id}` : '') + (element.className ? `.${element.className}` : '');
  }, [x, y]);
}

async function press(page, point, button) {
  await page.mouse.move(point.x, point.y);
  await page.mouse.down({ button });
  await page.mouse.up({ button });
}

const recordedCommands = async (page) => (await page.evaluate(() => window.__calls)).map((call) => call.command);

const points = {
  padding: async () => ({ x: 4, y: 19 }),
  logo: (page) => center(page, '.brand img'),
  nav: async (page) => ({ ...(await center(page, '#back')), y: 2 }),
  menuGap: (page) => gapBetween(page, '.menu button:nth-child(1)', '.menu button:nth-child(2)'),
  circleGap: (page) => gapBetween(page, '#maximize', '#minimize'),
  // The spacer has no height of its own: its middle is the bar itself.
  spacer: (page) => center(page, '.spacer'),
  back: (page) => center(page, '#back'),
  forward: (page) => center(page, '#forward'),
  file: (page) => center(page, '.menu button:nth-child(1)'),
  help: (page) => center(page, '.menu button:nth-child(4)'),
  maximize: (page) => center(page, '#maximize'),
  minimize: (page) => center(page, '#minimize'),
  close: (page) => center(page, '#close'),
};

describe('pointer input on the bar', () => {
  // [case, point, what lies under it, input, commands the bridge receives]
  const cases = [
    ['primary press on the padding drags', 'padding', 'div#titlebar.titlebar', 'left', ['start_dragging']],
    ['primary press on the logo drags (the cell lets it through)', 'logo', 'div#titlebar.titlebar', 'left', ['start_dragging']],
    ['primary press on the arrow group above the arrows drags', 'nav', 'div.nav', 'left', ['start_dragging']],
    ['primary press between menu labels drags', 'menuGap', 'div.menu', 'left', ['start_dragging']],
    ['primary press between circles drags', 'circleGap', 'div.traffic', 'left', ['start_dragging']],
    ['primary press on the open stretch drags', 'spacer', 'div#titlebar.titlebar', 'left', ['start_dragging']],
    ['secondary press on the open stretch sends nothing', 'spacer', 'div#titlebar.titlebar', 'right', []],
    ['middle press on the padding sends nothing', 'padding', 'div#titlebar.titlebar', 'middle', []],
    ['middle press on the logo sends nothing', 'logo', 'div#titlebar.titlebar', 'middle', []],
    ['secondary press on close sends nothing', 'close', 'button#close.close', 'right', []],
    ['primary press on a menu label sends nothing', 'file', 'button', 'left', []],
    ['click on back', 'back', 'button#back', 'click', ['go_back']],
    ['click on forward', 'forward', 'button#forward', 'click', ['go_forward']],
    ['click on close', 'close', 'button#close.close', 'click', ['close_window']],
    ['click on minimize', 'minimize', 'button#minimize.minimize', 'click', ['minimize_window']],
    ['click on maximize', 'maximize', 'button#maximize.maximize', 'click', ['toggle_maximize']],
    ['click on a menu label', 'help', 'button', 'click', []],
    ['double-click on the open stretch: two presses then the double-click', 'spacer', 'div#titlebar.titlebar', 'dblclick',
      ['start_dragging', 'start_dragging', 'toggle_maximize']],
    ['double-click on the logo', 'logo', 'div#titlebar.titlebar', 'dblclick',
      ['start_dragging', 'start_dragging', 'toggle_maximize']],
    ['double-click on maximize: only its two clicks', 'maximize', 'button#maximize.maximize', 'dblclick',
      ['toggle_maximize', 'toggle_maximize']],
    ['double-click on back: only its two clicks', 'back', 'button#back', 'dblclick', ['go_back', 'go_back']],
    ['double-click on close: only its two clicks', 'close', 'button#close.close', 'dblclick', ['close_window', 'close_window']],
    ['double-click on a menu label', 'file', 'button', 'dblclick', []],
  ];

  for (const [name, where, target, input, expected] of cases) {
    test(name, async () => {
      const { page, pageErrors, warnings } = await openBar('internals');
      const point = await points[where](page);
      assert.equal(await hitAt(page, point), target);
      if (input === 'click') await page.mouse.click(point.x, point.y);
      else if (input === 'dblclick') await page.mouse.dblclick(point.x, point.y);
      else await press(page, point, input);
      const calls = await page.evaluate(() => window.__calls);
      assert.deepEqual(calls.map((call) => call.command), expected);
      for (const call of calls) assert.deepEqual(call.args, {});
      assert.deepEqual(pageErrors, []);
      assert.deepEqual(await warnings(), []);
    });
  }

  test('rapid presses send one command each', async () => {
    const { page } = await openBar('internals');
    const point = await points.close(page);
    for (let i = 0; i < 5; i += 1) await page.mouse.click(point.x, point.y);
    assert.deepEqual(await recordedCommands(page), Array(5).fill('close_window'));
  });
});

describe('keyboard', () => {
  test('Tab walks the nine buttons in document order', async () => {
    const { page } = await openBar('internals');
    const order = [];
    for (let i = 0; i < 9; i += 1) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
    }
    assert.deepEqual(order, ['back', 'forward', 'File', 'Edit', 'View', 'Help', 'maximize', 'minimize', 'close']);
  });

  // [key, button focused by Tab presses, commands]
  const activations = [
    ['Enter', 1, ['go_back']],
    ['Space', 9, ['close_window']],
    ['Enter', 3, []],
  ];
  for (const [key, tabs, expected] of activations) {
    test(`${key} on the button after ${tabs} Tab presses sends ${JSON.stringify(expected)}`, async () => {
      const { page } = await openBar('internals');
      for (let i = 0; i < tabs; i += 1) await page.keyboard.press('Tab');
      await page.keyboard.press(key);
      assert.deepEqual(await recordedCommands(page), expected);
    });
  }
});

// Polls until the page has written `count` warnings, then gives them.
async function waitForWarnings(warnings, count) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const list = await warnings();
    if (list.length >= count || Date.now() > deadline) return list;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

describe('the bridge and its failures', () => {
  // [case, bridge stand-in, road taken (or none), warning arguments]
  const cases = [
    ['the page bridge is used', 'internals', 'internals', []],
    ['the global API is the fallback', 'shellCore', 'core', []],
    ['the page bridge is preferred over the global API', 'both', 'internals', []],
    ['a page bridge without a function invoke falls back', 'internalsWithoutFunction', 'core', []],
    ['an answer that is not a promise counts as success', 'plainValue', 'internals', []],
    ['no bridge: the warning names the missing bridge', 'none', null, ['[Dravent] minimize_window failed', bridgeMissing]],
    ['a global API without core counts as no bridge', 'shellWithoutCore', null,
      ['[Dravent] minimize_window failed', bridgeMissing]],
    ['a rejected command warns with the rejection text', 'rejecting', 'internals',
      ['[Dravent] minimize_window failed', 'Main window unavailable']],
    ['a core invoke that cannot be called still ends in the warning', 'coreInvokeNotFunction', null,
      ['[Dravent] minimize_window failed', /^Error: .*not a function/]],
  ];

  for (const [name, bridge, road, warning] of cases) {
    test(name, async () => {
      const { page, pageErrors, warnings } = await openBar(bridge);
      const point = await points.minimize(page);
      await page.mouse.click(point.x, point.y);
      const calls = await page.evaluate(() => window.__calls);
      assert.deepEqual(calls, road ? [{ via: road, command: 'minimize_window', args: {} }] : []);
      const expectedWarnings = warning.length ? 1 : 0;
      const list = await waitForWarnings(warnings, expectedWarnings);
      if (!expectedWarnings) {
        // A rejection would have warned by the time a round trip returns.
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
        assert.deepEqual(await warnings(), []);
      } else {
        assert.equal(list.length, 1);
        assert.equal(list[0].length, 2);
        assert.equal(list[0][0], warning[0]);
        if (warning[1] instanceof RegExp) assert.match(list[0][1], warning[1]);
        else assert.equal(list[0][1], warning[1]);
      }
      assert.deepEqual(pageErrors, []);
    });
  }

  test('every command of the bar warns when no bridge is present', async () => {
    const { page, pageErrors, warnings } = await openBar('none');
    for (const where of ['back', 'forward', 'close', 'minimize', 'maximize']) {
      const point = await points[where](page);
      await page.mouse.click(point.x, point.y);
    }
    const spacer = await points.spacer(page);
    await page.mouse.dblclick(spacer.x, spacer.y);
    const list = await waitForWarnings(warnings, 8);
    assert.deepEqual(
      list.map(([text]) => text),
      ['go_back', 'go_forward', 'close_window', 'minimize_window', 'toggle_maximize', 'start_dragging', 'start_dragging', 'toggle_maximize']
        .map((command) => `[Dravent] ${command} failed`),
    );
    for (const [, error] of list) assert.equal(error, bridgeMissing);
    assert.deepEqual(pageErrors, []);
  });

  test('the bridge is looked up at each call, not once at load', async () => {
    const { page, warnings } = await openBar('none');
    const point = await points.back(page);
    await page.mouse.click(point.x, point.y);
    await page.evaluate(bridges.internals);
    await page.mouse.click(point.x, point.y);
    assert.deepEqual(await recordedCommands(page), ['go_back']);
    assert.equal((await waitForWarnings(warnings, 1)).length, 1);
  });
});
