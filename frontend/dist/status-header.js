// The status header: where the backup stands, always in view. The last good
// sync (time, notes stored, size), the last attempt in plain words, the next
// scheduled run and the last export with Open. The application keeps these
// in its settings, so they are there again after a restart.

const REFRESH_MS = 5000;

// 95 MB, 1.2 GB, 640 kB.
export function sizeText(bytes) {
  const units = ['bytes', 'kB', 'MB', 'GB', 'TB'];
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return unit === 0 ? `${value} bytes` : `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

// "2024-05-01T02:00:00+02:00" in the reader's own words.
export function timeText(text) {
  if (!text) return '';
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  const today = new Date();
  const sameDay = date.toDateString() === today.toDateString();
  const time = date.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  return sameDay ? `today ${time}` : `${date.toLocaleDateString()} ${time}`;
}

function notesText(count) { return `${count} ${count === 1 ? 'note' : 'notes'}`; }

// What the header says about the last attempt: [text, state] with state
// ok, problems, failed or stopped.
export function attemptText(attempt) {
  if (!attempt) return ['No sync yet', ''];
  switch (attempt.outcome) {
    case 'succeeded': return ['Done', 'ok'];
    case 'problems': return [`Done with problems: ${attempt.message}`, 'problems'];
    case 'stopped': return ['Stopped; what was downloaded is kept', 'stopped'];
    default: return [`Failed: ${attempt.message}`, 'failed'];
  }
}

export function mountStatusHeader(root, { call, getDatabase, openFolder }) {
  const item = (name) => root.querySelector(`[data-status="${name}"]`);
  // Each text is one line that ends in "…" when it is longer (the header
  // keeps its height); the whole text shows on hover.
  const set = (name, value, sub = '') => {
    for (const [selector, text] of [['.value', value], ['.sub', sub]]) {
      const node = item(name).querySelector(selector);
      node.textContent = text;
      node.title = text;
    }
  };
  const openButton = root.querySelector('#open-last-export');
  let exportFolder = null;
  openButton.addEventListener('click', () => { if (exportFolder) openFolder(exportFolder); });

  function render(status) {
    const success = status.last_success;
    if (success) {
      const facts = [];
      if (typeof success.notes === 'number') facts.push(notesText(success.notes));
      if (success.size_bytes) facts.push(sizeText(success.size_bytes));
      set('last-success', timeText(success.time), facts.join(' · '));
    } else if (status.exists) {
      const facts = typeof status.notes_count === 'number' ? [notesText(status.notes_count)] : [];
      facts.push(sizeText(status.size_bytes));
      set('last-success', 'Never synced', facts.join(' · '));
    } else {
      set('last-success', 'No backup file yet', 'Sign in to create one');
    }

    const attempt = status.last_attempt;
    const [text, state] = attemptText(attempt);
    set('last-attempt', text, attempt ? timeText(attempt.time) : '');
    item('last-attempt').dataset.state = state;
    // A failure or a run with problems unfolds whole under Details: the
    // header's line may be too short for its sentence.
    const details = item('last-attempt').querySelector('details');
    const detailText = attempt && (state === 'failed' || state === 'problems')
      ? [attempt.message, attempt.details].filter(Boolean).join('\n\n') : '';
    details.querySelector('pre').textContent = detailText;
    details.hidden = !detailText;

    if (status.scheduler_enabled && status.next_run_time) {
      set('next-run', timeText(status.next_run_time), status.interval ? `every ${status.interval}` : '');
    } else {
      set('next-run', 'Off', 'Turn it on under Scheduled sync');
    }

    const last = status.last_export;
    exportFolder = last ? last.folder : null;
    if (last) set('last-export', timeText(last.time), last.folder);
    else set('last-export', 'No export yet');
    openButton.hidden = !last;
  }

  async function refresh() {
    try {
      const status = await call('get_backup_status', { database: getDatabase() });
      if (status && status.ok) {
        render(status);
        return status;
      }
    } catch {
      // The header keeps what it showed; the next refresh tries again.
    }
    return null;
  }

  // The first refresh is the page's, once it knows which backup file it shows.
  setInterval(refresh, REFRESH_MS);
  return { refresh, render };
}
