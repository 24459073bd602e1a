// The web front end in a real browser: Chromium, driven by Playwright,
// against lighttpd serving vtweb for a scratch copy of the example site.
// Every scenario leaves a screenshot in the build tree
// (tests/web/screenshots).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

let server;
let browser;
let site;
let dir;
const alerts = [];

async function signIn(user) {
  const context = await browser.newContext({
    httpCredentials: { username: user, password: h.users[user] },
    viewport: { width: 1100, height: 800 },
  });
  const page = await context.newPage();
  // No script of the site may ever run: an alert fails the run.  The
  // pages' own confirmations are accepted.
  page.on('dialog', (d) => {
    if (d.type() === 'confirm') return d.accept();
    alerts.push(d.message());
    return d.dismiss();
  });
  return page;
}

const go = (page, p) => page.goto(`${server.url}/vtweb/${p}`);

before(async () => {
  // The pages' check of links to other servers asks the local fixture
  // server only, never through a proxy.
  for (const v of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'ALL_PROXY', 'all_proxy']) delete process.env[v];
  ({ dir, site } = h.makeSite('vtweb-browser-'));
  server = await h.startServer(site, h.makeHtpasswd(dir));
  browser = await h.launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(alerts, [], 'a script of the site ran in the pages');
});

test('signing in shows the overview with the site counts', async () => {
  const page = await signIn('kim');
  await go(page, 'overview');
  await assert.doesNotReject(page.getByText('signed in as').waitFor());
  assert.match(await page.locator('header .user').innerText(), /kim/);
  assert.equal(await page.locator('#count-docs .n').innerText(), '18');
  assert.equal(await page.locator('#count-broken .n').innerText(), '1');
  assert.equal(await page.locator('#count-fragments .n').innerText(), '1');
  assert.equal(await page.locator('#count-orphans .n').innerText(), '1');
  await h.shot(page, 'overview');
  await page.context().close();
});

test('browsing folders and searching', async () => {
  const page = await signIn('kim');
  await go(page, 'browse');
  await page.getByRole('link', { name: '/news/', exact: true }).click();
  await assert.doesNotReject(page.getByRole('link', { name: '/news/2024-autumn.html' }).waitFor());
  assert.match(await page.locator('table.docs').innerText(), /Autumn: open day/);
  await h.shot(page, 'browse');
  // A folder is renamed as a whole: the preview lists every document.
  await page.getByRole('link', { name: 'Rename this folder' }).click();
  await page.locator('#to').fill('/updates/');
  await page.getByRole('button', { name: 'Preview' }).click();
  assert.deepEqual((await page.locator('#moves td:first-child').allInnerTexts()).sort(),
    ['/news/2024-autumn.html', '/news/2024-spring.html', '/news/index.html']);
  assert.ok(await page.getByRole('button', { name: 'Rename now' }).isVisible());
  await go(page, 'overview');
  await page.locator('input[name=q]').fill('lantern');
  await page.getByRole('button', { name: 'Search' }).click();
  assert.match(await page.locator('#hits').innerText(), /^2 documents/);
  await page.context().close();
});

test('the broken link and the orphan of the example site are found', async () => {
  const page = await signIn('kim');
  await go(page, 'overview');
  await page.locator('#count-broken').click();
  const lineOf = (file, text) => fs.readFileSync(path.join(site, file), 'utf8').split('\n')
    .findIndex((l) => l.includes(text)) + 1;
  // Missing documents and missing anchors are told apart.
  assert.deepEqual(await page.locator('h3.missing-document').allInnerTexts(),
    ['/products/datasheets/lantern-data.html']);
  assert.match(await page.locator('ul.missing-document').innerText(),
    new RegExp(`/products/widget.html line ${lineOf('products/widget.html', 'lantern-data.html')}\\b`));
  assert.deepEqual(await page.locator('h3.missing-anchor').allInnerTexts(),
    ['/team/index.html#no-such-part']);
  assert.match(await page.locator('ul.missing-anchor').innerText(),
    new RegExp(`/about.html line ${lineOf('about.html', 'no-such-part')}\\b`));
  await h.shot(page, 'broken-links');
  await go(page, 'orphans');
  assert.deepEqual(await page.locator('#orphans li a').allInnerTexts(), ['/drafts/old-launch.html']);
  await h.shot(page, 'orphans');
  await go(page, 'external');
  assert.match(await page.locator('#summary').innerText(), /^\d+ addresses: 0 broken, 0 moved, \d+ not checked yet/);
  assert.match(await page.locator('#external').innerText(), /not checked yet/);
  await go(page, 'tree?depth=2');
  const tree = await page.locator('#tree').innerText();
  assert.equal(tree.split('\n').filter((l) => l === '/news/index.html').length, 1,
    'each page is expanded once');
  await h.shot(page, 'link-tree');
  await go(page, 'graph?dir=/products/');
  const img = page.locator('#graph');
  await img.waitFor();
  assert.ok(await img.evaluate((el) => el.complete && el.naturalWidth > 0), 'the picture loads');
  await h.shot(page, 'graph');
  await page.context().close();
});

