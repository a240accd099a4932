// The packaged pages under the policy our page server writes for them: the
// listed inline script runs, the style element applies through its nonce,
// and anything inline that the table never listed is refused.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { openRecordedPage, usePageServerAndBrowser } from './harness.mjs';

const snippetPath = fileURLToPath(new URL('./fixtures/unlisted_inline.html', import.meta.url));

const env = usePageServerAndBrowser(['--inject', snippetPath]);

// What the page shows of the policy's effect.
function observe(page) {
  return page.evaluate(() => {
    const bar = document.getElementById('titlebar');
    const styled = document.getElementById('inline-styled');
    const image = document.querySelector('img');
    return {
      listedScriptRan: typeof window.call === 'function' && typeof window.invoke === 'function',
      barHeight: bar && getComputedStyle(bar).height,
      splashImageWidth: image && getComputedStyle(image).width,
      styleNonce: document.querySelector('style').nonce,
      unlistedScriptRan: window.unlistedScriptRan === true,
      inlineHandlerRan: window.inlineHandlerRan === true,
      inlineStyleWidth: styled && getComputedStyle(styled).width,
    };
  });
}

async function load(path, viewport) {
  const recorded = await openRecordedPage(env.browser.browser, { viewport });
  const response = await recorded.page.goto(`${env.server.origin}${path}`);
  assert.equal(response.status(), 200);
  await recorded.page.waitForLoadState('load');
  return { ...recorded, policy: response.headers()['content-security-policy'] };
}

const directives = (policy) => new Map(policy.split('; ').map((d) => [d.split(' ')[0], d.split(' ').slice(1)]));

describe('packaged pages as served', () => {
  test('title bar: its listed script runs and its style applies through the nonce', async () => {
    const { page, context, policy, pageErrors } = await load('/titlebar.html', { width: 1000, height: 38 });
    try {
      assert.ok(policy, 'the page comes with a policy header');
      const seen = await observe(page);
      assert.equal(seen.listedScriptRan, true);
      assert.equal(seen.barHeight, '38px');
      assert.ok(directives(policy).get('style-src').includes(`'nonce-${seen.styleNonce}'`));
      assert.ok(directives(policy).get('script-src').some((source) => source.startsWith("'sha256-")));
      assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  test('splash: its style applies through the nonce', async () => {
    const { page, context, policy } = await load('/splash.html', { width: 420, height: 420 });
    try {
      const seen = await observe(page);
      assert.equal(seen.splashImageWidth, '280px');
      assert.ok(directives(policy).get('style-src').includes(`'nonce-${seen.styleNonce}'`));
      assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
    } finally {
      await context.close();
    }
  });
});

describe('inline content the table never listed', () => {
  test('title bar: an unlisted script, a handler attribute and a style attribute are refused', async () => {
    const { page, context, violations } = await load('/injected/titlebar.html', { width: 1000, height: 38 });
    try {
      const seen = await observe(page);
      assert.equal(seen.listedScriptRan, true);
      assert.equal(seen.barHeight, '38px');
      assert.equal(seen.unlistedScriptRan, false);
      assert.equal(seen.inlineHandlerRan, false);
      assert.notEqual(seen.inlineStyleWidth, '77px');
      const refused = new Set((await violations()).map((v) => v.directive));
      assert.deepEqual([...refused].sort(), ['script-src-attr', 'script-src-elem', 'style-src-attr']);
    } finally {
      await context.close();
    }
  });

  test('splash: a style attribute is refused', async () => {
    const { page, context, violations } = await load('/injected/splash.html', { width: 420, height: 420 });
    try {
      const seen = await observe(page);
      assert.equal(seen.splashImageWidth, '280px');
      assert.notEqual(seen.inlineStyleWidth, '77px');
      assert.ok((await violations()).some((v) => v.directive === 'style-src-attr'));
    } finally {
      await context.close();
    }
  });

  // Without the policy the same fixture does run: the refusals above come
  // from the policy and not from a fixture that never worked.
  test('control: without a policy the injected content takes effect', async () => {
    const { page, context } = await openRecordedPage(env.browser.browser, { viewport: { width: 1000, height: 38 } });
    try {
      const html = readFileSync(fileURLToPath(new URL('../../dist/titlebar.html', import.meta.url)), 'utf8');
      const snippet = readFileSync(snippetPath, 'utf8');
      await page.route(`${env.server.origin}/unprotected.html`, (route) =>
        route.fulfill({ contentType: 'text/html', body: html.replace('</body>', `${snippet}</body>`) }),
      );
      await page.goto(`${env.server.origin}/unprotected.html`);
      await page.waitForFunction(() => window.inlineHandlerRan === true);
      const seen = await observe(page);
      assert.equal(seen.listedScriptRan, true);
      assert.equal(seen.unlistedScriptRan, true);
      assert.equal(seen.inlineStyleWidth, '77px');
    } finally {
      await context.close();
    }
  });
});
