// Shared pieces of the web board's browser tests: the fixture server (the real web board
// on a fresh board file) and a headless chromium with a fresh profile that may reach
// nothing but that server.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.CHORWELL_BUILD ?? path.join(here, '..', '..', 'build');

export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
];

// Starts build/chorwell-web-fixture with the given options; resolves to
// { url, stop, command, waitForOutput }: command(line) sends one line to the program's
// command input, waitForOutput(pattern) resolves with the first match of the pattern in
// its standard output (what it printed so far included).
export function startWebBoard(args = []) {
  const program = path.join(buildDir, 'chorwell-web-fixture');
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  let output = '';
  const waiters = new Set();
  const checkWaiters = () => {
    for (const waiter of waiters) {
      const match = output.match(waiter.pattern);
      if (match) {
        waiters.delete(waiter);
        waiter.resolve(match);
      }
    }
  };
  child.stdout.on('data', (chunk) => {
    output += chunk.toString();
    checkWaiters();
  });
  const waitForOutput = (pattern) => new Promise((resolve) => {
    waiters.add({ pattern, resolve });
    checkWaiters();
  });
  return new Promise((resolve, reject) => {
    waitForOutput(/WEB_URL (http:\/\/[^\s]+)/).then((match) => {
      resolve({
        url: match[1],
        stop: () => new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', done);
          child.kill('SIGTERM');
        }),
        command: (line) => child.stdin.write(line + '\n'),
        waitForOutput,
      });
    });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`web fixture exited (${code}): ${output}`)));
  });
}

// A headless chromium with a fresh profile; requests to anything but the board are
// refused (the pages link a web font on a CDN). extra: more context options (userAgent).
// Resolves to { context, close }.
export async function openBrowser(boardUrl, viewport = { width: 1280, height: 900 }, extra = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), 'chorwell-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    viewport,
    ...extra,
  });
  await context.route('**/*', (route) =>
    route.request().url().startsWith(boardUrl) ? route.continue() : route.abort());
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
