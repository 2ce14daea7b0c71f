// The search box: Enter asks the application for the best matches and lists
// them. Note text comes from the user's notes, so every piece of it is set
// as text (marked words as <mark> elements made here), never as markup.
// `callOk(method, arg)` is the bridge call that rejects on {ok: false};
// `getDatabase()` gives the database the rest of the page works on;
// `onError(message)` shows a failure where the page shows the others.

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

export function mountSearchPanel({ form, query, trash, message, results }, { callOk, getDatabase, onError, onOpened }) {
  async function open(page, title) {
    try {
      await callOk('open_external_url', page);
      onOpened?.(title);
    } catch (error) {
      onError(error.message || String(error));
    }
  }

  async function search() {
    const words = query.value.trim();
    if (!words) {
      query.focus();
      return;
    }
    form.setAttribute('aria-busy', 'true');
    message.textContent = 'Searching…';
    try {
      const answer = await callOk('search_notes', { database: getDatabase(), query: words, trash: trash.checked });
      const hits = answer.results || [];
      results.replaceChildren(...hits.map((hit) => resultNode(hit, open)));
      message.textContent = hits.length ? `${hits.length} ${hits.length === 1 ? 'note' : 'notes'} found.`
        : 'No notes found.';
    } catch (error) {
      results.replaceChildren();
      message.textContent = '';
      onError(error.message || String(error));
    } finally {
      form.setAttribute('aria-busy', 'false');
    }
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    search();
  });
}
