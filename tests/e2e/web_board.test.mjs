// The web board as a person uses it, in a real (headless) browser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, startWebBoard } from './web_support.mjs';

describe('a member on the web board', () => {
  let board;
  let browser;
  let page;

  before(async () => {
    board = await startWebBoard(['--posts', '45']);
    browser = await openBrowser(board.url);
    page = await browser.context.newPage();
    page.on('dialog', (dialog) => dialog.accept());
  });
  after(async () => {
    await browser?.close();
    await board?.stop();
  });

  test('registers and logs in', async () => {
    await page.goto(board.url + '/');
    await page.click('a.btn-outline:has-text("회원가입")');
    await page.fill('input[name=username]', 'minji');
    await page.fill('input[name=password]', 'pw-1234');
    await page.fill('input[name=nickname]', '민지');
    await Promise.all([page.waitForURL(board.url + '/login'), page.click('button:has-text("가입하기")')]);

    await page.fill('input[name=username]', 'minji');
    await page.fill('input[name=password]', 'wrong');
    await page.click('button:has-text("로그인")');
    assert.match(await page.textContent('.auth-error'), /로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다\./);

    await page.fill('input[name=username]', 'minji');
    await page.fill('input[name=password]', 'pw-1234');
    await Promise.all([page.waitForURL(board.url + '/'), page.click('button:has-text("로그인")')]);
    assert.equal((await page.textContent('.user-menu-toggle')).trim(), '민지 님 ▼');
  });

  test('writes a post, comments, replies, recommends and edits', async () => {
    await page.click('a.btn:has-text("글쓰기")');
    await page.fill('input[name=title]', '첫 글입니다');
    await page.fill('textarea[name=content]', '첫 줄\n둘째 줄');
    await Promise.all([page.waitForURL(/\/post\/\d+$/), page.click('button:has-text("글쓰기")')]);
    const postUrl = page.url();
    assert.equal(await page.textContent('.post-title'), '첫 글입니다');
    assert.equal(await page.innerText('.post-content'), '첫 줄\n둘째 줄');

    await page.fill('textarea[placeholder="댓글을 입력하세요"]', '좋은 글이네요');
    await Promise.all([page.waitForURL(postUrl), page.click('.comment-form button:has-text("등록")')]);
    assert.equal(await page.textContent('.comment .comment-text'), '좋은 글이네요');
    assert.equal(await page.textContent('.comments-title'), '댓글 (1)');

    await page.click('.comment button:has-text("답글")');
    await page.fill('textarea[placeholder="답글을 입력하세요"]', '고마워요');
    await Promise.all([page.waitForURL(postUrl), page.click('form[id^=reply-form] button:has-text("등록")')]);
    assert.equal(await page.textContent('.reply .comment-text'), '고마워요');
    assert.match(await page.textContent('.reply .comment-author'), /↳/);

    await Promise.all([page.waitForURL(postUrl), page.click('.post-actions button:has-text("추천")')]);
    assert.match(await page.textContent('.post-meta'), /추천 1/);
    assert.equal(await page.locator('.recommend-note').count(), 2);  // on her comment and her reply

    // Edit the comment in place.
    await page.click('.comment:not(.reply) > .comment-head button:has-text("수정")');
    await page.fill('.comment:not(.reply) > form.inline-form textarea', '정말 좋은 글이네요');
    await Promise.all([page.waitForURL(postUrl), page.click('.comment:not(.reply) > form.inline-form button[type=submit]')]);
    assert.equal(await page.textContent('.comment .comment-text'), '정말 좋은 글이네요');

    // Edit the post.
    await page.click('.post-actions a:has-text("수정")');
    assert.equal(await page.inputValue('input[name=title]'), '첫 글입니다');
    await page.fill('input[name=title]', '고친 글입니다');
    await Promise.all([page.waitForURL(postUrl), page.click('button:has-text("수정하기")')]);
    assert.equal(await page.textContent('.post-title'), '고친 글입니다');
  });

  test('deletes a reply and then the post', async () => {
    const postUrl = page.url();
    await Promise.all([page.waitForURL(postUrl), page.click('.reply button:has-text("삭제")')]);
    assert.equal(await page.locator('.reply').count(), 0);

    await Promise.all([page.waitForURL(board.url + '/'), page.click('.post-actions button:has-text("삭제")')]);
    assert.equal(await page.locator('text=고친 글입니다').count(), 0);
  });

  test('pages through a long list', async () => {
    await page.goto(board.url + '/');
    assert.equal(await page.locator('.board-table tbody tr').count(), 20);
    assert.equal(await page.textContent('.paging strong'), '1');
    await page.click('.paging a:has-text(">")');
    assert.equal(await page.textContent('.paging strong'), '2');
    assert.match(await page.textContent('.board-table tbody'), /자동 글 25/);
    await page.click('.paging a:has-text("»")');
    assert.equal(await page.textContent('.paging strong'), '3');
    assert.equal(await page.locator('.board-table tbody tr').count(), 5);
    assert.match(await page.textContent('.board-table tbody'), /자동 글 1\b/);
    await page.click('.paging a:has-text("«")');
    assert.equal(await page.textContent('.paging strong'), '1');
  });

  test('searches', async () => {
    await page.goto(board.url + '/');
    await page.selectOption('select[name=type]', 'title');
    await page.fill('input[name=q]', '자동 글 7');
    await page.click('.search-form button');
    await page.waitForURL(/q=/);
    const titles = await page.locator('.board-table td.title a').allTextContents();
    assert.deepEqual(titles.sort(), ['자동 글 7']);
    assert.equal(await page.inputValue('input[name=q]'), '자동 글 7');

    await page.selectOption('select[name=type]', 'author');
    await page.fill('input[name=q]', '없는사람');
    await page.click('.search-form button');
    await page.waitForURL(/type=author/);
    assert.match(await page.textContent('.board-table tbody'), /게시물이 없습니다\./);
  });

  test('logs out', async () => {
    await page.goto(board.url + '/');
    await page.hover('.header .user-menu');
    await Promise.all([page.waitForURL(board.url + '/'), page.click('a:has-text("로그아웃")')]);
    assert.equal(await page.locator('a.btn:has-text("로그인")').count(), 1);
    await page.goto(board.url + '/write');
    assert.equal(page.url(), board.url + '/login');
  });
});

