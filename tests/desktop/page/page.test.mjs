// The desktop page in headless Chromium against a stub bridge: every control
// calls the right bridge method with the right options, and log lines and
// progress events from the application render.
//
// Run: PLAYWRIGHT_DIR=build/node node --test tests/desktop/page/page.test.mjs
// (LARKBOX_PAGE_SCREENSHOT=path also saves a screenshot of the page.)

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, CHROMIUM_ARGS, loadChromium } from '../../support/chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const distDir = path.resolve(here, '../../../frontend/dist');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

const { chromium, skip: reason } = loadChromium();
// ctest reads this line as a skip (SKIP_REGULAR_EXPRESSION).
const skip = reason ? `Chromium tests skipped: ${reason}` : false;
if (skip) console.log(skip);

let server;
let baseUrl;
let browser;
let profile;

before(async () => {
  if (skip) return;
  server = createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.resolve(distDir, name);
    if (!file.startsWith(distDir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  baseUrl = `http://127.0.0.1:${server.address().port}/index.html`;
  profile = mkdtempSync(path.join(tmpdir(), 'larkbox-page-'));
  // A fresh profile folder, handed over as the --user-data-dir of the browser.
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    timeout: 30000,
    viewport: { width: 1020, height: 820 },
    args: CHROMIUM_ARGS,
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// A page whose bridge records every call and answers from `answers`.
async function openPage(answers = {}, { colorScheme = 'light' } = {}) {
  const page = await browser.newPage();
  await page.emulateMedia({ colorScheme });
  await page.addInitScript((stubAnswers) => {
    window.__calls = [];
    window.__answers = stubAnswers;  // a test may change them on the way
    window.larkbox = {
      call(method, arg) {
        window.__calls.push({ method, arg });
        const answer = window.__answers[method] ?? { ok: true };
        return Promise.resolve(JSON.parse(JSON.stringify(answer)));
      },
    };
  }, answers);
  await page.goto(baseUrl);
  await page.waitForFunction(() => typeof window.__onLog === 'function');
  return page;
}

const calls = (page) => page.evaluate(() => window.__calls);
const lastCall = async (page, method) => (await calls(page)).filter((c) => c.method === method).at(-1);

test('loads the saved settings at start and never fills secrets', { skip }, async () => {
  const page = await openPage({
    get_user_config: {
      ok: true,
      config: { page: { database: 'saved.db', backend: 'china', include_tasks: true, signin_method: 'password',
        user: 'me' }, outputDir: '/home/me/out' },
    },
  });
  assert.equal((await calls(page))[0].method, 'get_user_config');
  assert.equal(await page.inputValue('#database'), 'saved.db');
  assert.equal(await page.inputValue('#backend'), 'china');
  assert.equal(await page.isChecked('#include_tasks'), true);
  assert.equal(await page.isVisible('#password'), true);
  assert.equal(await page.inputValue('#user'), 'me');
  await page.close();
});

test('every control calls its method with the options of the form', { skip }, async () => {
  const page = await openPage({
    get_stats: { ok: true, notebooks_count: 3, notes_count: 41, trash_count: 2, sign_in_days_left: 12,
      sign_in_warning: 'The sign-in ends in 12 day(s); sign in again (Sign in) before then.' },
    verify_backup: { ok: true, agrees: false, unopened: ['Shared: not accessible'], trash: { service: 1, backup: 1 },
      notebooks: [{ name: 'Work', linked: false, service: 5, backup: 4, queued: 1, agrees: false }] },
    get_user_config: { ok: true, config: { outputDir: '/data/my out' } },
    open_folder: { ok: true, path: '/data/my out' },
  });
  await page.fill('#database', 'mine.db');
  await page.selectOption('#backend', 'china');
  await page.check('input[value="password"]');
  await page.fill('#user', 'alice');
  await page.fill('#password', 'pw');
  await page.click('summary:has-text("More sign-in")');
  await page.fill('#token', 'S=s1:U=1:tok');
  await page.fill('#api_data', 'key:secret');
  await page.fill('#oauth_port', '10600');
  await page.fill('#network_retry_count', '2');
  await page.uncheck('#use_system_ssl_ca');
  await page.check('#force');
  await page.check('#include_tasks');
  await page.click('summary:has-text("Download settings")');
  await page.fill('#max_chunk_results', '20');
  await page.fill('#max_download_workers', '2');
  await page.fill('#download_cache_memory_limit', '128');
  await page.fill('#output_path', 'exports');
  await page.fill('#notebooks', 'Work, Travel ');
  await page.fill('#tags', 'a');
  const flags = ['single_notes', 'include_trash', 'no_export_date', 'add_guid', 'add_metadata',
    'separate_attachments', 'export_md', 'export_html', 'shared_permissions'];
  // Ticked from the start: the folder is updated in place unless asked otherwise.
  assert.equal(await page.isChecked('#in_place'), true);
  for (const flag of flags) await page.check(`#${flag}`);
  await page.selectOption('#markdown_flavor', 'gfm');
  await page.selectOption('#markdown_links', 'wiki');

  const signIn = {
    database: 'mine.db', backend: 'china', use_system_ssl_ca: false, oauth_port: 10600, oauth_host: '127.0.0.1',
    network_retry_count: 2, api_data: 'key:secret', user: 'alice', password: 'pw',
  };
  const cases = [
    ['#authorize', 'authorize', signIn],
    ['#init-db', 'init_db', { ...signIn, token: 'S=s1:U=1:tok', force: true }],
    ['#stats', 'get_stats', { database: 'mine.db' }],
    ['#verify', 'verify_backup', { database: 'mine.db' }],
    ['#sync', 'sync', { database: 'mine.db', include_tasks: true, max_chunk_results: 20, max_download_workers: 2,
      download_cache_memory_limit: 128, network_retry_count: 2, use_system_ssl_ca: false, give_up_after: 300,
      wait_on_rate_limit: false }],
    ['#export', 'export', { database: 'mine.db', output_path: 'exports', notebooks: ['Work', 'Travel'], tags: ['a'],
      markdown_flavor: 'gfm', markdown_links: 'wiki', overwrite: true, only_modified: true, ...Object.fromEntries(flags.map((f) => [f, true])) }],
    ['#open-folder', 'open_folder', 'exports'],
    ['#open-index', 'open_external_url', 'file:///data/my%20out_html/index.html'],
  ];
  for (const [button, method, options] of cases) {
    await page.click(button);
    await page.waitForFunction((m) => window.__calls.some((c) => c.method === m), method);
    assert.deepEqual((await lastCall(page, method)).arg, options, `${button} -> ${method}`);
  }
  assert.equal(await page.textContent('[data-stat="notes_count"]'), '41');
  assert.equal(await page.textContent('[data-stat="sign_in_days_left"]'), '12');
  assert.match(await page.textContent('#sign-in-warning'), /ends in 12 day\(s\)/);
  assert.equal(await page.textContent('#verify-view'),
    'Work: service 5, backup 4, queued 1 (differs)\nTrash: service 1, backup 1\nCould not be opened: Shared: not accessible');
  await page.close();
});

test('changed fields are saved without the password or the token', { skip }, async () => {
  const page = await openPage();
  await page.check('input[value="password"]');
  await page.fill('#password', 'secret-pw');
  await page.click('summary:has-text("More sign-in")');
  await page.fill('#token', 'secret-token');
  await page.fill('#database', 'kept.db');
  await page.check('#export_md');
  await page.check('#shared_permissions');
  await page.selectOption('#markdown_flavor', 'gfm');
  await page.fill('#notebooks', 'A,B');
  await page.press('#notebooks', 'Tab');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'save_user_config'
    && c.arg.page.notebooks === 'A,B'));
  const saved = (await lastCall(page, 'save_user_config')).arg;
  assert.equal(saved.page.database, 'kept.db');
  assert.equal(saved.page.signin_method, 'password');
  assert.equal(saved.export.export_md, true);
  assert.equal(saved.export.markdown_flavor, 'gfm');
  assert.equal(saved.page.markdown_flavor, 'gfm');
  assert.equal(saved.export.notebooks_filter, 'A,B');
  // The export after a scheduled sync reads the same choice.
  assert.equal(saved.export.shared_permissions, true);
  assert.equal(saved.page.shared_permissions, true);
  const text = JSON.stringify(saved);
  assert.ok(!text.includes('secret-pw') && !text.includes('secret-token'), text);
  await page.close();
});

test('an existing backup file is replaced only after a question that names what it holds', { skip }, async () => {
  const page = await openPage({
    describe_backup_file: { ok: true, exists: true, database: '/data/LarkboxTool/larkbox.db', notes_count: 441,
      size_bytes: 95000000, last_sync: '2024-05-01T02:00:00+00:00', kept_as: '/data/LarkboxTool/larkbox.db.bak' },
  });
  await page.click('#init-db');
  await page.waitForSelector('#replace-dialog[open]');
  const question = await page.textContent('#replace-text');
  assert.match(question, /^larkbox\.db already exists: it holds 441 notes \(95 MB\), last synced /);
  assert.equal(await page.textContent('#replace-kept'), 'The old file is kept as /data/LarkboxTool/larkbox.db.bak.');
  await page.click('#replace-cancel');
  // The dialog's close event comes after the click, as a task of its own.
  await page.waitForFunction(() => document.querySelector('#status').textContent === 'The backup file was kept as it is.');
  assert.equal(await lastCall(page, 'init_db'), undefined, 'kept: nothing is created');

  await page.click('#init-db');
  await page.waitForSelector('#replace-dialog[open]');
  await page.click('#replace-confirm');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'init_db'));
  assert.equal((await lastCall(page, 'init_db')).arg.force, true);
  await page.close();
});