test('lock, edit, save and unlock, with the history and a difference', async () => {
  const page = await signIn('kim');
  await go(page, 'doc?path=/news/2024-autumn.html');
  await page.getByRole('button', { name: 'Lock for editing' }).click();
  await page.locator('#text').waitFor();
  const text = await page.locator('#text').inputValue();
  await page.locator('#text').fill(text.replace('</body>',
    '<p>Doors open at ten. <a href="missing-page.html">Map</a> <a href="index.html#nowhere">Hours</a></p>\n</body>'));
  await page.locator('#message').fill('Opening hours & a map');
  await h.shot(page, 'edit');
  await page.getByRole('button', { name: 'Save' }).click();
  const notice = await page.locator('#notice').innerText();
  assert.match(notice, new RegExp('^Saved\\. 1 broken link: /news/missing-page\\.html \\(line (\\d+)\\)\\. ' +
    '1 link to a missing anchor: /news/index\\.html#nowhere \\(line \\1\\)\\.$'));
  assert.match(await page.locator('#lock').innerText(), /locked by kim/);
  assert.deepEqual(await page.locator('#linked-from li').allInnerTexts(), ['/news/index.html'],
    'who links to it');
  assert.match(await page.locator('#links li.broken').allInnerTexts().then((a) => a.join('\n')),
    /^\/news\/missing-page\.html \(broken\)\n\/news\/index\.html#nowhere \(missing anchor, line \d+\)$/);
  const first = page.locator('#history tr').nth(1);
  assert.match(await first.innerText(), /1\.2\s+\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\s+kim\s+Opening hours & a map/);
  await h.shot(page, 'history');
  // The live document opens in a new tab; revision 1.1 is the text before.
  const live = page.getByRole('link', { name: 'View the live document' });
  assert.equal(await live.getAttribute('target'), '_blank');
  const [tab] = await Promise.all([page.context().waitForEvent('page'), live.click()]);
  await tab.waitForLoadState();
  assert.match(await tab.content(), /Doors open at ten/);
  await tab.close();
  await page.getByRole('link', { name: '1.1', exact: true }).click();
  assert.equal((await page.locator('#text').innerText()).trimEnd(), text.trimEnd());
  await page.goBack();
  await page.getByRole('button', { name: 'Show the difference' }).click();
  assert.match(await page.locator('#diff .add').allInnerTexts().then((a) => a.join('\n')),
    /Doors open at ten/);
  await h.shot(page, 'diff');
  // A file uploaded in place of the text is a revision as well.
  await go(page, 'edit?path=/news/2024-autumn.html');
  const upload = page.locator('form[enctype="multipart/form-data"]');
  await upload.locator('input[type=file]').setInputFiles({
    name: 'autumn.html', mimeType: 'text/html',
    buffer: Buffer.from('<html><head><title>Autumn: open day</title></head>\n<body><p>Uploaded.</p></body></html>\n'),
  });
  await upload.locator('input[name=message]').fill('uploaded');
  await upload.getByRole('button', { name: 'Upload' }).click();
  assert.match(await page.locator('#notice').innerText(), /Saved\. Every local link leads to a document/);
  assert.match(await page.locator('#history tr').nth(1).innerText(), /1\.3\s+\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\s+kim\s+uploaded/);
  await go(page, 'doc?path=/news/2024-autumn.html');
  await page.getByRole('button', { name: 'Unlock' }).click();
  assert.equal(await page.locator('#lock').innerText(), 'not locked');
  assert.match(fs.readFileSync(path.join(site, 'news/2024-autumn.html'), 'utf8'), /Uploaded\./);
  await page.context().close();
});

test('a second user is refused while the first holds the lock, and may break it with a reason', async () => {
  const kim = await signIn('kim');
  await go(kim, 'doc?path=/team/kim.html');
  await kim.getByRole('button', { name: 'Lock for editing' }).click();
  await kim.locator('#text').waitFor();
  const lee = await signIn('lee');
  await go(lee, 'doc?path=/team/kim.html');
  assert.match(await lee.locator('#held').innerText(), /kim holds the lock/);
  assert.equal(await lee.getByRole('link', { name: 'Edit' }).count(), 0, 'no edit offered');
  await go(lee, 'edit?path=/team/kim.html');
  assert.match(await lee.locator('#held').innerText(), /kim holds the lock/);
  assert.equal(await lee.locator('#text').count(), 0, 'no save offered');
  await h.shot(lee, 'locked-by-other');
  // A save sent anyway, with lee's own valid token, is refused.
  await go(lee, 'overview');
  const token = await lee.locator('input[name=token]').first().inputValue();
  const before = fs.readFileSync(path.join(site, 'team/kim.html'), 'utf8');
  const r = await lee.request.post(`${server.url}/vtweb/save`,
    { form: { token, path: '/team/kim.html', text: '<html>lee was here</html>' } });
  assert.equal(r.status(), 409);
  assert.equal(fs.readFileSync(path.join(site, 'team/kim.html'), 'utf8'), before);
  await go(lee, 'doc?path=/team/kim.html');
  await lee.locator('input[name=reason]').fill('kim is away until Monday');
  await lee.getByRole('button', { name: 'Break the lock' }).click();
  assert.equal(await lee.locator('#lock').innerText(), 'not locked');
  assert.match(await lee.locator('#last-break').innerText(),
    /Last lock break: lock of kim broken by lee at \S+: kim is away until Monday/);
  assert.match(await lee.locator('#history').innerText(), /\S\nlock of kim broken by lee at \S+: kim is away/,
    'the break is in the history too, on a line of its own below the message');
  await h.shot(lee, 'lock-broken');
  await kim.context().close();
  await lee.context().close();
});

// The rows of the table `sel` as arrays of cell texts, the heading left out.
const rows = (page, sel) => page.locator(`${sel} tr`).evaluateAll((trs) =>
  trs.slice(1).map((tr) => [...tr.cells].map((td) => td.innerText)));

// The texts of the site's HTML documents by site path.
function htmlTexts() {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(path.join(site, d), { withFileTypes: true })) {
      const rel = path.posix.join(d, e.name);
      if (e.isDirectory() && e.name !== 'RCS' && e.name !== '.vantora') walk(rel);
      else if (e.isFile() && e.name.endsWith('.html')) out[`/${rel}`] = fs.readFileSync(path.join(site, rel), 'utf8');
    }
  };
  walk('');
  return out;
}

