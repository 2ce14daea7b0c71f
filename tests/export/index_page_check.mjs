// Opens an HTML export's index page from disk in headless Chromium and checks
// what a reader sees. Usage: node index_page_check.mjs INDEX_HTML SCREENSHOT
// (PLAYWRIGHT_DIR: where playwright-core was installed).
// Prints "ok" and exits 0 when every check holds; the first failed check ends
// the run with its message. Without playwright-core or Chromium it prints
// "skipped: " and the reason, and exits 77.
import assert from "node:assert/strict";
import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { pathToFileURL } from "node:url";
import { launchWithProfile, loadChromium } from "../support/chromium.mjs";

const { chromium, skip } = loadChromium();
if (skip) {
  console.log("skipped: " + skip);
  process.exit(77);
}

const [indexPath, screenshotPath] = process.argv.slice(2);
const { context, close } = await launchWithProfile(chromium, 10000);
const page = await context.newPage();
const errors = [];
page.on("pageerror", (e) => errors.push(String(e)));
page.on("dialog", (d) => { errors.push("dialog: " + d.message()); d.dismiss(); });

const rows = () => page.locator("#notes .note-row");
const texts = (selector) => page.locator(selector).allTextContents();
const firstTitle = async () => (await rows().first().locator(".note-link").textContent());

const scripts = () => page.evaluate(() => Array.from(document.querySelectorAll("script[src]"), (s) => s.getAttribute("src")));
const hash = () => page.evaluate(() => decodeURIComponent(location.hash));

