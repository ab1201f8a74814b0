// Reads TOML 1.1 documents with smol-toml, for differential.py: each request on standard input
// is "<length>" and LF, then that many bytes of UTF-8 text; each answer on standard output is
// one line of JSON, {"ok": VALUE} or {"error": MESSAGE}, where a VALUE is tagged with its type:
// {"t": "s"|"i"|"f"|"b"|"d"|"a"|"o", "v": ...}. Integers and floats come as texts (floats in
// the shortest spelling that reads back, or "nan", "inf", "-inf", "-0"), date-times as their
// kind ("odt", "ldt", "ld", "lt") and ISO text, tables as lists of [key, VALUE].
//
//   node smol_reader.mjs NODE_MODULES   (the folder that holds smol-toml)
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.resolve(process.argv[2], 'x.js'));
const { parse, TomlDate } = require('smol-toml');

function tag(value) {
  if (typeof value === 'string') return { t: 's', v: value };
  if (typeof value === 'bigint') return { t: 'i', v: value.toString() };
  if (typeof value === 'number') {
    let v = String(value);
    if (Number.isNaN(value)) v = 'nan';
    else if (value === Infinity) v = 'inf';
    else if (value === -Infinity) v = '-inf';
    else if (Object.is(value, -0)) v = '-0';
    return { t: 'f', v };
  }
  if (typeof value === 'boolean') return { t: 'b', v: value };
  if (value instanceof TomlDate) {
    const kind = value.isDateTime() ? (value.isLocal() ? 'ldt' : 'odt')
      : value.isDate() ? 'ld' : 'lt';
    return { t: 'd', kind, v: value.toISOString() };
  }
  if (Array.isArray(value)) return { t: 'a', v: value.map(tag) };
  return { t: 'o', v: Object.entries(value).map(([k, v]) => [k, tag(v)]) };
}

let buffer = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  buffer = Buffer.concat([buffer, chunk]);
  const out = [];
  while (true) {
    const lf = buffer.indexOf(10);
    if (lf < 0) break;
    const length = Number(buffer.subarray(0, lf).toString());
    if (!Number.isSafeInteger(length) || length < 0) {
      process.exit(1);  // a malformed request
    }
    if (buffer.length < lf + 1 + length) break;
    const text = buffer.subarray(lf + 1, lf + 1 + length).toString('utf8');
    buffer = buffer.subarray(lf + 1 + length);
    let answer;
    try {
      answer = { ok: tag(parse(text, { integersAsBigInt: true })) };
    } catch (e) {
      answer = { error: String(e.message).split('\n')[0] };
    }
    out.push(JSON.stringify(answer) + '\n');
  }
  if (out.length) process.stdout.write(out.join(''));
});
