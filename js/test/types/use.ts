// Uses the package as a TypeScript program would; types.test.mjs checks it with tsc --strict.
import { get, value, json, patch, diff, Raw, Append, Insert, CorvelError, DateTime, Data } from 'corvel';
const text: string = '[a]\nb = 1\n';
const got: string | undefined = get(text, 'a.b', { keys: 'toml', toml: '1.1' });
const data: Data | undefined = value(text, ['a', 'b']);
const j: string | undefined = json(text, '');
const edited: string = patch(text, [['a.b', Raw('2')], 'a.c=3', [['a', 0], Append(Raw('1'))]], { existing: true });
const edited2: string = patch(text, new Map([['x', Insert(0, new Raw('1'))]]));
const edited3: string = patch(text, { 'a.b': null, 'a.c': undefined, 'a.d': [1, 'x', { y: true }], 'a.e': new Date(), 'a.f': 2n, 'a.g': new Map([['k', 1]]) });
const d: string = diff(text, edited, 'a.toml');
try { patch(text, ['a=']); } catch (e) { if (e instanceof CorvelError) { const k: string = e.kind; const l: number | undefined = e.line; void k; void l; } }
if (data instanceof DateTime) { const when: Date = data.toDate(); void when; }
void got; void j; void edited2; void edited3; void d;
// @ts-expect-error a number is not a text
get(1, 'a');
// @ts-expect-error no such TOML version
get(text, 'a', { toml: '1.2' });
// @ts-expect-error null is no value inside an array
patch(text, { a: [null] });
// @ts-expect-error existing is an option of patch
get(text, 'a', { existing: true });