test('settings that hold: the trust store choice, the consumer key apart, the timer forms', { skip }, async () => {
  const page = await openPage({
    get_user_config: { ok: true, config: { use_system_ssl_ca: false, page: { use_system_ssl_ca: true } } },
    get_consumer_key: { ok: true, stored: true, kept_in: "the system's secret store" },
    save_consumer_key: { ok: true, kept_in: "the system's secret store" },
    get_scheduler_status: { ok: true, enabled: false, next_run_time: null, last_run_time: null },
  });
  // A sign-in that had to use the shipped list changed the choice: the box shows it.
  await page.waitForFunction(() => !document.querySelector('#use_system_ssl_ca').checked);
  await page.waitForFunction(() => document.querySelector('#api-data-help').textContent.includes('secret store'));
  await page.click('text=More sign-in and connection settings');
  await page.fill('#api_data', 'key:secret');
  await page.press('#api_data', 'Tab');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'save_consumer_key'));
  assert.equal((await lastCall(page, 'save_consumer_key')).arg, 'key:secret');
  // A field of the page's own changes after it: the one save that follows holds every field there is.
  await page.fill('#oauth_host', '127.0.0.2');
  await page.press('#oauth_host', 'Tab');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'save_user_config'
    && c.arg.page && c.arg.page.oauth_host === '127.0.0.2'));
  for (const saved of (await calls(page)).filter((c) => c.method === 'save_user_config')) {
    assert.equal(JSON.stringify(saved.arg).includes('key:secret'), false, 'the key never goes to the settings');
  }
  await page.click('#use_system_ssl_ca');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'save_user_config'
    && c.arg.use_system_ssl_ca === true));

  await page.waitForSelector('#scheduler-interval');
  await page.fill('#scheduler-interval', 'every 5 minutes');
  await page.click('#scheduler-toggle');
  assert.match(await page.textContent('.scheduler-error'), /^"every 5 minutes" is not a timer Larkbox knows; write it as/);
  assert.equal(await lastCall(page, 'enable_scheduler'), undefined);
  await page.close();
});

