// The page of the desktop application: the forms, the calls to the bridge,
// the settings kept between runs.

import { call, callOk } from './bridge.js';
import { mountLogView } from './log-view.js';
import { mountSearchPanel } from './search-panel.js';
import { mountStatusHeader, sizeText, timeText } from './status-header.js';
import { mountTaskCards, taskTitle } from './task-cards.js';

const $ = (selector) => document.querySelector(selector);
const field = (name) => document.querySelector(`[name="${name}"]`);

const EXPORT_FLAGS = [
  'single_notes', 'include_trash', 'no_export_date', 'add_guid', 'add_metadata',
  'separate_attachments', 'export_md', 'export_html', 'shared_permissions',
];

// "Update the folder in place": files replaced, only changed notes written,
// and what no note exports any more removed; otherwise numbered copies.
function setInPlace(options) {
  options.overwrite = checked('in_place');
  options.only_modified = checked('in_place');
}
// A run of the timer is busy on the same button as one started by hand.
const TASK_BUTTONS = {
  'init-db': '#init-db', 'sign-in': '#authorize', sync: '#sync', 'scheduled-sync': '#sync', export: '#export',
  'scheduled-export': '#export',
};
// The card whose step a task is, for its error box.
const TASK_STEPS = {
  'init-db': 'account', 'sign-in': 'account', sync: 'sync', 'scheduled-sync': 'sync', export: 'export',
  'scheduled-export': 'export', search: 'search',
};
const SYNC_TASKS = ['sync', 'scheduled-sync', 'init-db'];
const SAVE_DELAY_MS = 400;

let outputDir = null;
const busyTasks = new Set();
let saveTimer = null;
let taskCards = null;
let statusHeader = null;
let schedulerPanel = null;

// kind: '' for news, 'error' for a failure, 'warning' for a run that did not do all its work.
function setStatus(text, kind = '') {
  const status = $('#status');
  status.textContent = text;
  status.title = text;  // the line ends in "…" when the text is longer than the window is wide
  status.classList.toggle('error', kind === 'error');
  status.classList.toggle('warning', kind === 'warning');
}

function text(name) { return field(name).value.trim(); }
// A whole number within the field's min and max (the ranges the command
// line allows); otherwise the field is shown and the action stops with a
// sentence that names it.
function number(name) {
  const input = field(name);
  const value = Number(input.value);
  const min = input.min === '' ? -Infinity : Number(input.min);
  const max = input.max === '' ? Infinity : Number(input.max);
  if (input.value.trim() !== '' && Number.isInteger(value) && value >= min && value <= max) return value;
  const details = input.closest('details');
  if (details) details.open = true;
  input.focus();
  const label = document.querySelector(`label[for="${input.id}"]`)?.textContent.trim() || name;
  const range = input.max === '' ? `at least ${input.min}` : `between ${input.min} and ${input.max}`;
  throw new Error(`${label} must be a whole number ${range}.`);
}
function checked(name) { return field(name).checked; }
function list(name) { return text(name).split(',').map((s) => s.trim()).filter(Boolean); }
function signInMethod() { return document.querySelector('[name="signin_method"]:checked').value; }

function signInOptions() {
  const options = {
    database: text('database') || 'larkbox.db',
    backend: field('backend').value,
    use_system_ssl_ca: checked('use_system_ssl_ca'),
    oauth_port: number('oauth_port'),
    oauth_host: text('oauth_host') || '127.0.0.1',
    network_retry_count: number('network_retry_count'),
    api_data: text('api_data'),
  };
  if (signInMethod() === 'password') {
    options.user = text('user');
    options.password = field('password').value;
  }
  return options;
}

