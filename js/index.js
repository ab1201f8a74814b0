// corvel: read and edit TOML config texts in place, keeping every comment, blank line,
// spelling and order that an edit does not name. The engine is the one of the corvel-core
// command, built to WebAssembly (corvel.wasm beside this file): the same results and the same
// messages. The module loads it once, when it is imported; every function then runs at once.

const wasmUrl = new URL('./corvel.wasm', import.meta.url);

async function wasmBytes() {
  if (wasmUrl.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) {
    throw new Error(`corvel: cannot load ${wasmUrl}: ${response.status} ${response.statusText}`);
  }
  return response.arrayBuffer();
}

const { instance } = await WebAssembly.instantiate(await wasmBytes(), {
  env: {
    // The views of the memory are made again after it grows.
    emscripten_notify_memory_growth() {},
  },
  wasi_snapshot_preview1: {
    proc_exit(status) {
      throw new Error(`corvel: the WebAssembly module stopped with status ${status}`);
    },
  },
});
const wasm = instance.exports;
wasm._initialize();

const encoder = new TextEncoder();
const decoder = new TextDecoder();
let heap = new Uint8Array(wasm.memory.buffer);

function bytes() {
  if (heap.buffer !== wasm.memory.buffer) {
    heap = new Uint8Array(wasm.memory.buffer);
  }
  return heap;
}

// Room in the module's memory holding `text` as UTF-8; putBlob holds bytes as they are.
function putText(text) {
  const room = text.length * 3;
  const at = allocate(room);
  const { written } = encoder.encodeInto(text, bytes().subarray(at, at + room));
  return { at, size: written };
}

function putBlob(blob) {
  const at = allocate(blob.length);
  bytes().set(blob, at);
  return { at, size: blob.length };
}

function allocate(size) {
  const at = wasm.corvel_alloc(size) >>> 0;
  if (at === 0) {
    throw new RangeError('corvel: out of WebAssembly memory');
  }
  return at;
}

function resultText() {
  const at = wasm.corvel_result_data() >>> 0;
  const text = decoder.decode(bytes().subarray(at, at + (wasm.corvel_result_size() >>> 0)));
  wasm.corvel_release();
  return text;
}

/** A failure of corvel, with the tool's own message. */
export class CorvelError extends Error {
  constructor(kind, message, details = {}) {
    super(message);
    this.name = 'CorvelError';
    /** What kind of failure: "parse", "not_a_table", "key_syntax", ... */
    this.kind = kind;
    if (details.line !== undefined) {
      this.line = details.line;
      this.column = details.column;
    }
    if (details.edit !== undefined) {
      this.edit = details.edit;
    }
  }
}

function failure() {
  const at = wasm.corvel_error_kind() >>> 0;
  const heapBytes = bytes();
  let end = at;
  while (heapBytes[end] !== 0) {
    end += 1;
  }
  const kind = decoder.decode(heapBytes.subarray(at, end));
  const details = {};
  const line = wasm.corvel_error_line();
  if (line !== 0) {
    details.line = line;
    details.column = wasm.corvel_error_column();
  }
  const edit = wasm.corvel_error_edit();
  if (edit >= 0) {
    details.edit = edit;
  }
  return new CorvelError(kind, resultText(), details);
}

const DONE = 0;
const NOTHING = 1;
const NO_MEMORY = 3;

function outOfMemory() {
  return new RangeError('corvel: out of WebAssembly memory');
}

// Calls a function of the module on a text and a blob; the outcome's status.
function call(fn, text, blob, bits) {
  if (typeof text !== 'string') {
    throw new TypeError(`corvel: the text must be a string, not ${typeof text}`);
  }
  const input = putText(text);
  let second;
  try {
    second = putBlob(blob);
    return fn(input.at, input.size, second.at, second.size, bits);
  } finally {
    wasm.corvel_free(input.at);
    if (second) {
      wasm.corvel_free(second.at);
    }
  }
}

