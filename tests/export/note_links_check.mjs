// Opens every note page of an HTML export from disk in headless Chromium and
// follows each link from one note to another by clicking it, as a reader
// would. Usage: node note_links_check.mjs HTML_ROOT (PLAYWRIGHT_DIR: where
// playwright-core was installed).
// A link to a note is one to another page below Notebooks/; it must open a
// note page, and when its text is not an address, the page of the note of
// that title. Prints "ok: followed N links" and exits 0 when every link
// holds; the first failed check ends the run with its message. Without
// playwright-core or Chromium it prints "skipped: " and the reason, and
// exits 77.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launchWithProfile, loadChromium } from "../support/chromium.mjs";

const { chromium, skip } = loadChromium();
if (skip) {
  console.log("skipped: " + skip);
  process.exit(77);
}

const [root] = process.argv.slice(2);
const notebooks = pathToFileURL(join(root, "Notebooks")).href + "/";
const pages = readdirSync(join(root, "Notebooks"), { recursive: true })
  .filter((name) => name.endsWith(".html"))
  .map((name) => pathToFileURL(join(root, "Notebooks", name)).href);

const { context, close } = await launchWithProfile(chromium, 10000);
const page = await context.newPage();
const errors = [];
page.on("pageerror", (e) => errors.push(String(e)));

try {
  let followed = 0;
  for (const url of pages) {
    await page.goto(url);
    // The links of the note's own text, not those of its attachments.
    const links = await page.locator(".container a[href]").evaluateAll((anchors, base) => anchors
      .map((a, index) => ({ index, href: a.href, text: a.textContent.trim() }))
      .filter((a) => a.href.startsWith(base) && a.href.endsWith(".html")), notebooks);
    for (const link of links) {
      await page.goto(url);
      await Promise.all([page.waitForURL(link.href), page.locator(".container a[href]").nth(link.index).click()]);
      const title = await page.textContent("h1.note-title");
      if (!/^(https?|evernote):/i.test(link.text)) assert.equal(title, link.text, `${link.href} from ${url}`);
      assert.ok(title.length > 0, `${link.href} from ${url} opens no note page`);
      followed++;
    }
  }
  assert.deepEqual(errors, []);
  console.log(`ok: followed ${followed} links`);
} finally {
  await close();
}