test('log lines and progress events render', { skip }, async () => {
  const page = await openPage();
  await page.evaluate(() => {
    window.__onLog('--- sync started ---');
    window.__onLog('INFO: Downloading 10 notes...');
    window.__onLog('WARNING: slow');
    window.__onProgress({ task: 'sync', current: 3, total: 10, percent: 0.3 });
  });
  assert.equal(await page.getAttribute('#sync', 'aria-busy'), 'true');
  assert.match(await page.textContent('#log'), /Downloading 10 notes/);
  assert.equal(await page.getAttribute('#log .warning', 'class'), 'warning');
  // The sync's own card: its bar, its count, and Stop; Sync now waits meanwhile.
  assert.equal(await page.textContent('[data-task=sync] .task-label'), '3 of 10 (30%)');
  assert.equal(await page.evaluate(() => document.querySelector('[data-task=sync] progress').value), 0.3);
  assert.equal(await page.isDisabled('#sync'), true);
  await page.click('[data-stop=sync]');
  assert.equal((await lastCall(page, 'stop_task')).arg, 'sync');
  await page.evaluate(() => window.__onLog(
    'CRITICAL [sync]: The sign-in token was not accepted; sign in again and retry. (Details: Invalid token format)'));
  assert.equal(await page.getAttribute('#sync', 'aria-busy'), 'false');
  assert.equal(await page.isDisabled('#sync'), false);
  assert.equal(await page.$('[data-task=sync]'), null, 'the card goes with the task');
  assert.match(await page.textContent('#status'), /^Sync failed/);
  // The sentence in one line of the step's card, all of it and the details behind Details.
  assert.equal(await page.textContent('[data-step-error=sync] .sentence'),
    'The sign-in token was not accepted; sign in again and retry.');
  assert.equal(await page.isVisible('#failure-dialog'), false);
  await page.click('[data-step-error=sync] [data-failure-details]');
  assert.equal(await page.textContent('#failure-sentence'),
    'The sign-in token was not accepted; sign in again and retry.');
  assert.equal(await page.textContent('#failure-details'), 'Invalid token format');
  await page.click('#failure-close');
  assert.equal(await page.isVisible('#failure-dialog'), false);
  assert.match(await page.getAttribute('#log .critical', 'class'), /^critical/);
  // A later sync that works clears both.
  await page.evaluate(() => { window.__onLog('--- sync started ---'); window.__onLog('--- sync completed ---'); });
  assert.equal(await page.isVisible('[data-step-error=sync]'), false);
  assert.equal(await page.textContent('#status'), 'Sync finished.');
  await page.close();
});

