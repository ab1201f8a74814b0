// The package's type declarations, as TypeScript reads them: types/use.ts, which calls every
// function as a program would and names what the types refuse, checks with tsc --strict.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { packageDir } from './load.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

function tscFound() {
  try {
    execFileSync('tsc', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

test('the type declarations take what the package takes', (t) => {
  if (!tscFound()) {
    t.skip('needs tsc (Debian\'s node-typescript)');
    return;
  }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'corvel-types-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const installed = path.join(folder, 'node_modules/corvel');
  fs.mkdirSync(installed, { recursive: true });
  for (const file of ['index.d.ts', 'package.json']) {
    fs.copyFileSync(path.join(packageDir, file), path.join(installed, file));
  }
  fs.copyFileSync(path.join(here, 'types/use.ts'), path.join(folder, 'use.ts'));
  try {
    execFileSync('tsc', ['--noEmit', '--strict', '--module', 'es2022', '--target', 'es2022',
      '--moduleResolution', 'node', 'use.ts'], { cwd: folder, encoding: 'utf8' });
  } catch (error) {
    assert.fail(`tsc finds faults:\n${error.stdout}`);
  }
});
