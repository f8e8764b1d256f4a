// The table of embedded pages. For now one placeholder page stands in for
// the three windows' pages; the pages build replaces this file with the
// generated table.
#include "yolt/window/page_files.hpp"

namespace yolt::window {
namespace {

constexpr std::string_view placeholder_html = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Yolt</title>
<link rel="stylesheet" href="./placeholder.css">
<script type="module" src="./placeholder.js"></script>
</head>
<body><main id="app"><h1>Yolt</h1><p id="page"></p><p id="bridge">…</p></main></body>
</html>
)HTML";

constexpr std::string_view placeholder_css = R"CSS(:root { color-scheme: light dark; }
html { background: #fff; color: #1a0b17; }
html[data-theme="dark"] { background: #1e1e1e; color: #fff; }
html[data-bridge] { background: #7b8cff; color: #1a0b17; }
body { margin: 0; font: 14px/20px sans-serif; }
#app { padding: 16px 20px 28px; }
h1 { font: 600 20px/28px sans-serif; margin: 0 0 8px; }
)CSS";

// Shows which page was asked for and what the process answered through the
// bridge; the background turns periwinkle once an answer has come back.
constexpr std::string_view placeholder_js = R"JS(const query = new URLSearchParams(location.search);
const theme = query.get("theme");
if (theme === "light" || theme === "dark") document.documentElement.dataset.theme = theme;
document.getElementById("page").textContent = location.pathname.slice(1) + location.search;
const bridge = document.getElementById("bridge");
const show = (text) => {
  bridge.textContent = text;
  document.documentElement.dataset.bridge = "answered";
};
window.__bridge.invoke("fit", { height: document.body.scrollHeight }).catch(() => {});
window.__bridge.invoke("general_pane").then((value) => show("answer: " + JSON.stringify(value)), (error) => show("error: " + error));
window.__bridge.listen("pick", (event) => show("pick " + event.payload));
window.__bridge.listen("people", () => show("people"));
)JS";

constexpr webview::PageFile files[] = {
    {"/settings.html", "text/html; charset=utf-8", placeholder_html},
    {"/notes.html", "text/html; charset=utf-8", placeholder_html},
    {"/welcome.html", "text/html; charset=utf-8", placeholder_html},
    {"/placeholder.css", "text/css; charset=utf-8", placeholder_css},
    {"/placeholder.js", "text/javascript; charset=utf-8", placeholder_js},
};

}  // namespace

std::span<const webview::PageFile> page_files() { return files; }

}  // namespace yolt::window
