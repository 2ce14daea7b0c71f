(function () {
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
})();
