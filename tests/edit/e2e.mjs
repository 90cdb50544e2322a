// The editor's page in a real browser: Debian's chromium, headless, driven by
// playwright-core (no browser downloaded), against the program itself (the
// Linux one, or a Windows one under Wine: --emulator wine-run).
//
//   node e2e.mjs --work DIR -- [RUNNER...] PROGRAM
//
// Exit 0 when every step passed, 77 when the browser or playwright-core is
// missing (ctest counts that as skipped: CI fails it), 1 otherwise.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import assert from 'node:assert/strict';
import { arg, here, launcher, programEnv, sample, serve as serveEdit, stop, until } from './harness.mjs';

const work = path.resolve(arg('--work', path.join(here, 'work')));
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (e) {
  console.log(`SKIP: playwright-core is not installed (run npm ci in ${here}): ${e.message}`);
  process.exit(77);
}
if (!fs.existsSync(chromiumPath)) {
  console.log(`SKIP: no browser at ${chromiumPath} (Debian's chromium package)`);
  process.exit(77);
}

function run(args) {
  const list = [...launcher, ...args];
  const r = spawnSync(list[0], list.slice(1), { encoding: 'utf8', env: programEnv });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

const serve = (target, lang, browser = null, extra = []) => serveEdit(target, { lang, browser, extra });

const steps = [];
async function step(name, body) {
  const started = Date.now();
  try {
    await body();
    steps.push(`ok   ${name} (${Date.now() - started} ms)`);
    console.error(steps[steps.length - 1]);
  } catch (e) {
    steps.push(`FAIL ${name}: ${e.stack || e}`);
    throw e;
  }
}

const cell = (page, type, column) =>
  page.locator(`#entries tbody tr:has(input[data-cell="type"][value="${type}"]) input[data-cell="${column}"]`);
const checked = page => page.waitForFunction(() => !document.body.hasAttribute('data-checking'));

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const target = path.join(work, 'defect_names.json');
fs.copyFileSync(sample, target);
const original = fs.readFileSync(target, 'utf8');
const sampleTypes = Object.keys(JSON.parse(original)).length;

const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'] });
let failed = false;
let server;
try {
  server = await serve(target, 'en');
  const page = await browser.newPage({ locale: 'en-US', acceptDownloads: true });
  page.on('pageerror', e => steps.push(`page error: ${e.message}`));

  await step('load: one row a type, in numeric order, each cell an input labelled by its column', async () => {
    await page.goto(server.url);
    await page.waitForSelector('#entries tbody tr');
    assert.equal(await page.locator('#entries tbody tr').count(), sampleTypes);
    const types = await page.locator('#entries tbody input[data-cell="type"]').evaluateAll(l => l.map(i => Number(i.value)));
    assert.deepEqual(types, [...types].sort((a, b) => a - b));
    assert.equal(await page.getByRole('textbox', { name: 'English name' }).count(), sampleTypes);
    for (const name of ['Add', 'Undo', 'Redo', 'Deploy', 'History'])
      assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
    await checked(page);
  });

  await step('a slip is flagged on its cell, and undone', async () => {
    const typeCell = cell(page, '7', 'type');
    await typeCell.fill('７');
    await page.waitForSelector('input[data-cell="type"].warning, input[data-cell="type"].error');
    const flagged = page.locator('#entries tbody tr', { has: page.locator('input.warning, input.error') });
    assert.match(await flagged.first().textContent(), /７|7/);
    // A full-width number is an error (hosts would never find it): type 7 gone, "７" added.
    await checked(page);
    assert.match(await page.locator('#counts').textContent(), /^1 error, 0 warnings · 2 changes not deployed/);
    assert.equal(await page.getByRole('button', { name: 'Deploy', exact: true }).isDisabled(), true);
    // The program's certain mend, on the cell: one click, one undo step.
    await page.getByRole('button', { name: 'Change to 7' }).click();
    await checked(page);
    assert.equal(await page.locator('#entries input.error, #entries input.warning').count(), 0);
    assert.equal(await cell(page, '7', 'type').inputValue(), '7');
    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await checked(page);
    assert.equal(await page.locator('#entries input[data-cell="type"].error').count(), 1);
    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await checked(page);
    assert.equal(await page.locator('#entries input.error, #entries input.warning').count(), 0);
    assert.equal(await cell(page, '7', 'type').inputValue(), '7');
  });

  await step('edit, review and deploy: the backup is kept', async () => {
    await cell(page, '6', 'cn').fill('立碑(墓碑)');
    await checked(page);
    assert.match(await page.locator('#counts').textContent(), /^0 errors, 0 warnings · 1 change not deployed/);
    await page.getByRole('button', { name: 'Deploy', exact: true }).click();
    await page.waitForSelector('#panel:not([hidden])');
    assert.match(await page.locator('#panel').textContent(), /Changed[\s\S]*立碑[\s\S]*立碑\(墓碑\)/);
    await page.getByRole('button', { name: 'Deploy now' }).click();
    await page.waitForFunction(() => /Deployed/.test(document.getElementById('message').textContent));
    assert.match(fs.readFileSync(target, 'utf8'), /"6": \{"en": "Tombstone", "cn": "立碑\(墓碑\)"\}/);
    assert.equal(fs.readFileSync(`${target}.bak`, 'utf8'), original);
  });

  await step('add a row, and paste rows copied from Excel', async () => {
    const rowsBefore = await page.locator('#entries tbody tr').count();
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    // The new row is the last, and the one with the focus.
    const fresh = page.locator('#entries tbody tr').last();
    assert.equal(await fresh.locator('input[data-cell="type"]').inputValue(), '');
    assert.equal(await page.evaluate(() => document.activeElement.closest('tr') === document.querySelector('#entries tbody tr:last-child')), true);
    await fresh.locator('input[data-cell="type"]').fill('77');
    await fresh.locator('input[data-cell="en"]').fill('Crack');
    await fresh.locator('input[data-cell="cn"]').fill('裂纹');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', '78\tDent\t凹痕\r\n-5\tVoid\t空洞\r\n9\tSolderBridge\t连锡(桥接)\r\n');
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    });
    await checked(page);
    assert.equal(await cell(page, '78', 'cn').inputValue(), '凹痕');
    assert.equal(await cell(page, '9', 'cn').inputValue(), '连锡(桥接)');
    assert.equal(await cell(page, '77', 'en').inputValue(), 'Crack');
    assert.equal(await cell(page, '24', 'en').count(), 1, 'the last row before is still there');
    assert.equal(await page.locator('#entries tbody tr').count(), rowsBefore + 3);
    // Once checked, in the order of the file as the program gives it: -5 first.
    const order = await page.locator('#entries tbody input[data-cell="type"]').evaluateAll(l => l.map(i => Number(i.value)));
    assert.deepEqual(order, [...order].sort((a, b) => a - b));
    assert.equal(order[0], -5);
    await page.locator('#search').fill('裂纹');
    assert.match(await page.locator('#rowcount').textContent(), /^1 of /);
    await page.locator('#search').fill('');
  });

  await step('a deploy from the command line meanwhile is never overwritten', async () => {
    const other = path.join(work, 'other.json');
    fs.writeFileSync(other, fs.readFileSync(target, 'utf8').replace('"Billboard"', '"Billboarding"'));
    const r = run(['deploy', other, target]);
    assert.equal(r.status, 0, r.out + r.err);
    const theirs = fs.readFileSync(target, 'utf8');
    await page.getByRole('button', { name: 'Deploy', exact: true }).click();
    await page.waitForFunction(() => /changed since this page loaded/.test(document.getElementById('panel').textContent));
    assert.match(await page.locator('#panel').textContent(), /Billboarding/);
    assert.equal(fs.readFileSync(target, 'utf8'), theirs);
    // Enter on the panel keeps the page's edits: the safe choice has the focus.
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep my changes');
    await page.keyboard.press('Enter');
    assert.equal(await cell(page, '78', 'en').inputValue(), 'Dent');
    await page.getByRole('button', { name: 'Deploy', exact: true }).click();
    await page.getByRole('button', { name: /Load the live file/ }).click();
    // Dropping them asks first, again with the safe choice focused.
    await page.waitForFunction(() => /Drop the changes/.test(document.getElementById('panel').textContent));
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep my changes');
    await page.getByRole('button', { name: 'Drop them' }).click();
    assert.equal(await cell(page, '7', 'en').inputValue(), 'Billboarding');
    assert.equal(await cell(page, '78', 'en').count(), 0);
  });

  await step('history and rollback', async () => {
    const before = fs.readFileSync(`${target}.bak`, 'utf8');
    await page.getByRole('button', { name: 'History', exact: true }).click();
    await page.waitForSelector('#panel button[data-generation="0"]');
    assert.ok(await page.locator('#panel button[data-generation]').count() >= 2);
    await page.locator('#panel button[data-generation="0"]').click();
    // First what it changes, with Cancel focused; nothing changed yet.
    await page.waitForFunction(() => /Rolling back to backup 0 changes/.test(document.getElementById('panel').textContent));
    assert.match(await page.locator('#panel').textContent(), /Billboarding[\s\S]*→[\s\S]*Billboard\b/);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
    assert.notEqual(fs.readFileSync(target, 'utf8'), before);
    await page.getByRole('button', { name: 'Roll back now' }).click();
    await page.waitForFunction(() => /Backup 0 is live again/.test(document.getElementById('message').textContent));
    assert.equal(fs.readFileSync(target, 'utf8'), before);
    assert.equal(await cell(page, '7', 'en').inputValue(), 'Billboard');
    const history = run(['history', target]);
    assert.equal(history.status, 0, history.err);
    // The page's deploy, the command line's and the rollback: the version
    // rolled away from is kept, and the command lists what the page did.
    assert.match(fs.readFileSync(`${target}.bak`, 'utf8'), /Billboarding/);
    assert.match(history.out, /[\\/]defect_names\.json\.bak\r?$/m);
    assert.match(history.out, /[\\/]defect_names\.json\.bak\.1\r?$/m);
  });

  await step('a colleague\'s deploy meanwhile is merged: their entries kept, mine put on top, both-changed chosen', async () => {
    await cell(page, '8', 'en').fill('ShortCircuit');
    await cell(page, '10', 'cn').fill('少锡(页面)');
    await checked(page);
    const other = path.join(work, 'colleague.json');
    const live = JSON.parse(fs.readFileSync(target, 'utf8'));
    fs.writeFileSync(other, fs.readFileSync(target, 'utf8')
      .replace(`"cn": "${live['9'].cn}"`, '"cn": "同事改的"')
      .replace(`"cn": "${live['10'].cn}"`, '"cn": "少锡(同事)"'));
    const r = run(['deploy', other, target]);
    assert.equal(r.status, 0, r.out + r.err);
    await page.getByRole('button', { name: 'Deploy', exact: true }).click();
    await page.waitForFunction(() => /changed both here and there/.test(document.getElementById('panel').textContent));
    const merge = page.getByRole('button', { name: 'Put my changes on the live file' });
    assert.equal(await merge.isDisabled(), true, 'not before each entry both changed is chosen');
    assert.match(await page.locator('#panel table.both').textContent(), /少锡\(同事\)[\s\S]*少锡\(页面\)/);
    await page.getByRole('radio', { name: 'This page 10' }).check();
    await merge.click();
    await checked(page);
    assert.equal(await cell(page, '9', 'cn').inputValue(), '同事改的', 'the colleague\'s entry kept');
    assert.equal(await cell(page, '8', 'en').inputValue(), 'ShortCircuit');
    assert.equal(await cell(page, '10', 'cn').inputValue(), '少锡(页面)');
    await page.getByRole('button', { name: 'Deploy', exact: true }).click();
    await page.waitForSelector('#panel:not([hidden])');
    const review = await page.locator('#panel').textContent();
    assert.doesNotMatch(review, /同事改的/, 'the review shows only what the page changes against the live file');
    await page.getByRole('button', { name: 'Deploy now' }).click();
    await page.waitForFunction(() => /Deployed/.test(document.getElementById('message').textContent));
    const now = JSON.parse(fs.readFileSync(target, 'utf8'));
    assert.equal(now['9'].cn, '同事改的');
    assert.equal(now['8'].en, 'ShortCircuit');
    assert.equal(now['10'].cn, '少锡(页面)');
  });

  await step('removing a row needs its own consent, as deploy --remove-types', async () => {
    const live = fs.readFileSync(target, 'utf8');
    await page.getByRole('button', { name: 'Remove defect number 24' }).click();
    await checked(page);
    assert.equal(await cell(page, '24', 'en').count(), 0);
    await page.getByRole('button', { name: 'Deploy', exact: true }).click();
    const consent = page.getByRole('checkbox', { name: /Remove these defect numbers/ });
    await consent.waitFor();
    assert.match(await page.locator('#panel').textContent(), /Removed[\s\S]*24[\s\S]*WrongMarking/);
    // Not ticked: Deploy now is off, and nothing changed.
    assert.equal(await page.getByRole('button', { name: 'Deploy now' }).isDisabled(), true);
    assert.equal(fs.readFileSync(target, 'utf8'), live);
    await consent.check();
    assert.equal(await page.getByRole('button', { name: 'Deploy now' }).isDisabled(), false);
    await page.getByRole('button', { name: 'Deploy now' }).click();
    await page.waitForFunction(() => /Deployed/.test(document.getElementById('message').textContent));
    assert.doesNotMatch(fs.readFileSync(target, 'utf8'), /"24"/);
  });

  await step('sorting, and export for Excel', async () => {
    await page.getByRole('button', { name: 'Sort by English name' }).click();
    const names = await page.locator('#entries tbody input[data-cell="en"]').evaluateAll(l => l.map(i => i.value));
    assert.deepEqual(names, [...names].sort());
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export TSV' }).click()]);
    const saved = path.join(work, 'export.tsv');
    await download.saveAs(saved);
    const tsv = fs.readFileSync(saved, 'utf8');
    assert.match(tsv, /^\ufeffDefect number\tEnglish name\tChinese name\r\n/);
    assert.match(tsv, /\r\n6\tTombstone\t立碑\(墓碑\)\r\n/);
    fs.rmSync(saved);
    // A name a spreadsheet would take for a formula stays text; a comma is quoted.
    const en8 = await cell(page, '8', 'en').inputValue();
    await cell(page, '8', 'en').fill('=1+1,2');
    await cell(page, '8', 'cn').fill('@SUM(A1)');
    await checked(page);
    const [csvDownload] = await Promise.all([page.waitForEvent('download'),
      page.getByRole('button', { name: 'Export CSV' }).click()]);
    const csvFile = path.join(work, 'export.csv');
    await csvDownload.saveAs(csvFile);
    const csv = fs.readFileSync(csvFile, 'utf8');
    assert.match(csv, /\r\n8,"'=1\+1,2",'@SUM\(A1\)\r\n/);
    assert.match(csv, /\r\n6,Tombstone,立碑\(墓碑\)\r\n/);
    fs.rmSync(csvFile);
    // One undo step for each cell edited: the Chinese name, then the English.
    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await checked(page);
    assert.equal(await cell(page, '8', 'en').inputValue(), '=1+1,2');
    assert.notEqual(await cell(page, '8', 'cn').inputValue(), '@SUM(A1)');
    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await checked(page);
    assert.equal(await cell(page, '8', 'en').inputValue(), en8);
    await page.getByRole('button', { name: 'Sort by Defect number' }).click();
  });

  await step('requests without the token, or from elsewhere, are refused', async () => {
    const wrong = server.url.replace(/[0-9a-f]{32}/, '0'.repeat(32));
    const status = await page.evaluate(async u => (await fetch(u + 'api/load', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).status, wrong);
    assert.equal(status, 404);
    const form = await page.evaluate(async u => (await fetch(u + 'api/load', {
      method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: '{}' })).status, server.url);
    assert.equal(form, 415);
    // A page elsewhere whose name was pointed at 127.0.0.1 sends its own name.
    const rebound = await new Promise((resolve, reject) => {
      const u = new URL(server.url);
      http.get({ host: '127.0.0.1', port: u.port, path: u.pathname, headers: { Host: `attacker.example:${u.port}` } },
        r => { r.resume(); resolve(r.statusCode); }).on('error', reject);
    });
    assert.equal(rebound, 403);
  });

  await step('a bidirectional control and a line break are shown as marks under their cell, and flagged', async () => {
    await cell(page, '8', 'en').fill('Short\u202eevil');
    await checked(page);
    const shown = page.locator('#entries tbody tr:has(input[data-cell="type"][value="8"]) td.en .shown');
    assert.equal(await shown.textContent(), 'Short[U+202E]evil');
    assert.match(await page.locator('#entries tbody tr:has(input[data-cell="type"][value="8"])').textContent(),
      /U\+202E, a control that changes the order/);
    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await checked(page);
    assert.equal(await shown.count(), 0);
    // Spaces at either end, and a character of no width, are shown too.
    await cell(page, '8', 'en').fill(' Short\u200bCut ');
    await checked(page);
    assert.equal(await shown.textContent(), '␣Short[U+200B]Cut␣');
    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await checked(page);
    assert.equal(await shown.count(), 0);
  });

  await step('refusals a person can read; the address without its final / leads to the page', async () => {
    const other = await browser.newPage({ locale: 'en-US' });
    await other.goto(server.url.replace(/[0-9a-f]{32}/, '0'.repeat(32)));
    assert.match(await other.textContent('body'), /has ended, or its address is not whole/);
    assert.match(await other.textContent('body'), /请使用 pcbtrans edit 打印出的地址/);
    await other.goto(server.url.replace(/\/$/, ''));
    await other.waitForSelector('#entries tbody tr');
    assert.equal(new URL(other.url()).pathname, new URL(server.url).pathname);
    await other.close();
  });

  await page.screenshot({ path: path.join(work, 'editor-en.png'), fullPage: true });
  await step('one missed heartbeat is not the end; three are, and edits still ask before the page closes', async () => {
    let missed = 0;
    await page.route('**/api/alive', route => { missed++; return route.abort(); });
    await page.waitForFunction(() => true, null, { timeout: 1000 });
    await until(() => missed >= 1, 12000);
    assert.equal(await page.locator('#message').textContent().then(t => /has ended/.test(t)), false);
    await page.waitForFunction(() => /has ended/.test(document.getElementById('message').textContent), null, { timeout: 30000 });
    await page.unroute('**/api/alive');
    const asks = () => page.evaluate(() => {
      const leaving = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(leaving);
      return leaving.defaultPrevented;
    });
    assert.equal(await asks(), false, 'nothing to lose');
    await cell(page, '8', 'en').fill('Shorted');
    assert.equal(await asks(), true, 'edits not deployed, the program ended or not');
  });

  if (!page.isClosed()) await page.close();
  await stop(server);
  server = null;
  await step('nothing is left beside the target', async () => {
    const left = fs.readdirSync(work).filter(f => /\.(lock|tmp)$/.test(f));
    assert.deepEqual(left, []);
  });

  server = await serve(target, 'zh');
  await step('the Chinese page', async () => {
    const zh = await browser.newPage({ locale: 'zh-CN' });
    await zh.goto(server.url);
    await zh.waitForSelector('#entries tbody tr');
    for (const name of ['添加', '撤销', '重做', '部署', '历史'])
      assert.equal(await zh.getByRole('button', { name, exact: true }).count(), 1, name);
    const types = Object.keys(JSON.parse(fs.readFileSync(target, 'utf8'))).length;
    assert.equal(await zh.getByRole('textbox', { name: '中文名称' }).count(), types);
    assert.equal(await zh.evaluate(() => document.documentElement.lang), 'zh-CN');
    await zh.screenshot({ path: path.join(work, 'editor-zh.png'), fullPage: true });
    await zh.close();
  });
  await stop(server);
  server = null;

  await step('as in a spreadsheet: a heading skipped, an empty row filled, a column filled down, rows marked, keys', async () => {
    const file = path.join(work, 'sheet.json');
    fs.copyFileSync(sample, file);
    server = await serve(file, 'en');
    const p = await browser.newPage({ locale: 'en-US' });
    await p.goto(server.url);
    await p.waitForSelector('#entries tbody tr');
    await checked(p);
    const count = await p.locator('#entries tbody tr').count();
    const paste = (selector, text) => p.evaluate(([sel, t]) => {
      const data = new DataTransfer();
      data.setData('text/plain', t);
      const target = sel ? document.querySelector(sel) : document;
      target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, [selector, text]);
    // A search for a number finds that row; a row pasted meanwhile stays shown.
    await p.locator('#search').fill('7');
    assert.match(await p.locator('#rowcount').textContent(), /^1 of /, 'the number 7 exactly, not 17 or 27');
    await p.getByRole('button', { name: 'Add', exact: true }).click();
    await paste('input:focus', 'Defect number\tEnglish name\tChinese name\r\n88\tScratch\t划伤\r\n89\tStain\t污渍\r\n');
    await checked(p);
    assert.equal(await p.locator('#entries tbody tr').count(), count + 2, 'the heading is no entry, the empty row took 88');
    assert.equal(await cell(p, 'Defect number', 'en').count(), 0);
    for (const n of ['88', '89']) {
      assert.equal(await cell(p, n, 'en').isVisible(), true, `${n} shown though the search is for 7`);
      assert.match(await p.locator(`#entries tbody tr:has(input[data-cell="type"][value="${n}"])`).getAttribute('class'), /added/);
    }
    await p.locator('#search').fill('');
    // One column pasted into a cell fills it and the cells below.
    await paste('#entries tbody tr:has(input[data-cell="type"][value="1"]) input[data-cell="cn"]', 'A\nB\n');
    await checked(p);
    assert.equal(await cell(p, '1', 'cn').inputValue(), 'A');
    assert.equal(await cell(p, '2', 'cn').inputValue(), 'B');
    assert.match(await p.locator('#entries tbody tr:has(input[data-cell="type"][value="2"])').getAttribute('class'), /changed/);
    // One undo step for the paste, and one for a cell typed in.
    await cell(p, '3', 'en').fill('Three');
    await cell(p, '3', 'en').press('End');
    await p.keyboard.type('X');
    await p.getByRole('button', { name: 'Undo', exact: true }).click();
    assert.notEqual(await cell(p, '3', 'en').inputValue(), 'ThreeX');
    assert.notEqual(await cell(p, '3', 'en').inputValue(), 'Three', 'the whole edit of the cell undone at once');
    await p.getByRole('button', { name: 'Undo', exact: true }).click();
    assert.notEqual(await cell(p, '1', 'cn').inputValue(), 'A');
    // Enter and the arrows move by row; the problems alone, and the next one.
    await cell(p, '4', 'en').focus();
    await p.keyboard.press('Enter');
    assert.equal(await p.evaluate(() => document.activeElement.closest('tr').querySelector('input[data-cell="type"]').value), '5');
    await p.keyboard.press('ArrowUp');
    assert.equal(await p.evaluate(() => document.activeElement.closest('tr').querySelector('input[data-cell="type"]').value), '4');
    await cell(p, '6', 'en').fill(' Tombstone');
    await checked(p);
    await p.locator('#problems').check();
    await cell(p, '88', 'en').focus();
    await p.getByRole('button', { name: 'Next problem' }).click();
    assert.equal(await p.evaluate(() => document.activeElement.closest('tr').querySelector('input[data-cell="type"]').value), '6');
    await p.evaluate(() => document.activeElement.blur());
    await p.locator('#search').fill('');
    assert.ok((await p.locator('#entries tbody tr:not([hidden])').count()) < count, 'only rows with problems, and those edited');
    await p.locator('#problems').uncheck();
    await cell(p, '6', 'en').fill('Tombstone');
    await checked(p);
    // Ctrl+S opens the review; Esc closes it, deploying nothing.
    await p.keyboard.press('Control+s');
    await p.waitForSelector('#panel:not([hidden])');
    assert.match(await p.locator('#panel-title').textContent(), /Review/);
    await p.keyboard.press('Escape');
    assert.equal(await p.locator('#panel').isHidden(), true);
    assert.equal(fs.readFileSync(file, 'utf8'), fs.readFileSync(sample, 'utf8'));
    await p.screenshot({ path: path.join(work, 'editor-sheet.png'), fullPage: false });
    await p.close();
    await stop(server);
    server = null;
  });

  await step('the line view: each PC\'s version, the table deployed to the line with its consents, rolled back', async () => {
    const lineDir = path.join(work, 'line');
    fs.rmSync(lineDir, { recursive: true, force: true });
    const onWindows = launcher.length > 1;
    const shown = f => onWindows ? 'Z:' + f.replace(/\//g, '\\') : f;
    let lineText = '# the line\r\n';
    for (const n of [1, 2, 3]) {
      fs.mkdirSync(path.join(lineDir, `pc${n}`), { recursive: true });
      fs.copyFileSync(sample, path.join(lineDir, `pc${n}`, 'defect_names.json'));
      lineText += `AOI-0${n}  ${shown(path.join(lineDir, `pc${n}`, 'defect_names.json'))}\r\n`;
    }
    const other = fs.readFileSync(sample, 'utf8').replace('"缺件"', '"缺件!"');
    fs.writeFileSync(path.join(lineDir, 'pc2', 'defect_names.json'), other);
    const lineFile = path.join(lineDir, 'line.txt');
    fs.writeFileSync(lineFile, lineText);
    const master = path.join(lineDir, 'master.json');
    fs.copyFileSync(sample, master);
    server = await serve(master, 'en', null, ['--line', lineFile]);
    const p = await browser.newPage({ locale: 'en-US' });
    await p.goto(server.url);
    await p.waitForSelector('#entries tbody tr');
    await checked(p);
    await p.getByRole('tab', { name: 'Line of PCs' }).click();
    await p.waitForFunction(() => /versions/.test(document.getElementById('line-status').textContent));
    assert.equal(await p.locator('#line-status').textContent(), 'The line holds 2 versions.');
    assert.equal(await p.locator('#line-pcs tbody tr').count(), 3);
    const version = n => p.locator(`#line-pcs tr[data-pc="AOI-0${n}"] td`).nth(1).textContent();
    assert.equal(await version(1), await version(3));
    assert.notEqual(await version(1), await version(2));
    // The table, less type 24, to every PC: one consent for the line.
    await p.getByRole('tab', { name: 'Table' }).click();
    await p.getByRole('button', { name: 'Remove defect number 24' }).click();
    await checked(p);
    await p.getByRole('tab', { name: 'Line of PCs' }).click();
    await p.waitForFunction(() => !document.getElementById('line-deploy').disabled);
    await p.getByRole('button', { name: 'Deploy to line' }).click();
    await p.waitForFunction(() => /3 PC\(s\) would lose type 24/.test(document.getElementById('panel').textContent));
    const now = p.getByRole('button', { name: 'Deploy now' });
    assert.equal(await now.isDisabled(), true);
    assert.equal(await p.evaluate(() => document.activeElement.textContent), 'Cancel');
    await p.locator('#panel input[data-consent="removeTypes"]').check();
    await now.click();
    await p.waitForFunction(() => /every PC holds the table now/.test(document.getElementById('message').textContent));
    for (const n of [1, 2, 3]) {
      const held = JSON.parse(fs.readFileSync(path.join(lineDir, `pc${n}`, 'defect_names.json'), 'utf8'));
      assert.equal(held['24'], undefined, `PC ${n}`);
      assert.equal(await p.locator(`#line-pcs tr[data-pc="AOI-0${n}"] td.state`).textContent(), 'switched');
    }
    assert.equal(fs.readFileSync(path.join(lineDir, 'pc2', 'defect_names.json.bak'), 'utf8'), other);
    await p.screenshot({ path: path.join(work, 'editor-line.png'), fullPage: true });
    // Rolled back: each PC gets what it held, PC 2 its own version.
    await p.getByRole('button', { name: 'Roll back this run' }).click();
    await p.getByRole('button', { name: 'Roll back now' }).click();
    await p.waitForFunction(() => /rolled back where it could be/.test(document.getElementById('message').textContent));
    assert.equal(fs.readFileSync(path.join(lineDir, 'pc2', 'defect_names.json'), 'utf8'), other);
    assert.equal(fs.readFileSync(path.join(lineDir, 'pc1', 'defect_names.json'), 'utf8'), fs.readFileSync(sample, 'utf8'));
    assert.equal(fs.readFileSync(master, 'utf8'), fs.readFileSync(sample, 'utf8'), 'the table itself was not deployed');
    await p.close();
    await stop(server);
    server = null;
  });

  // A file Notepad broke is never shown as an empty table that could be
  // deployed over it: the page says what check finds, and offers the
  // program's certain mends before taking them.
  const brokenDir = path.join(work, 'broken');
  fs.mkdirSync(brokenDir, { recursive: true });
  const brokenFile = (name, bytes) => { const f = path.join(brokenDir, name); fs.writeFileSync(f, bytes); return f; };
  const deployOff = p => p.getByRole('button', { name: /^(Deploy|部署)$/ }).isDisabled();
  await step('a file with a comma missing: Deploy off, its mend shown, then loaded and deployed', async () => {
    const bytes = '{\n  "1": {"en": "MissingComponent", "cn": "缺件"}\n  "6": {"en": "Tombstone", "cn": "立碑"}\n}\n';
    const file = brokenFile('comma.json', bytes);
    server = await serve(file, 'en');
    const p = await browser.newPage({ locale: 'en-US' });
    await p.goto(server.url);
    await p.waitForFunction(() => /cannot be shown as a table/.test(document.getElementById('panel').textContent));
    assert.match(await p.locator('#panel').textContent(), /3:3: ',' belongs here|missing ','/);
    assert.equal(await p.locator('#entries tbody tr').count(), 0);
    await checked(p);
    assert.equal(await deployOff(p), true, 'an empty table is not offered in place of the file');
    assert.equal(await p.locator('#counts').textContent(), "Deploy stays off until the table holds the file's entries.");
    await p.screenshot({ path: path.join(work, 'editor-broken-en.png'), fullPage: true });
    await p.getByRole('button', { name: 'Mend and load' }).click();
    await checked(p);
    assert.equal(await p.locator('#entries tbody tr').count(), 2);
    assert.equal(await cell(p, '6', 'cn').inputValue(), '立碑');
    assert.equal(await deployOff(p), false);
    assert.equal(fs.readFileSync(file, 'utf8'), bytes, 'nothing changes before a deploy');
    await p.getByRole('button', { name: 'Deploy', exact: true }).click();
    await p.getByRole('button', { name: 'Deploy now' }).click();
    await p.waitForFunction(() => /Deployed/.test(document.getElementById('message').textContent));
    assert.deepEqual(Object.keys(JSON.parse(fs.readFileSync(file, 'utf8'))), ['1', '6']);
    assert.equal(fs.readFileSync(`${file}.bak`, 'utf8'), bytes);
    await p.close();
    await stop(server);
    server = null;
  });

  await step('a file saved as GBK opens on the Chinese page, mended to UTF-8', async () => {
    const gbk = Buffer.from('7b0a20202231223a207b22656e223a20224d697373696e67436f6d706f6e656e74222c2022636e223a2022c8b1bcfe227d0a7d0a', 'hex');
    const file = brokenFile('gbk.json', gbk);
    server = await serve(file, 'zh');
    const p = await browser.newPage({ locale: 'zh-CN' });
    await p.goto(server.url);
    await p.waitForFunction(() => /当前文件无法显示为表格/.test(document.getElementById('panel').textContent));
    assert.match(await p.locator('#panel').textContent(), /GBK/);
    assert.doesNotMatch(await p.locator('body').textContent(), /PageFailed|json\.exception|请求失败/);
    await checked(p);
    assert.equal(await deployOff(p), true);
    await p.screenshot({ path: path.join(work, 'editor-broken-zh.png'), fullPage: true });
    await p.getByRole('button', { name: '修复并载入' }).click();
    await checked(p);
    assert.equal(await cell(p, '1', 'cn').inputValue(), '缺件');
    assert.equal(await deployOff(p), false);
    await p.getByRole('button', { name: '部署', exact: true }).click();
    await p.getByRole('button', { name: '立即部署' }).click();
    await p.waitForFunction(() => /已部署/.test(document.getElementById('message').textContent));
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8'))['1'].cn, '缺件');
    assert.ok(fs.readFileSync(`${file}.bak`).equals(gbk), 'the GBK file kept byte for byte');
    await p.close();
    await stop(server);
    server = null;
  });

  await step('a file the program cannot mend: no mend offered, and Deploy stays off whatever is added', async () => {
    const file = brokenFile('list.json', '["1", "MissingComponent", "缺件"]\n');
    server = await serve(file, 'en');
    const p = await browser.newPage({ locale: 'en-US' });
    await p.goto(server.url);
    await p.waitForFunction(() => /cannot mend this for certain/.test(document.getElementById('panel').textContent));
    assert.equal(await p.getByRole('button', { name: 'Mend and load' }).count(), 0);
    await p.getByRole('button', { name: 'Close', exact: true }).click();
    await p.getByRole('button', { name: 'Add', exact: true }).click();
    await p.locator('#entries tbody input[data-cell="type"]').first().fill('3');
    await checked(p);
    assert.equal(await deployOff(p), true);
    await p.close();
    await stop(server);
    server = null;
  });

  // The Linux program opens the browser with xdg-open: a stand-in records
  // what it was given, as any user of the system could read it.
  if (launcher.length === 1) {
    await step('the browser is opened on a file of the operator\'s own, and the token is on no command line', async () => {
      const bin = path.join(work, 'bin');
      const record = path.join(work, 'xdg-open.txt');
      fs.mkdirSync(bin, { recursive: true });
      fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\n' +
        `{ printf '%s\\n' "$0 $*"; stat -c '%a' "$1" "$(dirname "$1")"; } > '${record}.part'\n` +
        `mv '${record}.part' '${record}'\n`, { mode: 0o755 });
      server = await serve(target, 'en', bin);
      const token = server.url.match(/[0-9a-f]{32}/)[0];
      await until(() => fs.existsSync(record), 20000);
      const [line, fileMode, folderMode] = fs.readFileSync(record, 'utf8').trim().split('\n');
      assert.ok(!line.includes(token), line);
      const opened = line.split(' ')[1];
      assert.equal(fileMode, '600');
      assert.equal(folderMode, '700');
      assert.ok(fs.readFileSync(opened, 'utf8').includes(token));
      const launched = await browser.newPage({ locale: 'en-US' });
      await launched.goto(`file://${opened}`);
      await launched.waitForSelector('#entries tbody tr');
      assert.ok(!launched.url().includes(token), launched.url());
      await launched.close();
      await stop(server);
      server = null;
      assert.ok(!fs.existsSync(path.dirname(opened)), 'the file and its folder go when the run ends');
    });
  }
} catch (e) {
  failed = true;
  if (!steps.some(s => s.startsWith('FAIL'))) steps.push(`FAIL ${e.stack || e}`);
} finally {
  if (server) await stop(server);
  await browser.close();
}
console.log(steps.join('\n'));
process.exit(failed ? 1 : 0);
