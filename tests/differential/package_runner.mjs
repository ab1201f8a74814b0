// Runs patches through the npm package of the engine, for edits.py --package: each request on
// standard input is "<length>" and LF, then that many bytes of a JSON object {"text": TEXT,
// "args": [ARGUMENT, ...], "keys": "plain" | "toml"}; each answer on standard output is one
// line of JSON, {"ok": NEW_TEXT} or {"kind": KIND, "error": MESSAGE}.
//
//   node package_runner.mjs PACKAGE   (the folder that holds the package's index.js)
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const { patch, CorvelError } = await import(pathToFileURL(path.resolve(process.argv[2], 'index.js')).href);

function answer(request) {
  try {
    return { ok: patch(request.text, request.args, { keys: request.keys }) };
  } catch (e) {
    if (!(e instanceof CorvelError)) {
      throw e;
    }
    return { kind: e.kind, error: e.message };
  }
}

let buffer = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  buffer = Buffer.concat([buffer, chunk]);
  const out = [];
  for (;;) {
    const lf = buffer.indexOf(10);
    if (lf < 0) break;
    const length = Number(buffer.subarray(0, lf).toString());
    if (!Number.isSafeInteger(length) || length < 0) {
      process.exit(1);  // a malformed request
    }
    if (buffer.length < lf + 1 + length) break;
    const request = JSON.parse(buffer.subarray(lf + 1, lf + 1 + length).toString('utf8'));
    buffer = buffer.subarray(lf + 1 + length);
    out.push(`${JSON.stringify(answer(request))}\n`);
  }
  if (out.length) process.stdout.write(out.join(''));
});