export function optionsFor(action) {
  switch (action) {
    case 'authorize':
      return signInOptions();
    case 'init_db':
      return { ...signInOptions(), token: text('token'), force: checked('force') };
    case 'get_stats':
      return { database: text('database') || 'larkbox.db' };
    case 'sync':
      return {
        database: text('database') || 'larkbox.db',
        include_tasks: checked('include_tasks'),
        max_chunk_results: number('max_chunk_results'),
        max_download_workers: number('max_download_workers'),
        download_cache_memory_limit: number('download_cache_memory_limit'),
        network_retry_count: number('network_retry_count'),
        use_system_ssl_ca: checked('use_system_ssl_ca'),
        give_up_after: number('give_up_after'),
        wait_on_rate_limit: checked('wait_on_rate_limit'),
      };
    case 'export': {
      const options = {
        database: text('database') || 'larkbox.db',
        output_path: text('output_path') || 'output',
        notebooks: list('notebooks'),
        tags: list('tags'),
      };
      for (const flag of EXPORT_FLAGS) options[flag] = checked(flag);
      setInPlace(options);
      options.markdown_flavor = field('markdown_flavor').value;
      options.markdown_links = field('markdown_links').value;
      return options;
    }
    default:
      throw new Error(`No options for ${action}`);
  }
}

// The form's values to keep between runs (never the password or a token).
function pageSettings() {
  const values = {};
  for (const input of document.querySelectorAll('input[name], select[name]')) {
    if (input.hasAttribute('data-no-save')) continue;
    if (input.type === 'radio') {
      if (input.checked) values[input.name] = input.value;
    } else if (input.type === 'checkbox') {
      values[input.name] = input.checked;
    } else {
      values[input.name] = input.value;
    }
  }
  return values;
}

// The export choices in the form the automatic export reads.
function exportSettings() {
  const settings = { notebooks_filter: text('notebooks'), tags_filter: text('tags') };
  for (const flag of EXPORT_FLAGS) settings[flag] = checked(flag);
  setInPlace(settings);
  settings.markdown_flavor = field('markdown_flavor').value;
  settings.markdown_links = field('markdown_links').value;
  return settings;
}

function applySettings(config) {
  const page = config.page || {};
  for (const [name, value] of Object.entries(page)) {
    for (const input of document.querySelectorAll(`[name="${CSS.escape(name)}"]`)) {
      if (input.hasAttribute('data-no-save')) continue;
      if (input.type === 'radio') input.checked = input.value === value;
      else if (input.type === 'checkbox') input.checked = Boolean(value);
      else input.value = value;
    }
  }
  if (typeof config.outputDir === 'string') outputDir = config.outputDir;
  applyTrustChoice(config);
  updateSignInFields();
  updateIndexButton();
}

// The trust store choice is one setting of the application: the page's box
// shows it, and a sign-in or sync that had to use the other store changes it.
function applyTrustChoice(config) {
  if (typeof config.use_system_ssl_ca === 'boolean') field('use_system_ssl_ca').checked = config.use_system_ssl_ca;
}

async function refreshTrustChoice() {
  try {
    applyTrustChoice((await callOk('get_user_config')).config || {});
  } catch {
    // The box keeps what it shows.
  }
}

// The consumer key goes to its own store, never with the page's settings.
async function saveConsumerKey() {
  const input = field('api_data');
  const value = input.value.trim();
  if (!value) return;
  try {
    const result = await callOk('save_consumer_key', value);
    showConsumerKeyPlace(result.kept_in);
  } catch (error) {
    showStepError('sign-in', error.message);
  }
}

function showConsumerKeyPlace(keptIn) {
  field('api_data').placeholder = keptIn ? 'kept; type a new key:secret to replace it' : 'key:secret';
  $('#api-data-help').textContent = keptIn
    ? `A consumer key is kept in ${keptIn}; it is used when this field is empty.`
    : 'Only if this copy of Larkbox has none for your service. It is kept in the system\'s secret store, never in the settings file.';
}

function scheduleSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    callOk('save_user_config', { page: pageSettings(), export: exportSettings() })
      .catch((error) => setStatus(`Settings not saved: ${error.message}`, 'error'));
  }, SAVE_DELAY_MS);
}

