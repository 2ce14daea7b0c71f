// Opens the index page of 100,000 generated notes (index_page_large_e2e_test)
// in headless Chromium and checks that it loads its data in parts and finds
// what it should. Usage: node index_page_large_check.mjs INDEX_HTML
// Prints the times it saw (for the reader; bench/ measures them) and "ok";
// exits 77 with "skipped: " and the reason without playwright-core or Chromium.
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import { launchWithProfile, loadChromium } from "../support/chromium.mjs";

const { chromium, skip } = loadChromium();
if (skip) {
  console.log("skipped: " + skip);
  process.exit(77);
}

const [indexPath] = process.argv.slice(2);
// Generous: a loaded machine runs many tests at once.
const { context, close } = await launchWithProfile(chromium, 60000);
const page = await context.newPage();
const errors = [];
page.on("pageerror", (e) => errors.push(String(e)));

const rows = () => page.locator("#notes .note-row");
const texts = (selector) => page.locator(selector).allTextContents();
const firstTitle = async () => (await rows().first().locator(".note-link").textContent());
const loaded = () => page.evaluate(() => Array.from(document.querySelectorAll("script[src]"),
  (s) => s.getAttribute("src").replace(/^index-data\//, "")).sort());
const counted = (text) => page.waitForFunction((t) => document.getElementById("count").textContent === t, text);
const seen = [];
const timed = async (label, action) => {
  const start = Date.now();
  await action();
  seen.push(`${label} ${Date.now() - start} ms`);
};

try {
  // The first screen: the newest notes and every notebook, from the page alone.
  await timed("first results", async () => {
    await page.goto(pathToFileURL(indexPath).href);
    await page.waitForFunction(() => document.querySelectorAll("#notes .note-row").length === 20);
  });
  assert.deepEqual(await loaded(), []);
  assert.equal(await firstTitle(), "Note 099999");
  assert.equal(await page.textContent("#count"), "100000 notes");
  assert.equal(await page.textContent("#nbMeta"), "100000 notes");
  assert.equal(await page.locator("button.load-more").textContent(), "Load 20 more (99980 remaining)");
  assert.deepEqual(await texts("#notebooks .group-title"), ["Home", "Ungrouped", "Work"]);
  assert.equal(await page.locator("#notebooks .nb").count(), 15);

  // A notebook loads the chunks of its own notes only.
  await timed("a notebook", async () => {
    await page.locator("#notebooks .nb", { hasText: "Inbox" }).click();
    await page.waitForFunction(() => document.getElementById("nbMeta").textContent === "952 notes");
  });
  assert.deepEqual(await loaded(), ["notes-0.js"]);
  assert.equal(await firstTitle(), "Note 000951");
  assert.equal(await rows().count(), 20);

  // A search of the notes' text loads every chunk and the one part of the
  // word index that holds words starting with k.
  await page.click("#clearSearch");
  await timed("first text search", async () => {
    await page.fill("#search", "kitchen");
    await counted("316 of 100000 notes");
  });
  const parts = await loaded();
  assert.equal(parts.filter((name) => name.startsWith("notes-")).length, 50);
  assert.deepEqual(parts.filter((name) => name.startsWith("words-")), ["words-107.js"]);
  assert.equal(await page.textContent("#nbMeta"), "316 notes");
  assert.equal(await firstTitle(), "Note 099855");
  assert.equal(await rows().first().locator(".note-hit mark").textContent(), "kitchen");

  for (const [query, found] of [["kitch", 316], ["kitchen table", 158], ["chair kitchen", 158],
    ["Note 04217", 10], ["w999", 100], ["w996", 199], ["zzz", 0]]) {
    await timed(`search "${query}"`, async () => {
      await page.fill("#search", query);
      await counted(`${found} of 100000 notes`);
    });
  }
  await page.fill("#search", "");
  await page.fill("#tagFilter", "weekly");
  await counted("10000 of 100000 notes");
  await page.fill("#tagFilter", "");
  await counted("100000 notes");

  // Sorting the whole list.
  for (const [by, order, first] of [["created", "desc", "Note 000000"], ["title", "desc", "Note 099999"],
    ["title", "asc", "Note 000000"], ["updated", "asc", "Note 000000"]]) {
    await timed(`sort by ${by} ${order}`, async () => {
      await page.selectOption("#sortBy", by);
      await page.selectOption("#sortOrder", order);
      await page.waitForFunction((t) => document.querySelector("#notes .note-link")?.textContent === t, first);
    });
  }

  assert.deepEqual(errors, []);
  console.log(seen.join("\n"));
  console.log("ok");
} finally {
  await close();
}