function optionBits(options, forPatch) {
  if (options === undefined || options === null) {
    return 0;
  }
  if (typeof options !== 'object') {
    throw new TypeError('corvel: options must be an object');
  }
  let bits = 0;
  const { toml = '1.0', keys = 'plain', existing = false } = options;
  if (toml === '1.1') {
    bits |= 1;
  } else if (toml !== '1.0') {
    throw new TypeError(`corvel: unsupported TOML version ${JSON.stringify(toml)} (supported: 1.0, 1.1)`);
  }
  if (keys === 'toml') {
    bits |= 4;
  } else if (keys !== 'plain') {
    throw new TypeError(`corvel: unknown key language ${JSON.stringify(keys)} (known: plain, toml)`);
  }
  if (existing !== false) {
    if (existing !== true) {
      throw new TypeError('corvel: existing must be true or false');
    }
    if (!forPatch) {
      throw new TypeError('corvel: the option existing applies to patch only');
    }
    bits |= 2;
  }
  return bits;
}

// A growing little-endian byte buffer, for the blobs that carry keys and edits.
class BlobWriter {
  constructor() {
    this.buffer = new Uint8Array(256);
    this.view = new DataView(this.buffer.buffer);
    this.size = 0;
  }
  room(n) {
    if (this.size + n > this.buffer.length) {
      const grown = new Uint8Array(Math.max(this.buffer.length * 2, this.size + n));
      grown.set(this.buffer.subarray(0, this.size));
      this.buffer = grown;
      this.view = new DataView(grown.buffer);
    }
  }
  tag(letter) {
    this.room(1);
    this.buffer[this.size++] = letter.charCodeAt(0);
  }
  u32(n) {
    this.room(4);
    this.view.setUint32(this.size, n, true);
    this.size += 4;
  }
  u8(n) {
    this.room(1);
    this.buffer[this.size++] = n;
  }
  u16(n) {
    this.room(2);
    this.view.setUint16(this.size, n, true);
    this.size += 2;
  }
  i16(n) {
    this.room(2);
    this.view.setInt16(this.size, n, true);
    this.size += 2;
  }
  i64(n) {
    this.room(8);
    this.view.setBigInt64(this.size, BigInt(n), true);
    this.size += 8;
  }
  f64(n) {
    this.room(8);
    this.view.setFloat64(this.size, n, true);
    this.size += 8;
  }
  raw(text) {
    const room = text.length * 3;
    this.room(room);
    const { written } = encoder.encodeInto(text, this.buffer.subarray(this.size, this.size + room));
    this.size += written;
  }
  text(text) {
    const at = this.size;
    this.u32(0);
    this.raw(text);
    this.view.setUint32(at, this.size - at - 4, true);
  }
  // A piece that the caller writes, framed by its size.
  framed(write) {
    const at = this.size;
    this.u32(0);
    write();
    this.view.setUint32(at, this.size - at - 4, true);
  }
  done() {
    return this.buffer.subarray(0, this.size);
  }
}

const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

function index(n) {
  if (typeof n === 'bigint' ? n < INT64_MIN || n > INT64_MAX : !Number.isSafeInteger(n)) {
    throw new TypeError(`corvel: an index must be a whole number, not ${String(n)}`);
  }
  return n;
}

// A key: a key text in the key language of the call, or its segments (a string names a key by
// its text, a number is an index).
function writeKey(blob, key) {
  if (typeof key === 'string') {
    blob.tag('T');
    blob.raw(key);
    return;
  }
  if (!Array.isArray(key)) {
    throw new TypeError('corvel: a key must be a string or an array of segments');
  }
  blob.tag('S');
  for (const segment of key) {
    if (typeof segment === 'string') {
      blob.tag('s');
      blob.text(segment);
    } else if (typeof segment === 'number' || typeof segment === 'bigint') {
      blob.tag('i');
      blob.i64(index(segment));
    } else {
      throw new TypeError('corvel: a key segment must be a string or an index');
    }
  }
}

function keyBlob(key) {
  const blob = new BlobWriter();
  writeKey(blob, key);
  return blob.done();
}

/** TOML text to write as it stands: `Raw('0x1F  # mask')`. */
export function Raw(text) {
  if (!(this instanceof Raw)) {
    return new Raw(text);
  }
  if (typeof text !== 'string') {
    throw new TypeError('corvel: Raw takes the text of a TOML value');
  }
  this.text = text;
}

/** An edit that appends `value` to the array, or array of tables, at its key. */
export function Append(value) {
  if (!(this instanceof Append)) {
    return new Append(value);
  }
  this.value = value;
}

/** An edit that inserts `value` so that it becomes element `index` of the array at its key. */
export function Insert(index, value) {
  if (!(this instanceof Insert)) {
    return new Insert(index, value);
  }
  this.index = index;
  this.value = value;
}

