// The manager window's main view in a real browser: the program runs in browser mode on a
// fresh board, and the tests walk the operator's paths tab by tab.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  CHAR_VIEWPORT,
  MAIN_VIEWPORT,
  answerFileDialog,
  callApp,
  clearNotices,
  expectNotice,
  expectNoticeStartingWith,
  findProcesses,
  freePort,
  launchBrowser,
  logLines,
  openPage,
  requireMethods,
  screenshot,
  startFakeLLM,
  startManager,
  unboundMethods,
} from './manager_support.mjs';

const TABS = ['서버 제어', '계정', 'LLM', 'AI 프롬프트', '게시판', '데이터베이스', '정보'];
const TAB_KEYS = ['server', 'account', 'llm', 'prompts', 'board', 'database', 'about'];

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Runs body against a fresh manager window, or skips when a method is not bound.
async function withManager(t, methods, body) {
  const manager = await startManager();
  try {
    if (!(await requireMethods(t, manager, methods))) return;
    const view = await openPage(browser, manager.url, MAIN_VIEWPORT);
    try {
      await view.page.locator('#live-log:not([hidden])').waitFor();
      await body({ manager, ...view });
    } catch (err) {
      t.diagnostic('page console:\n' + view.consoleLines.join('\n'));
      t.diagnostic('program output:\n' + manager.log().slice(-4000));
      throw err;
    } finally {
      await view.close();
    }
  } finally {
    await manager.stop();
  }
}

const tab = (page, key) => page.click(`.tab[data-tab="${key}"]`);
const text = async (locator) => (await locator.textContent()).trim();

test('the main view: header, live log, seven tabs, and a screenshot of each tab at 900 × 700', async (t) => {
  await withManager(t, [], async ({ page }) => {
    assert.equal(await text(page.locator('.app-title')), 'Quorvane Chorwell Manager');
    assert.deepEqual((await page.locator('.indicator').allTextContents()).map((s) => s.trim()), ['WEB', 'AI']);
    assert.deepEqual((await page.locator('.tab').allTextContents()).map((s) => s.trim()), TABS);
    assert.equal(await text(page.locator('.log-caption')), '실시간 로그');
    assert.equal(await text(page.locator('.switch-label')), '프롬프트 로그 보기');
    assert.equal((await page.locator('#log-box').boundingBox()).height, 120);
    assert.ok(await page.locator('#tab-server').isVisible(), 'the server tab is shown first');
    assert.equal(await page.locator('#char-view').count(), 0, 'the character view is gone');

    // the About tab carries the build line
    await tab(page, 'about');
    await page.waitForFunction(() => document.getElementById('build-line').textContent === 'build 20260102');

    // nothing of any tab is wider than the window
    for (const key of TAB_KEYS) {
      await tab(page, key);
      assert.ok(await page.locator('#tab-' + key).isVisible());
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `tab ${key} is wider than the window by ${overflow}px`);
      await page.waitForTimeout(200);
      await clearNotices(page);
      await screenshot(page, `manager_${TAB_KEYS.indexOf(key) + 1}_${key}_900x700`);
    }

    // the HTTPS rows appear only with HTTPS chosen
    await tab(page, 'server');
    assert.ok(!(await page.locator('#web-cert').isVisible()));
    await page.selectOption('#web-https', 'true');
    assert.ok(await page.locator('#web-cert').isVisible());
    assert.equal(await page.locator('#web-cert').getAttribute('placeholder'), '예: ./cert.crt');
    assert.equal(await page.locator('#web-key').getAttribute('placeholder'), '예: ./key.key');
    await clearNotices(page);
    await screenshot(page, 'manager_1_server_https_900x700');

    // the dialogs
    await tab(page, 'account');
    await page.click('#create-user-button');
    await screenshot(page, 'manager_dialog_create_user_900x700');
    await page.click('#dialog-create-user .dialog-close');
    assert.ok(await page.locator('#dialog-create-user').isHidden());
    await tab(page, 'database');
    await page.click('#db-reset');
    await screenshot(page, 'manager_dialog_reset_900x700');
    await page.click('#dialog-reset-db [data-close]');
    await page.click('#db-delete');
    await screenshot(page, 'manager_dialog_delete_900x700');
    await page.click('#dialog-delete-db [data-close]');
    assert.ok(await page.locator('#dialog-delete-db').isHidden());
  });
});

