// The desktop shell in browser mode: the manager page reaches the program through the
// bridge, receives its window events, and answers the file dialogs the program asks for.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { answerFileDialog, callApp, launchBrowser, openPage, startManager } from './manager_support.mjs';

test('browser mode: calls, events and an in-page file dialog', async () => {
  const manager = await startManager();
  const browser = await launchBrowser();
  try {
    const { page } = await openPage(browser, manager.url);
    assert.equal(await callApp(page, 'GetAppMode'), 'main');

    // Log lines written by the program after the page opened arrive as "log-event".
    await page.evaluate(() => {
      window.__lines = [];
      window.onEvent('log-event', (line) => window.__lines.push(line));
    });
    await callApp(page, 'GetDatabaseInfo');
    await page.waitForFunction(() => window.__lines.some((l) => l.includes('GetDatabaseInfo: DB name = default.db')));
    const line = await page.evaluate(() => window.__lines.find((l) => l.includes('GetDatabaseInfo')));
    assert.match(line, /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} \[DEBUG\] GetDatabaseInfo/);

    // A dialog the program asks for is answered in the page; the method gets the path.
    const chosen = page.evaluate(() => window.App.SelectFile('인증서 파일 선택', 'PEM 파일'));
    assert.equal(await answerFileDialog(page, '/home/operator/cert.pem'), '인증서 파일 선택');
    assert.equal(await chosen, '/home/operator/cert.pem');

    const cancelled = page.evaluate(() => window.App.SelectFile('인증서 파일 선택', 'PEM 파일'));
    await answerFileDialog(page, null);
    assert.equal(await cancelled, '');

    // Without the token nothing reaches a method.
    const refused = await page.evaluate(async () => {
      const r = await fetch('/bridge/call/GetAppMode', { method: 'POST', body: '[]' });
      return r.status;
    });
    assert.equal(refused, 403);
  } finally {
    await browser.close();
    await manager.stop();
  }
});
