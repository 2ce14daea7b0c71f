#include "export/pages/html_index_page.h"

#include "export/pages/note_page.h"

namespace larkbox::exports {

namespace {

constexpr std::string_view INDEX_CSS = R"css(:root {
  --accent: #0ea5e9;
  --accent-2: #6366f1;
  --panel: rgba(255, 255, 255, 0.7);
  --shadow: 0 10px 30px rgba(15, 23, 42, 0.06);
}
body {
  background:
    radial-gradient(900px 500px at 10% -10%, rgba(14, 165, 233, 0.14), transparent 60%),
    radial-gradient(800px 500px at 100% 0%, rgba(99, 102, 241, 0.12), transparent 60%),
    linear-gradient(180deg, #f8fafc 0%, #ffffff 100%);
  background-attachment: fixed;
}
.app { max-width: 1100px; margin: 0 auto; padding: 20px 16px 40px; }
.topbar, .panel {
  border: 1px solid var(--border);
  border-radius: 16px;
  background: var(--panel);
  backdrop-filter: blur(10px);
  -webkit-backdrop-filter: blur(10px);
  box-shadow: var(--shadow);
}
.topbar {
  display: flex;
  flex-wrap: wrap;
  align-items: center;
  justify-content: space-between;
  gap: 12px;
  padding: 14px 16px;
  margin: 0 0 14px;
}
.brand .title { font-size: 20px; font-weight: 700; letter-spacing: 0.2px; }
.brand .sub { font-size: 12px; color: var(--muted); }
.search { display: flex; flex-wrap: wrap; align-items: center; gap: 8px; }
.search input {
  min-width: 220px;
  padding: 8px 12px;
  border: 1px solid var(--border);
  border-radius: 10px;
  background: #ffffff;
  font: inherit;
  font-size: 14px;
}
/* Room for the whole placeholder of the tag filter in any font. */
.search #tagFilter { min-width: 36ch; }
.search input:focus { outline: 2px solid var(--accent); outline-offset: 0; }
.pill {
  display: inline-block;
  padding: 3px 10px;
  border: 1px solid var(--border);
  border-radius: 999px;
  background: #ffffff;
  font-size: 12px;
  color: var(--muted);
}
button {
  font: inherit;
  font-size: 13px;
  padding: 7px 12px;
  border: 1px solid var(--border);
  border-radius: 10px;
  background: #ffffff;
  color: var(--fg);
  cursor: pointer;
}
button:hover { border-color: var(--accent); }
.layout { display: grid; grid-template-columns: 320px 1fr; gap: 14px; align-items: start; }
.panel.left {
  position: sticky;
  top: 14px;
  max-height: calc(100vh - 28px);
  overflow: auto;
  padding: 10px;
}
.panel.right { padding: 14px 16px; min-width: 0; }
.group-title {
  margin: 12px 6px 6px;
  font-size: 11px;
  font-weight: 700;
  color: var(--muted);
  text-transform: uppercase;
  letter-spacing: 0.6px;
}
.nb {
  display: flex;
  width: 100%;
  align-items: center;
  justify-content: space-between;
  gap: 8px;
  margin: 2px 0;
  padding: 8px 10px;
  border: 1px solid transparent;
  border-radius: 10px;
  background: transparent;
  text-align: left;
}
.nb:hover { background: rgba(14, 165, 233, 0.06); }
.nb.active { border-color: var(--accent); box-shadow: 0 0 0 2px rgba(14, 165, 233, 0.25); background: #ffffff; }
.nb.all { background: linear-gradient(90deg, rgba(14, 165, 233, 0.12), rgba(99, 102, 241, 0.12)); }
.nb-name { font-weight: 600; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
.badge {
  flex: none;
  min-width: 24px;
  padding: 1px 8px;
  border-radius: 999px;
  background: rgba(99, 102, 241, 0.12);
  color: var(--accent-2);
  font-size: 12px;
  text-align: center;
}
.right-head { display: flex; flex-wrap: wrap; align-items: baseline; justify-content: space-between; gap: 8px; }
.right-head h2 { margin: 0; font-size: 18px; }
.right-head .meta { margin: 0; }
.right-tools { display: flex; flex-wrap: wrap; gap: 12px; margin: 10px 0 12px; font-size: 13px; color: var(--muted); }
.right-tools select { font: inherit; padding: 4px 8px; border: 1px solid var(--border); border-radius: 8px; background: #ffffff; }
.notes { display: flex; flex-direction: column; gap: 8px; }
.note-row {
  display: flex;
  justify-content: space-between;
  align-items: flex-start;
  gap: 12px;
  padding: 10px 12px;
  border: 1px solid var(--border);
  border-radius: 12px;
  background: #ffffff;
}
.note-row:hover { border-color: var(--accent); }
.note-main { min-width: 0; }
.note-link { font-weight: 600; word-break: break-word; }
.note-sub { display: flex; flex-wrap: wrap; align-items: center; gap: 6px; margin-top: 4px; font-size: 12px; color: var(--muted); }
.note-tag { padding: 1px 8px; border-radius: 999px; background: rgba(14, 165, 233, 0.1); color: #0369a1; }
.note-path {
  max-width: 44%;
  overflow: hidden;
  white-space: nowrap;
  text-overflow: ellipsis;
  font-size: 12px;
  color: var(--muted);
}
.empty { padding: 18px; text-align: center; color: var(--muted); }
.pager { display: flex; justify-content: center; gap: 10px; margin-top: 12px; }
@media (max-width: 760px) {
  .layout { grid-template-columns: 1fr; }
  .panel.left { position: static; max-height: none; }
})css";

constexpr std::string_view INDEX_BODY = R"html(<body>
  <div class="app">
    <div class="topbar">
      <div class="brand">
        <div class="title">Exported Notes</div>
        <div class="sub">Pick a notebook on the left, browse notes on the right.</div>
      </div>
      <div class="search">
        <input id="search" type="search" placeholder="Filter notebooks / notes..." autocomplete="off" />
        <input id="tagFilter" type="text" placeholder="Filter by tags (comma-separated)..." autocomplete="off" />
        <span class="pill"><span id="count"></span></span>
        <button id="clearSearch" type="button">Clear</button>
      </div>
    </div>
    <div class="layout">
      <div class="panel left"><div id="notebooks"></div></div>
      <div class="panel right">
        <div class="right-head">
          <h2 id="nbTitle">Select a notebook</h2>
          <div id="nbMeta" class="meta"></div>
        </div>
        <div class="right-tools">
          <label>Sort by <select id="sortBy"><option value="time">Time</option><option value="title">Title</option></select></label>
          <label>Sort order <select id="sortOrder"><option value="desc">Desc</option><option value="asc">Asc</option></select></label>
        </div>
        <div id="notes" class="notes"></div>
      </div>
    </div>
  </div>
)html";

// Every text from the data goes in through textContent or attribute
// properties, never as markup.
constexpr std::string_view INDEX_SCRIPT = R"js((function () {
  "use strict";
  var PAGE_SIZE = 20;
  var ALL_KEY = "\u0000all";
  var dataText = (document.getElementById("data").textContent || "").trim() || "{}";
  var data = JSON.parse(dataText);
  var notebooks = [];
  (data.groups || []).forEach(function (group) {
    (group.notebooks || []).forEach(function (nb) {
      notebooks.push({ group: group.name, name: nb.notebook, stack: nb.stack, notes: nb.notes || [] });
    });
  });

  var el = function (id) { return document.getElementById(id); };
  var search = el("search"), tagFilter = el("tagFilter"), count = el("count");
  var list = el("notebooks"), notesEl = el("notes"), title = el("nbTitle"), meta = el("nbMeta");
  var sortBy = el("sortBy"), sortOrder = el("sortOrder");
  var selectedKey = ALL_KEY;
  var currentRender = null;

  function make(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function lower(value) { return String(value == null ? "" : value).toLowerCase(); }
  function query() { return search.value.trim().toLowerCase(); }
  function tagFilters() {
    var text = tagFilter.value.trim();
    if (!text) return [];
    return text.split(",").map(function (part) { return part.trim().toLowerCase(); })
      .filter(function (part) { return part.length > 0; });
  }
  function filtering() { return search.value.trim().length > 0 || tagFilters().length > 0; }
  function noteTags(note) { return Array.isArray(note.tags) ? note.tags : []; }
  function noteMatches(note, q, filters) {
    var tags = noteTags(note).map(lower);
    if (q) {
      var hay = [lower(note.title), lower(note.href), lower(note.created), tags.join(" ")];
      if (!hay.some(function (text) { return text.indexOf(q) !== -1; })) return false;
    }
    return filters.every(function (f) { return tags.some(function (t) { return t.indexOf(f) !== -1; }); });
  }
  function keyOf(nb) { return (nb.stack || "") + "::" + nb.name; }
  function byName(a, b) { return lower(a).localeCompare(lower(b)); }
  function compareNotes(a, b) {
    var byTime = (Number(a.created_ts) || 0) - (Number(b.created_ts) || 0);
    var byTitle = lower(a.title).localeCompare(lower(b.title));
    var result = sortBy.value === "title" ? (byTitle || byTime) : (byTime || byTitle);
    return sortOrder.value === "asc" ? result : -result;
  }

  function noteRow(item, showNotebook) {
    var note = item.note;
    var row = make("div", "note-row");
    var main = make("div", "note-main");
    var link = make("a", "note-link", note.title || note.href);
    link.href = note.url;
    link.target = "_blank";
    link.rel = "noopener noreferrer";
    main.appendChild(link);
    var sub = make("div", "note-sub");
    if (note.created) sub.appendChild(make("span", "note-date", note.created));
    if (showNotebook) sub.appendChild(make("span", "note-notebook", item.notebook.name));
    var tags = noteTags(note);
    tags.slice(0, 6).forEach(function (tag) { sub.appendChild(make("span", "note-tag", "#" + tag)); });
    if (tags.length > 6) sub.appendChild(make("span", "note-tag", "+" + (tags.length - 6)));
    main.appendChild(sub);
    row.appendChild(main);
    row.appendChild(make("div", "note-path", note.href));
    return row;
  }

  function showNotes(items, showNotebook, emptyText, paged) {
    notesEl.textContent = "";
    meta.textContent = items.length + " notes";
    if (items.length === 0) {
      notesEl.appendChild(make("div", "empty", filtering() ? "No notes match your search." : emptyText));
      return;
    }
    var shown = 0;
    var rows = make("div", "notes");
    notesEl.appendChild(rows);
    var pager = make("div", "pager");
    function addRows(upTo) {
      for (; shown < upTo && shown < items.length; shown++) rows.appendChild(noteRow(items[shown], showNotebook));
      pager.textContent = "";
      var remaining = items.length - shown;
      if (remaining <= 0) {
        if (pager.parentNode) pager.parentNode.removeChild(pager);
        return;
      }
      var more = make("button", "load-more", "Load " + PAGE_SIZE + " more (" + remaining + " remaining)");
      more.type = "button";
      more.addEventListener("click", function () { addRows(shown + PAGE_SIZE); });
      var all = make("button", "load-all", "Load all (" + remaining + " remaining)");
      all.type = "button";
      all.addEventListener("click", function () { addRows(items.length); });
      pager.appendChild(more);
      pager.appendChild(all);
      notesEl.appendChild(pager);
    }
    addRows(paged ? PAGE_SIZE : items.length);
  }

  function collect(sources) {
    var q = query(), filters = tagFilters(), items = [];
    sources.forEach(function (nb) {
      nb.notes.forEach(function (note) { if (noteMatches(note, q, filters)) items.push({ note: note, notebook: nb }); });
    });
    items.sort(function (a, b) { return compareNotes(a.note, b.note); });
    return items;
  }

  function renderAll() {
    title.textContent = "All Notes";
    showNotes(collect(notebooks), true, "No notes found.", true);
  }
  function renderNotebook(nb) {
    title.textContent = nb.name;
    showNotes(collect([nb]), false, "No notes found in this notebook.", false);
  }

  function select(button, key, render) {
    Array.prototype.forEach.call(list.querySelectorAll(".nb"), function (b) { b.classList.remove("active"); });
    button.classList.add("active");
    selectedKey = key;
    currentRender = render;
    render();
  }

  function notebookButton(name, badge, className) {
    var button = make("button", "nb" + (className ? " " + className : ""));
    button.type = "button";
    button.appendChild(make("span", "nb-name", name));
    button.appendChild(make("span", "badge", String(badge)));
    return button;
  }

  function buildList() {
    var q = query(), filters = tagFilters();
    list.textContent = "";
    var total = notebooks.reduce(function (sum, nb) { return sum + nb.notes.length; }, 0);
    var allButton = notebookButton("\uD83D\uDCDA All Notes", total, "all");
    allButton.addEventListener("click", function () { select(allButton, ALL_KEY, renderAll); });
    list.appendChild(allButton);
    var buttons = [{ key: ALL_KEY, button: allButton, render: renderAll }];

    var listed = notebooks.filter(function (nb) {
      return !q || lower(nb.name).indexOf(q) !== -1 ||
        nb.notes.some(function (note) { return noteMatches(note, q, filters); });
    });
    var groups = {};
    listed.forEach(function (nb) { (groups[nb.group] = groups[nb.group] || []).push(nb); });
    Object.keys(groups).sort(byName).forEach(function (groupName) {
      list.appendChild(make("div", "group-title", groupName));
      groups[groupName].sort(function (a, b) { return byName(a.name, b.name); }).forEach(function (nb) {
        var button = notebookButton(nb.name, nb.notes.length);
        var render = function () { renderNotebook(nb); };
        button.addEventListener("click", function () { select(button, keyOf(nb), render); });
        list.appendChild(button);
        buttons.push({ key: keyOf(nb), button: button, render: render });
      });
    });
    count.textContent = listed.length + " / " + notebooks.length;

    var again = buttons.filter(function (b) { return b.key === selectedKey; })[0] || buttons[0];
    select(again.button, again.key, again.render);
  }

  search.addEventListener("input", buildList);
  tagFilter.addEventListener("input", buildList);
  sortBy.addEventListener("change", function () { if (currentRender) currentRender(); });
  sortOrder.addEventListener("change", function () { if (currentRender) currentRender(); });
  el("clearSearch").addEventListener("click", function () {
    search.value = "";
    tagFilter.value = "";
    selectedKey = ALL_KEY;
    buildList();
    search.focus();
  });
  buildList();
})();)js";

}  // namespace

std::string render_html_index_page(std::string_view escaped_data) {
    std::string page;
    page.reserve(escaped_data.size() + 24 * 1024);
    page += "<!doctype html>\n<html>\n<head>\n";
    page += "  <meta charset=\"utf-8\" />\n";
    page += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
    page += "  <title>Exported Notes</title>\n";
    page += "  <style>\n" + _default_html_css() + "\n\n";
    page += INDEX_CSS;
    page += "\n  </style>\n</head>\n";
    page += INDEX_BODY;
    page += "  <script id=\"data\" type=\"application/json\">";
    page += escaped_data;
    page += "</script>\n  <script>\n";
    page += INDEX_SCRIPT;
    page += "\n  </script>\n</body>\n</html>\n";
    return page;
}

}  // namespace larkbox::exports
