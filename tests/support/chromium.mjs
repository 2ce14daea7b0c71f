// Loads playwright-core for the tests that open pages in Debian's Chromium,
// from the folder scripts/install-playwright.sh installs it into (the build's
// node/ folder, named by PLAYWRIGHT_DIR).

import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// The arguments every test starts Chromium with: no sandbox (the tests may
// run as root) and none of the background traffic a closed network refuses.
export const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// True when version a.b.c is older than the wanted x[.y[.z]].
function olderThan(version, wanted) {
  const have = version.split('.').map(Number);
  const want = wanted.split('.').map(Number);
  for (let i = 0; i < want.length; i++) {
    if ((have[i] ?? 0) !== want[i]) return (have[i] ?? 0) < want[i];
  }
  return false;
}

// { chromium } when the tests can run; { skip: reason } on a machine without
// playwright-core (no npm registry) or without Chromium. A Node.js older than
// the installed playwright-core accepts ends the process with one line, before
// playwright-core fails in its own words.
export function loadChromium() {
  const dir = process.env.PLAYWRIGHT_DIR;
  if (!dir) return { skip: 'PLAYWRIGHT_DIR does not name the folder playwright-core was installed into' };
  const manifest = path.join(dir, 'node_modules', 'playwright-core', 'package.json');
  if (!existsSync(manifest)) {
    const unavailable = path.join(dir, 'unavailable');
    return {
      skip: existsSync(unavailable) ? readFileSync(unavailable, 'utf8').trim()
        : `playwright-core is not installed in ${dir} (the build installs it with scripts/install-playwright.sh)`,
    };
  }
  const { version, engines } = JSON.parse(readFileSync(manifest, 'utf8'));
  const wanted = /^>=\s*(\d+(?:\.\d+){0,2})$/.exec((engines?.node ?? '').trim());
  if (wanted && olderThan(process.versions.node, wanted[1])) {
    console.error(`Node.js ${process.versions.node} is too old for playwright-core ${version}, which needs Node.js ` +
      `${engines.node}: install a newer Node.js.`);
    process.exit(1);
  }
  if (!existsSync(CHROMIUM)) return { skip: `no Chromium at ${CHROMIUM} (scripts/install-deps.sh --tests installs it)` };
  return { chromium: createRequire(import.meta.url)(path.dirname(manifest)).chromium };
}

// A browser context at 1280 x 900 with a fresh profile folder as its
// --user-data-dir; close() ends it and removes the folder.
export async function launchWithProfile(chromium, defaultTimeout) {
  const profile = mkdtempSync(path.join(tmpdir(), 'larkbox-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 900 },
    timeout: 30000,
  });
  context.setDefaultTimeout(defaultTimeout);
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}
