// Reads the case tables of a C++ test file, so that a JavaScript test runs the same cases: each
// `const XCase cases[] = {...};` of each TEST_F, its cases as objects named by the fields of
// `struct XCase`, with the constants of the file and of the test, and the files the test
// writes with write(NAME, TEXT). Texts are byte strings (Buffers), as the C++ literals spell
// them; a table holds literals, constants, `std::string(...)`, `+`, `{...}` and numbers.

// The tokens of C++ source: string literals (with their bytes), names, numbers and punctuation.
function tokenize(source) {
  const tokens = [];
  let i = 0;
  while (i < source.length) {
    const c = source[i];
    if (/\s/.test(c)) {
      i += 1;
    } else if (source.startsWith('//', i)) {
      i = source.indexOf('\n', i);
      i = i < 0 ? source.length : i;
    } else if (source.startsWith('/*', i)) {
      i = source.indexOf('*/', i) + 2;
    } else if (source.startsWith('R"', i)) {
      const open = source.indexOf('(', i);
      const delimiter = `)${source.slice(i + 2, open)}"`;
      const close = source.indexOf(delimiter, open);
      tokens.push({ kind: 'string', bytes: Buffer.from(source.slice(open + 1, close), 'utf8') });
      i = close + delimiter.length;
    } else if (c === '"' || c === "'") {
      const { bytes, end } = quoted(source, i + 1, c);
      tokens.push({ kind: c === '"' ? 'string' : 'char', bytes });
      i = end;
    } else if (/[A-Za-z_]/.test(c)) {
      const name = /^[A-Za-z_][\w]*(::[A-Za-z_]\w*)*/.exec(source.slice(i, i + 200))[0];
      tokens.push({ kind: 'name', text: name });
      i += name.length;
    } else if (/[0-9]/.test(c)) {
      const number = /^[0-9][\w']*/.exec(source.slice(i, i + 40))[0];
      tokens.push({ kind: 'number', text: number });
      i += number.length;
    } else {
      tokens.push({ kind: 'punct', text: c });
      i += 1;
    }
  }
  return tokens;
}

// The bytes of a quoted literal from `start`, after its opening quote, and where it ends.
function quoted(source, start, quote) {
  const bytes = [];
  let i = start;
  const simple = { n: 10, t: 9, r: 13, '"': 34, "'": 39, '\\': 92, '?': 63, a: 7, b: 8, f: 12, v: 11 };
  while (source[i] !== quote) {
    if (source[i] !== '\\') {
      const point = source.codePointAt(i);
      const char = String.fromCodePoint(point);
      bytes.push(...Buffer.from(char, 'utf8'));
      i += char.length;
      continue;
    }
    const e = source[i + 1];
    if (e in simple) {
      bytes.push(simple[e]);
      i += 2;
    } else if (e === 'x') {
      // As in C++, the escape takes every hex digit that follows.
      const digits = /^[0-9A-Fa-f]+/.exec(source.slice(i + 2))[0];
      bytes.push(parseInt(digits, 16) & 0xff);
      i += 2 + digits.length;
    } else if (e === 'u' || e === 'U') {
      const size = e === 'u' ? 4 : 8;
      const point = parseInt(source.slice(i + 2, i + 2 + size), 16);
      bytes.push(...Buffer.from(String.fromCodePoint(point), 'utf8'));
      i += 2 + size;
    } else {
      const digits = /^[0-7]{1,3}/.exec(source.slice(i + 1))[0];
      bytes.push(parseInt(digits, 8));
      i += 1 + digits.length;
    }
  }
  return { bytes: Buffer.from(bytes), end: i + 1 };
}

// Reads expressions from a token list, with the constants in `scope`.
class Expressions {
  constructor(tokens, at, scope) {
    this.tokens = tokens;
    this.at = at;
    this.scope = scope;
  }
  peek(text) {
    const token = this.tokens[this.at];
    return token !== undefined && token.text === text;
  }
  expect(text) {
    if (!this.peek(text)) {
      throw new Error(`expected ${text} at token ${this.at}: ${JSON.stringify(this.tokens[this.at])}`);
    }
    this.at += 1;
  }
  expression() {
    let value = this.term();
    while (this.peek('+')) {
      this.at += 1;
      value = Buffer.concat([value, this.term()]);
    }
    return value;
  }
  term() {
    const token = this.tokens[this.at];
    if (token.kind === 'string') {
      const pieces = [];
      while (this.tokens[this.at]?.kind === 'string') {
        pieces.push(this.tokens[this.at].bytes);
        this.at += 1;
      }
      return Buffer.concat(pieces);
    }
    if (token.text === '{') {
      this.at += 1;
      const items = [];
      while (!this.peek('}')) {
        items.push(this.expression());
        if (this.peek(',')) {
          this.at += 1;
        }
      }
      this.at += 1;
      return items;
    }
    this.at += 1;
    if (token.kind === 'number') {
      return Number(token.text.replace(/'/g, ''));
    }
    if (token.text === 'true' || token.text === 'false') {
      return token.text === 'true';
    }
    if (token.text === 'std::string' || token.text === 'std::string_view') {
      this.expect('(');
      // std::string(COUNT, 'c'): the character that many times.
      if (this.tokens[this.at].kind === 'number' && this.tokens[this.at + 1]?.text === ',') {
        const count = Number(this.tokens[this.at].text);
        const char = this.tokens[this.at + 2].bytes;
        this.at += 3;
        this.expect(')');
        return Buffer.alloc(count, char);
      }
      const value = this.peek(')') ? Buffer.alloc(0) : this.expression();
      this.expect(')');
      return value;
    }
    if (token.text === 'std::nullopt') {
      return [];
    }
    if (token.kind === 'name' && this.scope.has(token.text)) {
      return this.scope.get(token.text);
    }
    throw new Error(`cannot read ${JSON.stringify(token)} in a case table`);
  }
}

// The index of the token after the bracket that closes the one at `open`.
function closing(tokens, open) {
  let depth = 0;
  for (let i = open; i < tokens.length; i += 1) {
    if (tokens[i].text === '{' || tokens[i].text === '(') {
      depth += 1;
    } else if (tokens[i].text === '}' || tokens[i].text === ')') {
      depth -= 1;
      if (depth === 0) {
        return i + 1;
      }
    }
  }
  throw new Error('unbalanced brackets');
}

// The constants `const std::string NAME = EXPR;` (or string_view, constexpr) in tokens
// [from, to), added to `scope`; and the files that write(NAME, TEXT) makes.
function readStatements(tokens, from, to, scope, files) {
  for (let i = from; i < to; i += 1) {
    const t = tokens[i];
    const isText = (x) => x?.text === 'std::string' || x?.text === 'std::string_view';
    if ((t.text === 'const' || t.text === 'constexpr') && isText(tokens[i + 1]) &&
        tokens[i + 2]?.kind === 'name' && tokens[i + 3]?.text === '=') {
      // A constant that is more than the tables use (a call, a count of characters) stays
      // unknown; a case that names it could not be read.
      const reader = new Expressions(tokens, i + 4, scope);
      try {
        scope.set(tokens[i + 2].text, reader.expression());
        i = reader.at;
      } catch {
        scope.delete(tokens[i + 2].text);
      }
    } else if (files && t.text === 'write' && tokens[i + 1]?.text === '(' &&
               tokens[i + 2]?.kind === 'string') {
      const reader = new Expressions(tokens, i + 4, scope);
      files.set(tokens[i + 2].bytes.toString('utf8'), reader.expression());
      i = reader.at;
    }
  }
}

// The fields of each `struct XCase { ... };`, in order, with their defaults.
function readStructs(tokens, scope) {
  const structs = new Map();
  for (let i = 0; i < tokens.length; i += 1) {
    if (tokens[i].text !== 'struct' || !/Case$/.test(tokens[i + 1]?.text ?? '') ||
        tokens[i + 2]?.text !== '{') {
      continue;
    }
    const end = closing(tokens, i + 2) - 1;
    const fields = [];
    let statement = [];
    for (let j = i + 3; j < end; j += 1) {
      if (tokens[j].text !== ';') {
        statement.push(j);
        continue;
      }
      const equals = statement.findIndex((k) => tokens[k].text === '=');
      const nameAt = equals < 0 ? statement[statement.length - 1] : statement[equals - 1];
      const type = statement.filter((k) => k < nameAt).map((k) => tokens[k].text).join('');
      let initial;
      if (equals >= 0) {
        initial = new Expressions(tokens, statement[equals + 1], scope).expression();
      }
      fields.push({ name: tokens[nameAt].text, type, initial });
      statement = [];
    }
    structs.set(tokens[i + 1].text, fields);
  }
  return structs;
}

// Each field's value: an empty list for an optional field means std::nullopt (null).
function caseObject(fields, items) {
  const object = {};
  fields.forEach((field, k) => {
    let v = k < items.length ? items[k] : field.initial;
    if (field.type.startsWith('std::optional') && Array.isArray(v) && v.length === 0) {
      v = null;
    }
    if (v === undefined && field.type.startsWith('std::optional')) {
      v = null;
    }
    if (v === undefined && field.type.startsWith('std::vector')) {
      v = [];
    }
    if (v === undefined && field.type.startsWith('bool')) {
      v = false;
    }
    if (/^std::string(_view)?$/.test(field.type) && Array.isArray(v) && v.length === 0) {
      v = Buffer.alloc(0);
    }
    object[field.name] = v;
  });
  return object;
}

/**
 * The case tables of the C++ test source: a list of { test, type, cases, files, constants } for
 * each `const XCase cases[]` of each TEST_F, where `files` are the texts the test wrote before
 * it and `constants` the texts it named.
 * Only the tables of the types in the set `wanted` are read; the others come with null cases.
 */
export function readCaseTables(source, wanted) {
  const tokens = tokenize(source);
  const fileScope = new Map();
  // Constants outside any test are read at the top level only.
  let depth = 0;
  const top = [];
  tokens.forEach((t, i) => {
    if (t.text === '{') depth += 1;
    if (t.text === '}') depth -= 1;
    if (depth === 1 && t.text === 'constexpr') top.push(i);
  });
  for (const at of top) {
    readStatements(tokens, at, at + 1, fileScope, null);
  }
  const structs = readStructs(tokens, fileScope);
  const tables = [];
  for (let i = 0; i < tokens.length; i += 1) {
    if (tokens[i].text !== 'TEST_F' || tokens[i + 1]?.text !== '(') {
      continue;
    }
    const test = tokens[i + 4].text;
    const bodyOpen = closing(tokens, i + 1);
    const bodyEnd = closing(tokens, bodyOpen);
    const scope = new Map(fileScope);
    const files = new Map();
    for (let j = bodyOpen; j < bodyEnd; j += 1) {
      const isTable = tokens[j].text === 'const' && structs.has(tokens[j + 1]?.text) &&
        tokens[j + 2]?.text === 'cases' && tokens[j + 3]?.text === '[';
      if (!isTable) {
        continue;
      }
      const type = tokens[j + 1].text;
      if (!wanted.has(type)) {
        tables.push({ test, type, files: null, constants: null, cases: null });
        j = closing(tokens, j + 6);
        continue;
      }
      readStatements(tokens, bodyOpen, j, scope, files);
      const fields = structs.get(type);
      const reader = new Expressions(tokens, j + 6, scope);
      const list = reader.term();
      tables.push({
        test, type, files, constants: new Map(scope),
        cases: list.map((items) => caseObject(fields, items)),
      });
      j = reader.at;
    }
    i = bodyEnd - 1;
  }
  return tables;
}
