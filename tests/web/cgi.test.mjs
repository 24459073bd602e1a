// The CGI program run directly, as a web server runs it: statuses,
// security headers, refusals without a signed-in user, path checks and
// the body size limit.  No server is needed for these.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import * as h from './harness.mjs';

let dir;
let site;

before(() => { ({ dir, site } = h.makeSite('vtweb-cgi-')); });
after(() => { if (dir) fs.rmSync(dir, { recursive: true, force: true }); });

// Runs one request; returns { status, headers, body }.
function cgi({ method = 'GET', page = '', query = '', user = 'kim', body = '', env = {} }) {
  const r = spawnSync(h.vtweb, [], {
    input: body,
    env: {
      PATH: process.env.PATH, TMPDIR: dir, VTWEB_SITE: site, REQUEST_METHOD: method,
      PATH_INFO: `/${page}`, QUERY_STRING: query, SCRIPT_NAME: '/vtweb', REMOTE_USER: user,
      CONTENT_TYPE: 'application/x-www-form-urlencoded', CONTENT_LENGTH: String(Buffer.byteLength(body)),
      ...env,
    },
    maxBuffer: 64 << 20,
  });
  const out = r.stdout.toString();
  const split = out.indexOf('\r\n\r\n');
  const head = out.slice(0, split).split('\r\n');
  const headers = {};
  for (const l of head) {
    const i = l.indexOf(': ');
    headers[l.slice(0, i).toLowerCase()] = l.slice(i + 2);
  }
  return { status: Number(headers.status.split(' ')[0]), headers, body: out.slice(split + 4) };
}

function tokenOf(user) {
  const r = cgi({ page: 'overview', user });
  return r.body.match(/name="token" value="([0-9a-f]{64})"/)[1];
}

test('every page answers with the security headers', () => {
  for (const page of ['overview', 'browse', 'doc', 'nothing-here', 'asset/app.css']) {
    const r = cgi({ page, query: page === 'doc' ? 'path=/index.html' : '' });
    assert.match(r.headers['content-security-policy'], /default-src 'none'; script-src 'self'/, page);
    assert.doesNotMatch(r.headers['content-security-policy'], /unsafe-inline/, page);
    assert.equal(r.headers['x-frame-options'], 'DENY', page);
    assert.equal(r.headers['x-content-type-options'], 'nosniff', page);
  }
});

test('the statuses fit the cause', () => {
  const cases = [
    [{ page: 'doc', query: 'path=/index.html' }, 200],
    [{ page: 'doc', query: 'path=/no-such.html' }, 404],
    [{ page: 'no-such-page' }, 404],
    [{ page: 'revision', query: 'path=/index.html&rev=9.9' }, 404],
    [{ page: 'revision', query: 'path=/index.html&rev=1.1;rm' }, 400],
    [{ page: 'doc', query: 'path=%zz' }, 400],
    [{ page: 'lock', query: 'path=/index.html' }, 405],
    [{ method: 'POST', page: 'overview' }, 405],
    [{ page: 'overview', env: { VTWEB_SITE: `${dir}/nowhere` } }, 500],
  ];
  for (const [req, status] of cases) {
    const r = cgi(req);
    assert.equal(r.status, status, JSON.stringify(req));
    if (status !== 200) assert.match(r.body, /<p class="error" id="cause">[^<]+<\/p>/, JSON.stringify(req));
  }
});

test('paths outside the site, into .vantora, absolute or with control characters are refused', () => {
  for (const p of ['/../etc/passwd', '/news/../../x', '/.vantora/vt.cfg', '/news/RCS/index.html,v',
    `${site}/index.html`.replace(/^\/+/, '//'), 'index.html', 'http://www.example.com/index.html',
    '/a%0Ab.html', '/a%01.html']) {
    const q = `path=${p.includes('%') ? p : encodeURIComponent(p)}`;
    for (const page of ['doc', 'edit', 'revision', 'change']) {
      const r = cgi({ page, query: `${q}&op=remove` });
      assert.equal(r.status, 400, `${page} ${p}`);
      assert.doesNotMatch(r.body, /root:|ServerName/, `${page} ${p}`);
    }
  }
});

