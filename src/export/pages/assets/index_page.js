(function () {
  "use strict";
  var ALL_KEY = "\u0000all";
  var dataText = (document.getElementById("data").textContent || "").trim() || "{}";
  var data = JSON.parse(dataText);
  var PAGE_SIZE = data.page_size || 20;
  var CHUNK = data.chunk_size || 1;
  var total = data.total || 0;
  var wordParts = {};
  (data.word_parts || []).forEach(function (p) { wordParts[p] = true; });

  // The notebooks as the page lists them; each holds the numbers of its
  // notes, which follow one another (first .. first + count - 1).
  var notebooks = [];
  (data.groups || []).forEach(function (group) {
    (group.notebooks || []).forEach(function (nb) {
      notebooks.push({ group: group.name, name: nb.notebook, stack: nb.stack, folder: nb.folder,
        first: nb.first || 0, count: nb.count || 0 });
    });
  });
  notebooks.forEach(function (nb) { nb.key = (nb.stack || "") + "::" + nb.name; });
  var byFirst = notebooks.slice().sort(function (a, b) { return a.first - b.first; });
  function notebookOf(id) {
    var lo = 0, hi = byFirst.length - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (byFirst[mid].first <= id) lo = mid; else hi = mid - 1;
    }
    return byFirst[lo];
  }

  var notes = new Array(total);
  var chunksLoaded = 0;
  var parts = {};
  var loads = {};

  function noteOf(id, record) {
    var nb = notebookOf(id);
    return { id: id, title: record[0], href: nb.folder + "/" + record[1], created: record[2],
      created_ts: Number(record[3]) || 0, updated: record[4], updated_ts: Number(record[5]) || 0,
      tags: Array.isArray(record[6]) ? record[6] : [], nb: nb, hay: null, low: null };
  }

  // The data files call these as they load; files of another export (the
  // folder written again while this page was open) are not taken.
  window.LarkboxIndex = {
    notes: function (stamp, chunk, records) {
      if (stamp !== data.stamp || !records) return;
      for (var i = 0; i < records.length; i++) {
        var id = chunk * CHUNK + i;
        if (id < total && !notes[id]) notes[id] = noteOf(id, records[i]);
      }
      loads["notes-" + chunk].done = true;
      chunksLoaded++;
    },
    words: function (stamp, part, words, postings) {
      if (stamp !== data.stamp) return;
      parts[part] = { words: words || [], postings: postings || [] };
      loads["words-" + part].done = true;
    }
  };

  // A data file as a script element: pages opened from disk may load
  // scripts but not fetch files.
  function load(name) {
    var entry = loads[name];
    if (entry) return entry.promise;
    entry = loads[name] = { done: false };
    var src = (data.folder || "index-data") + "/" + name + ".js";
    entry.promise = new Promise(function (resolve, reject) {
      var script = document.createElement("script");
      script.src = src;
      script.charset = "utf-8";
      script.onload = function () {
        if (entry.done) return resolve();
        reject(new Error("The file " + src + " belongs to another export of these notes: reload the page."));
      };
      script.onerror = function () {
        delete loads[name];
        reject(new Error("The file " + src + " is missing: export the notes as HTML again."));
      };
      document.head.appendChild(script);
    });
    return entry.promise;
  }
  function chunkCount() { return data.chunks || 0; }
  function allChunks() {
    var names = [];
    for (var k = 0; k < chunkCount(); k++) names.push("notes-" + k);
    return names;
  }
  function notebookChunks(nb) {
    var names = [];
    if (nb.count === 0) return names;
    for (var k = Math.floor(nb.first / CHUNK); k <= Math.floor((nb.first + nb.count - 1) / CHUNK); k++)
      names.push("notes-" + k);
    return names;
  }
  function missing(names) { return names.filter(function (n) { return !(loads[n] && loads[n].done); }); }

  var el = function (id) { return document.getElementById(id); };
  var search = el("search"), tagFilter = el("tagFilter"), count = el("count");
  var list = el("notebooks"), notesEl = el("notes"), title = el("nbTitle"), meta = el("nbMeta");
  var sortBy = el("sortBy"), sortOrder = el("sortOrder");
  var selectedKey = ALL_KEY;
  var shownCount = PAGE_SIZE;
  var collator = new Intl.Collator();
  var queryWords = [];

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
  function plural(n, one, many) { return n + " " + (n === 1 ? one : many); }

  // ---- The address: notebook, search, tags and sorting, so that Back and
  // a link from a note page restore the view.
  var DEFAULTS = { sort: "updated", order: "desc" };
  function readAddress() {
    var values = {};
    location.hash.replace(/^#/, "").split("&").forEach(function (pair) {
      var at = pair.indexOf("=");
      if (at <= 0) return;
      try { values[pair.slice(0, at)] = decodeURIComponent(pair.slice(at + 1)); } catch (e) { /* not ours */ }
    });
    search.value = values.q || "";
    tagFilter.value = values.tags || "";
    sortBy.value = values.sort || DEFAULTS.sort;
    if (sortBy.selectedIndex < 0) sortBy.value = DEFAULTS.sort;
    sortOrder.value = values.order || DEFAULTS.order;
    if (sortOrder.selectedIndex < 0) sortOrder.value = DEFAULTS.order;
    selectedKey = values.nb || ALL_KEY;
  }
  function address() {
    var parts = [];
    var add = function (name, value) { if (value) parts.push(name + "=" + encodeURIComponent(value)); };
    add("nb", selectedKey === ALL_KEY ? "" : selectedKey);
    add("q", search.value);
    add("tags", tagFilter.value);
    add("sort", sortBy.value === DEFAULTS.sort ? "" : sortBy.value);
    add("order", sortOrder.value === DEFAULTS.order ? "" : sortOrder.value);
    return parts.join("&");
  }
  function writeAddress(push) {
    var hash = address();
    if (location.hash.replace(/^#/, "") === hash) return;
    var url = location.href.split("#")[0] + (hash ? "#" + hash : "");
    try {
      if (push) history.pushState(null, "", url); else history.replaceState(null, "", url);
    } catch (e) {
      if (push) location.hash = hash; else location.replace(url);
    }
  }

  // ---- Matching.
  function noteTags(note) { return note.tags; }
  function hayOf(note) {
    // One lower-casing of the whole, not four: the first search does this for every note.
    if (note.hay === null) note.hay = lower(note.title + "\n" + note.href + "\n" + note.created + "\n" + note.tags.join(" "));
    return note.hay;
  }
  function tagsMatch(note, filters) {
    if (filters.length === 0) return true;
    var tags = note.tags.map(lower);
    return filters.every(function (f) { return tags.some(function (t) { return t.indexOf(f) !== -1; }); });
  }

  // The current search: per query word, which notes have a word of their
  // text starting with it.
  function textSearch(q) {
    var qwords = q ? LarkboxIndexWords.words(q) : [];
    var usable = qwords.length > 0 && qwords.every(function (w) { return wordParts[LarkboxIndexWords.part(w)]; });
    return { words: qwords, usable: usable, hits: null };
  }
  function wordFiles(search) {
    if (!search.usable) return [];
    return search.words.map(function (w) { return "words-" + LarkboxIndexWords.part(w); });
  }
  function computeHits(search) {
    if (!search.usable || search.hits) return;
    search.hits = search.words.map(function (w) {
      return { word: w, part: parts[LarkboxIndexWords.part(w)], first: LarkboxIndexWords.hits(parts[LarkboxIndexWords.part(w)], w, total) };
    });
  }
  // The words of the note's text that matched, one per query word, or null.
  function textMatch(note, search) {
    if (!search.hits) return null;
    var found = [];
    for (var i = 0; i < search.hits.length; i++) {
      var j = search.hits[i].first[note.id];
      if (j < 0) return null;
      found.push(search.hits[i].part.words[j]);
    }
    return found;
  }
  function noteMatch(note, q, filters, search) {
    if (!tagsMatch(note, filters)) return null;
    if (!q) return { text: null };
    if (hayOf(note).indexOf(q) !== -1) return { text: textMatch(note, search) };
    var text = textMatch(note, search);
    return text ? { text: text } : null;
  }

  // ---- Sorting: by the chosen time, then title, then place in the data;
  // "desc" reverses the whole order. The order of a whole list is kept once
  // made; a search sorts only what it found, unless that order is known.
  var orders = {};
  function lowTitle(note) {
    if (note.low === null) note.low = lower(note.title);
    return note.low;
  }
  function comparator() {
    var by = sortBy.value;
    var field = by === "created" ? "created_ts" : "updated_ts";
    return function (a, b) {
      var result = by === "title" ? collator.compare(lowTitle(a), lowTitle(b)) || a.updated_ts - b.updated_ts
        : a[field] - b[field] || collator.compare(lowTitle(a), lowTitle(b));
      return result || a.id - b.id;
    };
  }
  // The notes of a list (all notes, or a notebook's) that `keep` accepts, sorted.
  function sortedNotes(key, all, keep) {
    var known = orders[key + "\n" + sortBy.value];
    var list;
    if (known) {
      list = keep ? known.filter(keep) : known.slice();
    } else if (keep) {
      list = all.filter(keep).sort(comparator());
    } else {
      list = all.slice().sort(comparator());
      orders[key + "\n" + sortBy.value] = list.slice();
    }
    return sortOrder.value === "asc" ? list : list.reverse();
  }
  function notesOf(nb) { return notes.slice(nb.first, nb.first + nb.count); }

  // ---- Rows.
  // The text with each place the search, or one of its words, occurs in it
  // marked. A text whose lower case changes its length is left unmarked.
  function marked(parent, text, needles) {
    text = String(text);
    var low = text.toLowerCase();
    var ranges = [];
    if (low.length === text.length) {
      needles.forEach(function (needle) {
        if (!needle) return;
        for (var i = low.indexOf(needle); i !== -1; i = low.indexOf(needle, i + needle.length))
          ranges.push([i, i + needle.length]);
      });
    }
    ranges.sort(function (a, b) { return a[0] - b[0] || b[1] - a[1]; });
    var at = 0;
    ranges.forEach(function (range) {
      if (range[1] <= at) return;
      var from = Math.max(range[0], at);
      if (from > at) parent.appendChild(document.createTextNode(text.slice(at, from)));
      parent.appendChild(make("mark", "", text.slice(from, range[1])));
      at = range[1];
    });
    if (at < text.length) parent.appendChild(document.createTextNode(text.slice(at)));
    return parent;
  }
  function urlOf(href) { return href.split("/").map(encodeURIComponent).join("/"); }

  function noteRow(note, match, showNotebook, q) {
    var needles = q ? [q].concat(queryWords) : [];
    var row = make("div", "note-row");
    var main = make("div", "note-main");
    var link = marked(make("a", "note-link"), note.title || note.href, needles);
    link.href = urlOf(note.href);
    main.appendChild(link);
    var sub = make("div", "note-sub");
    if (note.updated) sub.appendChild(make("span", "note-date", "Updated " + note.updated));
    if (note.created && note.created !== note.updated)
      sub.appendChild(make("span", "note-date created", "Created " + note.created));
    if (showNotebook) sub.appendChild(make("span", "note-notebook", note.nb.name));
    var tags = noteTags(note);
    tags.slice(0, 6).forEach(function (tag) { sub.appendChild(marked(make("span", "note-tag", "#"), tag, needles)); });
    if (tags.length > 6) sub.appendChild(make("span", "note-tag", "+" + (tags.length - 6)));
    main.appendChild(sub);
    if (match && match.text) {
      var hit = make("div", "note-hit", "In the text: ");
      match.text.forEach(function (word, i) {
        if (i > 0) hit.appendChild(document.createTextNode(", "));
        var prefix = queryWords[i] || "";
        hit.appendChild(make("mark", "", word.slice(0, prefix.length)));
        if (word.length > prefix.length) hit.appendChild(document.createTextNode(word.slice(prefix.length)));
      });
      main.appendChild(hit);
    }
    row.appendChild(main);
    row.appendChild(marked(make("div", "note-path"), note.href, needles));
    return row;
  }

  function showRows(items, showNotebook, emptyText, q, totalCount) {
    notesEl.textContent = "";
    var n = totalCount === undefined ? items.length : totalCount;
    meta.textContent = plural(n, "note", "notes");
    if (n === 0) {
      notesEl.appendChild(make("div", "empty", filtering() ? "No notes match your search." : emptyText));
      return;
    }
    var rows = make("div", "notes");
    notesEl.appendChild(rows);
    var upTo = Math.min(shownCount, items.length);
    for (var i = 0; i < upTo; i++) rows.appendChild(noteRow(items[i].note, items[i].match, showNotebook, q));
    var remaining = n - upTo;
    if (remaining <= 0) return;
    var pager = make("div", "pager");
    var more = make("button", "load-more", "Load " + PAGE_SIZE + " more (" + remaining + " remaining)");
    more.type = "button";
    more.addEventListener("click", function () { shownCount += PAGE_SIZE; update(false); });
    var all = make("button", "load-all", "Load all (" + remaining + " remaining)");
    all.type = "button";
    all.addEventListener("click", function () { shownCount = Infinity; update(false); });
    pager.appendChild(more);
    pager.appendChild(all);
    notesEl.appendChild(pager);
  }

  function notebookButton(name, badge, className, key) {
    var button = make("button", "nb" + (className ? " " + className : ""));
    button.type = "button";
    button.appendChild(make("span", "nb-name", name));
    button.appendChild(make("span", "badge", String(badge)));
    if (key === selectedKey) button.classList.add("active");
    button.addEventListener("click", function () {
      // Marked at once: its notes may take a moment to load.
      Array.prototype.forEach.call(list.querySelectorAll(".nb.active"), function (b) { b.classList.remove("active"); });
      button.classList.add("active");
      selectedKey = key;
      shownCount = PAGE_SIZE;
      update(true);
    });
    return button;
  }

  // ---- Drawing: the notebook list and the counter, then the chosen view.
  // Returns the matches by note number (null without filters).
  function drawList(search) {
    var q = query(), filters = tagFilters(), isFiltering = filtering();
    var matches = null, perNotebook = {}, matched = 0;
    if (isFiltering) {
      computeHits(search);
      matches = new Array(total);
      for (var id = 0; id < total; id++) {
        var m = notes[id] ? noteMatch(notes[id], q, filters, search) : null;
        if (!m) continue;
        matches[id] = m;
        matched++;
        perNotebook[notes[id].nb.key] = (perNotebook[notes[id].nb.key] || 0) + 1;
      }
    }
    var listed = notebooks.filter(function (nb) {
      return !q || lower(nb.name).indexOf(q) !== -1 || perNotebook[nb.key] > 0;
    });
    if (selectedKey !== ALL_KEY && !listed.some(function (nb) { return nb.key === selectedKey; })) selectedKey = ALL_KEY;

    list.textContent = "";
    list.appendChild(notebookButton("All Notes", isFiltering ? matched : total, "all", ALL_KEY));
    var groups = {};
    listed.forEach(function (nb) { (groups[nb.group] = groups[nb.group] || []).push(nb); });
    var byName = function (a, b) { return collator.compare(lower(a), lower(b)); };
    Object.keys(groups).sort(byName).forEach(function (name) {
      list.appendChild(make("div", "group-title", name));
      groups[name].sort(function (a, b) { return byName(a.name, b.name); }).forEach(function (nb) {
        list.appendChild(notebookButton(nb.name, isFiltering ? (perNotebook[nb.key] || 0) : nb.count, "", nb.key));
      });
    });
    count.textContent = isFiltering ? matched + " of " + plural(total, "note", "notes") : plural(total, "note", "notes");
    return matches;
  }
  function selectedNotebook() { return notebooks.filter(function (each) { return each.key === selectedKey; })[0]; }

  function draw(search) {
    queryWords = search.words;
    var chosen = selectedKey;
    var matches = drawList(search);
    // A notebook the search no longer lists gives way to All Notes, in the address too.
    if (selectedKey !== chosen) writeAddress(false);
    var nb = selectedNotebook();
    title.textContent = nb ? nb.name : "All Notes";
    var keep = matches ? function (note) { return matches[note.id] !== undefined; } : null;
    var items = sortedNotes(nb ? nb.key : ALL_KEY, nb ? notesOf(nb) : notes, keep).map(function (note) {
      return { note: note, match: matches ? matches[note.id] : null };
    });
    showRows(items, !nb, nb ? "No notes found in this notebook." : "No notes found.", query());
  }

  // The first screen before any chunk is loaded: the newest notes, which
  // the page carries itself.
  function drawFirstScreen() {
    var first = (data.first || []).map(function (record) { return noteOf(record[0], record.slice(1)); });
    var items = first.sort(comparator()).reverse().map(function (note) { return { note: note, match: null }; });
    queryWords = [];
    drawList({ words: [], usable: false, hits: null });
    title.textContent = "All Notes";
    showRows(items, true, "No notes found.", "", total);
  }
  function firstScreenFits() {
    return selectedKey === ALL_KEY && !filtering() && sortBy.value === DEFAULTS.sort &&
      sortOrder.value === DEFAULTS.order && shownCount <= PAGE_SIZE && (data.first || []).length > 0;
  }

  // What the current view needs loaded: the chunks of its notes, and for a
  // search all chunks and the word index parts of its words.
  var generation = 0;
  function update(push) {
    writeAddress(push);
    var current = ++generation;
    var search = textSearch(query());
    var nb = selectedNotebook();
    var needed = filtering() || !nb ? allChunks() : notebookChunks(nb);
    needed = missing(needed.concat(wordFiles(search)));
    if (needed.length === 0) return draw(search);
    if (firstScreenFits()) return drawFirstScreen();
    meta.textContent = search.usable ? "Searching the notes' text..." : "Loading notes...";
    Promise.all(needed.map(load)).then(function () {
      if (current === generation) draw(search);
    }, function (error) {
      if (current !== generation) return;
      meta.textContent = "";
      notesEl.textContent = "";
      notesEl.appendChild(make("div", "empty error", error.message));
    });
  }
  function warmUp() { allChunks().forEach(function (name) { load(name).catch(function () {}); }); }

  function restore() {
    readAddress();
    shownCount = PAGE_SIZE;
    update(false);
  }
  function edited() {
    shownCount = PAGE_SIZE;
    update(false);
  }
  search.addEventListener("input", edited);
  tagFilter.addEventListener("input", edited);
  search.addEventListener("focus", warmUp);
  tagFilter.addEventListener("focus", warmUp);
  sortBy.addEventListener("change", function () { update(false); });
  sortOrder.addEventListener("change", function () { update(false); });
  el("clearSearch").addEventListener("click", function () {
    search.value = "";
    tagFilter.value = "";
    selectedKey = ALL_KEY;
    shownCount = PAGE_SIZE;
    update(true);
    search.focus();
  });
  window.addEventListener("popstate", restore);
  window.addEventListener("hashchange", function () { if (location.hash.replace(/^#/, "") !== address()) restore(); });
  // "/" anywhere but in a field goes to the search box, as on most sites.
  document.addEventListener("keydown", function (event) {
    if (event.key !== "/" || event.ctrlKey || event.metaKey || event.altKey) return;
    var target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
    event.preventDefault();
    search.focus();
    search.select();
  });
  restore();
})();
