// The activity log and the progress bar, fed by the application through
// window.__onLog(line) and window.__onProgress(event).

const MAX_LINES = 5000;
const TASK_LINE = /^--- (.+) (started|completed) ---$/;
const CRITICAL_LINE = /^CRITICAL \[(.+?)\]: /;

function lineClass(line) {
  if (TASK_LINE.test(line)) return 'task';
  if (line.startsWith('CRITICAL')) return 'critical';
  if (line.startsWith('ERROR')) return 'error';
  if (line.startsWith('WARNING')) return 'warning';
  return '';
}

// What a log line says about a task: {task, state} with state "started",
// "completed" or "failed"; null for other lines.
export function taskEvent(line) {
  const task = TASK_LINE.exec(line);
  if (task) return { task: task[1], state: task[2] };
  const critical = CRITICAL_LINE.exec(line);
  if (critical) return { task: critical[1], state: 'failed' };
  return null;
}

export function mountLogView({ log, follow, clear, progress, progressLabel, onTask }) {
  function append(line) {
    const row = document.createElement('div');
    row.textContent = line;
    const cls = lineClass(line);
    if (cls) row.className = cls;
    log.append(row);
    while (log.childElementCount > MAX_LINES) log.firstElementChild.remove();
    if (follow.checked) log.scrollTop = log.scrollHeight;
    const event = taskEvent(line);
    if (event) onTask(event);
  }

  function showProgress(event) {
    const percent = Math.round((Number(event.percent) || 0) * 100);
    progress.value = Number(event.percent) || 0;
    progressLabel.textContent = `${event.task}: ${event.current} of ${event.total} (${percent}%)`;
  }

  clear.addEventListener('click', () => log.replaceChildren());
  window.__onLog = (line) => append(String(line));
  window.__onProgress = (event) => showProgress(event);
  return { append, showProgress };
}