test('a run of the timer has its card, keeps Sync now waiting and ends as a run by hand does', { skip }, async () => {
  const problems = { ok: true, exists: true, notes_count: 3, size_bytes: 5000, last_success: null, last_export: null,
    last_attempt: { time: new Date().toISOString(), outcome: 'problems',
      message: '2 of 4 notes could not be downloaded; they stay queued and the next sync tries them again.' } };
  const page = await openPage({ get_backup_status: problems });
  await page.evaluate(() => {
    window.__onLog('--- scheduled-sync started ---');
    window.__onProgress({ task: 'scheduled-sync', current: 2, total: 4, percent: 0.5 });
  });
  assert.equal(await page.textContent('[data-task=scheduled-sync] strong'), 'Scheduled sync');
  assert.equal(await page.textContent('[data-task=scheduled-sync] .task-label'), '2 of 4 (50%)');
  assert.equal(await page.isDisabled('#sync'), true, 'one sync at a time');
  // A sync by hand that ends meanwhile leaves Sync now waiting for the timer's.
  await page.evaluate(() => { window.__onLog('--- sync started ---'); window.__onLog('--- sync stopped ---'); });
  assert.equal(await page.isDisabled('#sync'), true);
  await page.click('[data-stop=scheduled-sync]');
  assert.equal((await lastCall(page, 'stop_task')).arg, 'scheduled-sync');

  // Partial: said so, not "finished".
  await page.evaluate(() => window.__onLog('--- scheduled-sync completed ---'));
  await page.waitForFunction(() => document.querySelector('#status').textContent.includes('problems'));
  assert.equal(await page.textContent('#status'), 'Scheduled sync finished with problems: 2 of 4 notes could not be '
    + 'downloaded; they stay queued and the next sync tries them again.');
  assert.equal(await page.getAttribute('#status', 'class'), 'status warning');
  assert.equal(await page.isDisabled('#sync'), false);
  assert.equal(await page.$('[data-task=scheduled-sync]'), null);

  // The export after it fails: the sentence in the export step's card.
  await page.evaluate(() => {
    window.__onLog('--- scheduled-export started ---');
    window.__onLog('CRITICAL [scheduled-export]: There is no room left on the disk; free some space and export '
      + 'again. (Details: No space left on device)');
  });
  assert.equal(await page.textContent('[data-step-error=export] .sentence'),
    'There is no room left on the disk; free some space and export again.');
  assert.equal(await page.textContent('#status'),
    'Export after the sync failed; what happened and what to do are in its card.');

  // Stopped and done, in the same words as a run by hand.
  await page.evaluate(() => { window.__onLog('--- scheduled-sync started ---'); window.__onLog('--- scheduled-sync stopped ---'); });
  assert.equal(await page.textContent('#status'), 'Scheduled sync was stopped; what it stored is kept.');
  await page.evaluate(() => {
    window.__answers.get_backup_status = { ...window.__answers.get_backup_status,
      last_attempt: { time: new Date().toISOString(), outcome: 'succeeded', message: 'Done' } };
    window.__onLog('--- scheduled-sync started ---');
    window.__onLog('--- scheduled-sync completed ---');
  });
  await page.waitForFunction(() => window.__calls.filter((c) => c.method === 'get_stats').length >= 2);
  assert.equal(await page.textContent('#status'), 'Scheduled sync finished.');
  // The timer's own line of the outcome: the scheduler panel asks for it at once.
  await page.waitForSelector('#scheduler-toggle');
  const asked = () => page.evaluate(() => window.__calls.filter((c) => c.method === 'get_scheduler_status').length);
  const before = await asked();
  await page.evaluate(() => window.__onLog('[Scheduler] Manual sync completed successfully'));
  await page.waitForFunction((n) => window.__calls.filter((c) => c.method === 'get_scheduler_status').length > n,
    before);
  await page.close();
});