// The deepest that arrays and tables nest in a TOML value; one level more is written as an
// empty array, which the library refuses with its own message.
const MAX_DEPTH = 79;

function isPlainObject(v) {
  const prototype = Object.getPrototypeOf(v);
  return prototype === Object.prototype || prototype === null;
}

function describe(v) {
  if (v === null) {
    return 'null';
  }
  if (typeof v !== 'object') {
    return typeof v;
  }
  return v.constructor?.name ?? 'an object';
}

// The fields of a date-time: its kind, year, month, day, hour, minute, second, fraction and
// its digits, and its offset in minutes.
function writeDateTime(blob, f) {
  blob.u8(f.kind);
  blob.u16(f.year);
  blob.u8(f.month);
  blob.u8(f.day);
  blob.u8(f.hour);
  blob.u8(f.minute);
  blob.u8(f.second);
  blob.u32(f.fraction);
  blob.u8(f.digits);
  blob.i16(f.offset);
}

// A JavaScript value as the library's value, which the library spells as a TOML literal.
function writeValue(blob, v, depth) {
  if (typeof v === 'string') {
    blob.tag('s');
    blob.text(v);
  } else if (typeof v === 'boolean') {
    blob.tag('b');
    blob.u8(v ? 1 : 0);
  } else if (typeof v === 'bigint') {
    if (v < INT64_MIN || v > INT64_MAX) {
      throw new RangeError(`corvel: a TOML integer fits in 64 bits, signed, not ${v}`);
    }
    blob.tag('i');
    blob.i64(v);
  } else if (typeof v === 'number') {
    if (Number.isSafeInteger(v) && !Object.is(v, -0)) {
      blob.tag('i');
      blob.i64(v);
    } else {
      blob.tag('f');
      blob.f64(v);
    }
  } else if (v instanceof DateTime || v instanceof Date) {
    blob.tag('d');
    writeDateTime(blob, v instanceof Date ? dateFields(v) : v.fields());
  } else if (Array.isArray(v)) {
    blob.tag('a');
    if (depth === MAX_DEPTH) {
      blob.u32(0);
      return;
    }
    blob.u32(v.length);
    for (const item of v) {
      writeValue(blob, item, depth + 1);
    }
  } else if (v instanceof Map || (v !== null && typeof v === 'object' && isPlainObject(v))) {
    const entries = v instanceof Map ? [...v] : Object.entries(v);
    if (depth === MAX_DEPTH) {
      blob.tag('a');
      blob.u32(0);
      return;
    }
    blob.tag('t');
    blob.u32(entries.length);
    for (const [key, item] of entries) {
      if (typeof key !== 'string') {
        throw new TypeError(`corvel: the keys of a TOML table are strings, not ${typeof key}`);
      }
      blob.text(key);
      writeValue(blob, item, depth + 1);
    }
  } else if (v instanceof Raw) {
    throw new TypeError('corvel: Raw(text) is the whole value of an edit, not a part of one');
  } else {
    throw new TypeError(`corvel: no TOML value for ${describe(v)}`);
  }
}

// An edit's value after its action tag: raw TOML text, or a value for the library to spell.
function writeEditValue(blob, rawTag, valueTag, v) {
  if (v instanceof Raw) {
    blob.tag(rawTag);
    return () => blob.text(v.text);
  }
  blob.tag(valueTag);
  return () => writeValue(blob, v, 0);
}

function writeEdit(blob, key, value) {
  blob.framed(() => writeKey(blob, key));
  if (value === null || value === undefined) {
    blob.tag('R');
  } else if (value instanceof Append) {
    writeEditValue(blob, 'A', 'P', value.value)();
  } else if (value instanceof Insert) {
    const write = writeEditValue(blob, 'I', 'N', value.value);
    blob.i64(index(value.index));
    write();
  } else {
    writeEditValue(blob, 'S', 'V', value)();
  }
}

