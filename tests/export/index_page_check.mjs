// Opens an HTML export's index page from disk in headless Chromium and checks
// what a reader sees. Usage: node index_page_check.mjs INDEX_HTML SCREENSHOT
// (PLAYWRIGHT_DIR: where playwright-core was installed).
// Prints "ok" and exits 0 when every check holds; the first failed check ends
// the run with its message. Without playwright-core or Chromium it prints
// "skipped: " and the reason, and exits 77.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { CHROMIUM, CHROMIUM_ARGS, loadChromium } from "../support/chromium.mjs";

const { chromium, skip } = loadChromium();
if (skip) {
  console.log("skipped: " + skip);
  process.exit(77);
}

const [indexPath, screenshotPath] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), "larkbox-chromium-"));
// A fresh profile folder serves as the browser's --user-data-dir.
const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM,
  headless: true,
  args: CHROMIUM_ARGS,
  viewport: { width: 1280, height: 900 },
  timeout: 30000,
});
context.setDefaultTimeout(10000);
const page = await context.newPage();
const errors = [];
page.on("pageerror", (e) => errors.push(String(e)));
page.on("dialog", (d) => { errors.push("dialog: " + d.message()); d.dismiss(); });

const rows = () => page.locator("#notes .note-row");
const texts = (selector) => page.locator(selector).allTextContents();
const firstTitle = async () => (await rows().first().locator(".note-link").textContent());

try {
  await page.goto(pathToFileURL(indexPath).href);

  // Groups by stack, "Ungrouped" for the rest, stored names shown.
  assert.deepEqual(await texts("#notebooks .group-title"), ["Ungrouped", "Work"]);
  assert.deepEqual(await texts("#notebooks .nb .nb-name"),
                   ["📚 All Notes", "A/B", "Inbox #1 %41", "Meetings", "Projects"]);
  assert.equal(await page.textContent("#count"), "4 / 4");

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

  // All Notes: 45 notes paged by 20.
  assert.equal(await page.textContent("#nbTitle"), "All Notes");
  assert.equal(await page.textContent("#nbMeta"), "45 notes");
  assert.equal(await rows().count(), 20);
  const more = page.locator("button.load-more");
  assert.equal(await more.textContent(), "Load 20 more (25 remaining)");
  assert.equal(await page.locator("button.load-all").textContent(), "Load all (25 remaining)");
  await more.click();
  assert.equal(await rows().count(), 40);
  assert.equal(await more.textContent(), "Load 20 more (5 remaining)");
  await page.locator("button.load-all").click();
  assert.equal(await rows().count(), 45);
  assert.equal(await page.locator("button.load-more").count(), 0);

  // Sorting: newest first by default, then by title.
  assert.equal(await firstTitle(), "Project 19");
  await page.selectOption("#sortOrder", "asc");
  assert.equal(await firstTitle(), "Inbox 00");
  await page.selectOption("#sortBy", "title");
  assert.equal(await firstTitle(), "Alpha 00");
  await page.selectOption("#sortOrder", "desc");
  assert.equal(await firstTitle(), "Project 19");
  await page.selectOption("#sortBy", "time");

  // A title holding a script end tag is plain text, and no markup of it exists.
  const badTitle = "Bad </script><b>bold</b> & co";
  await page.fill("#search", "bad");
  assert.equal(await rows().count(), 1);
  assert.equal(await firstTitle(), badTitle);
  assert.equal(await page.locator("#notes b").count(), 0);

  // Search lists matching notebooks only; the counter follows.
  await page.fill("#search", "meeting");
  assert.deepEqual(await texts("#notebooks .nb .nb-name"), ["📚 All Notes", "Meetings"]);
  assert.equal(await page.textContent("#count"), "1 / 4");
  assert.equal(await page.textContent("#nbMeta"), "10 notes");
  await page.locator("#notebooks .nb", { hasText: "Meetings" }).click();
  assert.equal(await page.textContent("#nbTitle"), "Meetings");
  await page.fill("#search", "nothing like this");
  assert.equal(await page.textContent("#notes .empty"), "No notes match your search.");

  // Clear, then the tag filter "work, urgent" keeps notes with both kinds of tag.
  await page.click("#clearSearch");
  assert.equal(await page.textContent("#count"), "4 / 4");
  assert.equal(await page.textContent("#nbTitle"), "All Notes");
  assert.equal(await page.evaluate(() => document.activeElement.id), "search");
  await page.fill("#tagFilter", "work, urgent");
  assert.equal(await page.textContent("#nbMeta"), "9 notes");
  for (const tags of await rows().evaluateAll((rs) => rs.map((r) =>
      Array.from(r.querySelectorAll(".note-tag"), (t) => t.textContent.toLowerCase()).join(" ")))) {
    assert.ok(tags.includes("work") && tags.includes("urgent"), tags);
  }
  await page.fill("#tagFilter", "");

  await page.screenshot({ path: screenshotPath, fullPage: true });

  // Title links open the note pages in a new browsing context.
  await page.fill("#search", "Meeting 03");
  const [notePage] = await Promise.all([context.waitForEvent("page"), page.locator(".note-link").first().click()]);
  await notePage.waitForLoadState();
  assert.ok(notePage.url().endsWith("/Notebooks/Work/Meetings/Meeting%2003.html"), notePage.url());
  assert.equal(await notePage.textContent("h1.note-title"), "Meeting 03");

  // A "#" or "%41" in a folder or file name is part of the link, not a
  // fragment or an escape.
  await page.bringToFront();
  await page.fill("#search", "#top");
  assert.equal(await rows().count(), 1);
  const [oddPage] = await Promise.all([context.waitForEvent("page"), page.locator(".note-link").first().click()]);
  await oddPage.waitForLoadState();
  assert.ok(oddPage.url().endsWith("/Notebooks/Inbox%20%231%20%2541/Inbox%2008%20%23top%20%2541.html"), oddPage.url());
  assert.equal(await oddPage.textContent("h1.note-title"), "Inbox 08 #top %41");
  assert.equal(await page.textContent("#notes .note-path"), "Notebooks/Inbox #1 %41/Inbox 08 #top %41.html");

  assert.deepEqual(errors, []);
  console.log("ok");
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