test('a bar is one row updated in place and every phase shows from its first redraw', { skip }, async () => {
  const page = await openPage();
  await page.evaluate(() => {
    const bar = (done, total) => `[${'#'.repeat(Math.floor((done * 10) / total)).padEnd(10)}]  ${done}/${total}`;
    window.__onLog('--- sync started ---');
    for (let i = 0; i <= 50; ++i) window.__onLog(bar(i, 50));
    window.__onLog(bar(50, 50));  // the final redraw when the bar ends
    window.__onProgress({ task: 'sync', current: 50, total: 50, percent: 1 });
    window.__onLog('INFO: Downloading 221 notes...');
    window.__onLog(bar(0, 221));  // no filled cell yet: no progress event for it
    window.__onLog(bar(2, 221));
  });
  const rows = await page.$$eval('#log > div', (divs) => divs.map((d) => d.textContent));
  assert.deepEqual(rows, [
    '--- sync started ---',
    '[##########]  50/50',
    'INFO: Downloading 221 notes...',
    '[          ]  2/221',
  ]);
  assert.equal(await page.textContent('[data-task=sync] .task-label'), '2 of 221 (1%)');

  // A long line takes one row until it is clicked.
  const long = `INFO: Export config: ${'flag=False, '.repeat(20)}`;
  await page.evaluate((line) => window.__onLog(line), long);
  const height = () => page.$eval('#log > div:last-child', (d) => d.getBoundingClientRect().height);
  const folded = await height();
  assert.equal(await page.textContent('#log > div:last-child'), long);
  await page.click('#log > div:last-child');
  assert.ok((await height()) > folded * 2, 'the clicked line shows whole');
  await page.close();
});

