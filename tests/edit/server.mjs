// `pcbtrans edit`'s server against clients that are not its page: raw
// sockets to the program itself (the Linux one, or a Windows one under
// Wine: -- wine-run PROGRAM). No browser needed.
//
//   node server.mjs --work DIR [--sanitized] -- [RUNNER...] PROGRAM
//
// Exit 0 when every step passed, 1 otherwise.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import assert from 'node:assert/strict';
import { arg, flag, here, launcher, programEnv as env, sample, serve as serveEdit, stop, until } from './harness.mjs';

const native = launcher.length === 1;  // no emulator: the process is the server itself
const work = path.resolve(arg('--work', path.join(here, 'work-server')));
const serve = (target, extra = [], prefix = []) => serveEdit(target, { extra, prefix });

// Sends `head` then `body` (bytes) on a connection of its own; resolves with
// what came back once the server closes it, or after `wait` ms.
function exchange(port, head, body = Buffer.alloc(0), wait = 15000) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const got = [];
    const timer = setTimeout(() => { socket.destroy(); resolve(parse(Buffer.concat(got))); }, wait);
    socket.on('connect', () => { socket.write(head); if (body.length) socket.write(body); });
    socket.on('data', d => {
      got.push(d);
      const r = parse(Buffer.concat(got));
      if (r.complete) { clearTimeout(timer); socket.destroy(); resolve(r); }
    });
    // A server that refuses a request by its header closes before the body is
    // all sent: the write fails, and the exchange is what came back, if anything.
    const cut = e => e.code === 'EPIPE' || e.code === 'ECONNRESET';
    socket.on('error', e => {
      clearTimeout(timer);
      got.length || cut(e) ? resolve(parse(Buffer.concat(got))) : reject(e);
    });
    socket.on('close', () => { clearTimeout(timer); resolve(parse(Buffer.concat(got))); });
  });
}

function parse(bytes) {
  const text = bytes.toString('latin1');
  const end = text.indexOf('\r\n\r\n');
  if (end < 0) return { status: 0, complete: false, headers: {}, body: '' };
  const lines = text.slice(0, end).split('\r\n');
  const headers = {};
  for (const l of lines.slice(1)) headers[l.slice(0, l.indexOf(':')).toLowerCase()] = l.slice(l.indexOf(':') + 1).trim();
  const length = Number(headers['content-length'] || 0);
  const body = bytes.subarray(Buffer.byteLength(text.slice(0, end + 4), 'latin1'));
  return { status: Number(lines[0].split(' ')[1]), headers, complete: body.length >= length,
    body: body.subarray(0, length).toString('utf8') };
}

function request(s, method, url, body = '', headers = {}) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body);
  const all = { Host: `127.0.0.1:${s.port}`, 'Content-Type': 'application/json', 'Content-Length': bytes.length,
    Connection: 'close', ...headers };
  const head = `${method} ${url} HTTP/1.1\r\n` +
    Object.entries(all).flatMap(([k, v]) => (Array.isArray(v) ? v : [v]).map(x => `${k}: ${x}\r\n`)).join('') + '\r\n';
  return exchange(s.port, head, bytes);
}

const api = (s, name, body, headers) => request(s, 'POST', `/t/${s.token}/api/${name}`, body, headers);

async function pageStillServes(s) {
  const page = await request(s, 'GET', `/t/${s.token}/`);
  assert.equal(page.status, 200);
  const load = await api(s, 'load', '{}');
  assert.equal(load.status, 200, load.body);
  assert.ok(JSON.parse(load.body).rows.length > 0);
}

const steps = [];
let failed = false;
async function step(name, body) {
  const started = Date.now();
  try {
    await body();
    steps.push(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed = true;
    steps.push(`FAIL ${name}: ${e.stack || e}`);
  }
}

// Kernel's figures of a Linux process: its resident memory (KiB) and its CPU
// time (clock ticks).
function residentKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}
function cpuTicks(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').slice(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]);
}

