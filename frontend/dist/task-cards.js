// "Running now": one card per running task with its own bar, the count, an
// estimate of the time left on long steps, and Stop. Cards come with a
// task's start line (or its first progress event, for work that has none)
// and go when it ends. The row that holds them keeps its size (see app.css).

export const TASK_TITLES = {
  'init-db': 'Creating the backup file',
  'sign-in': 'Signing in',
  sync: 'Sync',
  'scheduled-sync': 'Scheduled sync',
  export: 'Export',
  'scheduled-export': 'Export after the sync',
  search: 'Building the search index',
};

export function taskTitle(task) { return TASK_TITLES[task] || task; }

// Seconds as "about 3 min", "about 1 h 20 min", "less than a minute".
export function durationText(seconds) {
  if (seconds < 60) return 'less than a minute';
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `about ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest ? `about ${hours} h ${rest} min` : `about ${hours} h`;
}

// An estimate only once a step has run a few seconds and moved: earlier
// rates are noise.
const ESTIMATE_AFTER_MS = 4000;

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (key === 'class') node.className = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

export function mountTaskCards(list, { stop, now = () => Date.now() }) {
  const cards = new Map();
  // Tasks that ended: a progress event sent just before the end can arrive
  // after it, and must not bring the card back.
  const ended = new Set();

  // The label ends in "…" when the card is narrow; the whole text on hover.
  function setLabel(entry, text) {
    entry.label.textContent = text;
    entry.label.title = text;
  }

  function card(task) {
    ended.delete(task);
    let entry = cards.get(task);
    if (entry) return entry;
    const bar = el('progress', { max: '1', 'aria-label': `${taskTitle(task)} progress` });
    bar.removeAttribute('value');  // moving without a count until the first event
    const label = el('span', { class: 'task-label' }, 'Starting…');
    const button = el('button', { type: 'button', class: 'task-stop', 'data-stop': task }, 'Stop');
    // One line: title, bar, count, Stop.
    const node = el('li', { class: 'task-card', 'data-task': task }, el('strong', {}, taskTitle(task)), bar, label,
      button);
    button.addEventListener('click', async () => {
      button.disabled = true;
      setLabel(entry, 'Stopping…');
      try {
        await stop(task);
      } catch {
        button.disabled = false;
      }
    });
    list.append(node);
    entry = { node, bar, label, button, phase: null };
    cards.set(task, entry);
    return entry;
  }

  function progress(event) {
    if (!event || !event.task || event.task === 'unknown' || ended.has(event.task)) return;
    const entry = card(event.task);
    const current = Number(event.current) || 0;
    const total = Number(event.total) || 0;
    const fraction = Math.min(Math.max(Number(event.percent) || 0, 0), 1);
    // A new step starts a new estimate: another total, or a count that went back.
    if (!entry.phase || entry.phase.total !== total || current < entry.phase.last) {
      entry.phase = { total, start: now(), first: current, last: current };
    }
    entry.phase.last = current;
    entry.bar.value = fraction;
    let text = `${current} of ${total} (${Math.round(fraction * 100)}%)`;
    const elapsed = now() - entry.phase.start;
    const done = current - entry.phase.first;
    if (elapsed >= ESTIMATE_AFTER_MS && done > 0 && current < total) {
      const left = ((total - current) * elapsed) / done / 1000;
      text += `, ${durationText(left)} left`;
    }
    if (!entry.button.disabled) setLabel(entry, text);
  }

  function end(task) {
    ended.add(task);
    const entry = cards.get(task);
    if (!entry) return;
    entry.node.remove();
    cards.delete(task);
  }

  return {
    started: card,
    progress,
    ended: end,
    // Work without a start line (a search that may build its index) may show a card from its first event.
    expect: (task) => ended.delete(task),
    running: () => [...cards.keys()],
  };
}
