// The package's functions on texts: what they give, the JavaScript data of value(), and the
// failures with their kinds, places and the tool's own messages.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import corvel from './load.mjs';

const { get, value, json, patch, diff, Raw, Append, Insert, CorvelError, DateTime } = corvel;

const CARGO = `[package]
name = "demo"   # the crate
version = "0.1.0"

[dependencies]
serde = { version = "1.0", features = ["derive"] }

[[bin]]
name = "a"

[[bin]]
name = "b"
`;

test('get gives what the command prints', () => {
  const cases = [
    ['a string decoded', 'k = "al\\u0070ha"\n', 'k', undefined, 'alpha'],
    ['a value as written', 'k = 0x1F  # mask\n', 'k', undefined, '0x1F  # mask'],
    ['a table as a listing', '[t]\na = 1\nb = 2\n', 't', undefined, 'a = 1\nb = 2\n'],
    ['nothing there', 'a = 1\n', 'b', undefined, undefined],
    ['a plain key splits at every dot', CARGO, 'package.name', undefined, 'demo'],
    ['a TOML key with a selector', CARGO, 'bin[1].name', { keys: 'toml' }, 'b'],
    ['a TOML key with a match', CARGO, 'bin[name = "b"].name', { keys: 'toml' }, 'b'],
    ['segments', 'a = { "x.y" = 1 }\n', ['a', 'x.y'], undefined, '1'],
    ['an index segment', CARGO, ['bin', -1, 'name'], undefined, 'b'],
    ['TOML 1.1', 't = {\n  a = 1,\n}\n', 't.a', { toml: '1.1' }, '1'],
  ];
  for (const [name, text, key, options, expected] of cases) {
    assert.equal(get(text, key, options), expected, name);
  }
});

test('value gives JavaScript data in the file order', () => {
  const text = `title = "t"
n = 42
big = 9007199254740992
small = -9007199254740991
float = 1.5
specials = [inf, -inf, nan, -0.0]
yes = true
odt = 1979-05-27T07:32:00.999999-07:00
ldt = 1979-05-27 07:32:00
ld = 1979-05-27
lt = 07:32:00
z = "last"
nul = "\\u0000x"
quoted = "a\\"b\\\\c\\td\\u001f é"
"__proto__" = { polluted = true }
"10" = "a number-like key"
[t.sub]
x = [1, [2, "3"]]
[[arr]]
[[arr]]
k = 1
`;
  const data = value(text, '');
  assert.deepEqual(Object.keys(data).filter((k) => k !== '10'), [
    'title', 'n', 'big', 'small', 'float', 'specials', 'yes', 'odt', 'ldt', 'ld', 'lt', 'z',
    'nul', 'quoted', '__proto__', 't', 'arr',
  ]);
  assert.equal(data.n, 42);
  assert.equal(data.big, 9007199254740992n);
  assert.equal(data.small, -9007199254740991);
  assert.equal(data.float, 1.5);
  assert.deepEqual(data.specials, [Infinity, -Infinity, NaN, -0]);
  assert.ok(Object.is(data.specials[3], -0));
  assert.equal(data.yes, true);
  const kinds = ['odt', 'ldt', 'ld', 'lt'].map((k) => [data[k].kind, String(data[k])]);
  assert.deepEqual(kinds, [
    ['offset-date-time', '1979-05-27T07:32:00.999999-07:00'],
    ['local-date-time', '1979-05-27 07:32:00'],
    ['local-date', '1979-05-27'],
    ['local-time', '07:32:00'],
  ]);
  assert.ok(data.odt instanceof DateTime);
  assert.equal(data.odt.toDate().toISOString(), '1979-05-27T14:32:00.999Z');
  assert.equal(data.ld.toDate().toISOString(), '1979-05-27T00:00:00.000Z');
  assert.equal(data.nul, '\u0000x');
  assert.equal(data.quoted, 'a"b\\c\td\u001f é');
  // A key "__proto__" is a key like any other: no prototype is touched.
  assert.deepEqual(Object.getOwnPropertyDescriptor(data, '__proto__').value, { polluted: true });
  assert.equal({}.polluted, undefined);
  assert.equal(data['10'], 'a number-like key');
  assert.deepEqual(data.t, { sub: { x: [1, [2, '3']] } });
  assert.deepEqual(data.arr, [{}, { k: 1 }]);
  assert.equal(value(text, 'z'), 'last');
  assert.equal(value(text, 'missing'), undefined);
  assert.equal(JSON.stringify(value(text, 'ld')), '"1979-05-27"');
});

// Decimal digits of an exact value num / 2^shift, in scientific notation.
function exactText(num, shift) {
  const digits = (num * 5n ** BigInt(shift)).toString();
  return `${digits[0]}.${digits.slice(1) || '0'}e${digits.length - 1 - shift}`;
}