// `text` with the edits [document, line, old, new] of one document made,
// each in its line after the one before it.
function applyEdits(text, edits) {
  const lines = text.split('\n');
  const from = {};
  for (const [, line, oldText, newText] of edits) {
    const l = Number(line) - 1;
    const at = lines[l].indexOf(oldText, from[l] || 0);
    assert.ok(at >= 0, `line ${line} holds ${oldText}`);
    lines[l] = lines[l].slice(0, at) + newText + lines[l].slice(at + oldText.length);
    from[l] = at + newText.length;
  }
  return lines.join('\n');
}

test('a move previews every link it will rewrite, and the change does just that', async () => {
  const page = await signIn('kim');
  const before = htmlTexts();
  await go(page, 'doc?path=/news/2024-spring.html');
  await page.getByRole('link', { name: 'Move', exact: true }).click();
  await page.locator('#to').fill('/archive/');
  await page.getByRole('button', { name: 'Preview' }).click();
  const moves = await rows(page, '#moves');
  assert.deepEqual(moves, [['/news/2024-spring.html', '/archive/2024-spring.html']]);
  const planned = await rows(page, '#rewrites');
  assert.ok(planned.some(([doc, , oldText, newText]) => doc === '/news/index.html' &&
    oldText === '2024-spring.html' && newText.endsWith('archive/2024-spring.html')), JSON.stringify(planned));
  // Its own relative link to the news page is kept pointing there.
  const own = await rows(page, '#own');
  assert.ok(own.some(([doc, , oldText, newText]) => doc === '/archive/2024-spring.html' &&
    oldText === 'index.html' && newText.endsWith('news/index.html')), JSON.stringify(own));
  assert.deepEqual(htmlTexts(), before, 'the preview changes nothing');
  await h.shot(page, 'move-preview');
  await page.getByRole('button', { name: 'Move now' }).click();
  assert.deepEqual(await rows(page, '#moves'), moves, 'the moves made are the ones previewed');
  assert.deepEqual(await rows(page, '#rewrites'), planned);
  assert.deepEqual(await rows(page, '#own'), own);
  await h.shot(page, 'move-done');
  // Every document is its old text with the previewed edits made, no
  // more: the preview showed all that changed.
  const expected = { ...before };
  for (const [from, to] of moves) { expected[to] = expected[from]; delete expected[from]; }
  for (const doc of Object.keys(expected)) {
    const edits = [...own, ...planned].filter(([d]) => d === doc);
    if (edits.length) expected[doc] = applyEdits(expected[doc], edits);
  }
  assert.deepEqual(htmlTexts(), expected);
  for (const doc of ['/news/index.html', '/archive/2024-spring.html']) {
    await go(page, `doc?path=${doc}`);
    assert.doesNotMatch(await page.locator('#links').innerText(), /broken/, doc);
  }
  assert.match(await page.locator('#links').innerText(), /\/news\/index\.html/);
  await page.context().close();
});

