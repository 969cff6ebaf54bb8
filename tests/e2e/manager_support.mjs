// Shared pieces of the manager window's browser tests: the real program in browser mode
// on a fresh program directory, a headless chromium that may reach nothing but the
// machine itself, and small helpers for the page (notices, native dialogs, the in-page
// file dialog, calls of bound methods).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import http from 'node:http';
import { mkdir, mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = path.resolve(process.env.CHORWELL_BUILD ?? path.join(here, '..', '..', 'build'));
export const artifactsDir = path.join(here, 'artifacts');

export const MAIN_VIEWPORT = { width: 900, height: 700 };
export const CHAR_VIEWPORT = { width: 1600, height: 900 };

const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
];

export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags });
}

// Starts build/chorwell in browser mode on a fresh program directory (or dir);
// resolves to { url, dir, pid, log(), stop() } once it printed its manager address.
export async function startManager({ mode, dir } = {}) {
  const programDir = dir ?? (await mkdtemp(path.join(tmpdir(), 'chorwell-manager-')));
  const args = ['-dir', programDir, '-shell', 'browser'];
  if (mode) args.push('-mode', mode);
  const child = spawn(path.join(buildDir, 'chorwell'), args, {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' },
  });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk.toString(); });
  child.stderr.on('data', (chunk) => { output += chunk.toString(); });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no manager address within 20 s:\n' + output)), 20000);
    const onData = () => {
      const match = output.match(/manager: (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/);
      if (match) {
        clearTimeout(timer);
        child.stdout.off('data', onData);
        resolve(match[1]);
      }
    };
    child.stdout.on('data', onData);
    child.once('error', (e) => { clearTimeout(timer); reject(e); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`chorwell exited (${code}):\n${output}`)); });
  });
  child.removeAllListeners('exit');
  const exited = new Promise((done) => child.once('exit', done));
  return {
    url,
    dir: programDir,
    pid: child.pid,
    log: () => output,
    async stop({ keepDir = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await Promise.race([exited, new Promise((done) => setTimeout(done, 10000))]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      if (!keepDir && !dir) await rm(programDir, { recursive: true, force: true });
    },
  };
}

// Starts the stand-in chat-completions server (build/chorwell-fake-llm) on a free port;
// null when it is not built.
export async function startFakeLLM() {
  const program = path.join(buildDir, 'chorwell-fake-llm');
  if (!existsSync(program)) return null;
  const child = spawn(program, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('fake model server did not start: ' + output)), 10000);
    child.stdout.on('data', (chunk) => {
      output += chunk.toString();
      const match = output.match(/listening on http:\/\/[^:]+:(\d+)\//);
      if (match) { clearTimeout(timer); resolve(match[1]); }
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`fake model server exited (${code})`)); });
  });
  child.removeAllListeners('exit');
  const exited = new Promise((done) => child.once('exit', done));
  return {
    port,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// A TCP port that nothing listens on right now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The bound methods among names: a call with far too many arguments is refused with an
// argument error by a bound method (and runs nothing) and with "알 수 없는 메서드" by an
// unbound one.
export async function unboundMethods(managerUrl, names) {
  const address = new URL(managerUrl);
  const token = new URLSearchParams(address.hash.slice(1)).get('token');
  const missing = [];
  for (const name of names) {
    const body = await postJson(address, `/bridge/call/${name}`, token, new Array(20).fill(null));
    if (typeof body.error === 'string' && body.error.startsWith('알 수 없는 메서드')) missing.push(name);
  }
  return missing;
}

// One POST on a connection of its own that closes afterwards (a kept-alive connection
// would hold the program's bridge open at shut-down).
function postJson(address, pathname, token, value) {
  const payload = JSON.stringify(value);
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: address.hostname,
      port: address.port,
      path: pathname,
      method: 'POST',
      agent: false,
      headers: {
        'Content-Type': 'application/json',
        'Content-Length': Buffer.byteLength(payload),
        'X-Bridge-Token': token,
        Connection: 'close',
      },
    }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => {
        try {
          resolve(JSON.parse(text));
        } catch (err) {
          reject(new Error(`bridge answered ${response.statusCode}: ${text}`));
        }
      });
    });
    request.once('error', reject);
    request.end(payload);
  });
}

// Skips the running test (and returns false) unless every method in names is bound.
export async function requireMethods(t, manager, names) {
  const missing = await unboundMethods(manager.url, names);
  if (missing.length === 0) return true;
  t.skip('the program does not bind ' + missing.join(', ') + ' yet');
  return false;
}

// The web font the page links from a CDN, served from the npm package
// @fontsource/noto-sans-kr when it is installed (this machine has no internet and no
// Korean system font, so the screenshots would otherwise show boxes for Hangul).
const fontPackage = path.join(here, 'node_modules', '@fontsource', 'noto-sans-kr');
const FONT_HOST = 'fonts.gstatic.com';