function updateSignInFields() {
  $('#password-fields').hidden = signInMethod() !== 'password';
}

function updateIndexButton() {
  $('#open-index').disabled = !(outputDir && checked('export_html'));
}

function indexPageUrl() {
  // The HTML pages go beside the export folder, into "{folder}_html".
  const path = `${outputDir.replace(/\/+$/, '')}_html/index.html`;
  return `file://${path.split('/').map(encodeURIComponent).join('/')}`;
}

async function showStats() {
  const stats = await callOk('get_stats', optionsFor('get_stats'));
  for (const node of document.querySelectorAll('[data-stat]')) {
    node.textContent = String(stats[node.dataset.stat] ?? 0);
  }
  $('#stats-view').hidden = false;
  const warning = $('#sign-in-warning');
  warning.textContent = stats.sign_in_warning || '';
  warning.hidden = !stats.sign_in_warning;
}

// The service's note counts beside the backup's, one notebook a line.
async function showVerify() {
  setStatus('Asking the service for its note counts…');
  const result = await callOk('verify_backup', optionsFor('get_stats'));
  const lines = result.notebooks.map((n) => {
    const name = n.linked ? `${n.name} (linked)` : n.name;
    return `${name}: service ${n.service ?? '?'}, backup ${n.backup}, queued ${n.queued}${n.agrees ? '' : ' (differs)'}`;
  });
  lines.push(`Trash: service ${result.trash.service}, backup ${result.trash.backup}`);
  for (const unopened of result.unopened) lines.push(`Could not be opened: ${unopened}`);
  $('#verify-view').textContent = lines.join('\n');
  $('#verify-view').hidden = false;
  if (result.agrees) setStatus('The backup holds every note the service counts.');
  else setStatus('The backup and the service count different notes; run the sync, then compare again.', 'error');
}

function setBusy(task, busy) {
  if (busy) busyTasks.add(task);
  else busyTasks.delete(task);
  const selector = TASK_BUTTONS[task];
  const button = selector && $(selector);
  if (!button) return;
  const tasks = Object.keys(TASK_BUTTONS).filter((name) => TASK_BUTTONS[name] === selector);
  button.setAttribute('aria-busy', tasks.some((name) => busyTasks.has(name)) ? 'true' : 'false');
  // One sync at a time, by hand or by the timer: a second one would only wait for the first.
  if (selector === '#sync') button.disabled = busyTasks.has('sync') || busyTasks.has('scheduled-sync');
}

// The failure of a step, in its own card: the sentence in one line (whole
// on hover), the whole sentence and the details behind Details.
export function showStepError(task, sentence, details = '') {
  const box = document.querySelector(`[data-step-error="${TASK_STEPS[task] || ''}"]`);
  if (!box) {
    setStatus(sentence, 'error');
    return;
  }
  const line = box.querySelector('.sentence');
  line.textContent = sentence;
  line.title = sentence;
  box.dataset.sentence = sentence;
  box.dataset.details = details;
  box.classList.add('failed');
}

function showFailureDetails(box) {
  const dialog = $('#failure-dialog');
  $('#failure-sentence').textContent = box.dataset.sentence || '';
  $('#failure-details').textContent = box.dataset.details || '';
  dialog.showModal();
  $('#failure-close').focus();
}

function clearStepError(task) {
  const box = document.querySelector(`[data-step-error="${TASK_STEPS[task] || ''}"]`);
  if (box) box.classList.remove('failed');
}

