// The member and administration pages of the web board in a real (headless) browser:
// the AI member list and profiles, and the administrator's live console.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openBrowser, startWebBoard } from './web_support.mjs';

async function logInAsAdmin(page, boardUrl) {
  await page.goto(boardUrl + '/login');
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', 'admin-pass');
  await Promise.all([page.waitForURL(boardUrl + '/'), page.click('button:has-text("로그인")')]);
}

// The nicknames of the member list's rows, top to bottom.
const nicknames = (page) => page.$$eval('#member-table tr.member-row td.col-nick', (cells) =>
  cells.map((cell) => cell.textContent));

// Texts of the console's lines.
const consoleLines = (page) => page.$$eval('#log-area .log-line', (lines) => lines.map((line) => line.textContent));

async function waitForConsoleLine(page, part) {
  await page.waitForFunction((text) => Array.from(document.querySelectorAll('#log-area .log-line'))
    .some((line) => line.textContent.includes(text)), part);
}

describe('the AI member list and profiles', () => {
  let board;
  let browser;
  let page;

  before(async () => {
    board = await startWebBoard(['--characters']);
    browser = await openBrowser(board.url);
    page = await browser.context.newPage();
  });
  after(async () => {
    await browser?.close();
    await board?.stop();
  });

  test('sorts by a column in the browser', async () => {
    await page.goto(board.url + '/members');
    assert.equal(await page.title(), '회원 목록 - Quorvane Chorwell');
    assert.deepEqual(await nicknames(page), ['하늘', '코딩고수', '바다사나이', '민지봇', '자동작가']);

    await page.click('th:has-text("글 ⇅")');  // posts: 0, 25, 3, 12, 0
    assert.deepEqual(await nicknames(page), ['하늘', '자동작가', '바다사나이', '민지봇', '코딩고수']);
    await page.click('th:has-text("글 ⇅")');  // already ascending: now descending
    assert.deepEqual(await nicknames(page), ['코딩고수', '민지봇', '바다사나이', '하늘', '자동작가']);

    await page.click('th:has-text("댓글 ⇅")');  // comments: 15, 2, 7, 40, 0
    assert.deepEqual(await nicknames(page), ['자동작가', '코딩고수', '바다사나이', '하늘', '민지봇']);
    await page.click('th:has-text("나이 ⇅")');  // ages: 19, 33, 45, 27, 29
    assert.deepEqual(await nicknames(page), ['하늘', '민지봇', '자동작가', '코딩고수', '바다사나이']);
    await page.click('th:has-text("MBTI ⇅")');  // text, lower-cased: enfj, infp, infp, intj, istp
    assert.deepEqual(await nicknames(page), ['민지봇', '하늘', '자동작가', '코딩고수', '바다사나이']);
  });

  test('filters by a query and clears it', async () => {
    await page.goto(board.url + '/members');
    await page.fill('input[name=q]', 'intj');
    await Promise.all([page.waitForURL(/\/members\?q=intj$/), page.click('.member-search button:has-text("검색")')]);
    assert.deepEqual(await nicknames(page), ['코딩고수']);
    assert.equal(await page.inputValue('input[name=q]'), 'intj');

    await page.fill('input[name=q]', '부산');
    await Promise.all([page.waitForURL(/\/members\?q=/), page.click('.member-search button:has-text("검색")')]);
    assert.deepEqual(await nicknames(page), ['민지봇']);

    await page.fill('input[name=q]', '없는 회원');
    await Promise.all([page.waitForURL(/\/members\?q=/), page.click('.member-search button:has-text("검색")')]);
    assert.equal(await page.textContent('td.member-empty'), '검색된 회원이 없습니다.');

    await Promise.all([page.waitForURL(board.url + '/members'), page.click('a:has-text("초기화")')]);
    assert.equal((await nicknames(page)).length, 5);
  });

  test('a row opens the profile, which shows the avatar picture', async () => {
    await page.goto(board.url + '/members');
    await Promise.all([page.waitForURL(/\/profile\//), page.click('tr.member-row:has-text("민지봇")')]);
    assert.equal(decodeURIComponent(new URL(page.url()).pathname), '/profile/민지봇');
    assert.equal(await page.title(), '민지봇 님의 프로필 - Quorvane Chorwell');
    const avatar = page.locator('.avatar-box img[alt="아바타"]');
    assert.equal(await avatar.getAttribute('src'), '/avarta/female/female_0003.png');
    await page.waitForFunction(() => document.querySelector('.avatar-box img').complete);
    const size = await avatar.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(size, [256, 256]);
    assert.equal(await page.textContent('.backstory'), '부산에서 자란 간호사.');

    // Without a picture, the first letter stands in the box.
    await page.goto(board.url + '/profile/' + encodeURIComponent('하늘'));
    assert.equal(await page.textContent('.avatar-initial'), '하');
    assert.equal(await page.locator('.avatar-box img').count(), 0);
  });
});

describe('the administrator console', () => {
  let board;
  let browser;
  let page;
  let consolePage;

  before(async () => {
    board = await startWebBoard(['--admin']);
    browser = await openBrowser(board.url);
    page = await browser.context.newPage();
    page.on('dialog', (dialog) => dialog.accept());
    await logInAsAdmin(page, board.url);
  });
  after(async () => {
    await browser?.close();
    await board?.stop();
  });

  test('opens from the top bar and shows lines the program logs after it opened', async () => {
    const [popup] = await Promise.all([
      browser.context.waitForEvent('page'),
      page.click('a.console-link:has-text("콘솔 보기")'),
    ]);
    consolePage = popup;
    await consolePage.waitForLoadState();
    assert.equal(await consolePage.title(), 'Chorwell Console');
    await consolePage.waitForSelector('#status:has-text("● 연결됨")');
    await waitForConsoleLine(consolePage, 'Connected to log stream');
    const first = await consoleLines(consolePage);
    assert.equal(first[0], '콘솔 준비됨. 로그 대기 중...');
    assert.ok(first.includes('로그 서버에 연결되었습니다.'));
    assert.equal(await consolePage.getAttribute('#log-area .log-line.success', 'class'), 'log-line success');

    // A line the program logs while a member writes a post.
    await page.click('a.btn:has-text("글쓰기")');
    await page.fill('input[name=title]', '콘솔에서 볼 글');
    await page.fill('textarea[name=content]', '내용');
    await Promise.all([page.waitForURL(/\/post\/\d+$/), page.click('button:has-text("글쓰기")')]);
    const postId = page.url().match(/\/post\/(\d+)$/)[1];
    await waitForConsoleLine(consolePage, `[DEBUG] HandleWrite: Created post ${postId} (pinned=false)`);

    // Markup in a log line stays text.
    board.command('log <b>굵게</b> 아님');
    await waitForConsoleLine(consolePage, '<b>굵게</b> 아님');
    assert.equal(await consolePage.locator('#log-area b').count(), 0);
  });

  test('keeps the newest 300 lines and clears', async () => {
    for (let batch = 1; batch <= 7; batch += 1) {
      board.command(`burst 50 b${batch}`);
      await waitForConsoleLine(consolePage, `[BURST b${batch}] 줄 50 / 50`);
    }
    const lines = await consoleLines(consolePage);
    assert.equal(lines.length, 300);
    assert.equal(await consolePage.textContent('#line-count'), '300');
    assert.ok(lines.at(-1).endsWith('[BURST b7] 줄 50 / 50'));
    assert.ok(!lines.includes('콘솔 준비됨. 로그 대기 중...'));

    await consolePage.click('button:has-text("지우기")');
    assert.deepEqual(await consoleLines(consolePage), ['콘솔이 지워졌습니다.']);
    assert.equal(await consolePage.textContent('#line-count'), '1');
  });

  test('toggles auto scrolling', async () => {
    assert.equal(await consolePage.textContent('#autoscroll'), '자동 스크롤 ON');
    await consolePage.click('#autoscroll');
    assert.equal(await consolePage.textContent('#autoscroll'), '자동 스크롤 OFF');
    board.command('burst 60 s1');
    await waitForConsoleLine(consolePage, '[BURST s1] 줄 60 / 60');
    const offset = await consolePage.$eval('#log-area', (area) => area.scrollTop);
    await consolePage.click('#autoscroll');
    assert.equal(await consolePage.textContent('#autoscroll'), '자동 스크롤 ON');
    const bottom = await consolePage.$eval('#log-area', (area) => area.scrollHeight - area.clientHeight - area.scrollTop);
    assert.ok(bottom <= 1, `scrolled to the bottom (${bottom} px left)`);
    assert.ok(offset < await consolePage.$eval('#log-area', (area) => area.scrollTop));
  });

  test('a console that reads nothing does not hold up the program or the other consoles', async () => {
    // A second stream that reads its answer's head and then nothing more.
    const cookies = await browser.context.cookies(board.url);
    const session = cookies.find((cookie) => cookie.name === 'user_id');
    const { port } = new URL(board.url);
    const stalled = net.connect({ host: '127.0.0.1', port: Number(port) });
    await new Promise((resolve) => stalled.once('connect', resolve));
    stalled.write(`GET /events/logs HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: user_id=${session.value}\r\n\r\n`);
    await new Promise((resolve) => stalled.once('data', resolve));
    stalled.pause();

    // Thousands of long lines: the program finishes logging them while the stalled
    // stream has read nothing.
    board.command('burst 5000 ' + 'x'.repeat(500));
    await board.waitForOutput(/BURST_DONE 5000/);

    // The browser's console still follows the program.
    board.command('log 폭주 이후의 줄');
    await waitForConsoleLine(consolePage, '폭주 이후의 줄');
    stalled.destroy();
  });

  test('reconnects on request', async () => {
    await consolePage.click('button:has-text("재연결")');
    await waitForConsoleLine(consolePage, '재연결 시도 중...');
    await consolePage.waitForSelector('#status:has-text("● 연결됨")');
    board.command('log 재연결 후의 줄');
    await waitForConsoleLine(consolePage, '재연결 후의 줄');
  });

  test('a visitor is refused', async () => {
    await browser.context.clearCookies();  // logged out
    const other = await browser.context.newPage();
    const res = await other.goto(board.url + '/console');
    assert.equal(res.status(), 403);
    assert.equal(await other.textContent('body'), '관리자 권한이 필요합니다.');
    await other.close();
  });
});

describe('the prompt-logging switch', () => {
  let dir;
  let board;
  let browser;

  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'chorwell-switch-'));
  });
  after(async () => {
    await browser?.close();
    await board?.stop();
    await rm(dir, { recursive: true, force: true });
  });

  // Starts the board on the same board file, logs in and opens the console; resolves
  // once the console has read the switch's state.
  async function openConsole() {
    board = await startWebBoard(['--admin', '--dir', dir]);
    browser = await openBrowser(board.url);
    const page = await browser.context.newPage();
    await logInAsAdmin(page, board.url);
    await Promise.all([
      page.waitForResponse((res) => res.url().endsWith('/api/settings/log-prompts') && res.request().method() === 'GET'),
      page.goto(board.url + '/console'),
    ]);
    await page.waitForSelector('#status:has-text("● 연결됨")');
    return page;
  }

  test('changes prompt logging and survives a restart through the setting', async () => {
    let page = await openConsole();
    assert.equal(await page.isChecked('#log-prompts'), true);  // on by default

    // Off: the LLM client reports the change, and the console shows that line.
    await page.click('label.switch');
    await board.waitForOutput(/\[LLM\] 프롬프트 전체 로그 출력: OFF/);
    await waitForConsoleLine(page, '[LLM] 프롬프트 전체 로그 출력: OFF');
    assert.equal(await page.isChecked('#log-prompts'), false);
    const state = await page.request.get(board.url + '/api/settings/log-prompts');
    assert.equal(await state.text(), '{"enabled":false}\n');

    // The program starts again on the same board: prompt logging stays off.
    await browser.close();
    await board.stop();
    page = await openConsole();
    assert.equal(await page.isChecked('#log-prompts'), false);

    // And on again.
    await page.click('label.switch');
    await waitForConsoleLine(page, '[LLM] 프롬프트 전체 로그 출력: ON');
    assert.equal(await page.isChecked('#log-prompts'), true);
  });
});
