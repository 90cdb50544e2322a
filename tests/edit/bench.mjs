// The editor's page at scale, in a real browser: a naming file of ROWS
// entries (4,000 unless given), timed as the operator feels it: a keystroke
// to its finding on the cell, Add, Undo, a sort, a search. A benchmark, not
// a test: it prints the figures (median of RUNS) and asserts nothing.
//
//   node bench.mjs [--rows N] [--runs N] -- [RUNNER...] PROGRAM
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { arg, serve, stop } from './harness.mjs';

const rows = Number(arg('--rows', 4000));
const runs = Number(arg('--runs', 7));
const { chromium } = await import('playwright-core');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pcbtrans-bench-'));
const target = path.join(work, 'defect_names.json');
let text = '{\n';
for (let i = 0; i < rows; i++) text += `  "${i}": {"en": "Defect${i}", "cn": "缺陷${i}"}${i + 1 < rows ? ',' : ''}\n`;
fs.writeFileSync(target, text + '}\n');

const server = await serve(target, { lang: 'en' });
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
// The timing runs its own small functions in the page: the page's policy forbids that, so it is set aside here.
const page = await browser.newPage({ viewport: { width: 1366, height: 768 }, bypassCSP: true });
await page.goto(server.url);
await page.waitForSelector(`#entries tbody tr:nth-child(${rows})`);
await page.waitForFunction(() => !document.body.hasAttribute('data-checking'));

// ms from `act` in the page to `done` holding there, after the next frame.
const timed = (act, done) => page.evaluate(async ([a, d]) => {
  const act = new Function(a), done = new Function(d);
  const started = performance.now();
  act();
  while (!done()) await new Promise(r => setTimeout(r, 1));
  await new Promise(r => requestAnimationFrame(() => r()));
  return performance.now() - started;
}, [act, done]);
const median = list => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
const figures = {};
async function measure(name, act, done, reset) {
  const all = [];
  for (let i = 0; i < runs; i++) {
    all.push(await timed(act, done));
    if (reset) await reset();
  }
  figures[name] = median(all).toFixed(1);
}

const middle = Math.floor(rows / 2);
const enCell = `document.querySelector('tr:has(input[data-cell="type"][value="${middle}"]) input[data-cell="en"]')`;
await measure('keystroke to its finding',
  `const i = ${enCell}; i.value = i.value + ' '; i.dispatchEvent(new Event('input', { bubbles: true }));`,
  `return ${enCell}.classList.contains('warning') && !document.body.hasAttribute('data-checking');`,
  async () => {
    await page.evaluate(`(() => { const i = ${enCell}; i.value = i.value.trimEnd(); i.dispatchEvent(new Event('input', { bubbles: true })); })()`);
    await page.waitForFunction(`!${enCell}.classList.contains('warning') && !document.body.hasAttribute('data-checking')`);
  });
await measure('Add', `document.getElementById('add').click();`,
  `return document.querySelectorAll('#entries tbody tr').length > ${rows};`,
  async () => { await page.click('#undo'); await page.waitForFunction(`document.querySelectorAll('#entries tbody tr').length === ${rows}`); });
await page.click('#add');
await measure('Undo', `document.getElementById('undo').click();`,
  `return document.querySelectorAll('#entries tbody tr').length === ${rows};`,
  async () => { await page.click('#redo'); });
await measure('sort by English name', `document.querySelector('button.sort[data-sort="1"]').click();`, 'return true;');
await measure('search', `const s = document.getElementById('search'); s.value = 'Defect1234'; s.dispatchEvent(new Event('input'));`,
  'return true;',
  async () => { await page.evaluate(() => { const s = document.getElementById('search'); s.value = ''; s.dispatchEvent(new Event('input')); }); });

await browser.close();
await stop(server);
fs.rmSync(work, { recursive: true, force: true });
console.log(`the page at ${rows} rows, median of ${runs} (ms):`);
for (const [k, v] of Object.entries(figures)) console.log(`  ${k.padEnd(28)} ${v}`);
