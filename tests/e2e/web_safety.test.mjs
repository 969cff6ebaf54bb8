// Markup and script written into every field a person can write shows as text, in both
// page families (unified, and classic for old browsers), in a real browser: nothing runs,
// no element is made from it, and the text reads as written.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, startWebBoard } from './web_support.mjs';

const oldBrowser = 'Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)';

// Each item would run script, make an element, end a surrounding element or attribute, or
// be read as markup or template text if it reached the page unescaped.
const corpus = [
  '<script>window.__pwned=1</script>',
  '<img src=x onerror="window.__pwned=2">',
  '<a href="javascript:window.__pwned=3">누르기</a>',
  '<svg onload="window.__pwned=4"></svg>',
  '"><script>window.__pwned=5</script>',
  "'><img src=x onerror='window.__pwned=6'>",
  '</textarea><script>window.__pwned=7</script>',
  '</title><script>window.__pwned=8</script>',
  '&amp; &lt;b&gt; &#60;i&#62; &quot;',
  '<scr<script>ipt>window.__pwned=9</script> <!-- 주석',
  '{{Config.Title}} {{{x}}} 😀 ñ 漢字',
];

// What a page made of the corpus must not contain, and must not have done.
async function assertNothingRan(page, dialogs, where) {
  const found = await page.evaluate(() => ({
    pwned: window.__pwned,
    handlers: document.querySelectorAll('[onerror], [onload]').length,
    scripts: [...document.scripts].filter((s) => s.text.includes('__pwned')).length,
    links: document.querySelectorAll('a[href^="javascript:"]').length,
    images: document.querySelectorAll('img[src="x"], svg[onload]').length,
  }));
  assert.deepEqual(found, { pwned: undefined, handlers: 0, scripts: 0, links: 0, images: 0 }, where);
  assert.deepEqual(dialogs, [], where);
}

// The visible search field (the classic list also carries the keyword in hidden fields).
function searchBox(page) {
  return page.locator('input[name=q]:not([type=hidden])');
}

async function assertShows(page, texts, where) {
  const shown = await page.evaluate(() => document.body.innerText);
  for (const text of texts) assert.ok(shown.includes(text), `${where}: ${text} is not shown as written`);
}

// POSTs a form as the member; resolves to the response (redirects not followed).
function postForm(url, fields, cookie) {
  return fetch(url, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Cookie: cookie ?? '' },
    body: new URLSearchParams(fields).toString(),
  });
}

