// The cases of the command's own end-to-end tables (tests/cli/cli_test.cc), run through the
// package: a small stand-in for the command, over texts held in memory, gives each case the
// package's results, which must be what the command gave there, byte for byte. Cases whose
// outcome is the front end's (usage, help, the TOML version variable) or the file system's
// (missing files, directories, bytes that are not UTF-8) are left to the command's tests.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { readCaseTables } from './cpp_tables.mjs';
import corvel, { sourceDir } from './load.mjs';

// How each table's test runs a case: the command line, the files and standard input it has,
// and what it expects.
const RUNS = {
  DispatchCase: (c) => ({ args: c.args, expected: c, prefix: c.err_is_prefix }),
  PatchCase: (c) => ({
    args: ['config', 'patch', 'config.toml', ...c.args],
    files: c.before === null ? {} : { 'config.toml': c.before },
    expected: { status: c.status, out: '', err: c.err, files: { 'config.toml': c.after } },
    prefix: c.err_is_prefix,
  }),
  VersionCase: (c) => ({
    args: c.args, variable: c.variable, expected: c, skipOut: c.args[0] === '--help',
  }),
  OptionFaultCase: (c) => ({
    args: c.args, input: 'a = [\n', expected: { status: 2, out: '', err: c.err },
  }),
  StreamCase: (c) => ({ args: c.args, input: c.input, expected: c }),
  PreviewCase: (c) => {
    let options = 0;
    while (options < c.args.length && c.args[options].startsWith('--')) {
      options += 1;
    }
    return {
      args: [...c.args.slice(0, options), 'config', 'patch', 'f.toml', ...c.args.slice(options)],
      files: c.before === null ? {} : { 'f.toml': c.before },
      expected: { status: c.status, out: c.out, err: c.err, files: { 'f.toml': c.before } },
    };
  },
  ExistingCase: (c) => ({
    args: [...(c.toml_keys ? ['--keys', 'toml'] : []), '--existing', 'config', 'patch', 'f.toml',
      ...c.args],
    files: c.before === null ? {} : { 'f.toml': c.before },
    expected: { status: c.status, out: '', err: c.err, files: { 'f.toml': c.after } },
  }),
};
// Tables of what the file system does: links, permission bits, interrupted rewrites.
const FILE_SYSTEM_TABLES = new Set(['LinkCase', 'ModeCase', 'InterruptCase']);

const FLAGS = ['--json', '--diff', '--check', '--existing'];

// What the command does with `args`, over the texts of `files` (a Map that a patch changes;
// null for bytes that are not UTF-8) and standard input: { status, out, err }; null where the
// outcome is not the engine's.
function command(args, files, input) {
  const o = { toml: '1.0', keys: 'plain' };
  const seen = new Set();
  let i = 0;
  for (; i < args.length && args[i] !== 'config'; i += 1) {
    let [name, given] = args[i].split(/=(.*)/s);
    if (FLAGS.includes(args[i]) && !seen.has(args[i])) {
      seen.add(args[i]);
      continue;
    }
    if (name !== '--toml' && name !== '--keys') {
      return null;
    }
    if (given === undefined) {
      i += 1;
      given = args[i];
    }
    if (name === '--toml' ? given !== '1.0' && given !== '1.1' : given !== 'plain' && given !== 'toml') {
      return null;
    }
    o[name.slice(2)] = given;
  }
  const [operation, file, ...rest] = args.slice(i + 1);
  if (i === args.length || args.slice(i + 1).some((a) => a.startsWith('--'))) {
    return null;
  }
  const has = (flag) => seen.has(flag);
  if (operation === 'get' ? rest.length === 0 || has('--diff') || has('--check') ||
      has('--existing') : operation !== 'patch' || file === undefined || has('--json') ||
      (has('--diff') && has('--check'))) {
    return null;
  }
  const exists = file === '-' || files.has(file);
  if ((!exists && (operation === 'get' || has('--existing') || file === '.')) ||
      files.get(file) === null) {
    return null;
  }
  const old = file === '-' ? input ?? '' : files.get(file) ?? '';
  const options = { toml: o.toml, keys: o.keys };
  const failed = (error) => ({
    status: error.kind === 'bad_argument' ? 2 : 1, out: '', err: `${error.message}\n`,
  });
  try {
    if (operation === 'get') {
      const found = (has('--json') ? corvel.json : corvel.get)(old, rest[0], options);
      return found === undefined ? { status: 1, out: '', err: '' }
        : { status: 0, out: `${found}\n`, err: '' };
    }
    const now = corvel.patch(old, rest, { ...options, existing: has('--existing') });
    if (has('--check')) {
      return { status: exists && now === old ? 0 : 1, out: '', err: '' };
    }
    if (has('--diff')) {
      return { status: 0, out: corvel.diff(old, now, file), err: '' };
    }
    if (file === '-') {
      return { status: 0, out: now, err: '' };
    }
    files.set(file, now);
    return { status: 0, out: '', err: '' };
  } catch (error) {
    if (!(error instanceof corvel.CorvelError)) {
      throw error;
    }
    return failed(error);
  }
}

