/*
 * Builds the HTML of a note's page from strings alone, without touching the disk. The header,
 * attachment list and breadcrumbs are rendered as separate fragments, which the caller hands back
 * in NotePageParts along with the body for the final assembly. Each fragment escapes the text it
 * inserts; the assembly escapes only the title and takes the other parts as finished markup, so
 * unescaped text must not reach it there.
 */
#include "export/pages/note_page.h"

#include "export/pages/link_path.h"
#include "export/pages/page_assets.h"
#include "markup/html_escape.h"

namespace larkbox::exports {

namespace {

std::string title_or_untitled(const std::optional<std::string>& title) {
    return title && !title->empty() ? *title : std::string("Untitled");
}

}  // namespace

std::string render_note_header(const std::optional<std::string>& title, const std::string& notebook_name,
                               const std::optional<std::string>& notebook_stack, const std::vector<std::string>& tags,
                               const std::string& created) {
    std::string location =
        notebook_stack && !notebook_stack->empty() ? *notebook_stack + " / " + notebook_name : notebook_name;
    std::string pills;
    // Empty tags are passed over, and when no pill is left the whole row is dropped instead of
    // leaving an empty div.
    for (const auto& tag : tags) {
        if (tag.empty()) continue;
        pills += "<span class=\"tag-pill\">" + markup::escape_html(tag, false) + "</span>";
    }
    std::string tag_row = pills.empty() ? std::string() : "<div class=\"tag-row\">" + pills + "</div>";
    return "<header class=\"note-header\"><div class=\"note-kicker\">" + markup::escape_html(location, false) +
           "</div><h1 class=\"note-title\">" + markup::escape_html(title_or_untitled(title), false) + "</h1>" +
           tag_row + "<div class=\"note-meta\">Created: " + markup::escape_html(created, false) + "</div></header>";
}

std::string render_assets_section(const std::vector<AssetEntry>& assets) {
    if (assets.empty()) return {};
    std::string section = "<hr/><h2>Attachments</h2><ul>";
    for (const auto& asset : assets) {
        // Escaped once for both href and src. Only HTML escaping happens here, so link_path must
        // already be a usable relative URL.
        std::string href = markup::escape_html(asset.link_path, true);
        section += "<li><a href=\"" + href + "\">" + markup::escape_html(asset.display_name, false) + "</a>";
        if (asset.is_image) section += "<br/><img src=\"" + href + "\" />";
        section += "</li>";
    }
    section += "</ul>";
    return section;
}

std::string render_breadcrumbs(const std::string& page_path, const std::string& notebook_name,
                               const std::optional<std::string>& notebook_stack) {
    // One step up for each slash: "Work/Plans/a.html" has two, giving "../../index.html". This
    // relies on page_path being relative to the folder of index.html and using forward slashes.
    std::string up;
    for (const char c : page_path)
        if (c == '/') up += "../";
    const std::string index = up + "index.html";
    // The index's address for a notebook's view: the key it selects by.
    const std::string key = notebook_stack.value_or("") + "::" + notebook_name;
    std::string nav = "<nav class=\"breadcrumbs\"><a href=\"" + markup::escape_html(index, true) + "\">All Notes</a>";
    if (notebook_stack && !notebook_stack->empty())
        nav += "<span class=\"crumb-sep\">/</span><span>" + markup::escape_html(*notebook_stack, false) + "</span>";
    // Only the key is percent-encoded, since "#nb=" must stay literal to start the fragment. A
    // notebook "Work" without a stack has the key "::Work", the same as with an empty stack.
    nav += "<span class=\"crumb-sep\">/</span><a href=\"" +
           markup::escape_html(index + "#nb=" + percent_encode_segment(key), true) + "\">" +
           markup::escape_html(notebook_name, false) + "</a></nav>";
    return nav;
}

std::string render_note_page(const NotePageParts& parts) {
    std::string page;
    // The extra 4096 bytes are a guess at the size of everything around the body; a longer page
    // still works, at the cost of a reallocation.
    page.reserve(parts.body.size() + 4096);
    page += "<!doctype html>\n<html>\n<head>\n";
    page += "  <meta charset=\"utf-8\" />\n";
    page += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
    page += "  <title>" + markup::escape_html(title_or_untitled(parts.title), false) + "</title>\n";
    page += "  <style>\n";
    page += note_page_css();
    page += "  </style>\n";
    page += "</head>\n<body>\n  <div class=\"container\">\n";
    // Breadcrumbs are optional and leave no line behind when empty, while an empty assets section
    // still adds its newline.
    if (!parts.breadcrumbs.empty()) page += parts.breadcrumbs + "\n";
    page += parts.header + "\n";
    page += parts.body + "\n";
    page += parts.assets_section + "\n";
    page += "  </div>\n</body>\n</html>\n";
    return page;
}

}  // namespace larkbox::exports