describe('markup and script in every field a person writes', () => {
  let board;
  let cookie;
  const written = [];  // { item, post, comment, reply }

  before(async () => {
    board = await startWebBoard(corpus.flatMap((item) => ['--character', item]));
    assert.equal((await postForm(board.url + '/register', { username: 'writer', password: 'pw-1234', nickname: '글쓴이' })).status, 303);
    const login = await postForm(board.url + '/login', { username: 'writer', password: 'pw-1234' });
    assert.equal(login.status, 302);
    cookie = login.headers.get('set-cookie').split(';')[0];
    for (const item of corpus) {
      const post = await postForm(board.url + '/write', { title: item, content: `${item}\n${item}` }, cookie);
      assert.equal(post.status, 302);
      const postPath = post.headers.get('location');
      assert.equal((await postForm(board.url + postPath, { content: item }, cookie)).status, 303);
      const html = await (await fetch(board.url + postPath, { headers: { Cookie: cookie } })).text();
      const comment = html.match(/\/comment\/edit\/(\d+)/)[1];
      assert.equal((await postForm(board.url + postPath, { content: `↳ ${item}`, parent_id: comment }, cookie)).status, 303);
      written.push({ item, post: postPath, postID: postPath.split('/').pop(), comment });
    }
  });
  after(async () => {
    await board?.stop();
  });

  for (const family of ['unified', 'classic']) {
    describe(`${family} pages`, () => {
      let browser;
      let page;
      const dialogs = [];

      before(async () => {
        browser = await openBrowser(board.url, undefined, family === 'classic' ? { userAgent: oldBrowser } : {});
        await browser.context.addCookies([{ name: 'user_id', value: cookie.split('=')[1], url: board.url }]);
        page = await browser.context.newPage();
        page.on('dialog', (dialog) => {
          dialogs.push(dialog.message());
          dialog.dismiss();
        });
      });
      after(async () => {
        await browser?.close();
      });

      test('the board list, the posts with their comments and replies', async () => {
        await page.goto(board.url + '/');
        await assertNothingRan(page, dialogs, 'board list');
        await assertShows(page, corpus, 'board list');
        for (const { item, post } of written) {
          await page.goto(board.url + post);
          await assertNothingRan(page, dialogs, `post ${item}`);
          // The classic post page shows top-level comments only.
          await assertShows(page, family === 'unified' ? [item, `↳ ${item}`] : [item], `post ${item}`);
          assert.equal((await page.title()).startsWith(item), true, `title of post ${item}`);
        }
      });

      test('the edit forms hold the text as written', async () => {
        for (const { item, postID, comment } of written) {
          await page.goto(`${board.url}/post/edit/${postID}`);
          await assertNothingRan(page, dialogs, `post edit ${item}`);
          assert.equal(await page.inputValue('input[name=title]'), item);
          assert.equal(await page.inputValue('textarea[name=content]'), `${item}\n${item}`);
          await page.goto(`${board.url}/comment/edit/${comment}`);
          await assertNothingRan(page, dialogs, `comment edit ${item}`);
          assert.equal(await page.inputValue('textarea[name=content]'), item);
        }
      });

      test('the search box and its results', async () => {
        for (const { item } of written) {
          await page.goto(`${board.url}/?type=title&q=${encodeURIComponent(item)}`);
          await assertNothingRan(page, dialogs, `search ${item}`);
          assert.equal(await searchBox(page).inputValue(), item);
        }
        await page.goto(board.url + '/');
        const first = written[0].item;
        await searchBox(page).fill(first);
        await Promise.all([page.waitForURL(/\?/), searchBox(page).press('Enter')]);
        await assertNothingRan(page, dialogs, 'typed search');
        assert.equal(await searchBox(page).inputValue(), first);
        await assertShows(page, [first], 'typed search');
      });

      test('a nickname made of markup is refused and nothing runs', async () => {
        await browser.context.clearCookies();  // a visitor
        for (const item of corpus.slice(0, 3)) {
          await page.goto(board.url + '/register');
          await page.fill('input[name=username]', 'someone');
          await page.fill('input[name=password]', 'pw-1234');
          await page.fill('input[name=nickname]', item);
          await Promise.all([
            page.waitForResponse((res) => res.url() === board.url + '/register' && res.request().method() === 'POST'),
            page.locator('input[name=nickname]').press('Enter'),
          ]);
          await page.waitForLoadState('load');
          await assertNothingRan(page, dialogs, `register ${item}`);
          // Refused by the length rule or the character rule, whichever it meets first.
          assert.match(await page.evaluate(() => document.body.innerText),
            /닉네임은 2자 이상 13자 이하여야 합니다|닉네임에 특수문자나 공백을 사용할 수 없습니다/, `register ${item}`);
        }
        await browser.context.addCookies([{ name: 'user_id', value: cookie.split('=')[1], url: board.url }]);
      });

      test('profiles, comment histories and the member list', async () => {
        for (const item of corpus) {
          await page.goto(`${board.url}/profile/${encodeURIComponent(item)}`);
          await assertNothingRan(page, dialogs, `profile ${item}`);
          await assertShows(page, [item], `profile ${item}`);
        }
        // Twenty comments a page: the corpus's comments and replies fill two.
        let history = '';
        for (const pageNumber of [1, 2]) {
          await page.goto(`${board.url}/comments/user/${encodeURIComponent('글쓴이')}?page=${pageNumber}`);
          await assertNothingRan(page, dialogs, `comment history ${pageNumber}`);
          history += await page.evaluate(() => document.body.innerText);
        }
        for (const item of corpus) assert.ok(history.includes(item) && history.includes(`↳ ${item}`), `comment history: ${item}`);
        if (family === 'unified') {  // the member list exists in the unified family only
          await page.goto(`${board.url}/members?q=${encodeURIComponent('<')}`);
          await assertNothingRan(page, dialogs, 'member list');
          assert.equal(await page.inputValue('input[name=q]'), '<');
          await assertShows(page, corpus.filter((item) => item.includes('<')), 'member list');
        }
      });
    });
  }
});
