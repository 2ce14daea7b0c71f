#include "export/pages/note_page.h"

#include "markup/html_escape.h"

namespace larkbox::exports {

namespace {

std::string title_or_untitled(const std::optional<std::string>& title) {
    return title && !title->empty() ? *title : std::string("Untitled");
}

}  // namespace

std::string _render_note_header(const std::optional<std::string>& title, const std::string& notebook_name,
                                const std::optional<std::string>& notebook_stack,
                                const std::vector<std::string>& tags, const std::string& created) {
    std::string location =
        notebook_stack && !notebook_stack->empty() ? *notebook_stack + " / " + notebook_name : notebook_name;
    std::string pills;
    for (const auto& tag : tags) {
        if (tag.empty()) continue;
        pills += "<span class=\"tag-pill\">" + markup::escape_html(tag, false) + "</span>";
    }
    std::string tag_row = pills.empty() ? std::string() : "<div class=\"tag-row\">" + pills + "</div>";
    return "<header class=\"note-header\"><div class=\"note-kicker\">" + markup::escape_html(location, false) +
           "</div><h1 class=\"note-title\">" + markup::escape_html(title_or_untitled(title), false) + "</h1>" + tag_row +
           "<div class=\"note-meta\">Created: " + markup::escape_html(created, false) + "</div></header>";
}

std::string _render_assets_section(const std::vector<AssetEntry>& assets) {
    if (assets.empty()) return {};
    std::string section = "<hr/><h2>Attachments</h2><ul>";
    for (const auto& asset : assets) {
        std::string href = markup::escape_html(asset.link_path, true);
        section += "<li><a href=\"" + href + "\">" + markup::escape_html(asset.display_name, false) + "</a>";
        if (asset.is_image) section += "<br/><img src=\"" + href + "\" />";
        section += "</li>";
    }
    section += "</ul>";
    return section;
}

std::string _default_html_css() {
    return R"css(:root {
  color-scheme: light;
  --bg: #ffffff;
  --fg: #0f172a;
  --muted: #64748b;
  --border: #e2e8f0;
  --code-bg: #0b1220;
  --code-fg: #e2e8f0;
  --link: #2563eb;
}
html, body { height: 100%; }
body {
  margin: 0;
  background: var(--bg);
  color: var(--fg);
  font-family: ui-sans-serif, system-ui, -apple-system, Segoe UI, Roboto, Helvetica, Arial, "Apple Color Emoji", "Segoe UI Emoji";
  line-height: 1.6;
}
.container {
  max-width: 900px;
  margin: 0 auto;
  padding: 32px 20px;
}
.meta {
  margin: 0 0 18px;
  color: var(--muted);
  font-size: 12px;
}
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 18px 0 10px; }
p { margin: 10px 0; }
hr { border: 0; border-top: 1px solid var(--border); margin: 18px 0; }
img { max-width: 100%; height: auto; border-radius: 8px; }
pre {
  background: var(--code-bg);
  color: var(--code-fg);
  padding: 14px 16px;
  border-radius: 10px;
  overflow: auto;
}
code {
  font-family: ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, "Liberation Mono", "Courier New", monospace;
  font-size: 0.95em;
}
pre code { font-size: 0.9em; }
blockquote {
  margin: 14px 0;
  padding: 0 0 0 14px;
  border-left: 3px solid var(--border);
  color: var(--muted);
}
table { border-collapse: collapse; width: 100%; margin: 12px 0; }
th, td { border: 1px solid var(--border); padding: 8px 10px; vertical-align: top; }
a { color: var(--link); text-decoration: none; }
a:hover { text-decoration: underline; }

.note-header {
  margin: 0 0 18px;
  padding: 14px 14px;
  border: 1px solid var(--border);
  border-radius: 14px;
  background: rgba(255, 255, 255, 0.7);
}
.note-kicker {
  font-size: 12px;
  color: var(--muted);
  margin: 0 0 6px;
}
.note-title {
  margin: 0;
  font-size: 22px;
  letter-spacing: 0.2px;
}
.note-meta {
  margin: 8px 0 0;
  font-size: 12px;
  color: var(--muted);
}
.tag-row {
  margin-top: 10px;
  display: flex;
  flex-wrap: wrap;
  gap: 6px;
}
.tag-pill {
  font-size: 12px;
  border: 1px solid var(--border);
  border-radius: 999px;
  padding: 4px 10px;
  background: rgba(255, 255, 255, 0.85);
  color: #334155;
})css";
}

std::string render_note_page(const NotePageParts& parts) {
    std::string page;
    page.reserve(parts.body.size() + 4096);
    page += "<!doctype html>\n<html>\n<head>\n";
    page += "  <meta charset=\"utf-8\" />\n";
    page += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
    page += "  <title>" + markup::escape_html(title_or_untitled(parts.title), false) + "</title>\n";
    page += "  <style>\n" + _default_html_css() + "\n  </style>\n";
    page += "</head>\n<body>\n  <div class=\"container\">\n";
    page += parts.header + "\n";
    page += parts.body + "\n";
    page += parts.assets_section + "\n";
    page += "  </div>\n</body>\n</html>\n";
    return page;
}

}  // namespace larkbox::exports