test('a call the program does not offer shows its notice and the page keeps working', async (t) => {
  await withManager(t, [], async ({ manager, page, dialogs }) => {
    const missing = await unboundMethods(manager.url, ['SaveBBSConfig', 'OpenCharacterManagerWindow']);
    if (!missing.includes('SaveBBSConfig')) {
      t.skip('every method used here is bound');
      return;
    }
    await tab(page, 'board');
    await page.click('#bbs-save');
    assert.equal(await expectNotice(page, '설정 저장 실패: 알 수 없는 메서드: SaveBBSConfig'), 'error');
    await tab(page, 'about');
    assert.ok(await page.locator('#tab-about').isVisible());
    if (missing.includes('OpenCharacterManagerWindow')) {
      await tab(page, 'account');
      await page.click('#open-char-manager');
      await page.waitForFunction(() => true);
      await expectNoticeOrAlert(dialogs, '새 창 열기 실패: 알 수 없는 메서드: OpenCharacterManagerWindow');
    }
  });
});

async function expectNoticeOrAlert(dialogs, message) {
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline && !dialogs.messages.includes(message)) await new Promise((r) => setTimeout(r, 50));
  assert.ok(dialogs.messages.includes(message), 'alert shown: ' + JSON.stringify(dialogs.messages));
}

// The log lines the program wrote to standard output (each also goes to the window).
const programLogLines = (manager) =>
  manager.log().split('\n').filter((line) => /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d /.test(line));

test('a burst of log lines leaves the last 30 in the box, the newest at the bottom', async (t) => {
  await withManager(t, ['GetDatabaseInfo'], async ({ manager, page }) => {
    // every GetDatabaseInfo call writes several log lines
    const before = programLogLines(manager).length;
    for (let i = 0; i < 20; i++) await callApp(page, 'GetDatabaseInfo');
    assert.ok(programLogLines(manager).length - before >= 50, 'the burst has at least 50 lines');
    await page.waitForFunction((last) => {
      const lines = document.querySelectorAll('#log-box .log-line');
      return lines.length === 30 && lines[29].textContent === last;
    }, programLogLines(manager).at(-1).trim());
    assert.deepEqual(await logLines(page), programLogLines(manager).slice(-30).map((line) => line.trim()));
    const box = await page.evaluate(() => {
      const b = document.getElementById('log-box');
      return { top: b.scrollTop, bottom: b.scrollHeight - b.clientHeight };
    });
    assert.ok(Math.abs(box.top - box.bottom) <= 1, 'the box shows its newest line');
  });
});

test('the prompt-log switch follows the program and changes it', async (t) => {
  await withManager(t, ['GetLogPrompts', 'SetLogPrompts'], async ({ page }) => {
    await page.waitForFunction(async () => document.getElementById('log-prompts').checked === await App.GetLogPrompts());
    const initially = await page.locator('#log-prompts').isChecked();
    await page.locator('.switch').click();
    await page.waitForFunction(async (was) => (await App.GetLogPrompts()) === !was, initially);
    assert.equal(await page.locator('#log-prompts').isChecked(), !initially);
  });
});