test('without a signed-in user the pages only read', () => {
  const r = cgi({ page: 'doc', query: 'path=/index.html', user: '' });
  assert.equal(r.status, 200);
  assert.match(r.body, /not signed in: read only/);
  assert.doesNotMatch(r.body, /name="token"/);
  assert.doesNotMatch(r.body, /Lock for editing/);
  const file = `${site}/index.html`;
  const before = fs.readFileSync(file, 'utf8');
  for (const page of ['lock', 'save', 'apply', 'record', 'breaklock']) {
    const s = cgi({ method: 'POST', page, user: '',
      body: `token=${tokenOf('kim')}&path=/index.html&text=x&op=remove&reason=r` });
    assert.equal(s.status, 403, page);
  }
  assert.equal(fs.readFileSync(file, 'utf8'), before);
});

test('the form secret is kept with mode 0600 and tokens differ per user', () => {
  const kim = tokenOf('kim');
  assert.notEqual(kim, tokenOf('lee'));
  assert.equal(fs.statSync(`${site}/.vantora/web.secret`).mode & 0o777, 0o600);
  const ok = cgi({ method: 'POST', page: 'lock', body: `token=${kim}&path=/about.html` });
  assert.equal(ok.status, 303);
  const again = cgi({ method: 'POST', page: 'unlock', user: 'lee', body: `token=${kim}&path=/about.html` });
  assert.equal(again.status, 403, "kim's token is not lee's");
  const conflict = cgi({ method: 'POST', page: 'unlock', user: 'lee',
    body: `token=${tokenOf('lee')}&path=/about.html` });
  assert.equal(conflict.status, 409, 'kim holds the lock');
  assert.equal(cgi({ method: 'POST', page: 'unlock', body: `token=${kim}&path=/about.html` }).status, 303);
});

test('a body over the limit is refused before it is read', () => {
  const started = Date.now();
  const r = cgi({ method: 'POST', page: 'save', env: { CONTENT_LENGTH: String(17 * 1024 * 1024) } });
  assert.equal(r.status, 413);
  assert.ok(Date.now() - started < 5000);
});

test('recording what changed picks up a new document', () => {
  fs.writeFileSync(`${site}/news/2025-winter.html`,
    '<html><head><title>Winter</title></head><body><a href="index.html">news</a></body></html>\n');
  const r = cgi({ method: 'POST', page: 'record', body: `token=${tokenOf('kim')}` });
  assert.equal(r.status, 303);
  assert.match(decodeURIComponent(r.headers.location), /recorded=recorded 1 document/);
  const doc = cgi({ page: 'doc', query: 'path=/news/2025-winter.html' });
  assert.equal(doc.status, 200);
  assert.match(doc.body, /<dd id="title">Winter<\/dd>/);
});

test('a removal is previewed with the pages that still link to the document', () => {
  const preview = cgi({ page: 'change', query: 'op=remove&path=/products/gadget.html' });
  assert.equal(preview.status, 200);
  assert.match(preview.body, /id="linked-from">1 document still links here/);
  assert.match(preview.body, /path=\/products\/index\.html/);
  assert.ok(fs.existsSync(`${site}/products/gadget.html`), 'the preview removes nothing');
  const done = cgi({ method: 'POST', page: 'apply',
    body: `token=${tokenOf('kim')}&op=remove&path=/products/gadget.html` });
  assert.equal(done.status, 200);
  assert.ok(!fs.existsSync(`${site}/products/gadget.html`));
  assert.equal(cgi({ page: 'doc', query: 'path=/products/gadget.html' }).status, 404);
});

