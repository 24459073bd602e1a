// Shared set-up of the web tests: a scratch copy of the example site
// (with a hostile title, a hostile file name and a broken fragment added), recorded under
// version control; lighttpd serving it through scripts/serve on a free
// port; Chromium from the system, driven by playwright-core.
//
// Everything lives in a directory made with mkdtemp under TMPDIR, so that
// runs in other checkouts on the same machine never meet.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const source = process.env.VTWEB_SOURCE || path.resolve(import.meta.dirname, '../..');
export const build = process.env.VTWEB_BUILD || path.join(source, 'build');
export const vtweb = path.join(build, 'tools/vtweb/vtweb');
export const vtadmin = path.join(build, 'tools/vtadmin');
export const shots = process.env.VTWEB_SHOTS || path.join(build, 'tests/web/screenshots');

export const users = { kim: 'kim-secret-1', lee: 'lee-secret-2' };
export const hostileTitle = '<script>alert(1)</script>';
export const hostileName = '"><img src=x onerror=alert(1)>.html';
// The library's record keeps a title up to its first "</".
export const hostileTitleRecorded = '<script>alert(1)';

// A fresh site directory; returns { dir, site }.
export function makeSite(prefix) {
  const dir = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), prefix));
  const site = path.join(dir, 'site');
  fs.cpSync(path.join(source, 'examples/site'), site, { recursive: true });
  fs.writeFileSync(path.join(site, 'hostile.html'),
    `<html><head><title>${hostileTitle}</title></head><body>` +
    `<a href="index.html">home</a></body></html>\n`);
  fs.writeFileSync(path.join(site, hostileName),
    '<html><head><title>Odd name</title></head><body><a href="index.html">home</a></body></html>\n');
  // A link to an anchor its target lacks: a broken fragment.
  fs.appendFileSync(path.join(site, 'about.html'),
    '<p>Meet <a href="team/index.html#no-such-part">the team</a>.</p>\n');
  execFileSync(vtadmin, ['init', site, '--server-name', 'www.example.com', '--vcs'], { stdio: 'ignore' });
  execFileSync(vtadmin, ['record', site], { stdio: 'ignore' });
  // The hostile pages are linked from nowhere: the ignore list keeps them
  // out of the orphans.
  fs.writeFileSync(path.join(site, '.vantora/ignore'), '# test pages\n/hostile.html\n/"*\n');
  return { dir, site };
}

// The password file of `users`, in lighttpd's htpasswd format (apr1).
export function makeHtpasswd(dir) {
  const file = path.join(dir, 'htpasswd');
  let text = '';
  for (const [name, pw] of Object.entries(users)) {
    const hash = execFileSync('openssl', ['passwd', '-apr1', '-stdin'], { input: pw }).toString().trim();
    text += `${name}:${hash}\n`;
  }
  fs.writeFileSync(file, text, { mode: 0o600 });
  return file;
}

// Starts scripts/serve; resolves to { url, stop } once it listens.
export function startServer(site, htpasswd) {
  const child = spawn('sh', [path.join(source, 'scripts/serve'), site, '--port', '0',
    '--htpasswd', htpasswd, '--vtweb', vtweb, '--vtadmin', vtadmin],
  { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`serve did not start: ${err}`)), 20000);
    child.on('exit', (code) => reject(new Error(`serve ended (${code}): ${err}`)));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/at (http:\/\/127\.0\.0\.1:\d+)\//);
      if (m) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        const stop = () => new Promise((done) => {
          child.on('exit', done);
          try { process.kill(-child.pid, 'SIGTERM'); } catch { done(); }
        });
        resolve({ url: m[1], stop });
      }
    });
  });
}

// The fixture HTTP server of the external check's tests, on 127.0.0.1;
// resolves to { base, stop }.  Its figures go to DIR/fixture.stats.
export function startFixture(dir) {
  const child = spawn('python3', [`${source}/tests/support/http_fixture.py`, `${dir}/fixture.stats`],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error(`the fixture server ended (${code})`)));
    child.stdout.once('data', (d) => {
      child.removeAllListeners('exit');
      resolve({ base: `http://127.0.0.1:${String(d).trim()}`, stop: () => child.kill() });
    });
  });
}

// The system's Chromium: VTWEB_CHROMIUM, else chromium on PATH.
export function chromiumPath() {
  if (process.env.VTWEB_CHROMIUM) return process.env.VTWEB_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`]);
    if (r.status === 0) return r.stdout.toString().trim();
  }
  throw new Error('no chromium on PATH (set VTWEB_CHROMIUM)');
}

export async function launch() {
  const { chromium } = await import('playwright-core');
  const root = process.getuid && process.getuid() === 0;
  // Playwright makes a fresh profile directory for every launch.  The
  // sandbox is only given up when running as root, where Chromium needs it.
  return chromium.launch({
    executablePath: chromiumPath(),
    chromiumSandbox: !root,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

export async function shot(page, name) {
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
}