// A byte string of the tables as text; null for bytes that are not UTF-8, which a JavaScript
// string cannot hold.
function text(bytes) {
  if (bytes === null || bytes === undefined) {
    return bytes;
  }
  if (Array.isArray(bytes)) {
    const texts = bytes.map(text);
    return texts.includes(null) ? null : texts;
  }
  if (typeof bytes !== 'object') {
    return bytes;
  }
  const decoded = bytes.toString('utf8');
  return Buffer.from(decoded, 'utf8').equals(bytes) ? decoded : null;
}

const source = path.join(sourceDir, 'tests/cli/cli_test.cc');

test('every case of the command tables that the engine decides comes out of the package the same',
  (t) => {
    if (!fs.existsSync(source)) {
      t.skip(`needs ${source}`);
      return;
    }
    const tables = readCaseTables(fs.readFileSync(source, 'utf8'), new Set(Object.keys(RUNS)));
    for (const table of tables) {
      if (FILE_SYSTEM_TABLES.has(table.type)) {
        continue;
      }
      assert.ok(table.type in RUNS, `${table.test} has a table of ${table.type}, which this test ` +
        'does not know: run its cases here, or name it a table of the file system');
      let ran = 0;
      for (const bytes of table.cases) {
        const c = Object.fromEntries(Object.entries(bytes).map(([k, v]) => [k, text(v)]));
        if (Object.keys(c).some((k) => c[k] === null && bytes[k] !== null)) {
          continue;
        }
        const run = RUNS[table.type](c);
        const files = new Map([...table.files].map(([k, v]) => [k, text(v)]));
        for (const [k, v] of Object.entries(run.files ?? {})) {
          files.set(k, v);
        }
        if (run.input === null || (run.variable !== null && run.variable !== undefined)) {
          continue;
        }
        const outcome = command(run.args, files, run.input);
        if (outcome === null) {
          continue;
        }
        ran += 1;
        const name = `${table.test}: ${c.name}`;
        const { expected } = run;
        assert.equal(outcome.status, expected.status, name);
        if (!run.skipOut) {
          assert.equal(outcome.out, expected.out, name);
        }
        if (run.prefix) {
          assert.equal(outcome.err.slice(0, expected.err.length), expected.err, name);
        } else {
          assert.equal(outcome.err, expected.err, name);
        }
        for (const [file, content] of Object.entries(expected.files ?? {})) {
          assert.equal(files.get(file) ?? null, content, `${name}: ${file}`);
        }
      }
      // A table whose cases all went to the command alone would say the reading went wrong.
      if (table.type !== 'OptionFaultCase') {
        assert.ok(ran > 0, `no case of ${table.test} ran through the package`);
      }
    }
  });