test('accounts: create, log in, promote, change nickname and password, log out', async (t) => {
  const methods = ['CreateUser', 'Login', 'Logout', 'GetCurrentUser', 'GetAllUsers', 'SetUserAdmin', 'ChangePassword',
    'ChangeNickname'];
  await withManager(t, methods, async ({ page }) => {
    await tab(page, 'account');
    assert.equal(await text(page.locator('#account-signed-out .muted')), '관리 작업을 위해 로그인해주세요.');
    await page.locator('#user-tbody .empty-row').waitFor();
    assert.equal(await text(page.locator('#user-tbody')), '회원이 없습니다.');

    await page.click('#create-user-button');
    await page.fill('#new-username', 'operator');
    await page.fill('#new-nickname', '  ');
    await page.fill('#new-password', 'secret-1');
    await page.click('#create-user-submit');
    assert.equal(await expectNotice(page, '모든 필드를 입력해주세요'), 'error');
    await page.fill('#new-nickname', '운영자');
    await page.click('#create-user-submit');
    assert.equal(await expectNotice(page, '계정이 생성되었습니다.'), 'info');
    assert.ok(await page.locator('#dialog-create-user').isHidden());
    await page.locator('#user-tbody tr[data-id]').first().waitFor();
    const cells = await page.locator('#user-tbody tr[data-id] td').allTextContents();
    assert.equal(cells[1], 'operator');
    assert.equal(cells[2], '운영자');
    assert.match(cells[4], /^\d\d-\d\d$/);

    await page.fill('#login-username', ' operator ');
    await page.fill('#login-password', 'wrong');
    await page.click('#login-button');
    await expectNoticeStartingWith(page, '로그인 실패: ');

    await page.fill('#login-password', 'secret-1');
    await page.click('#login-button');
    assert.equal(await expectNotice(page, '환영합니다, 운영자님!'), 'info');
    assert.ok(await page.locator('#account-signed-in').isVisible());
    assert.equal(await text(page.locator('#current-nickname')), '운영자');
    assert.equal(await page.locator('#login-username').inputValue(), '');

    const adminBox = page.locator('#user-tbody .admin-box').first();
    const wasAdmin = await adminBox.isChecked();
    await adminBox.click();
    assert.equal(await expectNotice(page, wasAdmin ? '관리자 권한을 해제했습니다.' : '관리자 권한을 부여했습니다.'), 'info');
    const users = await callApp(page, 'GetAllUsers');
    assert.equal(users[0].is_admin, !wasAdmin);
    await clearNotices(page);
    await screenshot(page, 'manager_2_account_signed_in_900x700');

    await page.click('#profile-button');
    await page.fill('#changed-nickname', '  새벽지기 ');
    await page.click('#change-nickname-submit');
    assert.equal(await expectNotice(page, '닉네임이 변경되었습니다'), 'info');
    assert.equal(await text(page.locator('#current-nickname')), '새벽지기');

    await page.click('#profile-button');
    await page.fill('#current-password', 'not-it');
    await page.fill('#changed-password', 'secret-2');
    await page.click('#change-password-submit');
    await expectNoticeStartingWith(page, '비밀번호 변경 실패: ');
    await page.fill('#current-password', 'secret-1');
    await page.click('#change-password-submit');
    assert.equal(await expectNotice(page, '비밀번호가 변경되었습니다'), 'info');
    assert.ok(await page.locator('#dialog-profile').isHidden());

    await page.click('#logout-button');
    assert.equal(await expectNotice(page, '로그아웃되었습니다'), 'info');
    assert.ok(await page.locator('#account-signed-out').isVisible());
    await page.reload();
    await page.locator('#live-log:not([hidden])').waitFor();
    assert.equal(await callApp(page, 'GetCurrentUser'), null);
    await tab(page, 'account');
    assert.ok(await page.locator('#account-signed-out').isVisible());
  });
});