async function answerFontRequest(route, url) {
  if (url.hostname === 'fonts.googleapis.com') {
    const css = [];
    for (const weight of ['400', '700']) css.push(await readFile(path.join(fontPackage, weight + '.css'), 'utf8'));
    const body = css.join('\n').replaceAll('url(./files/', `url(https://${FONT_HOST}/chorwell-test/`);
    return route.fulfill({ status: 200, contentType: 'text/css; charset=utf-8', body });
  }
  const file = path.join(fontPackage, 'files', path.basename(url.pathname));
  if (!existsSync(file)) return route.fulfill({ status: 404, body: '' });
  return route.fulfill({
    status: 200,
    contentType: file.endsWith('.woff2') ? 'font/woff2' : 'font/woff',
    body: await readFile(file),
  });
}

// A page of its own with the given viewport, allowed to reach only this machine (and the
// stand-in for the font CDN, unless webFont is false), answering native dialogs from a
// script.
export async function openPage(browser, url, viewport = MAIN_VIEWPORT, { webFont = true } = {}) {
  const context = await browser.newContext({ viewport });
  const serveFont = webFont && existsSync(fontPackage);
  await context.route('**/*', (route) => {
    const target = new URL(route.request().url());
    if (target.hostname === '127.0.0.1' || target.hostname === 'localhost' || target.protocol === 'data:') {
      return route.continue();
    }
    if (serveFont && (target.hostname === 'fonts.googleapis.com' || target.hostname === FONT_HOST)) {
      return answerFontRequest(route, target);
    }
    return route.abort('internetdisconnected');
  });
  const page = await context.newPage();
  const dialogs = new DialogScript(page);
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.type() + ': ' + message.text()));
  page.on('pageerror', (error) => consoleLines.push('pageerror: ' + error.message));
  await page.goto(url);
  return { page, context, dialogs, consoleLines, close: () => context.close() };
}

// Answers the page's alert, confirm and prompt boxes: each box takes the next planned
// answer (true/false for confirm, text or null for prompt); unplanned boxes are
// dismissed. Every message is kept.
class DialogScript {
  constructor(page) {
    this.answers = [];
    this.messages = [];
    page.on('dialog', async (dialog) => {
      this.messages.push(dialog.message());
      const answer = this.answers.length ? this.answers.shift() : false;
      if (dialog.type() === 'alert') return dialog.accept();
      if (answer === false || answer === null) return dialog.dismiss();
      return dialog.type() === 'prompt' ? dialog.accept(String(answer)) : dialog.accept();
    });
  }

  plan(...answers) {
    this.answers.push(...answers);
  }
}

// Removes the notices on screen, so that the next expectNotice sees only new ones.
export const clearNotices = (page) => page.evaluate(() => document.getElementById('notices').replaceChildren());

// Waits for a notice with exactly this text; returns its style ("info" or "error").
export async function expectNotice(page, text, { timeout = 15000 } = {}) {
  const notice = page.locator('.notice').filter({ hasText: new RegExp('^' + escapeRegExp(text) + '$') }).first();
  await notice.waitFor({ state: 'visible', timeout });
  return (await notice.getAttribute('class')).includes('error') ? 'error' : 'info';
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Waits for a notice starting with prefix; returns its whole text.
export async function expectNoticeStartingWith(page, prefix, { timeout = 15000 } = {}) {
  const notice = page.locator('.notice', { hasText: prefix }).first();
  await notice.waitFor({ state: 'visible', timeout });
  const text = (await notice.textContent()).trim();
  if (!text.startsWith(prefix)) throw new Error(`notice "${text}" does not start with "${prefix}"`);
  return text;
}

// Calls a bound method from the page, through the same runtime the page uses.
export function callApp(page, method, ...args) {
  return page.evaluate(([m, a]) => window.App[m](...a), [method, args]);
}

// Answers the in-page file dialog that the program asks for (browser mode).
export async function answerFileDialog(page, filePath) {
  const dialog = page.locator('.bridge-dialog');
  await dialog.waitFor({ state: 'visible', timeout: 15000 });
  const title = (await dialog.locator('h3').textContent()).trim();
  if (filePath === null) {
    await dialog.locator('.bridge-dialog-cancel').click();
  } else {
    await dialog.locator('input[name="path"]').fill(filePath);
    await dialog.locator('.bridge-dialog-ok').click();
  }
  await dialog.waitFor({ state: 'detached' });
  return title;
}

export async function screenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  await page.evaluate(() => document.fonts.ready.then(() => true));
  await page.screenshot({ path: path.join(artifactsDir, name + '.png') });
}

// The texts of the live log box, oldest first.
export function logLines(page) {
  return page.locator('#log-box .log-line').allTextContents();
}

// Processes whose command line contains every one of parts, as { pid, cmdline } (the
// character manager is started detached, so it is found by its own arguments, such as
// the unique program directory of a test).
export async function findProcesses(parts) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let cmdline = '';
    try {
      cmdline = (await readFile(`/proc/${entry}/cmdline`, 'utf8')).split('\0').join(' ').trim();
    } catch {
      continue; // already gone
    }
    if (parts.every((part) => cmdline.includes(part))) found.push({ pid: Number(entry), cmdline });
  }
  return found;
}
