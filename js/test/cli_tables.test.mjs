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

// How each table's test runs a case (given the case and the texts the test names): the
// command line, the files and standard input it has, and what it expects.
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
  PositionCase: (c, constants) => ({
    args: c.args, input: c.input, files: { 'f.toml': constants.get('text') },
    expected: { status: c.status, out: c.out, err: c.err,
      files: { 'f.toml': constants.get('text'), ...Object.fromEntries(c.made) } },
    exactFiles: true,
  }),
  CheckCase: (c) => ({
    args: ['--check', 'config', 'patch', ...c.args], input: 'a = [1,\n',
    expected: { status: c.status, out: '', err: c.err }, prefix: c.err_is_prefix,
  }),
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
// outcome is not the engine's. The options stand before config and among the operands after
// the operation, up to a "--".
function command(args, files, input) {
  const o = { toml: '1.0', keys: 'plain' };
  const seen = new Set();
  // The place after the option at `i`; undefined for an operand, -1 for a fault of the options.
  const option = (i) => {
    const a = args[i];
    if (FLAGS.includes(a)) {
      if (seen.has(a)) {
        return -1;
      }
      seen.add(a);
      return i + 1;
    }
    const named = /^--(toml|keys)(=(.*))?$/s.exec(a);
    if (!named) {
      return undefined;
    }
    const given = named[2] === undefined ? args[i + 1] : named[3];
    const known = named[1] === 'toml' ? ['1.0', '1.1'] : ['plain', 'toml'];
    if (!known.includes(given)) {
      return -1;
    }
    o[named[1]] = given;
    return named[2] === undefined ? i + 2 : i + 1;
  };
  let i = 0;
  while (i < args.length && args[i] !== 'config') {
    i = option(i) ?? -1;
    if (i < 0) {
      return null;
    }
  }
  const operation = args[i + 1];
  if (i === args.length || (operation !== 'get' && operation !== 'patch')) {
    return null;
  }
  const operands = [];
  let ended = false;
  for (let j = i + 2; j < args.length;) {
    const next = ended ? undefined : args[j] === '--' ? j + 1 : option(j);
    if (next === -1) {
      return null;
    }
    ended ||= args[j] === '--';
    if (next === undefined) {
      operands.push(args[j]);
      j += 1;
    } else {
      j = next;
    }
  }
  const [file, ...rest] = operands;
  const has = (flag) => seen.has(flag);
  if (operation === 'get' ? rest.length === 0 || has('--diff') || has('--check') ||
      has('--existing') : file === undefined || has('--json') || (has('--diff') && has('--check'))) {
    return null;
  }
  const exists = file === '-' || files.has(file);
  if ((!exists && (operation === 'get' || has('--existing') || file === '.')) ||
      files.get(file) === null) {
    return null;
  }
  const old = file === '-' ? input ?? '' : files.get(file) ?? '';
  const options = { toml: o.toml, keys: o.keys };
  // With --check, a fault is a status of its own: it cannot tell.
  const failed = (error) => ({
    status: error.kind === 'bad_argument' || has('--check') ? 2 : 1, out: '',
    err: `${error.message}\n`,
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
        const constants = new Map([...table.constants].map(([k, v]) => [k, text(v)]));
        const run = RUNS[table.type](c, constants);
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
        if (run.exactFiles) {
          assert.deepEqual([...files.keys()].sort(), Object.keys(expected.files).sort(), name);
        }
      }
      // A table whose cases all went to the command alone would say the reading went wrong.
      if (table.type !== 'OptionFaultCase') {
        assert.ok(ran > 0, `no case of ${table.test} ran through the package`);
      }
    }
  });