test('the library refuses a change it cannot make, and the preview says why', () => {
  const kim = tokenOf('kim');
  for (const doc of ['/team/kim.html', '/team/index.html'])
    assert.equal(cgi({ method: 'POST', page: 'lock', body: `token=${kim}&path=${doc}` }).status, 303);
  const cases = [
    ['rename', '/team/kim.html', '/team/kimberly.html', 'lee', 409, /it is locked by kim/],
    ['rename', '/team/lee.html', '/team/lee2.html', 'lee', 409,
      /\/team\/index\.html: its links would be rewritten: it is locked by kim/],
    ['move', '/team/kim.html', '/people/', 'lee', 409, /it is locked by kim/],
    ['rename', '/team/', '/people/', 'lee', 409, /it is locked by kim/],
    ['remove', '/team/kim.html', '', 'lee', 409, /it is locked by kim/],
    ['rename', '/about.html', '/index.html', 'kim', 409, /exists already/],
    ['copy', '/about.html', '/index.html', 'kim', 409, /exists already/],
    ['copy', '/team/', '/news/', 'kim', 409, /exists already/],
    ['rename', '/about.html', '/about.html', 'kim', 400, /would stay where it is/],
  ];
  const files = fs.readdirSync(site, { recursive: true }).sort();
  for (const [op, p, to, user, status, cause] of cases) {
    const q = `op=${op}&path=${encodeURIComponent(p)}&to=${encodeURIComponent(to)}`;
    const preview = cgi({ page: 'change', query: q, user });
    assert.equal(preview.status, status, `preview ${q}`);
    assert.match(preview.body, cause, `preview ${q}`);
    assert.doesNotMatch(preview.body, /now<\/button>/, `no confirmation offered: ${q}`);
    const sent = cgi({ method: 'POST', page: 'apply', user, body: `token=${tokenOf(user)}&${q}` });
    assert.equal(sent.status, status, `apply ${q}`);
  }
  assert.deepEqual(fs.readdirSync(site, { recursive: true }).sort(), files, 'nothing moved');
  // The holder's own rename carries the lock along, and rewrites the links
  // of the page she holds as well, which keeps its lock.
  const own = cgi({ method: 'POST', page: 'apply',
    body: `token=${kim}&op=rename&path=/team/kim.html&to=/team/kimberly.html` });
  assert.equal(own.status, 200);
  for (const doc of ['/team/kimberly.html', '/team/index.html'])
    assert.match(cgi({ page: 'doc', query: `path=${doc}` }).body, /id="lock"><span class="locked">locked by kim/, doc);
  assert.match(fs.readFileSync(`${site}/team/index.html`, 'utf8'), /kimberly\.html/);
  assert.equal(cgi({ method: 'POST', page: 'unlock', body: `token=${kim}&path=/team/index.html` }).status, 303);
});

test("a document's links to other servers are checked from its page, within a time bound", async () => {
  const fixture = await h.startFixture(dir);
  try {
    const b = fixture.base;
    fs.writeFileSync(`${site}/links-out.html`, '<html><head><title>Out</title></head><body>' +
      `<a href="${b}/status/200">fine</a> <a href="${b}/status/404#part">gone</a> ` +
      `<a href="${b}/slow/30">slow</a></body></html>\n`);
    assert.equal(cgi({ method: 'POST', page: 'record', body: `token=${tokenOf('kim')}` }).status, 303);
    const page = cgi({ page: 'doc', query: 'path=/links-out.html' });
    assert.match(page.body, /action="\/vtweb\/checkext"/);
    assert.doesNotMatch(page.body, /\(ok\)/, 'nothing checked yet');
    const started = Date.now();
    const r = cgi({ method: 'POST', page: 'checkext', env: { VTWEB_EXTERNAL_SECONDS: '2' },
      body: `token=${tokenOf('kim')}&path=/links-out.html` });
    assert.ok(Date.now() - started < 8000, 'the bound holds');
    assert.equal(r.status, 303);
    assert.equal(decodeURIComponent(r.headers.location.replace(/\+/g, ' ')).replace(/^.*saved=/, ''),
      'Checked 2 of 3 links to other servers: 1 broken, 0 moved. ' +
      '1 did not answer within 2 seconds and are not checked.');
    const after = cgi({ page: 'doc', query: 'path=/links-out.html' }).body;
    assert.match(after, new RegExp(`${b}/status/200 <span class="muted">\\(ok\\)`));
    assert.match(after, new RegExp(`${b}/status/404(#part)? <span class="broken">\\(broken: HTTP 404\\)`));
    assert.doesNotMatch(after, /slow\/30 <span/, 'the slow one stays unchecked');
    const report = cgi({ page: 'external' }).body;
    assert.match(report, /<p id="summary">\d+ addresses: 1 broken, 0 moved/);
    // Without a token nothing is asked.
    const stats = fs.readFileSync(`${dir}/fixture.stats`, 'utf8');
    assert.equal(cgi({ method: 'POST', page: 'checkext', body: 'path=/links-out.html' }).status, 403);
    assert.equal(fs.readFileSync(`${dir}/fixture.stats`, 'utf8'), stats);
  } finally {
    fixture.stop();
  }
});