// The double halfway between x and the next one up, exactly, for x above zero.
function halfway(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  const bits = view.getBigUint64(0);
  const exponent = Number(bits >> 52n);
  const mantissa = (bits & ((1n << 52n) - 1n)) | (exponent === 0 ? 0n : 1n << 52n);
  const power = Math.max(exponent, 1) - 1075;  // x = mantissa * 2^power
  // (2 mantissa + 1) * 2^(power - 1)
  const num = 2n * mantissa + 1n;
  return power - 1 >= 0 ? `${num << BigInt(power - 1)}.0` : exactText(num, 1 - power);
}

test('a float reads as the nearest double, as JavaScript reads it', () => {
  const texts = ['0.1', '3.14159', '1e22', '1e23', '2.2250738585072011e-308',
    '2.2250738585072014e-308', '4.9406564584124654e-324', '2.4703282292062328e-324',
    '2.4703282292062327e-324', '1.7976931348623157e308', '9007199254740993.0',
    '9007199254740993.000000000000001', '1e-400', `1.${'0'.repeat(900)}1`];
  const random = mulberry32(7);
  for (let i = 0; i < 300; i += 1) {
    const view = new DataView(new ArrayBuffer(8));
    view.setUint32(0, Math.floor(random() * 2 ** 31));
    view.setUint32(4, Math.floor(random() * 2 ** 32));
    const x = view.getFloat64(0);
    if (x > 0 && x < 1e308) {
      texts.push(halfway(x), x.toExponential(16), x.toPrecision(1 + (i % 17)));
    }
  }
  for (const text of texts) {
    const toml = text.includes('.') || text.includes('e') ? text : `${text}.0`;
    assert.equal(value(`x = ${toml}\n`, 'x'), Number(text), text);
  }
});