// Where the controls a person clicks are on the page (document coordinates):
// the header's height decides them all.
const CONTROLS = ['#authorize', '#init-db', '#database', '#sync', '#export', '#output_path', '#search-query'];
test('cards that come, grow and go, failed steps and a long message never move the controls', { skip }, async () => {
  const page = await openPage({
    get_backup_status: { ok: true, exists: true, notes_count: 3, size_bytes: 5000, last_success: null,
      last_attempt: null, last_export: null },
  });
  const places = () => page.evaluate((selectors) => Object.fromEntries(selectors.map((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return [s, [Math.round(r.left), Math.round(r.top + window.scrollY), Math.round(r.width)]];
  })), CONTROLS);
  const headerHeight = () => page.evaluate(() => document.querySelector('header.top').offsetHeight);
  // Each Stop is inside the window and is what a click at its middle hits.
  const stopsReachable = () => page.evaluate(() => [...document.querySelectorAll('[data-stop]')].map((b) => {
    b.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return [b.dataset.stop, r.bottom <= innerHeight && r.right <= document.documentElement.clientWidth && hit === b];
  }));

  for (const [width, height] of [[1020, 820], [1280, 700], [760, 700]]) {
    await page.setViewportSize({ width, height });
    await page.waitForFunction(() => document.querySelector('[data-status=last-success] .value').textContent
      !== '—');
    const before = await places();
    const header = await headerHeight();

    // Four tasks at once, with the longest counts a card shows.
    await page.evaluate(() => {
      for (const task of ['sync', 'export', 'init-db', 'search']) window.__onLog(`--- ${task} started ---`);
      window.__onProgress({ task: 'search', current: 1, total: 100000, percent: 0 });
      window.__onProgress({ task: 'sync', current: 99999, total: 100000, percent: 0.99999 });
      window.__onProgress({ task: 'export', current: 12, total: 100000, percent: 0.00012 });
    });
    assert.equal(await page.locator('.task-card').count(), 4);
    assert.deepEqual(await places(), before, `a card moved the page at ${width}x${height}`);
    assert.equal(await headerHeight(), header);
    for (const [task, reachable] of await stopsReachable()) assert.ok(reachable, `Stop of ${task} at ${width}`);
    // Scrolled down the page, the header with the cards stays in view and on top.
    await page.evaluate(() => window.scrollTo(0, 600));
    for (const [task, reachable] of await stopsReachable()) assert.ok(reachable, `Stop of ${task}, scrolled`);
    await page.evaluate(() => window.scrollTo(0, 0));

    // The header's news of a failed sync and a first export, a long message, and the cards going: the
    // sync and the creation of the backup file fail with long sentences and details, whose lines in
    // their steps' cards move nothing below them. (The statistics open in their step's card, below the
    // button that asked for them.)
    await page.evaluate(() => {
      window.__answers.sync = { ok: false, error: `The sync could not start: ${'a reason that goes on and on, '.repeat(8)}` };
      window.__answers.get_backup_status = { ok: true, exists: true, notes_count: 3, size_bytes: 5000,
        last_success: { time: new Date().toISOString(), notes: 3, size_bytes: 5000 },
        last_attempt: { time: new Date().toISOString(), outcome: 'failed',
          message: 'The service could not be reached; check the network connection and sync again.',
          details: 'Connection refused: 127.0.0.1:9 after 5 attempts' },
        last_export: { time: new Date().toISOString(), folder: '/home/someone/a/rather/long/folder/name/exported' } };
      const long = (what) => `${what} ${'because of a reason that goes on and on, '.repeat(6)}then sync again.`;
      window.__onLog(`CRITICAL [sync]: ${long('The sync failed')} (Details: ${'a trace line\n'.repeat(12)})`);
      window.__onLog('--- export completed ---');
      window.__onLog(`CRITICAL [init-db]: ${long('The backup file could not be made')} (Details: disk full)`);
      window.__onLog('--- search stopped ---');
    });
    for (const step of ['sync', 'account']) {
      assert.equal(await page.isVisible(`[data-step-error=${step}]`), true, `the ${step} failure shows`);
      const [line, box] = await page.evaluate((s) => {
        const shown = document.querySelector(`[data-step-error=${s}]`);
        return [shown.querySelector('.sentence').getBoundingClientRect().height, shown.getBoundingClientRect().height];
      }, step);
      assert.ok(line <= box, `the ${step} failure is one line at ${width}`);
    }
    assert.deepEqual(await places(), before, `a failed step moved the page at ${width}x${height}`);
    // The whole text is there on demand, over the page.
    await page.click('[data-step-error=sync] [data-failure-details]');
    assert.match(await page.textContent('#failure-sentence'), /^The sync failed .* then sync again\.$/);
    assert.match(await page.textContent('#failure-details'), /^(a trace line\n){11}a trace line\n?$/);
    assert.deepEqual(await places(), before, `the failure's details moved the page at ${width}x${height}`);
    await page.click('#failure-close');
    await page.waitForSelector('#open-last-export:not([hidden])');
    await page.waitForSelector('[data-status=last-attempt] details:not([hidden])');
    assert.equal(await page.locator('.task-card').count(), 0);
    await page.click('#sync');
    await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('The sync could not'));
    assert.equal(await headerHeight(), header, `the header grew at ${width}x${height}`);
    assert.deepEqual(await places(), before, `the page moved after the tasks at ${width}x${height}`);

    // Back to a first start for the next size: steps that work clear their failures.
    await page.evaluate(() => {
      window.__answers.get_backup_status = { ok: true, exists: true, notes_count: 3, size_bytes: 5000,
        last_success: null, last_attempt: null, last_export: null };
      delete window.__answers.sync;
      for (const task of ['export', 'sync', 'init-db']) {
        window.__onLog(`--- ${task} started ---`);
        window.__onLog(`--- ${task} completed ---`);
      }
    });
    assert.equal(await page.isVisible('[data-step-error=sync]'), false);
    assert.equal(await page.isVisible('[data-step-error=account]'), false);
    await page.waitForSelector('#open-last-export', { state: 'hidden' });
  }
  await page.close();
});

test('a number outside its range stops the sync before the bridge is called', { skip }, async () => {
  const page = await openPage();
  for (const [name, value, message] of [
    ['max_download_workers', '0', 'Parallel downloads must be a whole number between 1 and 256.'],
    ['max_download_workers', '-3', 'Parallel downloads must be a whole number between 1 and 256.'],
    ['download_cache_memory_limit', '0', 'Memory for downloads (MB) must be a whole number at least 1.'],
    ['max_chunk_results', '257', 'Entries per request must be a whole number between 1 and 256.'],
  ]) {
    await page.evaluate(([n, v]) => {
      for (const input of document.querySelectorAll('input[type=number]')) input.value = input.defaultValue;
      document.querySelector(`[name="${n}"]`).value = v;
    }, [name, value]);
    await page.click('#sync');
    assert.equal(await page.textContent('#status'), message);
  }
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c.method === 'sync')), []);
  await page.close();
});

