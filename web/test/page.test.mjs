// The page in a real browser: Debian's chromium, driven by npm's puppeteer-core (from the
// folder CORVEL_TEST_NODE_MODULES names), loads it from a static server on the loopback with
// the package under test in lib/, takes a pasted file and typed edits, and shows the diff, the
// new text, or the tool's message with the line it points at; it saves the new file, keeps
// working offline, and fits a narrow window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = process.env.CORVEL_SOURCE_DIR ?? path.resolve(here, '../..');
const packageDir = process.env.CORVEL_PACKAGE ?? path.join(sourceDir, 'build/wasm/package');
const modules = process.env.CORVEL_TEST_NODE_MODULES ?? path.join(sourceDir, 'tools/node/node_modules');

function chromium() {
  if (process.env.CORVEL_CHROMIUM) {
    return process.env.CORVEL_CHROMIUM;
  }
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

function puppeteer() {
  try {
    return createRequire(path.join(modules, 'x.js'))('puppeteer-core');
  } catch {
    return null;
  }
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.ts': 'text/plain' };

// Serves web/ with the package under test as lib/.
function serve() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const relative = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
    const file = relative.startsWith('lib/') ? path.join(packageDir, relative.slice(4))
      : path.join(sourceDir, 'web', relative);
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'text/plain' });
      response.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const browserPath = chromium();
const driver = puppeteer();
const missing = !browserPath ? 'chromium' : !driver ? `puppeteer-core in ${modules}` : null;

let server;
let browser;
let page;
let profile;

before(async () => {
  if (missing) {
    return;
  }
  server = await serve();
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvel-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium will not start as root with its sandbox; a user's run keeps it.
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox');
  }
  browser = await driver.launch({ executablePath: browserPath, headless: true, args });
  page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) {
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

const FILE = '[server]\nport = 8080  # web\nhost = "a"\n';

// Replaces the text of a text area as a paste does, or types into it key by key.
async function paste(selector, text) {
  await page.$eval(selector, (area) => { area.value = ''; });
  await page.focus(selector);
  await page.keyboard.sendCharacter(text);
}

async function shown(selector) {
  return page.$eval(selector, (e) => (e.hidden ? null : e.textContent));
}

test('a pasted file and a typed edit show the diff that --diff prints', { skip: missing ? `needs ${missing}` : false }, async () => {
  await paste('#file', FILE);
  await page.focus('#edits');
  await page.keyboard.type('server.port=9090');
  assert.equal(await shown('#diff'),
    '--- config.toml\n+++ config.toml\n@@ -1,3 +1,3 @@\n [server]\n-port = 8080  # web\n+port = 9090\n host = "a"\n');
  assert.equal(await shown('#error'), null);
  await page.click('input[value="text"]');
  assert.equal(await shown('#text'), '[server]\nport = 9090\nhost = "a"\n');
  await page.click('input[value="diff"]');
});

test('a bad edit shows the message and the edit it comes from', { skip: missing ? `needs ${missing}` : false }, async () => {
  await paste('#file', FILE);
  await paste('#edits', 'server.host="b"\nserver.port.x=1');
  assert.equal(await shown('#error'), "edit on line 2: server.port.x=1\n\n'port' is not a table");
  assert.equal(await page.$eval('#save', (b) => b.disabled), true);
  await paste('#file', 'a = [1,\n');
  const message = await shown('#error');
  assert.ok(message.startsWith('file line 1: a = [1,\n\nTOML parse error at line 1, column 9\n'), message);
});

test('the options choose the key language, and the save button gives the new file', { skip: missing ? `needs ${missing}` : false }, async () => {
  await paste('#file', '[[bin]]\nname = "a"\n');
  await paste('#edits', 'bin[0].name="b"');
  await page.select('#keys', 'toml');
  assert.equal(await shown('#error'), null);
  await page.evaluate(() => {
    window.saved = null;
    URL.createObjectURL = (blob) => {
      blob.text().then((t) => { window.saved = t; });
      return 'blob:saved';
    };
  });
  await page.keyboard.down('Control');
  await page.keyboard.press('s');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.saved !== null);
  assert.equal(await page.evaluate(() => window.saved), '[[bin]]\nname = "b"\n');
  await page.select('#keys', 'plain');
});

test('it works offline once loaded, and fits a narrow window', { skip: missing ? `needs ${missing}` : false }, async () => {
  await page.setOfflineMode(true);
  await paste('#file', 'a = 1\n');
  await paste('#edits', 'b=2');
  assert.equal(await shown('#diff'), '--- config.toml\n+++ config.toml\n@@ -1 +1,2 @@\n a = 1\n+b = 2\n');
  await page.setOfflineMode(false);
  await page.setViewport({ width: 360, height: 800 });
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 360, `the page is ${width} pixels wide in a window of 360`);
});