// The edits as one blob: a Map or a plain object of key and value, or an iterable of [key,
// value] pairs and of patch arguments of the command ("KEY=LITERAL").
function editBlob(edits) {
  if (edits === null || typeof edits !== 'object') {
    throw new TypeError('corvel: edits must be a Map, an object or an array');
  }
  const list = [];
  if (edits instanceof Map) {
    for (const pair of edits) {
      list.push(pair);
    }
  } else if (typeof edits[Symbol.iterator] === 'function') {
    for (const item of edits) {
      if (typeof item === 'string') {
        list.push(item);
      } else if (Array.isArray(item) && item.length === 2) {
        list.push(item);
      } else {
        throw new TypeError('corvel: each edit must be a [key, value] pair or a "KEY=LITERAL" text');
      }
    }
  } else {
    for (const pair of Object.entries(edits)) {
      list.push(pair);
    }
  }
  const blob = new BlobWriter();
  blob.u32(list.length);
  for (const item of list) {
    if (typeof item === 'string') {
      blob.u32(0);
      blob.tag('C');
      blob.text(item);
    } else {
      writeEdit(blob, item[0], item[1]);
    }
  }
  return blob.done();
}

/**
 * What `corvel-core config get` prints for `key` in `text`: a string decoded, another value as
 * written, a table as a listing; undefined when nothing is there.
 */
export function get(text, key, options) {
  const status = call(wasm.corvel_get, text, keyBlob(key), optionBits(options, false));
  if (status === DONE) {
    return resultText();
  }
  if (status === NOTHING) {
    return undefined;
  }
  throw status === NO_MEMORY ? outOfMemory() : failure();
}

/** A date-time as the file spells it, with its kind. */
export class DateTime {
  constructor(text, kind) {
    /** The spelling in the file, such as "1979-05-27T07:32:00Z". */
    this.text = text;
    /** "offset-date-time", "local-date-time", "local-date" or "local-time". */
    this.kind = kind;
  }
  toString() {
    return this.text;
  }
  toJSON() {
    return this.text;
  }
  /** The fields of the date-time, as an edit hands them to the library. */
  fields() {
    const t = this.text;
    const kind = KIND_NUMBERS[this.kind];
    const f = { kind, year: 0, month: 1, day: 1, hour: 0, minute: 0, second: 0, fraction: 0,
      digits: 0, offset: 0 };
    let rest = t;
    if (this.kind !== 'local-time') {
      f.year = Number(t.slice(0, 4));
      f.month = Number(t.slice(5, 7));
      f.day = Number(t.slice(8, 10));
      rest = t.slice(11);
    }
    if (this.kind !== 'local-date') {
      // HH:MM, then :SS and a fraction where they are written, then the offset.
      const time = /^(\d\d):(\d\d)(?::(\d\d)(?:\.(\d+))?)?(.*)$/.exec(rest);
      f.hour = Number(time[1]);
      f.minute = Number(time[2]);
      f.second = Number(time[3] ?? 0);
      // The library keeps nine digits of a fraction at most.
      const fraction = (time[4] ?? '').slice(0, 9);
      f.fraction = Number(fraction || 0);
      f.digits = fraction.length;
      const offset = /^([+-])(\d\d):(\d\d)$/.exec(time[5]);
      if (offset) {
        f.offset = (offset[1] === '-' ? -1 : 1) * (Number(offset[2]) * 60 + Number(offset[3]));
      }
    }
    return f;
  }
  /**
   * The moment as a Date: an offset date-time exactly (to the millisecond), a local date-time
   * or date as that time in UTC. A local time has no date: TypeError.
   */
  toDate() {
    if (this.kind === 'local-time') {
      throw new TypeError('corvel: a local time has no date');
    }
    let iso = this.text.replace(/[ tT]/, 'T').replace(/z$/, 'Z');
    if (this.kind === 'local-date') {
      iso += 'T00:00:00Z';
    } else if (this.kind === 'local-date-time') {
      iso += 'Z';
    }
    return new Date(iso.replace(/(\.\d{3})\d+/, '$1'));
  }
}

// The kinds as the library numbers them (DateTimeKind).
const KIND_NUMBERS = {
  'offset-date-time': 0,
  'local-date-time': 1,
  'local-date': 2,
  'local-time': 3,
};

