// The package under test: the folder that CORVEL_PACKAGE names (the build's package, as ctest
// sets it), else build/wasm/package of the source tree.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const sourceDir =
  process.env.CORVEL_SOURCE_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const packageDir = process.env.CORVEL_PACKAGE ?? path.join(sourceDir, 'build/wasm/package');

export default await import(pathToFileURL(path.join(packageDir, 'index.js')).href);
