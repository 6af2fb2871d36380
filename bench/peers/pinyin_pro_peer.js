// Peer of bench/pinyin_bench.cpp: times pinyin-pro's toneless conversion of the same text file.
// Usage: node pinyin_pro_peer.js TEXT_FILE [RUNS]   (prints one JSON line)
'use strict';
const fs = require('fs');
const { pinyin } = require('pinyin-pro');

const [file, runsArg] = process.argv.slice(2);
const text = fs.readFileSync(file, 'utf8');
const runs = Math.max(1, Number(runsArg) || 5);
// Toneless, with runs of other characters kept together: the closest to toPinyin's output.
const options = { toneType: 'none', nonZh: 'consecutive' };

let out = '';
for (let i = 0; i < 2; i++) out = pinyin(text, options); // warm-up: JIT and dictionaries
const start = process.hrtime.bigint();
for (let i = 0; i < runs; i++) out = pinyin(text, options);
const secondsPerRun = Number(process.hrtime.bigint() - start) / 1e9 / runs;
console.log(JSON.stringify({
  package: 'pinyin-pro',
  version: require('pinyin-pro/package.json').version,
  units: text.length,
  runs,
  secondsPerRun,
  unitsPerSecond: text.length / secondsPerRun,
  outputLength: out.length,
}));