test('opening the character manager starts a second program showing the character view', async (t) => {
  await withManager(t, ['OpenCharacterManagerWindow'], async ({ manager, page, dialogs }) => {
    await tab(page, 'account');
    await page.click('#open-char-manager');
    let second = [];
    try {
      const deadline = Date.now() + 15000;
      while (Date.now() < deadline) {
        second = await findProcesses(['-mode char_manager', manager.dir]);
        const addresses = manager.log().match(/manager: http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+/g) || [];
        if (second.length && addresses.length >= 2) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.deepEqual(dialogs.messages, [], 'no failure alert');
      assert.equal(second.length, 1, 'one character manager was started');

      // in browser mode the second window is a second page at the address it prints
      const address = manager.log().match(/manager: (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/g)[1]
        .replace('manager: ', '');
      const view = await openPage(browser, address, CHAR_VIEWPORT);
      try {
        await view.page.locator('#char-view').waitFor();
        assert.equal(await view.page.title(), 'AI 캐릭터 관리자 - Quorvane Chorwell');
      } finally {
        await view.close();
      }
    } finally {
      for (const process_ of second) process.kill(process_.pid, 'SIGTERM');
    }
  });
});

test('LLM settings: save with defaults for emptied fields, connection test success and failure', async (t) => {
  const methods = ['GetLLMConfig', 'SaveLLMConfig', 'TestLLMConnection'];
  const fake = await startFakeLLM();
  if (!fake) {
    t.skip('the stand-in model server (chorwell-fake-llm) is not built');
    return;
  }
  try {
    await withManager(t, methods, async ({ page }) => {
      await tab(page, 'llm');
      await page.waitForFunction(() => document.getElementById('llm-max-tokens').value === '2000');
      assert.equal(await page.locator('#llm-host').inputValue(), 'localhost');
      assert.equal(await page.locator('#llm-port').inputValue(), '1234');
      assert.equal(await page.locator('#llm-model1').inputValue(), 'default');

      await page.fill('#llm-host', '127.0.0.1');
      await page.fill('#llm-port', fake.port);
      await page.click('[data-clear="llm-model1"]');
      await page.fill('#llm-model3', 'tiny-model');
      await page.click('#llm-test');
      assert.equal(await expectNotice(page, 'LLM 연결 성공! (모델: tiny-model)'), 'info');

      await page.fill('#llm-model3', '');
      await page.click('#llm-test');
      assert.equal(await expectNotice(page, 'LLM 연결 성공! (모델: default)'), 'info');

      await page.fill('#llm-port', String(await freePort()));
      await page.click('#llm-test');
      await expectNoticeStartingWith(page, 'LLM 연결 실패: ');

      await page.fill('#llm-port', fake.port);
      await page.fill('#llm-model1', 'main-model');
      await page.fill('#llm-posts-per-hour', '');
      await page.fill('#llm-comments-per-hour', '12');
      await page.fill('#llm-temperature', '0.7');
      await page.click('#llm-save');
      assert.equal(await expectNotice(page, 'LLM 설정이 저장되었습니다'), 'info');
      const config = await callApp(page, 'GetLLMConfig');
      assert.equal(config.host, '127.0.0.1');
      assert.equal(config.port, fake.port);
      assert.equal(config.model1, 'main-model');
      assert.equal(config.posts_per_hour, 5);
      assert.equal(config.comments_per_hour, 12);
      assert.equal(config.temperature, 0.7);

      await page.reload();
      await page.locator('#live-log:not([hidden])').waitFor();
      await tab(page, 'llm');
      await page.waitForFunction(() => document.getElementById('llm-model1').value === 'main-model');
      assert.equal(await page.locator('#llm-posts-per-hour').inputValue(), '5');
    });
  } finally {
    await fake.stop();
  }
});

test('web server: start, open its address, stop, save settings, pick a certificate file', async (t) => {
  const methods = ['GetWebServerConfig', 'StartWebServer', 'StopWebServer', 'SaveWebServerConfig', 'SelectFile'];
  await withManager(t, methods, async ({ page, context }) => {
    await page.waitForFunction(() => document.getElementById('web-port').value === '8080');
    const port = String(await freePort());
    await page.fill('#web-port', port);
    await page.click('#web-start');
    assert.equal(await expectNotice(page, '웹 서버가 시작되었습니다'), 'info');
    assert.equal(await text(page.locator('#web-status')), '실행 중');
    assert.match(await page.locator('#web-dot').getAttribute('class'), /running/);
    const link = page.locator('#web-address');
    assert.equal(await text(link), `http://localhost:${port}`);
    assert.equal(await text(page.locator('#web-address-box .address-label')), '🌐 웹 서버 접속 주소');
    await screenshot(page, 'manager_1_server_running_900x700');

    const [board] = await Promise.all([context.waitForEvent('page'), link.click()]);
    const response = await board.waitForLoadState().then(() => board.evaluate(() => document.readyState));
    assert.equal(response, 'complete');
    assert.equal(new URL(board.url()).port, port);
    await board.close();

    await page.click('#web-stop');
    assert.equal(await expectNotice(page, '웹 서버가 정지되었습니다'), 'info');
    assert.equal(await text(page.locator('#web-status')), '정지됨');
    assert.equal(await text(link), '-');
    assert.ok(await page.locator('#web-address-box').isHidden());

    await page.selectOption('#web-registration', 'false');
    await page.selectOption('#web-https', 'true');
    await page.click('#web-cert-browse');
    assert.equal(await answerFileDialog(page, '/srv/board/cert.pem'), 'SSL 인증서 선택');
    await page.waitForFunction(() => document.getElementById('web-cert').value === '/srv/board/cert.pem');
    await page.click('#web-key-browse');
    assert.equal(await answerFileDialog(page, '/srv/board/key.pem'), 'SSL 비밀키 선택');
    await page.waitForFunction(() => document.getElementById('web-key').value === '/srv/board/key.pem');
    await page.click('#web-save');
    assert.equal(await expectNotice(page, '웹 서버 설정이 저장되었습니다'), 'info');
    const config = await callApp(page, 'GetWebServerConfig');
    assert.deepEqual(
      [config.port, config.registrationOpen, config.sslEnabled, config.sslCertPath, config.sslKeyPath, config.running],
      [port, false, true, '/srv/board/cert.pem', '/srv/board/key.pem', false]);

    await tab(page, 'about');
    await tab(page, 'server');
    await page.waitForFunction(() => document.getElementById('web-https').value === 'true');
    assert.ok(await page.locator('#web-cert').isVisible());
  });
});

test('AI activity: start and stop, with the log lines arriving', async (t) => {
  await withManager(t, ['StartAIActivity', 'StopAIActivity', 'IsAIActivityRunning'], async ({ page }) => {
    await page.click('#ai-start');
    assert.equal(await expectNotice(page, 'AI 활동이 시작되었습니다'), 'info');
    assert.equal(await text(page.locator('#ai-status')), '실행중');
    assert.match(await page.locator('#ai-dot').getAttribute('class'), /running/);
    await page.waitForFunction(() => [...document.querySelectorAll('#log-box .log-line')]
      .some((l) => l.textContent.includes('AI 활동 시작됨')));

    await page.click('#ai-stop');
    assert.equal(await expectNotice(page, 'AI 활동이 정지되었습니다'), 'info');
    assert.equal(await text(page.locator('#ai-status')), '정지됨');
    assert.doesNotMatch(await page.locator('#ai-dot').getAttribute('class'), /running/);
    await page.waitForFunction(() => [...document.querySelectorAll('#log-box .log-line')]
      .some((l) => l.textContent.includes('AI 활동 정지됨')), null, { timeout: 30000 });
    assert.equal(await callApp(page, 'IsAIActivityRunning'), false);
  });
});

test('prompts and MBTI descriptions: edit, reset, export and import', async (t) => {
  const methods = ['GetPrompt', 'SavePrompt', 'ResetPrompt', 'GetMBTIDescriptions', 'SaveMBTIDescription',
    'ResetMBTIDescription', 'ExportPromptSettings', 'ImportPromptSettings'];
  await withManager(t, methods, async ({ page, dialogs }) => {
    const files = await mkdtemp(path.join(tmpdir(), 'chorwell-prompts-'));
    try {
      await tab(page, 'prompts');
      const role = page.locator('#prompt-system_role');
      await page.waitForFunction(() => document.getElementById('prompt-system_role').value.startsWith('당신은'));
      const defaultRole = await role.inputValue();
      assert.equal(await page.locator('.prompt-editor textarea').count(), 8);
      await page.locator('#mbti-tbody tr').nth(15).waitFor();
      assert.deepEqual(await page.locator('#mbti-tbody .mbti-type').allTextContents(),
        ['ENFJ', 'ENFP', 'ENTJ', 'ENTP', 'ESFJ', 'ESFP', 'ESTJ', 'ESTP', 'INFJ', 'INFP', 'INTJ', 'INTP', 'ISFJ',
          'ISFP', 'ISTJ', 'ISTP']);

      await role.fill('당신은 작은 동네 게시판의 친절한 안내자입니다.');
      await page.click('.prompt-editor[data-key="system_role"] .prompt-save');
      assert.equal(await expectNotice(page, '프롬프트가 저장되었습니다.'), 'info');
      assert.equal(await callApp(page, 'GetPrompt', 'system_role'), '당신은 작은 동네 게시판의 친절한 안내자입니다.');

      const intj = page.locator('#mbti-tbody tr[data-type="INTJ"]');
      const defaultIntj = await intj.locator('.mbti-text').inputValue();
      await intj.locator('.mbti-text').fill('계획을 세우고 조용히 실행한다.');
      await intj.locator('.mbti-save').click();
      assert.equal(await expectNotice(page, 'INTJ 설명이 저장되었습니다.'), 'info');

      const exported = path.join(files, 'prompts.txt');
      await page.click('#prompts-export');
      assert.equal(await answerFileDialog(page, exported), '프롬프트 설정 내보내기');
      assert.equal(await expectNotice(page, '프롬프트를 성공적으로 저장했습니다: prompts.txt'), 'info');
      const exportedText = await readFile(exported, 'utf8');
      assert.ok(exportedText.includes('[시스템 롤]\n당신은 작은 동네 게시판의 친절한 안내자입니다.\n'));
      assert.ok(exportedText.includes('[INTJ]\n계획을 세우고 조용히 실행한다.\n'));

      dialogs.plan(true);
      await page.click('.prompt-editor[data-key="system_role"] .prompt-reset');
      assert.equal(await expectNotice(page, '기본값으로 초기화되었습니다.'), 'info');
      assert.equal(dialogs.messages.at(-1), '정말로 이 프롬프트를 기본값으로 초기화하시겠습니까?');
      assert.equal(await role.inputValue(), defaultRole);

      dialogs.plan(true);
      await intj.locator('.mbti-reset').click();
      assert.equal(await expectNotice(page, '초기화되었습니다.'), 'info');
      assert.equal(dialogs.messages.at(-1), 'INTJ 설명을 기본값으로 초기화하시겠습니까?');
      await page.waitForFunction((d) =>
        document.querySelector('#mbti-tbody tr[data-type="INTJ"] .mbti-text').value === d, defaultIntj);

      const imported = path.join(files, 'import.txt');
      await writeFile(imported, '[시스템 롤]\n불러온 시스템 롤\n\n[ENFP]\n불러온 ENFP 설명\n');
      await page.click('#prompts-import');
      assert.equal(await answerFileDialog(page, imported), '프롬프트 설정 불러오기 (UTF-8)');
      assert.equal(await expectNotice(page, '프롬프트를 성공적으로 불러왔습니다: import.txt'), 'info');
      await page.waitForFunction(() => document.getElementById('prompt-system_role').value === '불러온 시스템 롤');
      await page.waitForFunction(() =>
        document.querySelector('#mbti-tbody tr[data-type="ENFP"] .mbti-text').value === '불러온 ENFP 설명');

      const shown = await page.locator('.notice').count();
      await page.click('#prompts-export');
      await answerFileDialog(page, null);
      await page.waitForTimeout(300);
      assert.ok((await page.locator('.notice').count()) <= shown, 'a cancelled export shows nothing');
    } finally {
      await rm(files, { recursive: true, force: true });
    }
  });
});

test('board settings are saved and read back', async (t) => {
  await withManager(t, ['GetBBSConfig', 'SaveBBSConfig', 'GetDatabaseInfo'], async ({ page }) => {
    await tab(page, 'board');
    await page.waitForFunction(() => document.getElementById('bbs-posts-per-page').value === '20');
    assert.equal(await page.locator('#bbs-timezone').inputValue(), 'Asia/Seoul');
    await page.fill('#bbs-title', '새벽 게시판');
    await page.fill('#bbs-footer', '© 2026 Dawn board');
    await page.selectOption('#bbs-theme', 'purple');
    await page.selectOption('#bbs-font', 'serif');
    await page.selectOption('#bbs-timezone', 'Asia/Tokyo');
    await page.fill('#bbs-posts-per-page', '');
    await page.click('#bbs-save');
    assert.equal(await expectNotice(page, '게시판 설정이 저장되었습니다'), 'info');
    const config = await callApp(page, 'GetBBSConfig');
    assert.deepEqual(
      [config.title, config.footer, config.theme, config.font, config.posts_per_page, config.timezone],
      ['새벽 게시판', '© 2026 Dawn board', 'purple', 'serif', 20, 'Asia/Tokyo']);

    // choosing the tab again shows what is stored, not what was typed since
    await page.fill('#bbs-title', 'not saved');
    await tab(page, 'about');
    await tab(page, 'board');
    await page.waitForFunction(() => document.getElementById('bbs-title').value === '새벽 게시판');
    assert.equal(await page.locator('#bbs-theme').inputValue(), 'purple');
    await tab(page, 'database');
    await page.waitForFunction(() => document.getElementById('db-line').textContent === '새벽 게시판 - default.db');
  });
});

test('database files: create, switch, reset with wrong and right phrase, delete; the header follows', async (t) => {
  const methods = ['IsDatabaseConnected', 'GetDatabaseList', 'GetCurrentDatabase', 'GetDatabaseInfo', 'SwitchDatabase',
    'CreateNewDatabase', 'ResetDatabase', 'DeleteDatabase'];
  await withManager(t, methods, async ({ manager, page, dialogs }) => {
    await tab(page, 'database');
    await page.waitForFunction(() => document.getElementById('db-line').textContent === 'Quorvane Chorwell - default.db');
    assert.equal(await text(page.locator('#db-status')), '연결됨');
    assert.equal(await text(page.locator('#db-info-title')), 'Quorvane Chorwell');
    assert.equal(await text(page.locator('#db-info-posts')), '0');
    assert.match(await text(page.locator('#db-info-size')), /^\d+(\.\d+)? (Bytes|KB|MB)$/);

    // a name with a blank is refused on the page
    dialogs.plan('second board');
    await page.click('#db-create');
    assert.equal(await expectNotice(page, '파일 이름에는 영문, 숫자, _, - 만 사용 가능합니다'), 'error');
    assert.equal(dialogs.messages.at(-1), '새 데이터베이스 파일 이름을 입력하세요.\n(확장자 .db는 자동 추가됩니다)');
    assert.ok(!existsSync(path.join(manager.dir, 'second board.db')));

    dialogs.plan('second_board');
    await page.click('#db-create');
    assert.equal(await expectNotice(page, '새 데이터베이스 "second_board.db"가 생성되었습니다'), 'info');
    await page.waitForFunction(() => document.getElementById('db-line').textContent ===
      'Quorvane Chorwell - second_board.db');
    await page.waitForFunction(() => document.getElementById('db-select').value === 'second_board.db');
    assert.deepEqual(await page.locator('#db-select option').allTextContents(), ['default.db', 'second_board.db']);
    await clearNotices(page);
    await screenshot(page, 'manager_6_database_two_boards_900x700');

    // choosing the current file asks nothing
    const asked = dialogs.messages.length;
    await page.locator('#db-select').dispatchEvent('change');
    await page.waitForTimeout(300);
    assert.equal(dialogs.messages.length, asked);

    // declining a switch restores the selection
    dialogs.plan(false);
    await page.selectOption('#db-select', 'default.db');
    await page.waitForFunction(() => document.getElementById('db-select').value === 'second_board.db');
    assert.equal(dialogs.messages.at(-1), '"default.db" 데이터베이스로 전환하시겠습니까?\n\n※ 웹 서버와 AI 활동이 중지됩니다.');

    dialogs.plan(true, false);
    await page.selectOption('#db-select', 'default.db');
    assert.equal(await expectNotice(page, '"default.db"로 전환되었습니다'), 'info');
    await page.waitForFunction(() => document.getElementById('db-line').textContent === 'Quorvane Chorwell - default.db');
    await page.waitForFunction(() => true);
    const deadline = Date.now() + 5000;
    while (Date.now() < deadline && dialogs.messages.at(-1) !== '웹 서버를 다시 시작하시겠습니까?') {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(dialogs.messages.at(-1), '웹 서버를 다시 시작하시겠습니까?');
    assert.equal(await text(page.locator('#web-status')), '정지됨');
    assert.equal((await readFile(path.join(manager.dir, 'last_db.txt'), 'utf8')), 'default.db');

    // reset: the wrong phrase is refused by the program, the right one clears the board
    await page.click('#db-reset');
    await page.fill('#reset-db-confirm', 'nx bxh');
    await page.click('#reset-db-submit');
    assert.equal(await expectNotice(page, '초기화 실패: 확인 문구가 일치하지 않습니다'), 'error');
    assert.ok(await page.locator('#dialog-reset-db').isVisible());
    await page.fill('#reset-db-confirm', 'nxbxh');
    await page.click('#reset-db-submit');
    assert.equal(await expectNotice(page, '데이터베이스가 초기화되었습니다'), 'info');
    assert.ok(await page.locator('#dialog-reset-db').isHidden());
    assert.equal(await page.locator('#reset-db-confirm').inputValue(), '');

    // delete the second board: switch to it first, then delete it with the phrase
    dialogs.plan(true, false);
    await page.selectOption('#db-select', 'second_board.db');
    await page.waitForFunction(() => document.getElementById('db-line').textContent ===
      'Quorvane Chorwell - second_board.db');
    await page.click('#db-delete');
    await page.fill('#delete-db-confirm', 'wrong');
    await page.click('#delete-db-submit');
    await expectNoticeStartingWith(page, '삭제 실패: ');
    await page.fill('#delete-db-confirm', 'nifiaj mz');
    await page.click('#delete-db-submit');
    assert.equal(await expectNotice(page, '데이터베이스가 삭제되었습니다'), 'info');
    await page.waitForFunction(() => document.getElementById('db-line').textContent === 'Quorvane Chorwell - default.db');
    await page.waitForFunction(() => [...document.querySelectorAll('#db-select option')].map((o) => o.value)
      .join() === 'default.db');
    assert.ok(!existsSync(path.join(manager.dir, 'second_board.db')));
  });
});
