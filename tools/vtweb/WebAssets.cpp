// The style sheet and the script of the pages, served by the program
// itself so that the Content-Security-Policy can allow only 'self'.
#include <cstring>

#include "WebApp.h"

namespace {

// Serves two texts compiled into the program, a style sheet and a script, when a request asks for
// them by name. webAsset() picks the text and its media type together, then writes headers and
// body straight to the request's output. Pages reach both through the /asset/ addresses that
// webSendPage() puts in their head. The content policy sent by webHeaders() refuses inline styles,
// so varying looks must be classes here: tree depth, for one, is li.d1 to li.d10 in steps of
// 1.6em, which makes d3 4.8em.
const char kCss[] = R"CSS(
:root { --fg: #1d2330; --muted: #5b6475; --line: #d9dde5; --bg: #f6f7f9; --accent: #1f5fbf;
        --bad: #b42318; --good: #1a7f37; --warn: #9a6700; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, sans-serif; color: var(--fg); background: var(--bg); }
header { display: flex; gap: 1.5em; align-items: center; padding: .6em 1.2em; background: #1d2330;
         color: #fff; }
header .site { font-weight: 600; }
header nav a { color: #cfd6e4; margin-right: 1em; text-decoration: none; }
header nav a.current, header nav a:hover { color: #fff; border-bottom: 2px solid #7fb0ff; }
header .user { margin-left: auto; color: #cfd6e4; }
main { max-width: 1100px; margin: 1.2em auto; padding: 0 1.2em; }
h1 { font-size: 1.4em; margin: .2em 0 .8em; word-break: break-all; }
h2 { font-size: 1.1em; margin-top: 1.6em; }
a { color: var(--accent); }
table { border-collapse: collapse; width: 100%; background: #fff; }
th, td { text-align: left; padding: .35em .6em; border-bottom: 1px solid var(--line);
         vertical-align: top; }
th { background: #eef1f5; font-weight: 600; }
td.num { text-align: right; white-space: nowrap; }
td.date { white-space: nowrap; }
.cards { display: flex; flex-wrap: wrap; gap: .8em; }
a.card { text-decoration: none; color: inherit; }
.card { background: #fff; border: 1px solid var(--line); border-radius: 6px; padding: .7em 1em;
        min-width: 9em; }
.card .n { font-size: 1.6em; font-weight: 600; }
.card.bad .n { color: var(--bad); }
.bad, .broken { color: var(--bad); }
.ok { color: var(--good); }
.locked { color: var(--warn); }
.muted { color: var(--muted); }
.error { background: #fdecea; border: 1px solid #f5c2bd; padding: .8em 1em; border-radius: 6px; }
.notice { background: #eaf3ea; border: 1px solid #b7dbb9; padding: .8em 1em; border-radius: 6px; }
.warning { background: #fff6e0; border: 1px solid #f0d58c; padding: .8em 1em; border-radius: 6px; }
form { margin: .6em 0; }
form.inline { display: inline-block; margin: 0 .4em 0 0; }
input[type=text], input[type=search], textarea, select { font: inherit; padding: .3em .4em;
  border: 1px solid #b8bfcc; border-radius: 4px; }
textarea { width: 100%; min-height: 26em; font-family: ui-monospace, monospace; font-size: 13px; }
button { font: inherit; padding: .3em .9em; border-radius: 4px; border: 1px solid #1f5fbf;
         background: #1f5fbf; color: #fff; cursor: pointer; }
button.danger, form.danger button { background: var(--bad); border-color: var(--bad); }
pre { background: #fff; border: 1px solid var(--line); padding: .8em; overflow: auto;
      font-size: 13px; white-space: pre-wrap; word-break: break-all; }
pre .add { color: var(--good); } pre .del { color: var(--bad); }
ul.tree { list-style: none; padding-left: 0; font-family: ui-monospace, monospace; font-size: 13px; }
ul.tree li { white-space: nowrap; }
ul.tree li.d1 { padding-left: 1.6em; }
ul.tree li.d2 { padding-left: 3.2em; }
ul.tree li.d3 { padding-left: 4.8em; }
ul.tree li.d4 { padding-left: 6.4em; }
ul.tree li.d5 { padding-left: 8.0em; }
ul.tree li.d6 { padding-left: 9.6em; }
ul.tree li.d7 { padding-left: 11.2em; }
ul.tree li.d8 { padding-left: 12.8em; }
ul.tree li.d9 { padding-left: 14.4em; }
ul.tree li.d10 { padding-left: 16.0em; }
.graph { background: #fff; border: 1px solid var(--line); overflow: auto; padding: .5em; }
.graph img { max-width: none; }
dl.record { display: grid; grid-template-columns: 10em 1fr; gap: .2em 1em; background: #fff;
            border: 1px solid var(--line); padding: .8em 1em; }
dl.record dt { color: var(--muted); } dl.record dd { margin: 0; word-break: break-all; }
.actions { margin: 1em 0; }
)CSS";

// One listener on the document serves the forms of a page, because submit events bubble up to it.
// It looks for the first marked element anywhere inside the submitted form, so one mark makes the
// whole form ask, whichever button was pressed. A form without a mark is sent at once, and
// declining the question cancels the sending.
const char kJs[] = R"JS(
// Asks before a button marked data-confirm sends its form.
document.addEventListener('submit', function (e) {
  var b = e.target.querySelector('[data-confirm]');
  if (b && !window.confirm(b.getAttribute('data-confirm'))) e.preventDefault();
});
)JS";

}  // namespace

// Names are compared whole and case-sensitively against the two known ones; nothing is looked up
// on disk, so a name with a path in it simply finds nothing.
void webAsset(WebCtx &c, const std::string &name) {
  // Both stay null until a name matches, and each branch must set both: the null text is what
  // signals an unknown name below.
  const char *type = nullptr;
  const char *text = nullptr;
  // The media type has to be exact, since webHeaders() sends nosniff and browsers then refuse a
  // style sheet or script of another type.
  if (name == "app.css") {
    type = "text/css; charset=utf-8";
    text = kCss;
  } else if (name == "app.js") {
    type = "text/javascript; charset=utf-8";
    text = kJs;
  }
  // Tested before any header is written, so that the error page can still send its own status and
  // headers.
  if (!text) {
    webFail(c, 404, "There is no such file.");
    return;
  }
  // The last argument allows caching for an hour, unlike pages; after a change to either text a
  // browser may go on using its old copy that long.
  webHeaders(c.out, 200, type, true);
  // strlen leaves out the terminating null byte, and relies on the texts holding none inside.
  fwrite(text, 1, strlen(text), c.out);
  // This answer bypasses webAnswer(), so the mark has to be set here.
  c.answered = true;
}