function mulberry32(seed) {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

test('json gives what get --json prints, floats in their shortest digits', () => {
  assert.equal(json('[s]\nport = 0x1F90  # web\nname = \'a"b\'\n[[s.alias]]\n', 's'),
    '{"port":8080,"name":"a\\"b","alias":[{}]}');
  assert.equal(json('a = 1\n', 'b'), undefined);
  // The significant digits of a number's text.
  const digitsOf = (text) =>
    text.split(/e/i)[0].replace('-', '').replace('.', '').replace(/^0+/, '').replace(/0+$/, '');
  const random = mulberry32(11);
  const values = [0.1, 1e21, 1e-7, 5e-324, 1.7976931348623157e308, 123456789012345680000, 2 ** 70];
  for (let i = 0; i < 300; i += 1) {
    const view = new DataView(new ArrayBuffer(8));
    view.setUint32(0, Math.floor(random() * 2 ** 32));
    view.setUint32(4, Math.floor(random() * 2 ** 32));
    const x = Math.abs(view.getFloat64(0));
    if (Number.isFinite(x) && x !== 0) {
      values.push(x, Math.round(random() * 1e6) / 1000);
    }
  }
  for (const x of values) {
    const written = json(`x = ${x.toExponential()}\n`, 'x');
    assert.equal(Number(written), x, written);
    if (/^\d+\.0$/.test(written)) {
      // A whole number in fixed notation has all its digits.
      assert.equal(BigInt(written.slice(0, -2)), BigInt(x), written);
    } else {
      // The fewest digits that read back, the nearest of them: JavaScript's choice too.
      assert.equal(digitsOf(written), digitsOf(x.toExponential()), written);
    }
  }
});

test('patch applies edits in order and keeps the rest', () => {
  const cases = [
    ['a raw literal as written', 'a = 1  # one\nb = 2\n', [['a', Raw('0x10  # hex')]],
      undefined, 'a = 0x10  # hex\nb = 2\n'],
    ['null and undefined remove', 'a = 1\nb = 2\nc = 3\n', { a: null, c: undefined }, undefined,
      'b = 2\n'],
    ['a Map, in its order', '', new Map([['t.b', Raw('1')], ['t.a', Raw('2')]]), undefined,
      '[t]\nb = 1\na = 2\n'],
    ['command arguments', 'a = 1\n', ['b=2', 'a=-', 'c.d="e"'], undefined,
      'b = 2\n\n[c]\nd = "e"\n'],
    ['an append', 'x = [1, 2]\n', [['x', Append(Raw('3'))]], undefined, 'x = [1, 2, 3]\n'],
    ['an insert', 'x = [1, 2]\n', [['x', Insert(0, Raw('0'))]], undefined, 'x = [0, 1, 2]\n'],
    ['a TOML key into an array of tables', CARGO, [['bin[1].name', Raw('"c"')]], { keys: 'toml' },
      CARGO.replace('name = "b"', 'name = "c"')],
    ['an append argument', 'x = [1]\n', ['x+=2'], { keys: 'toml' }, 'x = [1, 2]\n'],
    ['segments that hold dots', '', [[['a.b', 'c'], Raw('1')]], undefined, '["a.b"]\nc = 1\n'],
    ['existing replaces', 'a = 1\n', { a: Raw('2') }, { existing: true }, 'a = 2\n'],
    ['TOML 1.1 literals', '', { t: Raw('{ a = 1, }') }, { toml: '1.1' }, 't = { a = 1, }\n'],
    ['no edits rewrite the text', 'a=1', [], undefined, 'a=1\n'],
  ];
  for (const [name, text, edits, options, expected] of cases) {
    assert.equal(patch(text, edits, options), expected, name);
  }
});

test('a JavaScript value is the value, spelled by the library', () => {
  const cases = [
    ['a string is a string', '1.0', 'v = "1.0"\n'],
    ['escapes', 'a"b\\c\n\u0001 é', 'v = "a\\"b\\\\c\\n\\u0001 é"\n'],
    ['a whole number is an integer', 42, 'v = 42\n'],
    ['past 2^53 it is a float', 2 ** 60, 'v = 1.152921504606847e+18\n'],
    ['any other number is a float', 2.5, 'v = 2.5\n'],
    ['minus zero', -0, 'v = -0.0\n'],
    ['no number', NaN, 'v = nan\n'],
    ['infinity', -Infinity, 'v = -inf\n'],
    ['a bigint is an integer', -(2n ** 63n), 'v = -9223372036854775808\n'],
    ['a boolean', false, 'v = false\n'],
    ['a Date is an offset date-time in UTC', new Date(Date.UTC(2024, 1, 29, 23, 59, 1, 50)),
      'v = 2024-02-29T23:59:01.050Z\n'],
    ['an array', [1, 'two', [3.5, true]], 'v = [1, "two", [3.5, true]]\n'],
    ['an object is an inline table in its key order', { b: 1, 'a b': { c: [] } },
      'v = { b = 1, "a b" = { c = [] } }\n'],
    ['a Map too', new Map([['x.y', 1]]), 'v = { "x.y" = 1 }\n'],
    ['an empty object', {}, 'v = {}\n'],
  ];
  for (const [name, v, expected] of cases) {
    assert.equal(patch('', { v }), expected, name);
  }
  assert.equal(patch('x = [1]\n', [['x', Append('two')], ['x', Insert(0, 0)]]),
    'x = [0, 1, "two"]\n');
  assert.equal(patch('[[bin]]\nname = "a"\n', [['bin', Append({ name: 'b' })]], { keys: 'toml' }),
    '[[bin]]\nname = "a"\n\n[[bin]]\nname = "b"\n');
});

test('the data of value() patch back to the same data', () => {
  const text = `s = "x"
i = -7
big = 9223372036854775807
f = [1.5, -0.0, inf, nan]
odt = 1979-05-27T07:32:00.999999-07:00
ldt = 1979-05-27 07:32:00
ld = 1979-05-27
lt = 07:32:00.5
t = { a = [{ b = 1 }], "c.d" = true }
[[aot]]
x = 1
`;
  const data = value(text, '');
  const again = value(patch('', data), '');
  const plain = (v) => JSON.parse(JSON.stringify(v, (k, x) => (typeof x === 'bigint' ? `${x}n`
    : typeof x === 'number' && !Number.isFinite(x) ? String(x) : x)));
  assert.deepEqual(plain(again), plain({ ...data, ldt: '1979-05-27T07:32:00' }));
  assert.ok(Object.is(again.f[1], -0));
  assert.equal(again.ldt.kind, 'local-date-time');
});

test('a value that TOML cannot hold is refused', () => {
  const deep = [];
  let inner = deep;
  for (let i = 0; i < 100; i += 1) {
    inner.push([]);
    [inner] = inner;
  }
  const cycle = {};
  cycle.self = cycle;
  const refused = [
    ['too deep', () => patch('', [['a', 1], ['b', deep]]), 'too_deep', 1],
    ['a cycle', () => patch('', { c: cycle }), 'too_deep', 0],
    ['no such date', () => patch('', { d: new Date(Date.UTC(10000, 0, 1)) }), 'invalid_date_time', 0],
  ];
  for (const [name, run, kind, edit] of refused) {
    assert.throws(run, (e) => e instanceof CorvelError && e.kind === kind && e.edit === edit, name);
  }
  const wrong = [null, undefined, Symbol('s'), () => 1, new (class Thing {})(), Raw('1'),
    2n ** 64n, new Date(NaN)];
  for (const v of wrong) {
    assert.throws(() => patch('', { a: [v] }), v === 2n ** 64n ? RangeError : TypeError, String(v));
  }
});

test('failures carry their kind, the message of the tool and where they are', () => {
  const broken = 'TOML parse error at line 1, column 9\n  |\n1 | a = [1,\n  |         ^\n' +
    'invalid array\nexpected `]`\n';
  const cases = [
    ['a text that is not TOML', () => get('a = [1,\n', 'a'), 'parse', broken, { line: 1, column: 9 }],
    ['the same from patch', () => patch('a = [1,\n', ['b=2']), 'parse', broken, { line: 1, column: 9 }],
    ['an argument without =', () => patch('', ['b=2', 'oops']), 'bad_argument',
      'expected key=literal, got oops', { edit: 1 }],
    ['an empty key', () => patch('', { '': Raw('1') }), 'empty_path', 'empty config path', { edit: 0 }],
    ['a literal that is not TOML', () => patch('', { a: Raw('[') }), 'invalid_literal',
      'invalid TOML value "[": TOML parse error at line 1, column 11\n  |\n1 | value = [\n' +
      '  |           ^\ninvalid array\nexpected `]`\n', { edit: 0, line: 1, column: 3 }],
    ['a key through a value', () => patch('a = 1\n', ['b=1', 'c=2', 'a.b=1']), 'not_a_table',
      "'a' is not a table", { edit: 2 }],
    ['a key that existing refuses', () => patch('a = 1\n', ['a=2', 'b=3'], { existing: true }),
      'missing', "'b' does not exist", { edit: 1 }],
    ['a TOML key that does not parse', () => get('', 'a..b', { keys: 'toml' }), 'key_syntax',
      'invalid key path "a..b": expected a key at column 3', { line: 1, column: 3 }],
    ['an index where no array is', () => patch('a = 1\n', { 'a[0]': Raw('1') }, { keys: 'toml' }),
      'not_an_array', "'a' is not an array", { edit: 0 }],
    ['an index past the end', () => patch('x = [1]\n', ['x[3]=1'], { keys: 'toml' }),
      'out_of_range', "index 3 is past the end of 'x', which has 1 element", { edit: 0 }],
    ['a selector that matches nothing', () => patch(CARGO, ['bin[name = "z"].x=1'],
      { keys: 'toml' }), 'no_match', null, { edit: 0 }],
    ['a member from a plain value', () => patch(CARGO, ['bin+=1'], { keys: 'toml' }),
      'not_a_member', null, { edit: 0 }],
    ['a key path too long', () => patch('', { [Array(81).fill('k').join('.')]: Raw('1') }),
      'key_path_too_long', null, { edit: 0 }],
  ];
  for (const [name, run, kind, message, where] of cases) {
    assert.throws(run, (error) => {
      assert.ok(error instanceof CorvelError, name);
      assert.equal(error.name, 'CorvelError');
      assert.equal(error.kind, kind, name);
      if (message !== null) {
        assert.equal(error.message, message, name);
      }
      assert.equal(error.line, where.line, name);
      assert.equal(error.column, where.column, name);
      assert.equal(error.edit, where.edit, name);
      return true;
    }, name);
  }
});

test('wrong arguments are type errors', () => {
  const cases = [
    () => get(1, 'a'),
    () => get('', 1),
    () => get('', ['a', {}]),
    () => get('', 'a', { toml: '1.2' }),
    () => get('', 'a', { keys: 'dotted' }),
    () => get('', 'a', { existing: true }),
    () => patch('', 'a=1'),
    () => patch('', [['a']]),
    () => patch('', [['a', Insert(1.5, Raw('1'))]]),
    () => patch('', { a: { [Symbol('k')]: 1, b: Symbol('v') } }),
    () => Raw(1),
  ];
  for (const run of cases) {
    assert.throws(run, TypeError);
  }
});

test('diff gives the unified diff of the command', () => {
  assert.equal(diff('a = 1\n', patch('a = 1\n', ['a=2']), 'f.toml'),
    '--- f.toml\n+++ f.toml\n@@ -1 +1 @@\n-a = 1\n+a = 2\n');
  assert.equal(diff('a = 1', 'a = 1\nb = 2\n'),
    '--- -\n+++ -\n@@ -1 +1,2 @@\n-a = 1\n\\ No newline at end of file\n+a = 1\n+b = 2\n');
  assert.equal(diff('same\n', 'same\n', 'x'), '');
});

test('a large text goes through', () => {
  const lines = [];
  for (let i = 0; i < 100000; i += 1) {
    lines.push(`key${i} = "value ${i} é"`);
  }
  const text = `${lines.join('\n')}\n`;
  const edited = patch(text, ['key5=-', 'key99999="new"']);
  assert.equal(edited, text.replace('key5 = "value 5 é"\n', '').replace('"value 99999 é"', '"new"'));
  assert.equal(value(edited, 'key99999'), 'new');
  assert.equal(json(text, 'key7'), '"value 7 é"');
});
