// Types of corvel, the engine of the corvel-core command for JavaScript: read and edit TOML
// config texts in place, keeping every comment, blank line, spelling and order that an edit
// does not name.

/** Options of get, value and json. */
export interface ReadOptions {
  /** How key texts name keys: split at every "." ("plain", the default), or TOML key paths
   * with selectors such as `bin[0].name` and `package[name = "serde"].version` ("toml"). */
  keys?: 'plain' | 'toml';
  /** The TOML version that the text is read as; "1.0" by default. */
  toml?: '1.0' | '1.1';
}

/** Options of patch. */
export interface PatchOptions extends ReadOptions {
  /** When true, a set must replace an entry that is there: one that would make an entry or a
   * table fails with kind "missing". Removals are unaffected. */
  existing?: boolean;
}

/** A key: a key text in the key language of the options, or its segments, where a string
 * names a key by its text (dots and all) and a number is an index (-1 the last). */
export type Key = string | ReadonlyArray<string | number | bigint>;

/** TOML text to write exactly as it stands: `Raw('0x1F  # mask')`. */
export interface Raw {
  readonly text: string;
}
export const Raw: {
  (text: string): Raw;
  new (text: string): Raw;
};

/** A JavaScript value that patch writes as the TOML value it is, spelled by the library: a
 * string as a string, a whole number within 2^53 (and a bigint) as an integer, any other number
 * as a float, a boolean, a Date as an offset date-time in UTC, a DateTime, an array, and a
 * plain object or a Map with string keys as an inline table. */
export type Value =
  | string
  | number
  | bigint
  | boolean
  | Date
  | DateTime
  | readonly Value[]
  | ReadonlyMap<string, Value>
  | { readonly [key: string]: Value };

/** What patch writes at a key: a value, or Raw TOML text as it stands. */
export type EditValue = Value | Raw;

/** An edit that appends `value` to the array, or the array of tables, at its key; a missing key
 * becomes an array of that one value. */
export interface Append {
  readonly value: EditValue;
}
export const Append: {
  (value: EditValue): Append;
  new (value: EditValue): Append;
};

/** An edit that inserts `value` so that it becomes element `index` of the array at its key; a
 * negative index counts from the end, -1 appending. */
export interface Insert {
  readonly index: number | bigint;
  readonly value: EditValue;
}
export const Insert: {
  (index: number | bigint, value: EditValue): Insert;
  new (index: number | bigint, value: EditValue): Insert;
};

/** What to do at a key: set a value, remove the entry (null or undefined), append or insert. */
export type Edit = EditValue | Append | Insert | null | undefined;

/** The edits of patch, applied in order: a Map or an object of key and edit, or a list of
 * [key, edit] pairs and of patch arguments of the command ("KEY=LITERAL", "KEY=-",
 * "KEY+=LITERAL", "KEY[N]+=LITERAL"). */
export type Edits =
  | ReadonlyArray<readonly [Key, Edit] | string>
  | ReadonlyMap<Key, Edit>
  | Iterable<readonly [Key, Edit] | string>
  | { readonly [key: string]: Edit };

/** A date-time as the file spells it, with its kind. */
export class DateTime {
  constructor(text: string, kind: DateTimeKind);
  /** The spelling in the file, such as "1979-05-27T07:32:00Z". */
  readonly text: string;
  readonly kind: DateTimeKind;
  /** The spelling in the file. */
  toString(): string;
  /** The spelling in the file. */
  toJSON(): string;
  /** The moment: an offset date-time exactly (to the millisecond), a local date-time or date
   * as that time in UTC; a local time throws a TypeError. */
  toDate(): Date;
}
export type DateTimeKind = 'offset-date-time' | 'local-date-time' | 'local-date' | 'local-time';

/** What value() gives: a table is a plain object with its keys in the file's order (as far as
 * JavaScript keeps the order of keys that look like numbers), an integer past 2^53 a bigint. */
export type Data = string | number | bigint | boolean | DateTime | Data[] | { [key: string]: Data };

/** The kinds of CorvelError. */
export type ErrorKind =
  | 'parse'
  | 'bad_argument'
  | 'empty_path'
  | 'invalid_key'
  | 'invalid_literal'
  | 'not_a_table'
  | 'key_path_too_long'
  | 'missing'
  | 'key_syntax'
  | 'not_an_array'
  | 'out_of_range'
  | 'no_match'
  | 'not_a_member'
  | 'nested_too_deep'
  | 'too_deep'
  | 'not_utf8'
  | 'invalid_date_time';

/** A failure, with the message that corvel-core prints for it. */
export class CorvelError extends Error {
  readonly name: 'CorvelError';
  /** What kind of failure it is: "parse" for a text that is not TOML (the message is the
   * whole parse-error report), "too_deep" and "invalid_date_time" for a value that TOML cannot
   * hold, else why an edit or a key cannot apply. */
  readonly kind: ErrorKind;
  /** Where the fault is, both from 1 (the column counts characters): in the text for "parse",
   * in the literal for "invalid_literal", in the key text for "key_syntax". */
  readonly line?: number;
  readonly column?: number;
  /** The place in the list of edits of the edit at fault, from 0. */
  readonly edit?: number;
}

/** What `corvel-core config get` prints for `key` in `text`: a string decoded, another value
 * as written, a table or an array of tables as a listing; undefined when nothing is there. The
 * empty key is the whole document. */
export function get(text: string, key: Key, options?: ReadOptions): string | undefined;

/** What is at `key` in `text` as JavaScript data; undefined when nothing is there. The empty
 * key is the whole document. */
export function value(text: string, key: Key, options?: ReadOptions): Data | undefined;

/** What `corvel-core config get --json` prints for `key` in `text`, without the newline: one
 * line of JSON; undefined when nothing is there. */
export function json(text: string, key: Key, options?: ReadOptions): string | undefined;

/** `text` with `edits` applied in order, and every comment, blank line and spelling that no
 * edit names kept byte for byte; missing tables are made. All or nothing: the first edit that
 * cannot apply throws a CorvelError. */
export function patch(text: string, edits: Edits, options?: PatchOptions): string;

/** The unified diff from `before` to `after`, both named `name` ("-" by default), as
 * `corvel-core config patch --diff` prints it; empty when the texts are the same. */
export function diff(before: string, after: string, name?: string): string;

/** The version of the package, which is that of corvel-core. */
export const version: string;
