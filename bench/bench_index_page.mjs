// Times an export's index page in headless Chromium, three runs each in a
// fresh browser context, and prints median [min-max] with the ratios. Run by
// bench_index_page, which writes the data. Usage: node bench_index_page.mjs INDEX_HTML
import { readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { pathToFileURL } from "node:url";
import { CHROMIUM, CHROMIUM_ARGS, loadChromium } from "../tests/support/chromium.mjs";

const { chromium, skip } = loadChromium();
if (skip) {
  console.log("skipped: " + skip);
  process.exit(0);
}
const [indexPath] = process.argv.slice(2);
const url = pathToFileURL(indexPath).href;
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });

// Milliseconds from the page's start (or from `begin`, a time the page took)
// until the predicate holds, read inside the page at that frame.
async function until(page, predicate, arg) {
  const handle = await page.waitForFunction(predicate, arg, { polling: "raf", timeout: 60000 });
  return handle.jsonValue();
}

async function fresh() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(url);
  const first = await until(page, () => document.querySelectorAll("#notes .note-row").length === 20 && performance.now());
  return { context, page, first };
}

// Types into the search box inside the page and waits for the counter to
// change; milliseconds from the keystroke.
async function searchTime(page, text) {
  return until(page, (q) => {
    if (!window.__searchStart) {
      window.__before = document.getElementById("count").textContent;
      window.__searchStart = performance.now();
      const search = document.getElementById("search");
      search.value = q;
      search.dispatchEvent(new Event("input"));
    }
    if (document.getElementById("count").textContent === window.__before) return false;
    const took = performance.now() - window.__searchStart;
    window.__searchStart = 0;
    return took;
  }, text);
}

async function notebookTime(page, name) {
  return until(page, (n) => {
    if (!window.__nbStart) {
      window.__nbStart = performance.now();
      Array.from(document.querySelectorAll("#notebooks .nb")).find((b) => b.textContent.startsWith(n)).click();
    }
    if (document.getElementById("nbTitle").textContent !== n || !document.querySelector("#notes .note-row"))
      return false;
    const took = performance.now() - window.__nbStart;
    window.__nbStart = 0;
    return took;
  }, name);
}

const rows = { first: [], search: [], again: [], notebook: [] };
for (let run = 0; run < 3; run++) {
  const a = await fresh();
  rows.first.push(a.first);
  rows.search.push(await searchTime(a.page, "kitchen"));
  rows.again.push(await searchTime(a.page, "kitchen table"));
  await a.context.close();
  const b = await fresh();
  rows.notebook.push(await notebookTime(b.page, "Kids"));
  await b.context.close();
}
await browser.close();

const stats = (values) => {
  const sorted = values.slice().sort((x, y) => x - y);
  return { median: sorted[1], min: sorted[0], max: sorted[2] };
};
const line = (label, values, extra = "") => {
  const s = stats(values);
  console.log(`${label.padEnd(44)} ${s.median.toFixed(0).padStart(6)} ms [${s.min.toFixed(0)}-${s.max.toFixed(0)}]${extra}`);
  return s.median;
};
const dataDir = join(dirname(indexPath), "index-data");
const sizes = { page: statSync(indexPath).size, notes: 0, words: 0, parts: 0 };
for (const name of readdirSync(dataDir)) {
  const size = statSync(join(dataDir, name)).size;
  if (name.startsWith("notes-")) sizes.notes += size; else { sizes.words += size; sizes.parts++; }
}
const all = sizes.page + sizes.notes + sizes.words;
const mb = (n) => (n / 1e6).toFixed(1) + " MB";
console.log("index page of 100,000 notes in headless Chromium, 3 runs: median [min-max]");
const first = line("first results (20 newest notes, notebooks)", rows.first);
const search = line("first text search (all chunks + 1 word part)", rows.search);
line("next text search", rows.again);
line("open the largest notebook (13,334 notes)", rows.notebook);
console.log(`first results against the 1 s goal: ${(first / 1000).toFixed(2)}`);
console.log(`first results against a search that loads all notes: ${(first / search).toFixed(2)}`);
console.log(`data for the first screen: ${mb(sizes.page)} of ${mb(all)} (${(sizes.page / all).toFixed(3)}); ` +
  `notes ${mb(sizes.notes)}, word index ${mb(sizes.words)} in ${sizes.parts} parts`);