// A Date as an offset date-time in UTC, with its milliseconds where it has any.
function dateFields(date) {
  const time = date.getTime();
  if (Number.isNaN(time)) {
    throw new TypeError('corvel: an invalid Date has no TOML value');
  }
  const ms = date.getUTCMilliseconds();
  const year = date.getUTCFullYear();
  return {
    // A year the library's field cannot hold is one that it refuses.
    kind: 0, year: year < 0 || year > 0xffff ? 0xffff : year, month: date.getUTCMonth() + 1, day: date.getUTCDate(),
    hour: date.getUTCHours(), minute: date.getUTCMinutes(), second: date.getUTCSeconds(),
    fraction: ms, digits: ms === 0 ? 0 : 3, offset: 0,
  };
}

const DATE_TIME_KINDS = {
  o: 'offset-date-time',
  l: 'local-date-time',
  d: 'local-date',
  t: 'local-time',
};

// A value that the module wrote as a tagged string.
function special(tagged) {
  const rest = tagged.slice(2);
  switch (tagged[1]) {
    case 's':
      return rest;
    case 'i':
      return BigInt(rest);
    case 'f':
      return rest === 'nan' ? NaN : rest === 'inf' ? Infinity : -Infinity;
    default:
      return new DateTime(rest.slice(1), DATE_TIME_KINDS[rest[0]]);
  }
}

function revive(value) {
  if (typeof value === 'string') {
    return value.charCodeAt(0) === 0 ? special(value) : value;
  }
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i += 1) {
      const item = value[i];
      if (typeof item === 'object' || typeof item === 'string') {
        value[i] = revive(item);
      }
    }
    return value;
  }
  if (value !== null && typeof value === 'object') {
    for (const key of Object.keys(value)) {
      const item = value[key];
      if (typeof item === 'object' || typeof item === 'string') {
        const revived = revive(item);
        if (revived !== item) {
          Object.defineProperty(value, key, {
            value: revived, writable: true, enumerable: true, configurable: true,
          });
        }
      }
    }
  }
  return value;
}

/**
 * What is at `key` in `text` as JavaScript data: strings, numbers (a bigint for an integer
 * past 2^53), booleans, DateTime objects, arrays and plain objects in the file's key order;
 * undefined when nothing is there. The empty key is the whole document.
 */
export function value(text, key, options) {
  const status = call(wasm.corvel_value, text, keyBlob(key), optionBits(options, false));
  if (status === NOTHING) {
    return undefined;
  }
  if (status !== DONE) {
    throw status === NO_MEMORY ? outOfMemory() : failure();
  }
  const specials = wasm.corvel_result_specials();
  const data = JSON.parse(resultText());
  return specials === 0 ? data : revive(data);
}

/**
 * What `corvel-core config get --json` prints for `key` in `text`, without its newline: one
 * line of JSON; undefined when nothing is there.
 */
export function json(text, key, options) {
  const status = call(wasm.corvel_json, text, keyBlob(key), optionBits(options, false));
  if (status === DONE) {
    return resultText();
  }
  if (status === NOTHING) {
    return undefined;
  }
  throw status === NO_MEMORY ? outOfMemory() : failure();
}

/**
 * `text` with `edits` applied in order, everything else kept byte for byte; all or nothing.
 * The edits are a Map or an object of key and value, or an array of [key, value] pairs and
 * patch arguments of the command ("KEY=LITERAL", "KEY=-", "KEY+=LITERAL"). A value is
 * Raw(text) for TOML text as written, null or undefined to remove, or Append(value) or
 * Insert(index, value).
 */
export function patch(text, edits, options) {
  const status = call(wasm.corvel_patch, text, editBlob(edits), optionBits(options, true));
  if (status !== DONE) {
    throw status === NO_MEMORY ? outOfMemory() : failure();
  }
  return resultText();
}

/**
 * The unified diff from `before` to `after`, both named `name`, as `corvel-core config patch
 * --diff` prints it: empty when the texts are the same.
 */
export function diff(before, after, name = '-') {
  if (typeof before !== 'string' || typeof after !== 'string' || typeof name !== 'string') {
    throw new TypeError('corvel: diff takes two texts and a name');
  }
  const old = putText(before);
  const now = putText(after);
  const label = putText(name);
  let status;
  try {
    status = wasm.corvel_diff(old.at, old.size, now.at, now.size, label.at, label.size);
  } finally {
    wasm.corvel_free(old.at);
    wasm.corvel_free(now.at);
    wasm.corvel_free(label.at);
  }
  if (status === NO_MEMORY) {
    throw outOfMemory();
  }
  return resultText();
}

/** The version of the package, which is that of corvel-core. */
export const version = '0.1.0';