test('folders are copied and renamed as previewed, the links to them rewritten', () => {
  const kim = tokenOf('kim');
  const copy = 'op=copy&path=/news/&to=/news-copy/';
  const preview = cgi({ page: 'change', query: copy });
  assert.equal(preview.status, 200);
  const listed = [...preview.body.matchAll(/<tr><td>(\/news\/[^<]*)<\/td><td>(\/news-copy\/[^<]*)<\/td><\/tr>/g)]
    .map((m) => [m[1], m[2]]);
  const news = fs.readdirSync(`${site}/news`).filter((f) => f.endsWith('.html')).sort();
  assert.deepEqual(listed.map(([from]) => from).sort(), news.map((f) => `/news/${f}`));
  assert.equal(cgi({ method: 'POST', page: 'apply', body: `token=${kim}&${copy}` }).status, 200);
  for (const [from, to] of listed) {
    assert.equal(fs.readFileSync(`${site}${to}`, 'utf8'), fs.readFileSync(`${site}${from}`, 'utf8'), to);
    assert.match(cgi({ page: 'doc', query: `path=${encodeURIComponent(to)}` }).body, /id="title">/, to);
  }
  // A folder rename moves every document and rewrites the links that
  // lead into it from outside.
  const rename = 'op=rename&path=/news-copy/&to=/old-news/';
  const planned = cgi({ page: 'change', query: rename }).body;
  assert.match(planned, /<table id="moves">/);
  const done = cgi({ method: 'POST', page: 'apply', body: `token=${kim}&${rename}` });
  assert.equal(done.status, 200);
  assert.ok(!fs.existsSync(`${site}/news-copy`) || fs.readdirSync(`${site}/news-copy`).every((f) => f === 'RCS'));
  for (const [, to] of listed) {
    const now = to.replace('/news-copy/', '/old-news/');
    const page = cgi({ page: 'doc', query: `path=${encodeURIComponent(now)}` });
    assert.equal(page.status, 200, now);
    assert.doesNotMatch(page.body, /<li class="broken">/, `${now} keeps its links`);
  }
});

test('validation shows the checker report and the broken links, escaped', () => {
  fs.writeFileSync(`${site}/bad.html`, '<html><head><title>Bad</title></head><body>' +
    '<p><b>bold <i>x</b></i> <a href="nowhere.html">x</a></p></body></html>\n');
  assert.equal(cgi({ method: 'POST', page: 'record', body: `token=${tokenOf('kim')}` }).status, 303);
  const r = cgi({ page: 'validate', query: 'path=/bad.html' });
  assert.equal(r.status, 200);
  assert.match(r.body, /<p class="broken">Broken links: \/nowhere\.html<\/p>/);
  if (/id="checker"/.test(r.body)) {
    assert.match(r.body, /The HTML checker did not run/);
  } else {
    assert.match(r.body, /<pre class="report">[^<]*&lt;i&gt;[^<]*never closed/);
  }
  assert.equal(cgi({ page: 'validate', query: 'path=/no-such.html' }).status, 404);
  const folder = cgi({ page: 'validate', query: 'path=/team/' });
  assert.equal(folder.status, 200);
  assert.match(folder.body, /<p class="ok">The checker reports nothing\.<\/p>|id="checker"/);
});

