// The scheduled-sync panel: shows the timer's state, its next and last run,
// the last outcome and a missed run, and lets the user switch the timer on
// and off and start a sync at once. `call(method, arg)` is the bridge call;
// `getDatabase()` gives the database the rest of the page works on.

const REFRESH_MS = 5000;

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (key === 'class') node.className = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

// "2024-05-01T02:00:00+02:00" in the reader's own locale; "—" when absent.
export function formatTime(text) {
  if (!text) return '—';
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString();
}

export function mountSchedulerPanel(container, { call, getDatabase = () => 'larkbox.db' }) {
  const state = el('span', { 'data-field': 'state' });
  const nextRun = el('span', { 'data-field': 'next-run' });
  const lastRun = el('span', { 'data-field': 'last-run' });
  const outcome = el('span', { 'data-field': 'outcome' });
  const missed = el('p', { class: 'scheduler-missed', 'data-field': 'missed', role: 'status', hidden: '' });
  const error = el('p', { class: 'scheduler-error', 'data-field': 'error', role: 'alert', hidden: '' });

  // The stored schedule is the application's; the page's own settings leave these out.
  const interval = el('input', { type: 'text', id: 'scheduler-interval', name: 'interval', value: '6h', size: '14',
                                 'data-no-save': '', 'aria-describedby': 'scheduler-interval-help' });
  const autoExport = el('input', { type: 'checkbox', id: 'scheduler-auto-export', name: 'auto_export',
                                   'data-no-save': '' });
  const runOnStartup = el('input', { type: 'checkbox', id: 'scheduler-run-on-startup', name: 'run_on_startup',
                                     'data-no-save': '' });
  const toggle = el('button', { type: 'button', id: 'scheduler-toggle', class: 'primary' }, 'Turn on');
  const syncNow = el('button', { type: 'button', id: 'scheduler-sync-now' }, 'Run a sync now');

  let enabled = false;
  let filled = false;

  function showError(message) {
    error.textContent = message || '';
    error.hidden = !message;
  }

  function render(status) {
    enabled = Boolean(status.enabled);
    state.textContent = enabled ? `On (${status.interval})` : 'Off';
    toggle.textContent = enabled ? 'Turn off' : 'Turn on';
    nextRun.textContent = enabled ? formatTime(status.next_run_time) : '—';
    lastRun.textContent = formatTime(status.last_sync_time);
    // Settings written before outcomes had names know only success or failure.
    const kind = status.last_sync_outcome
      || (status.last_sync_success === true ? 'succeeded' : status.last_sync_success === false ? 'failed' : null);
    const outcomes = {
      succeeded: ['Succeeded', 'scheduler-ok'],
      problems: ['Finished with problems', 'scheduler-problems'],
      failed: ['Failed', 'scheduler-failed'],
      stopped: ['Stopped', 'scheduler-problems'],
    };
    if (outcomes[kind]) {
      const [label, className] = outcomes[kind];
      outcome.textContent = `${label}: ${status.last_sync_message || ''}`;
      outcome.className = className;
    } else {
      outcome.textContent = '—';
      outcome.className = '';
    }
    missed.textContent = status.last_missed_message || '';
    missed.hidden = !status.last_missed_message;
    // The fields show the stored choices once, and then while the timer runs
    // with them; while it is off they are the person's, and a refresh that
    // lands between a tick and "Turn on" must not undo the tick.
    if (!filled || enabled) {
      if (document.activeElement !== interval && status.interval) interval.value = status.interval;
      autoExport.checked = Boolean(status.auto_export);
      runOnStartup.checked = Boolean(status.run_on_startup);
      filled = true;
    }
  }

  async function refresh() {
    try {
      const status = await call('get_scheduler_status');
      if (status && status.ok) render(status);
      else showError(status && status.error);
    } catch (e) {
      showError(String(e && e.message ? e.message : e));
    }
  }

  async function run(method, arg) {
    toggle.disabled = syncNow.disabled = true;
    try {
      const result = await call(method, arg);
      showError(result && result.ok ? '' : (result && result.error) || `${method} failed`);
    } catch (e) {
      showError(String(e && e.message ? e.message : e));
    } finally {
      toggle.disabled = syncNow.disabled = false;
      await refresh();
    }
  }

  // The forms the timer takes; anything else is refused at once, as the
  // application refuses it (a cron line is checked there).
  function intervalProblem(text) {
    if (/^\d+\s*[hm]$/i.test(text) || /^daily$/i.test(text) || text.split(/\s+/).length === 5) return '';
    return `"${text}" is not a timer Larkbox knows; write it as a number of hours or minutes (6h, 30m), `
      + 'daily (at 02:00), or a cron line such as 0 */6 * * *.';
  }
  interval.addEventListener('change', () => showError(intervalProblem(interval.value.trim() || '6h')));

  toggle.addEventListener('click', () => {
    if (enabled) return run('disable_scheduler');
    const problem = intervalProblem(interval.value.trim() || '6h');
    if (problem) {
      showError(problem);
      interval.focus();
      return undefined;
    }
    return run('enable_scheduler', {
      interval: interval.value.trim() || '6h',
      auto_export: autoExport.checked,
      run_on_startup: runOnStartup.checked,
      database: getDatabase(),
    });
  });
  syncNow.addEventListener('click', () => run('run_sync_now', { database: getDatabase() }));

  container.append(
    el('div', { class: 'scheduler-panel' },
      el('dl', { class: 'scheduler-state', 'aria-live': 'polite' },
        el('div', {}, el('dt', {}, 'Timer'), el('dd', {}, state)),
        el('div', {}, el('dt', {}, 'Next run'), el('dd', {}, nextRun)),
        el('div', {}, el('dt', {}, 'Last scheduled sync'), el('dd', {}, lastRun)),
        el('div', {}, el('dt', {}, 'Last outcome'), el('dd', {}, outcome))),
      missed,
      el('div', { class: 'grid' },
        el('label', { for: 'scheduler-interval' }, 'Repeat'),
        el('div', {}, interval,
          el('p', { id: 'scheduler-interval-help', class: 'help' },
            'Every 6h or 30m, daily (at 02:00), or a cron line such as 0 */6 * * *.'))),
      el('label', { class: 'check' }, autoExport, ' Export after each sync (with the choices of step 3)'),
      el('label', { class: 'check' }, runOnStartup, ' Also sync right away when turning it on'),
      el('div', { class: 'actions' }, toggle, syncNow),
      error));

  refresh();
  const timer = setInterval(refresh, REFRESH_MS);
  return {
    refresh,
    // The shell forwards "[Scheduler] ..." log lines when a run ends.
    onLogLine(line) { if (typeof line === 'string' && line.startsWith('[Scheduler]')) refresh(); },
    unmount() { clearInterval(timer); },
  };
}
