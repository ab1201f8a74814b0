// The tarball of `npm pack` installs into a fresh folder with no registry at hand, and works
// there: a program that imports the package by its name reads and patches a text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { packageDir } from './load.mjs';

function npmFound() {
  try {
    execFileSync('npm', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

test('the packed tarball installs with no registry and works', (t) => {
  if (!npmFound()) {
    t.skip('needs npm');
    return;
  }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'corvel-pack-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  // No registry: an address where nothing listens, and offline besides.
  const npm = (args, cwd) => execFileSync('npm', [...args, '--offline', '--no-audit', '--no-fund',
    '--registry', 'http://127.0.0.1:9/', '--cache', path.join(folder, 'cache')],
  { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  const packed = JSON.parse(npm(['pack', packageDir, '--json', '--pack-destination', folder], folder));
  assert.deepEqual(packed[0].files.map((f) => f.path).sort(),
    ['README.md', 'corvel.wasm', 'index.d.ts', 'index.js', 'package.json']);
  const app = path.join(folder, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), '{"name": "app", "private": true}\n');
  npm(['install', path.join(folder, packed[0].filename)], app);
  fs.writeFileSync(path.join(app, 'main.mjs'), `import { get, patch, Raw } from 'corvel';
const text = '[server]\\nport = 8080  # web\\n';
process.stdout.write(JSON.stringify([get(text, 'server.port'),
  patch(text, [['server.port', Raw('9090')], 'server.host="x"'])]));
`);
  const out = execFileSync(process.execPath, ['main.mjs'], { cwd: app, encoding: 'utf8' });
  assert.deepEqual(JSON.parse(out), ['8080  # web', '[server]\nport = 9090\nhost = "x"\n']);
  assert.ok(fs.existsSync(path.join(app, 'node_modules/corvel/index.d.ts')));
});
