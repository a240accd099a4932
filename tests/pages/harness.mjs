// Shared set-up of the page tests: the loopback page server built from our
// own serving code, and Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const chromiumPath = process.env.CHROMIUM_EXECUTABLE || '/usr/bin/chromium';

// Starts page_test_server and resolves with its origin once it listens.
export async function startPageServer(extraArgs = []) {
  const binary = process.env.PAGE_TEST_SERVER;
  if (!binary) throw new Error('PAGE_TEST_SERVER must name the page_test_server executable');
  const child = spawn(binary, extraArgs, { stdio: ['pipe', 'pipe', 'inherit'] });
  const origin = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`page_test_server exited with ${code}`)));
    createInterface({ input: child.stdout }).once('line', resolve);
  });
  return {
    origin,
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await exited;
    },
  };
}

// playwright-core gives each launch a new empty --user-data-dir of its own.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

// Registers the suite's hooks: one page server and one browser for the whole
// file. Their handles are on the returned object once the suite runs.
export function usePageServerAndBrowser(serverArgs = []) {
  const env = { server: undefined, browser: undefined };
  before(async () => {
    env.server = await startPageServer(serverArgs);
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.stop();
  });
  return env;
}

// Opens a page that records what it reports: console warnings with their
// arguments as the page sees them, uncaught errors and policy refusals.
// `visit` loads a document afresh and forgets what the previous one reported,
// so one page (one renderer) serves a whole table of cases.
export async function openRecordedPage(browser, { viewport, initScript } = {}) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript(() => {
    window.__policyViolations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__policyViolations.push({ directive: event.effectiveDirective, blocked: event.blockedURI });
    });
  });
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  let warnings = [];
  const pageErrors = [];
  page.on('console', (message) => {
    if (message.type() !== 'warning') return;
    // A warning of a document that is gone by the time it is read shows as
    // such instead of rejecting unobserved.
    warnings.push(
      Promise.all(
        message
          .args()
          .map((arg) => arg.evaluate((value) => (value instanceof Error ? `Error: ${value.message}` : String(value)))),
      ).catch((error) => [`unreadable warning: ${error.message}`]),
    );
  });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  return {
    page,
    context,
    pageErrors,
    async visit(url) {
      warnings = [];
      pageErrors.length = 0;
      return page.goto(url);
    },
    // Each warning as the list of its arguments rendered as text.
    warnings: () => Promise.all(warnings),
    violations: () => page.evaluate(() => window.__policyViolations),
  };
}
