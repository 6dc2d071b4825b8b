// The wasm benchmarks run under node. Two things an emscripten program of this version
// does not do there by itself:
// - read its .wasm from the file system: node 20 has a global fetch, which the loader
//   then takes for the browser's and fails on a file path; so the bytes are handed over;
// - see node's environment (it starts with a fixed USER, HOME, PATH and LANG).
Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
