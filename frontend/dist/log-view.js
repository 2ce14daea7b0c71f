// The activity log, fed by the application through window.__onLog(line);
// progress events (window.__onProgress) go on to the task cards.

const MAX_LINES = 5000;
// Longer lines (settings dumps, paths) show as one line until clicked.
const LONG_LINE = 100;
const TASK_LINE = /^--- (.+) (started|completed|stopped) ---$/;
const CRITICAL_LINE = /^CRITICAL \[(.+?)\]: /;
// A redraw of a text progress bar: "[####    ]  4/10", or "[    ]  3" without a total.
const BAR_LINE = /^\s*\[[# ]*\]\s+(\d+)(?:\s*\/\s*(\d+))?/;

function lineClass(line) {
  if (TASK_LINE.test(line)) return 'task';
  if (line.startsWith('CRITICAL')) return 'critical';
  if (line.startsWith('ERROR')) return 'error';
  if (line.startsWith('WARNING')) return 'warning';
  return '';
}

// What a log line says about a task: {task, state} with state "started",
// "completed", "stopped" or "failed" (then also {sentence, details}); null
// for other lines.
export function taskEvent(line) {
  const task = TASK_LINE.exec(line);
  if (task) return { task: task[1], state: task[2] };
  const critical = CRITICAL_LINE.exec(line);
  if (critical) return { task: critical[1], state: 'failed', ...failureParts(line.slice(critical[0].length)) };
  return null;
}

// "sentence (Details: text)" as {sentence, details}.
export function failureParts(text) {
  const at = text.indexOf(' (Details: ');
  if (at < 0 || !text.endsWith(')')) return { sentence: text, details: '' };
  return { sentence: text.slice(0, at), details: text.slice(at + ' (Details: '.length, -1) };
}

// A bar redraw as {current, total} (total null when the bar has none); null for other lines.
export function barPosition(line) {
  const bar = BAR_LINE.exec(line);
  if (!bar) return null;
  return { current: Number(bar[1]), total: bar[2] === undefined ? null : Number(bar[2]) };
}

export function mountLogView({ log, follow, clear, onTask, onProgress, onLine = () => {} }) {
  // The row of the bar being drawn: its redraws update it instead of adding
  // rows (the log file keeps every line).
  let bar = null;
  const running = new Set();
  let lastEventTask = null;

  // Whose bar a redraw is: the one task running, else the one that last sent progress.
  function barTask() {
    if (running.size === 1) return [...running][0];
    return lastEventTask || 'unknown';
  }

  function addRow(line) {
    const row = document.createElement('div');
    row.textContent = line;
    const cls = lineClass(line);
    if (cls) row.className = cls;
    if (line.length > LONG_LINE) {
      row.classList.add('long');
      row.title = 'Click to show the whole line';
      row.addEventListener('click', () => row.classList.toggle('open'));
    }
    log.append(row);
    while (log.childElementCount > MAX_LINES) log.firstElementChild.remove();
    return row;
  }

  function showBar(line, position) {
    const open = bar && bar.row.isConnected && bar.total === position.total;
    if (open && !bar.done) {
      bar.row.textContent = line;
    } else if (!(open && bar.row.textContent === line)) {
      bar = { row: addRow(line), total: position.total };
    }
    bar.done = position.total !== null && position.current >= position.total;
    if (position.total !== null) {
      // Every phase shows from its first redraw, an empty bar included (the
      // application sends events only once a cell is filled).
      onProgress({
        task: barTask(),
        current: position.current,
        total: position.total,
        percent: position.total > 0 ? Math.min(position.current / position.total, 1) : 0,
      });
    }
  }

  function append(line) {
    const position = barPosition(line);
    if (position) {
      showBar(line, position);
    } else {
      addRow(line);
    }
    if (follow.checked) log.scrollTop = log.scrollHeight;
    const event = taskEvent(line);
    if (event) {
      bar = null;
      if (event.state === 'started') running.add(event.task);
      else running.delete(event.task);
      onTask(event);
    }
    onLine(line);
  }

  clear.addEventListener('click', () => {
    log.replaceChildren();
    bar = null;
  });
  window.__onLog = (line) => append(String(line));
  window.__onProgress = (event) => {
    lastEventTask = event.task;
    onProgress(event);
  };
  return { append };
}