test('failures show in the status line and the keyboard drives the controls', { skip }, async () => {
  const page = await openPage({ open_folder: { ok: false, error: 'xdg-open failed with exit status 4' } });
  await page.focus('#export');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'open-folder');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#status').textContent.includes('xdg-open failed'));
  assert.equal(await page.getAttribute('#status', 'class'), 'status error');
  for (const input of await page.$$('input:not([type=radio]), select')) {
    const labelled = await input.evaluate((el) => el.labels.length > 0 || el.closest('label') !== null);
    assert.ok(labelled, `unlabelled control ${await input.evaluate((el) => el.outerHTML)}`);
  }
  await page.close();
});

test('dark theme keeps text readable', { skip }, async () => {
  const page = await openPage({}, { colorScheme: 'dark' });
  const colors = await page.evaluate(() => {
    const style = getComputedStyle(document.body);
    return [style.color, style.backgroundColor];
  });
  assert.notDeepEqual(colors, ['rgb(29, 35, 43)', 'rgb(244, 245, 247)'], 'dark theme not applied');
  if (process.env.LARKBOX_PAGE_SCREENSHOT) await page.screenshot({ path: process.env.LARKBOX_PAGE_SCREENSHOT });
  await page.close();
});

test('the scheduler panel shows the timer, its last outcome and a missed run', { skip }, async () => {
  const page = await openPage({
    get_scheduler_status: {
      ok: true, enabled: true, interval: '30m', run_on_startup: false, auto_export: true,
      next_run_time: '2024-05-01T12:30:00+02:00', last_run_time: '2024-05-01T12:00:00+02:00',
      last_sync_time: '2024-05-01T12:00:05+02:00', last_sync_success: false,
      last_sync_message: 'Automatic sync failed: Service unreachable',
      last_missed_time: '2024-05-01T06:00:00+02:00',
      last_missed_message: 'Scheduled sync at 2024-05-01T06:00:00+02:00 was missed and skipped',
    },
  });
  await page.waitForSelector('#scheduler-section:not([hidden])');
  await page.waitForFunction(() => document.querySelector('[data-field="state"]').textContent === 'On (30m)');
  assert.equal(await page.textContent('#scheduler-toggle'), 'Turn off');
  assert.equal(await page.textContent('[data-field="outcome"]'), 'Failed: Automatic sync failed: Service unreachable');
  assert.notEqual(await page.textContent('[data-field="next-run"]'), '—');
  assert.match(await page.textContent('[data-field="missed"]'), /was missed and skipped/);
  assert.equal(await page.isVisible('[data-field="missed"]'), true);
  assert.equal(await page.inputValue('#scheduler-interval'), '30m');
  assert.equal(await page.isChecked('#scheduler-auto-export'), true);

  await page.click('#scheduler-toggle');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'disable_scheduler'));
  await page.close();
});

test('the scheduler panel switches the timer on, syncs now and shows a refusal', { skip }, async () => {
  const page = await openPage({
    get_scheduler_status: { ok: true, enabled: false, next_run_time: null, last_run_time: null },
    enable_scheduler: { ok: false, error: "'0' is not a whole number of hours from 1" },
  });
  await page.waitForSelector('#scheduler-section:not([hidden])');
  assert.equal(await page.textContent('[data-field="state"]'), 'Off');
  assert.equal(await page.isVisible('[data-field="missed"]'), false);
  await page.fill('#database', 'mine.db');
  await page.fill('#scheduler-interval', ' 0h ');
  await page.check('#scheduler-auto-export');
  // A refresh of the panel that lands now leaves the choices the person just made.
  const asked = await page.evaluate(() => window.__calls.filter((c) => c.method === 'get_scheduler_status').length);
  await page.evaluate(() => window.__onLog('[Scheduler] Automatic sync completed successfully'));
  await page.waitForFunction((n) => window.__calls.filter((c) => c.method === 'get_scheduler_status').length > n,
    asked);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));  // its answer rendered
  assert.equal(await page.isChecked('#scheduler-auto-export'), true);
  assert.equal(await page.inputValue('#scheduler-interval'), ' 0h ');
  await page.click('#scheduler-toggle');
  await page.waitForSelector('[data-field="error"]:not([hidden])');
  assert.equal(await page.textContent('[data-field="error"]'), "'0' is not a whole number of hours from 1");
  assert.deepEqual((await lastCall(page, 'enable_scheduler')).arg,
    { interval: '0h', auto_export: true, run_on_startup: false, database: 'mine.db' });

  await page.click('#scheduler-sync-now');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'run_sync_now'));
  assert.deepEqual((await lastCall(page, 'run_sync_now')).arg, { database: 'mine.db' });
  await page.waitForSelector('[data-field="error"][hidden]', { state: 'attached' });
  // The schedule's own fields stay out of the page's saved settings.
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'save_user_config'));
  const saved = (await lastCall(page, 'save_user_config')).arg.page;
  assert.equal('interval' in saved || 'auto_export' in saved, false);
  await page.close();
});