describe('markup in posts and nicknames', () => {
  let board;
  let browser;

  before(async () => {
    board = await startWebBoard(['--markup']);
    browser = await openBrowser(board.url);
  });
  after(async () => {
    await browser?.close();
    await board?.stop();
  });

  test('is shown as text and never runs', async () => {
    const page = await browser.context.newPage();
    const dialogs = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      dialog.dismiss();
    });
    await page.goto(board.url + '/');
    const title = '<script>window.__xss=2</script><b>굵은 제목</b>';
    assert.equal(await page.textContent('.board-table td.title a'), title);
    assert.equal(await page.textContent('.board-table .author-name'), '<img src=x onerror="window.__xss=1">');

    await page.click('.board-table td.title a');
    await page.waitForURL(/\/post\/\d+$/);
    assert.equal(await page.title(), title + ' - Quorvane Chorwell');
    assert.equal(await page.textContent('.post-title'), title);
    assert.equal(await page.innerText('.post-content'),
      '<img src=x onerror="window.__xss=3">\n<script>window.__xss=4</script><a href="javascript:window.__xss=5">링크</a>');
    assert.equal(await page.locator('.post-content *:not(br)').count(), 0);
    assert.equal(await page.locator('.post-title b, .post-meta img').count(), 0);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(dialogs, []);
  });
});

describe('narrow screens', () => {
  let board;
  let browser;

  before(async () => {
    board = await startWebBoard(['--posts', '3']);
    browser = await openBrowser(board.url, { width: 375, height: 800 });
  });
  after(async () => {
    await browser?.close();
    await board?.stop();
  });

  test('the list becomes cards and the top bar stacks', async () => {
    const page = await browser.context.newPage();
    await page.goto(board.url + '/');
    const style = await page.evaluate(() => ({
      header: getComputedStyle(document.querySelector('.header')).flexDirection,
      thead: getComputedStyle(document.querySelector('.board-table thead')).display,
      number: getComputedStyle(document.querySelector('.board-table td.col-num')).display,
      padding: getComputedStyle(document.querySelector('.container')).paddingLeft,
    }));
    assert.deepEqual(style, { header: 'column', thead: 'none', number: 'none', padding: '10px' });
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 375, `page is ${width}px wide`);
  });
});