test('a hostile title and file name show as text and run nothing', async () => {
  const page = await signIn('kim');
  await go(page, 'browse?dir=/');
  const table = await page.locator('table.docs').innerText();
  assert.ok(table.includes(h.hostileTitleRecorded), 'the title shows as text');
  assert.ok(table.includes(`/${h.hostileName}`), 'the file name shows as text');
  assert.equal(await page.locator('main img').count(), 0, 'no element came from a name');
  assert.equal(await page.locator('main script').count(), 0);
  await h.shot(page, 'hostile');
  await page.getByRole('link', { name: `/${h.hostileName}` }).click();
  assert.equal(await page.locator('h1').innerText(), `/${h.hostileName}`);
  await go(page, 'doc?path=/hostile.html');
  assert.equal(await page.locator('#title').innerText(), h.hostileTitleRecorded);
  assert.deepEqual(alerts, []);
  await page.context().close();
});

test('a forged change is refused and changes nothing', async () => {
  const page = await signIn('kim');
  await go(page, 'overview');
  const token = await page.locator('input[name=token]').first().inputValue();
  const file = path.join(site, 'about.html');
  const before = fs.readFileSync(file, 'utf8');
  const forged = [
    [{ path: '/about.html', text: '<html>forged</html>' }, 'no token'],
    [{ token: '0'.repeat(64), path: '/about.html', text: '<html>forged</html>' }, 'a made-up token'],
  ];
  for (const [form, what] of forged) {
    const r = await page.request.post(`${server.url}/vtweb/save`, { form });
    assert.equal(r.status(), 403, what);
  }
  // lee's token is not kim's.
  const lee = await signIn('lee');
  await go(lee, 'overview');
  const leeToken = await lee.locator('input[name=token]').first().inputValue();
  assert.notEqual(leeToken, token);
  const r = await page.request.post(`${server.url}/vtweb/lock`,
    { form: { token: leeToken, path: '/about.html' } });
  assert.equal(r.status(), 403);
  // A change asked for with a GET is refused.
  const g = await page.request.get(`${server.url}/vtweb/lock?path=/about.html&token=${token}`);
  assert.equal(g.status(), 405);
  await go(page, 'save?path=/about.html');
  assert.match(await page.locator('#cause').innerText(), /POST/);
  await h.shot(page, 'forged-refused');
  assert.equal(fs.readFileSync(file, 'utf8'), before);
  await go(page, 'doc?path=/about.html');
  assert.equal(await page.locator('#lock').innerText(), 'not locked');
  await lee.context().close();
  await page.context().close();
});

test('a new page is recorded from the overview, and its links to other servers checked', async () => {
  const fixture = await h.startFixture(dir);
  try {
    fs.writeFileSync(path.join(site, 'news/links.html'), '<html><head><title>Links</title></head><body>' +
      `<a href="${fixture.base}/status/200">fine</a> <a href="${fixture.base}/status/410">gone</a>` +
      '</body></html>\n');
    const page = await signIn('kim');
    await go(page, 'overview');
    await page.getByRole('button', { name: 'Record what changed' }).click();
    assert.match(await page.locator('.notice').innerText(), /recorded 1 document/);
    await go(page, 'doc?path=/news/links.html');
    await page.getByRole('button', { name: 'Check the links to other servers now' }).click();
    assert.equal(await page.locator('#notice').innerText(),
      'Checked 2 of 2 links to other servers: 1 broken, 0 moved.');
    const links = await page.locator('#links').innerText();
    assert.match(links, new RegExp(`${fixture.base}/status/200 \\(ok\\)`));
    assert.match(links, new RegExp(`${fixture.base}/status/410 \\(broken: HTTP 410\\)`));
    await h.shot(page, 'external-checked');
    await page.context().close();
  } finally {
    fixture.stop();
  }
});