test('the search box lists matches as text, marks the words and opens exported pages', { skip }, async () => {
  const hostile = '<img src=x onerror="window.__injected = 1">';
  const pageUrl = 'file:///home/me/out_html/Notebooks/Home/Garden/Orchard_n1.html';
  const page = await openPage({
    search_notes: {
      ok: true,
      results: [
        { guid: 'n1', title: hostile, notebook: 'Garden', stack: 'Home', updated: '2021-03-06', trash: false,
          tags: [], page: pageUrl,
          snippet: [{ text: 'Ripe ', match: false }, { text: 'apples', match: true },
            { text: ' <b>and</b> pears', match: false }] },
        { guid: 'n2', title: 'Old list', notebook: 'Garden', stack: '', updated: '2020-01-02', trash: true,
          tags: [], page: null, snippet: [{ text: 'apples', match: true }, { text: ', sour', match: false }] },
      ],
    },
  });
  await page.fill('#database', 'mine.db');
  await page.check('#search-trash');
  await page.fill('#search-query', '  apples ');
  await page.press('#search-query', 'Enter');
  await page.waitForSelector('.search-result >> nth=1');
  assert.deepEqual((await lastCall(page, 'search_notes')).arg, { database: 'mine.db', query: 'apples', trash: true, limit: 20 });

  const shown = await page.$$eval('.search-result', (items) => items.map((item) => ({
    title: item.querySelector('.search-title').textContent,
    opens: item.querySelector('button.search-title') !== null,
    place: item.querySelector('.search-place').textContent,
    unexported: item.querySelector('.search-unexported')?.textContent ?? null,
    marks: [...item.querySelectorAll('mark')].map((mark) => mark.textContent),
    snippet: item.querySelector('.search-snippet').textContent,
  })));
  assert.deepEqual(shown, [
    { title: hostile, opens: true, place: 'Garden (Home) · 2021-03-06', unexported: null, marks: ['apples'],
      snippet: 'Ripe apples <b>and</b> pears' },
    { title: 'Old list', opens: false, place: 'Garden · 2020-01-02 · in the trash', unexported: 'not exported yet',
      marks: ['apples'], snippet: 'apples, sour' },
  ]);
  assert.equal(await page.$$eval('#search-results img, #search-results b', (nodes) => nodes.length), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.equal(await page.textContent('#search-message'), '2 notes found.');

  await page.click('.search-result button.search-title');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'open_external_url'));
  assert.equal((await lastCall(page, 'open_external_url')).arg, pageUrl);

  await page.evaluate(() => { window.__answers.search_notes = { ok: true, results: [] }; });
  await page.press('#search-query', 'Enter');
  await page.waitForFunction(() => document.querySelector('#search-message').textContent === 'No notes found.');
  assert.equal(await page.$$eval('.search-result', (items) => items.length), 0);

  await page.evaluate(() => {
    window.__answers.search_notes = { ok: false, error: 'Database file mine.db does not exist. Initialize database first!' };
  });
  await page.click('#search');
  // The failure shows in the search card, its details folded.
  await page.waitForFunction(() => document.querySelector('[data-step-error=search] .sentence').textContent
    .startsWith('Database file mine.db'));
  assert.equal(await page.isVisible('[data-step-error=search]'), true);

  // A full page of results says how many match and offers the next ones.
  const many = Array.from({ length: 20 }, (_, i) => ({ guid: `g${i}`, title: `Kitchen ${i}`, snippet: [] }));
  await page.evaluate((hits) => { window.__answers.search_notes = { ok: true, results: hits, total: 311 }; }, many);
  await page.click('#search');
  await page.waitForFunction(() => document.querySelector('#search-message').textContent.startsWith('311'));
  assert.equal(await page.textContent('#search-message'), '311 notes match; the best 20 are shown.');
  assert.equal(await page.isVisible('[data-step-error=search]'), false);
  assert.equal(await page.textContent('#search-more'), 'Show 20 more');
  assert.equal((await lastCall(page, 'search_notes')).arg.limit, 20);
  await page.click('#search-more');
  await page.waitForFunction(() => window.__calls.filter((c) => c.method === 'search_notes').at(-1).arg.limit === 40);
  for (const saved of (await calls(page)).filter((c) => c.method === 'save_user_config')) {
    assert.deepEqual(Object.keys(saved.arg.page).filter((key) => key.includes('search') || key === ''), [],
      'the search box is no setting');
  }
  await page.close();
});