async function onTask({ task, state, sentence, details }) {
  setBusy(task, state === 'started');
  if (state === 'started') {
    taskCards.started(task);
    setStatus(`${taskTitle(task)} is running…`);
    return;
  }
  taskCards.ended(task);
  const header = statusHeader?.refresh();
  if (state === 'failed') {
    showStepError(task, sentence, details);
    setStatus(`${taskTitle(task)} failed; what happened and what to do are in its card.`, 'error');
    return;
  }
  if (SYNC_TASKS.includes(task)) refreshTrustChoice();
  if (state === 'stopped') {
    setStatus(`${taskTitle(task)} was stopped; what it stored is kept.`);
    return;
  }
  clearStepError(task);
  setStatus(`${taskTitle(task)} finished.`);
  try {
    // A sync that left notes waiting is not done: the status line says so, in the header's words.
    const attempt = task.endsWith('sync') ? (await header)?.last_attempt : null;
    if (attempt && attempt.outcome === 'problems') {
      setStatus(`${taskTitle(task)} finished with problems: ${attempt.message}`, 'warning');
    }
    if (task === 'export') applySettings((await callOk('get_user_config')).config || {});
    if (SYNC_TASKS.includes(task)) await showStats();
  } catch {
    // The statistics are a convenience; the log tells what happened.
  }
}

// Asks before a backup file is replaced, naming what it holds; true to replace.
function confirmReplace(file) {
  const dialog = $('#replace-dialog');
  const name = file.database.split('/').pop();
  const notes = typeof file.notes_count === 'number'
    ? `${file.notes_count} ${file.notes_count === 1 ? 'note' : 'notes'}` : 'notes this version cannot count';
  const when = file.last_sync ? `last synced ${timeText(file.last_sync)}`
    : file.modified ? `last changed ${timeText(file.modified)}` : 'never synced';
  $('#replace-text').textContent = `${name} already exists: it holds ${notes} (${sizeText(file.size_bytes)}), ${when}. `
    + 'Replacing it starts a new, empty backup that the next sync fills again.';
  $('#replace-kept').textContent = `The old file is kept as ${file.kept_as}.`;
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'replace'), { once: true });
    dialog.showModal();
    $('#replace-cancel').focus();
  });
}

// A call that may fail with {ok: false, error, details}: the failure goes to
// the step's card.
async function stepCall(task, method, arg) {
  const result = await call(method, arg);
  if (result && result.ok === false) {
    if (result.stopped) {
      setStatus(result.error);
    } else {
      showStepError(task, result.error || `${method} failed`, result.details || '');
      setStatus(`${taskTitle(task)} failed; what happened and what to do are in its card.`, 'error');
    }
    return null;
  }
  clearStepError(task);
  return result;
}

async function signIn() {
  setStatus(signInMethod() === 'browser' ? 'Signing in… follow the steps in your web browser.' : 'Signing in…');
  taskCards.started('sign-in');
  setBusy('sign-in', true);
  try {
    const result = await stepCall('sign-in', 'authorize', optionsFor('authorize'));
    if (result) setStatus(result.creating ? 'Signed in; creating the backup file…' : 'Signed in.');
  } finally {
    taskCards.ended('sign-in');
    setBusy('sign-in', false);
  }
}

const ACTIONS = {
  authorize: signIn,
  init_db: async () => {
    const options = optionsFor('init_db');
    // An existing file is replaced only after the user has seen what it holds.
    const file = await callOk('describe_backup_file', { database: options.database });
    if (file.exists) {
      if (!(await confirmReplace(file))) {
        setStatus('The backup file was kept as it is.');
        return;
      }
      options.force = true;
    }
    // A pasted token is used once: it does not stay in the form.
    field('token').value = '';
    await callOk('init_db', options);
  },
  get_stats: () => showStats(),
  verify_backup: () => showVerify(),
  sync: () => callOk('sync', optionsFor('sync')),
  export: () => callOk('export', optionsFor('export')),
  open_folder: async () => {
    const result = await callOk('open_folder', text('output_path') || 'output');
    setStatus(`Opened ${result.path}`);
  },
  open_index: () => callOk('open_external_url', indexPageUrl()),
};

