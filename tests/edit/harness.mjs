// What the editor's tests share: their arguments, and `pcbtrans edit` started
// and stopped as an operator would (the program itself, or a Windows one
// under Wine: the runner before it after --).
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const here = path.dirname(fileURLToPath(import.meta.url));
const dashes = process.argv.indexOf('--');
const own = dashes > 0 ? process.argv.slice(0, dashes) : process.argv;
// The value after option `name`, or whether a flag is there.
export const arg = (name, fallback) => {
  const i = own.indexOf(name);
  return i > 0 ? own[i + 1] : fallback;
};
export const flag = name => own.includes(name);
export const launcher = dashes > 0 ? process.argv.slice(dashes + 1) : [];
export const sample = path.join(here, '..', '..', 'examples', 'defect_names.json');
export const programEnv = { ...process.env, WINE_LANG: 'C.UTF-8' };

// Starts `pcbtrans edit TARGET`, resolves once it has printed the page's
// address. `browser`: a folder put first on PATH, the program then opening
// the browser itself; `prefix`: a command it runs under (prlimit …).
export function serve(target, { lang = 'en', browser = null, extra = [], prefix = [] } = {}) {
  const list = [...prefix, ...launcher, 'edit', ...(browser ? [] : ['--no-browser']), '--lang', lang, ...extra, target];
  const env = { ...programEnv };
  if (browser) env.PATH = `${browser}:${env.PATH}`;
  const child = spawn(list[0], list.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address within 60 s:\n${out}\n${err}`)), 60000);
    child.stderr.on('data', d => { err += d; });
    child.stdout.on('data', d => {
      out += d;
      const m = out.match(/^(http:\/\/127\.0\.0\.1:(\d+)\/t\/([0-9a-f]{32})\/)\r?$/m);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1], port: Number(m[2]), token: m[3], output: () => out + err });
      }
    });
    child.on('exit', code => { clearTimeout(timer); reject(new Error(`edit ended (${code}):\n${out}\n${err}`)); });
  });
}

// Ctrl+C, as the operator ends it; killed if it has not ended in 15 s.
export async function stop(server) {
  if (server.child.exitCode !== null) return;
  const ended = new Promise(resolve => server.child.once('exit', resolve));
  server.child.kill('SIGINT');
  const timeout = new Promise(resolve => setTimeout(() => resolve('timeout'), 15000));
  if (await Promise.race([ended, timeout]) === 'timeout') {
    server.child.kill('SIGKILL');
    await ended;
  }
}

// Waits until `test()` holds, for `ms` at most.
export async function until(test, ms) {
  for (const end = Date.now() + ms; Date.now() < end && !test();) await new Promise(r => setTimeout(r, 100));
}