// Opens `n` connections that send nothing; resolves once all are connected,
// with a count of those the server has closed since.
async function idleConnections(port, n) {
  const sockets = [];
  let closed = 0;
  await Promise.all(Array.from({ length: n }, () => new Promise(resolve => {
    const s = net.connect(port, '127.0.0.1');
    s.on('connect', resolve);
    s.on('error', () => resolve());
    s.on('close', () => { closed++; resolve(); });
    sockets.push(s);
  })));
  return { closed: () => closed, end: () => sockets.forEach(s => s.destroy()) };
}

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const target = path.join(work, 'defect_names.json');
fs.copyFileSync(sample, target);
const original = fs.readFileSync(target);

let server = await serve(target);
try {
  await step('a header that does not pass is answered before its body is sent', async () => {
    for (const [what, host, url, status] of [
      ['another Host', 'attacker.example', `/t/${server.token}/api/check`, 403],
      ['no token', `127.0.0.1:${server.port}`, '/api/check', 404],
      ['a wrong token', `127.0.0.1:${server.port}`, `/t/${'0'.repeat(32)}/api/check`, 404]]) {
      const head = `POST ${url} HTTP/1.1\r\nHost: ${host}\r\nContent-Type: application/json\r\nContent-Length: 8000000\r\n\r\n`;
      const r = await exchange(server.port, head);
      assert.equal(r.status, status, what);
      assert.equal(typeof JSON.parse(r.body).message, 'string', what);
    }
  });

  if (native) {
    await step('bodies of requests that did not pass take no memory', async () => {
      const before = residentKiB(server.child.pid);
      const body = Buffer.alloc(1 << 20, 0x20);
      for (let round = 0; round < 4; round++) {
        await Promise.all(Array.from({ length: 50 }, () => request(server, 'POST', `/t/${server.token}/api/check`, body,
          { Host: 'attacker.example' })));
      }
      const grown = residentKiB(server.child.pid) - before;
      assert.ok(grown < 64 * 1024, `200 refused requests of 1 MiB each: ${grown} KiB more resident`);
    });
  }

  await step('any bytes a request with the token carries are answered with words, and the server goes on', async () => {
    const bad = [
      ['not UTF-8 in a name', Buffer.from('{"rows": [[1, "6", "Tomb\xff", "x"]]}', 'latin1')],
      ['… in lang', Buffer.from('{"lang": "\xc3\x28"}', 'latin1')],
      ['… in a key', Buffer.from('{"\xfe": 1}', 'latin1')],
      ['… outside strings', Buffer.from('{"rows": []\x80}', 'latin1')],
      ['overlong', Buffer.from('{"rows": [[1, "6", "\xc0\xaf", "x"]]}', 'latin1')],
      ['a surrogate', Buffer.from('{"rows": [[1, "6", "\xed\xa0\x80", "x"]]}', 'latin1')],
      ['a lone surrogate escape', Buffer.from('{"rows": [[1, "6", "\\udc00", "x"]]}')],
      ['startedFrom', Buffer.from('{"rows": [], "startedFrom": "\xff"}', 'latin1')],
      ['deep nesting', Buffer.from('['.repeat(200000))]];
    for (const [what, body] of bad) {
      for (const name of ['check', 'deploy']) {
        const r = await api(server, name, body);
        assert.equal(r.status, 400, `${what} (${name}): ${r.body}`);
        assert.match(JSON.parse(r.body).message, /reload the page/, what);
      }
    }
    const generation = await api(server, 'rollback', '{"generation": 4294967299}');
    assert.equal(generation.status, 400);
    await pageStillServes(server);
    assert.deepEqual(fs.readFileSync(target), original);
  });

  await step('the header itself: Host twice, two lengths, a line too long', async () => {
    const twice = await request(server, 'POST', `/t/${server.token}/api/load`, '{}',
      { Host: [`127.0.0.1:${server.port}`, 'attacker.example'] });
    assert.equal(twice.status, 403);
    const lengths = await exchange(server.port, `POST /t/${server.token}/api/load HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n` +
      'Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}');
    assert.equal(lengths.status, 400);
    const long = await exchange(server.port, `GET /t/${server.token}/ HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n` +
      `X: ${'a'.repeat(20000)}\r\n\r\n`);
    assert.equal(long.status, 400);
    await pageStillServes(server);
  });

  await step('a wrong address is a page that says what to do; the address without / leads to the page', async () => {
    const wrong = await request(server, 'GET', `/t/${'0'.repeat(32)}/`);
    assert.equal(wrong.status, 404);
    assert.match(wrong.headers['content-type'], /^text\/html/);
    assert.match(wrong.body, /pcbtrans edit/);
    assert.match(wrong.body, /请使用 pcbtrans edit 打印出的地址/);
    const bare = await request(server, 'GET', `/t/${server.token}`);
    assert.equal(bare.status, 308);
    assert.equal(bare.headers.location, `/t/${server.token}/`);
  });

  await step('more connections than it keeps: the oldest idle ones are closed, the page is served', async () => {
    const idle = await idleConnections(server.port, 200);
    await pageStillServes(server);
    await until(() => idle.closed() >= 200 - 64, 20000);
    assert.ok(idle.closed() >= 200 - 64, `${idle.closed()} of 200 idle connections closed`);
    idle.end();
  });

  await step('a port in use is said in the operator\'s words', async () => {
    const list = [...launcher, 'edit', '--no-browser', '--lang', 'en', '--port', String(server.port), target];
    const r = spawnSync(list[0], list.slice(1), { env, encoding: 'utf8', timeout: 60000 });
    assert.equal(r.status, 2, r.stdout + r.stderr);
    assert.match(r.stderr, /port \d+ is in use by another program/);
  });
} finally {
  await stop(server);
}

