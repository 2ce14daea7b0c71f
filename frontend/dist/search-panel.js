// The search box: Enter asks the application for the best matches and lists
// them. Note text comes from the user's notes, so every piece of it is set
// as text (marked words as <mark> elements made here), never as markup.
// `callOk(method, arg)` is the bridge call that rejects on {ok: false};
// `getDatabase()` gives the database the rest of the page works on;
// `onError(message, details)` shows a failure where the page shows the
// others; `onStarted()` and `onEnded()` frame each search (the page shows
// the index build's progress meanwhile).

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (key === 'class') node.className = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);  // texts become text nodes
  return node;
}

function snippetNode(parts = []) {
  const snippet = el('p', { class: 'search-snippet' });
  for (const part of parts) snippet.append(part.match ? el('mark', {}, String(part.text)) : String(part.text));
  return snippet;
}

function placeText(hit) {
  let text = hit.notebook || 'Unknown notebook';
  if (hit.stack) text += ` (${hit.stack})`;
  if (hit.updated) text += ` · ${hit.updated}`;
  if (hit.trash) text += ' · in the trash';
  return text;
}

function resultNode(hit, open) {
  const title = String(hit.title || 'Untitled');
  const head = hit.page
    ? el('button', { type: 'button', class: 'search-title link', title: 'Open the exported page' }, title)
    : el('span', { class: 'search-title' }, title);
  if (hit.page) head.addEventListener('click', () => open(hit.page, title));
  const item = el('li', { class: 'search-result', 'data-guid': String(hit.guid || '') }, head,
    el('span', { class: 'search-place' }, placeText(hit)));
  if (!hit.page) item.append(el('span', { class: 'search-unexported' }, 'not exported yet'));
  item.append(snippetNode(hit.snippet));
  return item;
}

export function mountSearchPanel({ form, query, trash, message, results, more: moreButton },
  { callOk, getDatabase, onError, onOpened, onStarted, onEnded }) {
  async function open(page, title) {
    try {
      await callOk('open_external_url', page);
      onOpened?.(title);
    } catch (error) {
      onError(error.message || String(error));
    }
  }

  // Each "Show more" asks for this many more of the best matches.
  const PAGE = 20;
  let limit = PAGE;

  // "20 of 311 notes shown.", "All 3 notes shown.", "No notes found."
  function countText(shown, total, capped) {
    if (!shown) return 'No notes found.';
    if (shown >= total) return shown === 1 ? '1 note found.' : `${shown} notes found.`;
    return `${total}${capped ? '+' : ''} notes match; the best ${shown} are shown.`;
  }

  async function search({ more = false } = {}) {
    const words = query.value.trim();
    if (!words) {
      query.focus();
      return;
    }
    limit = more ? limit + PAGE : PAGE;
    form.setAttribute('aria-busy', 'true');
    message.textContent = 'Searching…';
    onStarted?.();
    try {
      const answer = await callOk('search_notes',
        { database: getDatabase(), query: words, trash: trash.checked, limit });
      const hits = answer.results || [];
      const total = typeof answer.total === 'number' ? answer.total : hits.length;
      results.replaceChildren(...hits.map((hit) => resultNode(hit, open)));
      message.textContent = countText(hits.length, total, answer.total_capped);
      moreButton.hidden = !(total > hits.length);
      moreButton.textContent = `Show ${Math.min(PAGE, total - hits.length)} more`;
    } catch (error) {
      results.replaceChildren();
      message.textContent = '';
      moreButton.hidden = true;
      onError(error.message || String(error), error.details || '');
    } finally {
      form.setAttribute('aria-busy', 'false');
      onEnded?.();
    }
  }

  moreButton.addEventListener('click', () => search({ more: true }));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    search();
  });
}
