// Times the JavaScript package beside the JavaScript TOML libraries and the native command, on
// the 1 MB files of the benchmark corpus; run by js_bench.sh, which writes bench/RESULTS-js.md.
//
//   node bench/js_bench.mjs --package DIR --peers DIR --tool BINARY --corpus DIR [--quick]
//
// For each shape, in one run and in turns, so that the load of a shared machine falls on all
// alike (medians of warm calls; the first call of the package is shown apart):
//   patch    the package's patch of one key       against @decimalturn/toml-patch's
//            patch(before, parse(after))
//   value    the package's value(text, "")        against smol-toml's parse(text)
//   command  the package's patch                  against `corvel-core config patch - KEY=...`
//            with the file on standard input and the new text on standard output, the whole
//            process (hyperfine)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const SHAPES = ['lock', 'wide', 'mixed', 'deep'];
const TARGETS = { patch: 50, value: 2, command: 3 };

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : process.argv[at + 1];
}
const quick = process.argv.includes('--quick');
const packageDir = path.resolve(option('--package'));
const peersDir = path.resolve(option('--peers'));
const peers = createRequire(path.join(peersDir, 'x.js'));
const tool = option('--tool');
const corpus = option('--corpus');

const started = performance.now();
const corvel = await import(pathToFileURL(path.join(packageDir, 'index.js')).href);
const loaded = performance.now() - started;
const smol = peers('smol-toml');
const versionOf = (name) =>
  JSON.parse(fs.readFileSync(path.join(peersDir, 'node_modules', name, 'package.json'), 'utf8')).version;
const peerVersions = `smol-toml ${versionOf('smol-toml')} and @decimalturn/toml-patch ${versionOf('@decimalturn/toml-patch')}`;
const tomlPatch = await import(pathToFileURL(peers.resolve('@decimalturn/toml-patch')).href);

// The edit of bench/compare.py for the shape: an existing key near the end of the file.
function editFor(shape, text) {
  const tail = text.slice(-4096);
  if (shape === 'lock') {
    return 'version=4';
  }
  if (shape === 'wide') {
    const keys = [...tail.matchAll(/^(setting_\d+) =/gm)];
    return `settings.${keys[keys.length - 1][1]}=7`;
  }
  if (shape === 'deep') {
    const headers = [...tail.matchAll(/^\[([^\]]+)\]$/gm)];
    return `${headers[headers.length - 1][1]}.weight=1`;
  }
  const headers = [...tail.matchAll(/^\[(region\.[^\]]+\.health)\]$/gm)];
  return `${headers.length ? headers[headers.length - 1][1] : 'title'}.interval=30`;
}

function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Milliseconds of calls of `fn`, at least `runs` of them and for at least `ms` in all.
function timesOf(fn, runs, ms) {
  const times = [];
  const begin = performance.now();
  while (times.length < runs || performance.now() - begin < ms) {
    const t = performance.now();
    fn();
    times.push(performance.now() - t);
  }
  return times;
}

// Milliseconds of runs of the command, by hyperfine.
function commandTimes(file, edit, runs) {
  const out = path.join(os.tmpdir(), `corvel-js-bench-${process.pid}.json`);
  const command = `${tool} config patch - '${edit}' < ${file} > /dev/null`;
  execFileSync('hyperfine', ['--style', 'none', '--warmup', '2', '--runs', String(runs),
    '--export-json', out, command], { stdio: 'ignore' });
  const { results } = JSON.parse(fs.readFileSync(out, 'utf8'));
  fs.rmSync(out);
  return results[0].times.map((t) => t * 1000);
}

const rows = [];
for (const shape of SHAPES) {
  const file = path.join(corpus, `${shape}-1m.toml`);
  const text = fs.readFileSync(file, 'utf8');
  const edit = editFor(shape, text);
  const first = performance.now();
  const after = corvel.patch(text, [edit]);
  const firstPatch = performance.now() - first;
  if (after === text) {
    throw new Error(`the edit ${edit} changes nothing in ${file}`);
  }
  const patches = [];
  const values = [];
  const peerPatches = [];
  const parses = [];
  const commands = [];
  for (let round = 0; round < (quick ? 2 : 3); round += 1) {
    patches.push(...timesOf(() => corvel.patch(text, [edit]), 5, 100));
    commands.push(...commandTimes(file, edit, quick ? 5 : 10));
    values.push(...timesOf(() => corvel.value(text, ''), 5, 100));
    parses.push(...timesOf(() => smol.parse(text), 5, 100));
    peerPatches.push(...timesOf(() => tomlPatch.patch(text, tomlPatch.parse(after)), 1, 0));
  }
  const command = median(commands);
  process.stderr.write(`${shape}: done\n`);
  rows.push({
    shape, bytes: Buffer.byteLength(text), edit, firstPatch,
    patch: median(patches), peerPatch: median(peerPatches),
    value: median(values), parse: median(parses), command,
  });
}

const ms = (x) => (x < 1000 ? `${x.toFixed(1)} ms` : `${(x / 1000).toFixed(1)} s`);
const times = (x) => `${x.toFixed(x < 10 ? 2 : 0)}×`;
const worst = {
  patch: Math.min(...rows.map((r) => r.peerPatch / r.patch)),
  value: Math.max(...rows.map((r) => r.value / r.parse)),
  command: Math.max(...rows.map((r) => r.patch / r.command)),
};
const verdict = (ok) => (ok ? 'meets' : 'misses');
const cpu = os.cpus()[0]?.model ?? 'unknown';
const lines = [
  '# JavaScript package benchmark',
  '',
  `Measured ${new Date().toISOString().slice(0, 10)} by \`bench/js_bench.sh\` on ${cpu}, ` +
    `${os.cpus().length} cores, node ${process.version}, with ${peerVersions}.`,
  'Package times are medians of warm calls in one process, all measured in turns in one run; ' +
    'the command\'s is the median of hyperfine runs of the whole process, the file on standard ' +
    'input and the new text on standard output.',
  `Loading the package (instantiating corvel.wasm) took ${ms(loaded)}.`,
  '',
  '## Targets',
  '',
  '| target | measured (worst shape) | wanted | |',
  '|---|---|---|---|',
  `| toml-patch patch(before, parse(after)) / package patch | ${times(worst.patch)} | ≥ ${TARGETS.patch}× | ${verdict(worst.patch >= TARGETS.patch)} |`,
  `| package value(text, "") / smol-toml parse | ${times(worst.value)} | ≤ ${TARGETS.value}× | ${verdict(worst.value <= TARGETS.value)} |`,
  `| package patch / native command | ${times(worst.command)} | ≤ ${TARGETS.command}× | ${verdict(worst.command <= TARGETS.command)} |`,
  '',
  '## By shape (1 MB files)',
  '',
  '| file | edit | package patch | first patch | toml-patch | ratio | package value | smol-toml parse | ratio | command | package / command |',
  '|---|---|---|---|---|---|---|---|---|---|---|',
  ...rows.map((r) => `| ${r.shape}-1m | \`${r.edit}\` | ${ms(r.patch)} | ${ms(r.firstPatch)} | ` +
    `${ms(r.peerPatch)} | ${times(r.peerPatch / r.patch)} | ${ms(r.value)} | ${ms(r.parse)} | ` +
    `${times(r.value / r.parse)} | ${ms(r.command)} | ${times(r.patch / r.command)} |`),
  '',
];
process.stdout.write(lines.join('\n'));