const sanitized = flag('--sanitized');
if (native && sanitized) {
  steps.push('---- out of descriptors: not in a sanitizer\'s build (its runtime needs descriptors of its own); ' +
    'the build without one runs it');
}
if (native && !sanitized) {
  await step('out of descriptors, accept backs off: no spinning, the page is served', async () => {
    const low = await serve(target, [], ['prlimit', '--nofile=40:40']);
    try {
      const idle = await idleConnections(low.port, 120);
      await pageStillServes(low);
      await new Promise(r => setTimeout(r, 1000));
      const before = cpuTicks(low.child.pid);
      await new Promise(r => setTimeout(r, 2000));
      const used = cpuTicks(low.child.pid) - before;  // ticks of 10 ms
      assert.ok(used < 50, `${used * 10} ms of CPU in 2 s with connections waiting`);
      await pageStillServes(low);
      idle.end();
    } finally {
      await stop(low);
    }
  });
}

if (native) {
  await step('a port below 1024 for a user who may not have it', async () => {
    const free = Number(fs.readFileSync('/proc/sys/net/ipv4/ip_unprivileged_port_start', 'utf8'));
    assert.ok(free > 80, `this system lets every user have port 80 (ip_unprivileged_port_start ${free})`);
    const open = path.join(fs.mkdtempSync('/tmp/pcbtrans-port-'), 'defect_names.json');
    fs.chmodSync(path.dirname(open), 0o755);
    fs.copyFileSync(sample, open);
    // As root, the program runs as nobody: root may have any port.
    const user = process.getuid() === 0 ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'] : [];
    const list = [...user, launcher[0], 'edit', '--no-browser', '--lang', 'en', '--port', '80', open];
    const r = spawnSync(list[0], list.slice(1), { env, encoding: 'utf8', timeout: 60000 });
    fs.rmSync(path.dirname(open), { recursive: true, force: true });
    assert.equal(r.status, 2, r.stdout + r.stderr);
    assert.match(r.stderr, /ports below 1024 need administrator rights/);
  });
}

console.log(steps.join('\n'));
process.exit(failed ? 1 : 0);