test('a copied page keeps its relative links, and a rename may leave the links that name it', () => {
  const kim = tokenOf('kim');
  const copy = 'op=copy&path=/news/2024-autumn.html&to=/copies/autumn.html';
  const preview = cgi({ page: 'change', query: copy }).body;
  assert.match(preview, /<table id="own">.*<td>\/copies\/autumn\.html<\/td><td class="num">\d+<\/td><td>index\.html<\/td><td>\.\.\/news\/index\.html<\/td>/);
  assert.equal(cgi({ method: 'POST', page: 'apply', body: `token=${kim}&${copy}` }).status, 200);
  assert.match(fs.readFileSync(`${site}/copies/autumn.html`, 'utf8'), /href="\.\.\/news\/index\.html#top"/);
  assert.doesNotMatch(cgi({ page: 'doc', query: 'path=/copies/autumn.html' }).body, /<li class="broken">/);
  // Renamed without rewriting: the link that named it is broken now, as
  // the preview said by listing no rewrite.
  const rename = 'op=rename&path=/copies/autumn.html&to=/copies/fall.html&nofix=1';
  fs.writeFileSync(`${site}/copies/index.html`, '<html><body><a href="autumn.html">a</a></body></html>\n');
  assert.equal(cgi({ method: 'POST', page: 'record', body: `token=${kim}` }).status, 303);
  const quiet = cgi({ page: 'change', query: rename }).body;
  assert.doesNotMatch(quiet, /id="rewrites"/);
  assert.match(quiet, /name="nofix" value="1"/, 'the confirmation keeps the choice');
  assert.equal(cgi({ method: 'POST', page: 'apply', body: `token=${kim}&${rename}` }).status, 200);
  assert.match(fs.readFileSync(`${site}/copies/index.html`, 'utf8'), /href="autumn\.html"/);
  assert.match(cgi({ page: 'doc', query: 'path=/copies/index.html' }).body, /<li class="broken">\/copies\/autumn\.html/);
});

test('the refusals of changes fit their cause', () => {
  const kim = tokenOf('kim');
  const lee = tokenOf('lee');
  assert.equal(cgi({ method: 'POST', page: 'lock', body: `token=${kim}&path=/worlds/lobby.wrl` }).status, 303);
  // A VRML world is edited in the page like an HTML document.
  assert.match(cgi({ page: 'edit', query: 'path=/worlds/lobby.wrl' }).body, /<textarea name="text" id="text"/);
  const cases = [
    ['lee', lee, 'lock', 'path=/worlds/lobby.wrl', 409, /it is locked by kim/],
    ['lee', lee, 'unlock', 'path=/worlds/lobby.wrl', 409, /it is locked by kim/],
    ['lee', lee, 'save', 'path=/worlds/lobby.wrl&text=x', 409, /it is locked by kim/],
    ['lee', lee, 'breaklock', 'path=/worlds/lobby.wrl&reason=%20', 400, /takes a reason/],
    ['lee', lee, 'breaklock', 'path=/about.html&reason=gone', 303, null],
    ['kim', kim, 'save', 'path=/no-such.html&text=x', 404, /not a recorded document/],
    ['kim', kim, 'checkext', 'path=/no-such.html', 404, /not a recorded document/],
    ['kim', kim, 'apply', 'op=explode&path=/about.html', 400, /Unknown change/],
    ['kim', kim, 'apply', 'op=rename&path=/about.html', 400, /names no target/],
    ['kim', kim, 'apply', 'op=rename&path=/team/&to=/team/sub/', 400, /inside itself/],
    ['kim', kim, 'apply', 'op=remove&path=/no-such.html', 404, /no-such\.html/],
  ];
  const before = fs.readFileSync(`${site}/worlds/lobby.wrl`, 'utf8');
  for (const [user, token, page, body, status, cause] of cases) {
    const r = cgi({ method: 'POST', page, user, body: `token=${token}&${body}` });
    assert.equal(r.status, status, `${user} ${page} ${body}`);
    if (cause) assert.match(r.body, cause, `${user} ${page} ${body}`);
  }
  assert.equal(fs.readFileSync(`${site}/worlds/lobby.wrl`, 'utf8'), before);
  // A break that earlier versions of the pages logged still shows.
  fs.appendFileSync(`${site}/.vantora/lock-breaks`, '1700000000\t/team/lee.html\tlee\tkim\tlee is away\n');
  assert.match(cgi({ page: 'doc', query: 'path=/team/lee.html' }).body,
    /id="last-break">Last lock break: lock of lee broken by kim at 2023-11-14T22:13:20Z: lee is away</);
  assert.equal(cgi({ method: 'POST', page: 'unlock', body: `token=${kim}&path=/worlds/lobby.wrl` }).status, 303);
});