function wireActions() {
  for (const button of document.querySelectorAll('[data-failure-details]')) {
    button.addEventListener('click', () => showFailureDetails(button.closest('.step-error')));
  }
  for (const button of document.querySelectorAll('[data-action]')) {
    const action = ACTIONS[button.dataset.action];
    if (!action) continue;
    button.addEventListener('click', async () => {
      try {
        await action();
      } catch (error) {
        setStatus(error.message || String(error), 'error');
      }
    });
  }
}

async function mountScheduler() {
  try {
    const { mountSchedulerPanel } = await import('./scheduler-panel.js');
    schedulerPanel = mountSchedulerPanel($('#scheduler-panel'),
      { call, getDatabase: () => text('database') || 'larkbox.db' });
    $('#scheduler-section').hidden = false;
  } catch {
    // This build has no scheduled sync.
  }
}

// The header's height, for what sits below it (the log card, scrolling into
// view): it grows with the running tasks' cards and with narrow windows.
function followHeaderHeight() {
  const header = document.querySelector('header.top');
  const set = () => document.documentElement.style.setProperty('--header-height', `${header.offsetHeight}px`);
  new ResizeObserver(set).observe(header);
  set();
}

async function start() {
  followHeaderHeight();
  statusHeader = mountStatusHeader($('#backup-status'), {
    call,
    getDatabase: () => text('database') || 'larkbox.db',
    openFolder: (folder) => callOk('open_folder', folder).catch((error) => setStatus(error.message, 'error')),
  });
  taskCards = mountTaskCards($('#task-list'), {
    stop: (task) => callOk('stop_task', task),
  });
  mountLogView({
    log: $('#log'),
    follow: $('#follow-log'),
    clear: $('#clear-log'),
    onTask,
    onProgress: (event) => taskCards.progress(event),
    // A run of the timer ends with a "[Scheduler] ..." line: the panel shows its outcome at once.
    onLine: (line) => schedulerPanel?.onLogLine(line),
  });
  wireActions();
  mountSearchPanel({
    form: $('#search-form'),
    query: $('#search-query'),
    trash: $('#search-trash'),
    message: $('#search-message'),
    results: $('#search-results'),
    more: $('#search-more'),
  }, {
    callOk,
    getDatabase: () => text('database') || 'larkbox.db',
    onError: (message, details) => showStepError('search', message, details),
    onOpened: (title) => setStatus(`Opened ${title}`),
    onStarted: () => { clearStepError('search'); taskCards.expect('search'); },
    onEnded: () => taskCards.ended('search'),
  });
  for (const radio of document.querySelectorAll('[name="signin_method"]')) {
    radio.addEventListener('change', updateSignInFields);
  }
  field('export_html').addEventListener('change', updateIndexButton);
  field('api_data').addEventListener('change', saveConsumerKey);
  field('use_system_ssl_ca').addEventListener('change', () => {
    callOk('save_user_config', { use_system_ssl_ca: checked('use_system_ssl_ca') })
      .catch((error) => setStatus(`Settings not saved: ${error.message}`, 'error'));
  });
  // The header follows the backup file the page works on.
  field('database').addEventListener('change', () => statusHeader.refresh());
  document.addEventListener('change', (event) => {
    if (event.target.matches('input[name], select[name]') && !event.target.hasAttribute('data-no-save')) scheduleSave();
  });
  try {
    applySettings((await callOk('get_user_config')).config || {});
  } catch (error) {
    setStatus(error.message, 'error');
  }
  statusHeader.refresh();
  call('get_consumer_key').then((result) => showConsumerKeyPlace(result && result.kept_in)).catch(() => {});
  // A page loaded while tasks run shows their cards.
  try {
    for (const task of (await callOk('running_tasks')).tasks || []) {
      taskCards.started(task);
      setBusy(task, true);
    }
  } catch {
    // An older application without the call: the start lines come anyway.
  }
  mountScheduler();
}

start();