try {
  await page.goto(pathToFileURL(indexPath).href);

  // The first screen comes from the page alone; no data file is loaded yet.
  assert.equal(await rows().count(), 20);
  assert.deepEqual(await scripts(), []);

  // Groups by stack, "Ungrouped" for the rest, stored names shown, no
  // character that needs an emoji font.
  assert.deepEqual(await texts("#notebooks .group-title"), ["Ungrouped", "Work"]);
  assert.deepEqual(await texts("#notebooks .nb .nb-name"), ["All Notes", "A/B", "Inbox #1 %41", "Meetings", "Projects"]);
  assert.deepEqual(await texts("#notebooks .nb .badge"), ["45", "5", "10", "10", "20"]);
  assert.equal(await page.textContent("#count"), "45 notes");
  assert.equal(await page.evaluate(() => /\p{Extended_Pictographic}/u.test(document.body.innerText)), false);

  // Both filter fields show their whole placeholder at this width.
  for (const id of ["search", "tagFilter"]) {
    const fits = await page.evaluate((field) => {
      const input = document.getElementById(field);
      const probe = document.createElement("span");
      const style = getComputedStyle(input);
      probe.style.font = style.font;
      probe.style.letterSpacing = style.letterSpacing;
      probe.style.whiteSpace = "pre";
      probe.textContent = input.placeholder;
      document.body.appendChild(probe);
      const needed = probe.getBoundingClientRect().width;
      probe.remove();
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { needed, room, scroll: input.scrollWidth, client: input.clientWidth };
    }, id);
    assert.ok(fits.needed <= fits.room && fits.scroll <= fits.client, id + " " + JSON.stringify(fits));
  }

  // All Notes: 45 notes paged by 20, the latest update first, its date shown.
  assert.equal(await page.textContent("#nbTitle"), "All Notes");
  assert.equal(await page.textContent("#nbMeta"), "45 notes");
  assert.equal(await firstTitle(), "Inbox 00");
  assert.deepEqual(await rows().first().locator(".note-date").allTextContents(),
                   ["Updated 2024-02-23", "Created 2023-11-15"]);
  const more = page.locator("button.load-more");
  assert.equal(await more.textContent(), "Load 20 more (25 remaining)");
  assert.equal(await page.locator("button.load-all").textContent(), "Load all (25 remaining)");
  await more.click();
  await page.waitForFunction(() => document.querySelectorAll("#notes .note-row").length === 40);
  assert.equal(await more.textContent(), "Load 20 more (5 remaining)");
  await page.locator("button.load-all").click();
  assert.equal(await rows().count(), 45);
  assert.equal(await page.locator("button.load-more").count(), 0);

  // Sorting by update (the default), creation or title, either way.
  for (const [by, order, first] of [["updated", "asc", "Project 19"], ["created", "asc", "Inbox 00"],
    ["created", "desc", "Project 19"], ["title", "desc", "Project 19"], ["title", "asc", "Alpha 00"],
    ["updated", "desc", "Inbox 00"]]) {
    await page.selectOption("#sortBy", by);
    await page.selectOption("#sortOrder", order);
    assert.equal(await firstTitle(), first, by + " " + order);
  }

  // A title holding a script end tag is plain text, and no markup of it exists.
  const badTitle = "Bad </script><b>bold</b> & co";
  await page.fill("#search", "bad");
  await page.waitForFunction(() => document.getElementById("count").textContent === "1 of 45 notes");
  assert.equal(await rows().count(), 1);
  assert.equal(await firstTitle(), badTitle);
  assert.equal(await page.locator("#notes b").count(), 0);
  assert.deepEqual(await texts("#notes .note-link mark"), ["Bad"]);

  // Search lists matching notebooks only; the counter and badges count notes.
  await page.fill("#search", "meeting");
  assert.deepEqual(await texts("#notebooks .nb .nb-name"), ["All Notes", "Meetings"]);
  assert.deepEqual(await texts("#notebooks .nb .badge"), ["10", "10"]);
  assert.equal(await page.textContent("#count"), "10 of 45 notes");
  assert.equal(await page.textContent("#nbMeta"), "10 notes");
  assert.equal(await rows().first().locator(".note-link mark").textContent(), "Meeting");
  await page.locator("#notebooks .nb", { hasText: "Meetings" }).click();
  assert.equal(await page.textContent("#nbTitle"), "Meetings");
  await page.fill("#search", "nothing like this");
  assert.equal(await page.textContent("#notes .empty"), "No notes match your search.");
  // Meetings is no longer listed: All Notes is shown, and named in the address.
  assert.equal(await page.textContent("#nbTitle"), "All Notes");
  assert.equal(await hash(), "#q=nothing like this");

  // The words of the notes' text are found too, by their start, every word
  // of the search in the same note, the words that matched marked.
  await page.click("#clearSearch");
  for (const [words, found] of [["kitchen", 15], ["KITCH", 15], ["kitchen table", 15], ["table kitchens", 15],
    ["kitchen zebra", 0], ["itchen", 0]]) {
    await page.fill("#search", words);
    await page.waitForFunction((n) => document.getElementById("count").textContent === n + " of 45 notes", found);
  }
  await page.fill("#search", "kitchen tab");
  assert.equal(await page.textContent("#nbMeta"), "15 notes");
  assert.deepEqual(await rows().first().locator(".note-hit mark").allTextContents(), ["kitchen", "tab"]);
  assert.equal(await rows().first().locator(".note-hit").textContent(), "In the text: kitchen, table");

  // Clear, then the tag filter "work, urgent" keeps notes with both kinds of tag.
  await page.click("#clearSearch");
  assert.equal(await page.textContent("#count"), "45 notes");
  assert.equal(await page.textContent("#nbTitle"), "All Notes");
  assert.equal(await page.evaluate(() => document.activeElement.id), "search");
  await page.fill("#tagFilter", "work, urgent");
  assert.equal(await page.textContent("#nbMeta"), "9 notes");
  for (const tags of await rows().evaluateAll((rs) => rs.map((r) =>
      Array.from(r.querySelectorAll(".note-tag"), (t) => t.textContent.toLowerCase()).join(" ")))) {
    assert.ok(tags.includes("work") && tags.includes("urgent"), tags);
  }
  await page.fill("#tagFilter", "");

  // "/" away from the fields goes to the search box.
  await page.locator("#nbTitle").click();
  await page.keyboard.press("/");
  assert.equal(await page.evaluate(() => document.activeElement.id), "search");
  assert.equal(await page.inputValue("#search"), "");

  await page.screenshot({ path: screenshotPath, fullPage: true });

  // The chosen notebook and search live in the address: a note opens in the
  // same tab, and Back brings the view back as it was.
  await page.locator("#notebooks .nb", { hasText: "Meetings" }).click();
  await page.fill("#search", "Meeting 03");
  assert.equal(await hash(), "#nb=Work::Meetings&q=Meeting 03");
  const tabs = context.pages().length;
  await page.locator(".note-link").first().click();
  await page.waitForURL(/Meeting%2003\.html$/);
  assert.ok(page.url().endsWith("/Notebooks/Work/Meetings/Meeting%2003.html"), page.url());
  assert.equal(await page.textContent("h1.note-title"), "Meeting 03");
  assert.equal(context.pages().length, tabs);
  await page.goBack();
  await page.waitForFunction(() => document.getElementById("nbTitle").textContent === "Meetings");
  assert.equal(await page.inputValue("#search"), "Meeting 03");
  assert.equal(await rows().count(), 1);

  // A note page's links lead to its notebook's view and to the index.
  await page.locator(".note-link").first().click();
  await page.waitForURL(/Meeting%2003\.html$/);
  assert.deepEqual(await texts("nav.breadcrumbs a"), ["All Notes", "Meetings"]);
  await page.locator("nav.breadcrumbs a", { hasText: "Meetings" }).click();
  await page.waitForFunction(() => document.getElementById("nbTitle")?.textContent === "Meetings");
  assert.equal(await page.textContent("#nbMeta"), "10 notes");
  assert.equal(await page.inputValue("#search"), "");
  await page.locator(".note-link").first().click();
  await page.locator("nav.breadcrumbs a", { hasText: "All Notes" }).click();
  await page.waitForFunction(() => document.getElementById("nbTitle")?.textContent === "All Notes");

  // A "#" or "%41" in a folder or file name is part of the link, not a
  // fragment or an escape.
  await page.fill("#search", "#top");
  await page.waitForFunction(() => document.getElementById("count").textContent === "1 of 45 notes");
  assert.equal(await rows().count(), 1);
  assert.equal(await page.textContent("#notes .note-path"), "Notebooks/Inbox #1 %41/Inbox 08 #top %41.html");
  await page.locator(".note-link").first().click();
  await page.waitForURL(/%2541\.html$/);
  assert.ok(page.url().endsWith("/Notebooks/Inbox%20%231%20%2541/Inbox%2008%20%23top%20%2541.html"), page.url());
  assert.equal(await page.textContent("h1.note-title"), "Inbox 08 #top %41");
  await page.locator("nav.breadcrumbs a", { hasText: "Inbox #1 %41" }).click();
  await page.waitForFunction(() => document.getElementById("nbTitle")?.textContent === "Inbox #1 %41");

  // Dark mode follows the system's setting.
  const colours = () => page.evaluate(() => [getComputedStyle(document.body).color,
    getComputedStyle(document.querySelector(".note-row")).backgroundColor]);
  const light = await colours();
  await page.emulateMedia({ colorScheme: "dark" });
  const dark = await colours();
  assert.deepEqual(light, ["rgb(15, 23, 42)", "rgb(255, 255, 255)"]);
  assert.deepEqual(dark, ["rgb(226, 232, 240)", "rgb(17, 26, 46)"]);

  // A data file that is missing or from another export is named, with what to do.
  await page.emulateMedia({ colorScheme: "light" });
  const chunk = join(dirname(indexPath), "index-data", "notes-0.js");
  const original = readFileSync(chunk, "utf8");
  try {
    for (const [change, message] of [
      [() => renameSync(chunk, chunk + ".away"),
        "The file index-data/notes-0.js is missing: export the notes as HTML again."],
      [() => writeFileSync(chunk, original.replace(/^LarkboxIndex\.notes\("[0-9a-f]+"/, 'LarkboxIndex.notes("0"')),
        "The file index-data/notes-0.js belongs to another export of these notes: reload the page."]]) {
      change();
      // A fresh load: the page already holds the chunk.
      await page.goto("about:blank");
      await page.goto(pathToFileURL(indexPath).href + "#nb=Work::Meetings");
      await page.waitForFunction(() => document.querySelector("#notes .empty.error"));
      assert.equal(await page.textContent("#notes .empty.error"), message);
      if (existsSync(chunk + ".away")) renameSync(chunk + ".away", chunk);
    }
  } finally {
    if (existsSync(chunk + ".away")) renameSync(chunk + ".away", chunk);
    writeFileSync(chunk, original);
  }

  assert.deepEqual(errors, []);
  console.log("ok");
} finally {
  await close();
}
